#!/usr/bin/env python3
"""Fails when a file under tecnico/src includes a header of a higher layer.

The layers are the table under "## Layers of `tecnico/src/`" in docs/ARCHITECTURE.md, read
from there so that the order is written once.

Usage: check_layers.py <repository root>
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CODE = re.compile(r'`([^`]+)`')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inc')


def read_layers(doc_path):
    """Returns [(entry, rank, name)]: entry is a folder ending in "/" or a file, relative to src."""
    layers = []
    in_section = False
    with open(doc_path, encoding='utf-8') as doc:
        for line in doc:
            if line.startswith('## '):
                in_section = line.startswith('## Layers of `tecnico/src/`')
                continue
            if not in_section or not line.startswith('|'):
                continue
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
            if len(cells) < 2 or not cells[0].isdigit():
                continue
            rank = int(cells[0])
            for entry in CODE.findall(cells[1]):
                layers.append((entry, rank, cells[1]))
    return layers


def layer_of(rel_path, layers):
    """The layer whose entry matches the path most closely: a file, else the longest folder."""
    best = None
    for entry, rank, name in layers:
        if entry.endswith('/'):
            if rel_path.startswith(entry) and (best is None or len(entry) > len(best[0])):
                best = (entry, rank, name)
        elif rel_path == entry:
            return (entry, rank, name)
    return best


def resolve(include, including_dir, src):
    """The included file relative to src, or None when it is not under src (Qt, the engine's
    interface, generated files)."""
    for base in (including_dir, src):
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(candidate) and os.path.commonpath([candidate, src]) == src:
            return os.path.relpath(candidate, src).replace(os.sep, '/')
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[1])
    src = os.path.join(root, 'tecnico', 'src')
    doc = os.path.join(root, 'docs', 'ARCHITECTURE.md')
    layers = read_layers(doc)
    if not layers:
        print(f'{doc}: no layer table under "## Layers of `tecnico/src/`"')
        return 1

    faults = []
    for entry, rank, name in layers:
        if not os.path.exists(os.path.join(src, entry)):
            faults.append(f'docs/ARCHITECTURE.md: layer {rank} names {entry}, which is not under tecnico/src')
    checked = 0
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for filename in sorted(filenames):
            if not filename.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, filename)
            rel = os.path.relpath(path, src).replace(os.sep, '/')
            own = layer_of(rel, layers)
            if own is None:
                faults.append(f'tecnico/src/{rel}: its folder has no layer in docs/ARCHITECTURE.md')
                continue
            checked += 1
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(m.group(1), dirpath, src)
                    if target is None:
                        continue
                    other = layer_of(target, layers)
                    if other is None:
                        faults.append(f'tecnico/src/{rel}:{number}: includes "{m.group(1)}", '
                                      'whose folder has no layer in docs/ARCHITECTURE.md')
                    elif other[1] > own[1]:
                        faults.append(f'tecnico/src/{rel}:{number}: includes "{m.group(1)}": layer '
                                      f'{own[1]} ({own[2]}) may not include layer {other[1]} ({other[2]})')
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} fault(s) against the layer order of docs/ARCHITECTURE.md')
        return 1
    print(f'{checked} files follow the layer order of docs/ARCHITECTURE.md')
    return 0


if __name__ == '__main__':
    sys.exit(main())
