#!/usr/bin/env python3
"""The layer check against small trees of its own: what it refuses and what it lets through."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layers.py')

TABLE = '''# Architecture

## Layers of `tecnico/src/`

| layer | folder | what lives there | may include |
|---|---|---|---|
| 1 | `low/` | the bottom | nothing |
| 2 | `low/widgets/` | a folder inside a lower one | 1 |
| 3 | `high/` | the top | 1–2 |
| 4 | `main.cpp` | the entry | 1–3 |

## Next section

| 9 | `ignored/` | rows of other tables do not count | |
'''


class LayerCheck(unittest.TestCase):
    def run_check(self, files, table=TABLE):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'docs'))
            with open(os.path.join(root, 'docs', 'ARCHITECTURE.md'), 'w', encoding='utf-8') as f:
                f.write(table)
            for folder in ('low/widgets', 'high'):
                os.makedirs(os.path.join(root, 'tecnico', 'src', folder), exist_ok=True)
            for path, text in {'main.cpp': '', **files}.items():
                full = os.path.join(root, 'tecnico', 'src', path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, 'w', encoding='utf-8') as f:
                    f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def test_allowed_includes_pass(self):
        cases = [
            ('down one layer', {'high/a.cpp': '#include "low/b.h"\n', 'low/b.h': ''}),
            ('same folder, relative', {'high/a.cpp': '#include "a.h"\n', 'high/a.h': ''}),
            ('system and outside headers', {'low/a.cpp': '#include <QObject>\n#include "dazavozovaz/engine_abi.h"\n'}),
            ('entry file on top', {'main.cpp': '#include "high/a.h"\n', 'high/a.h': ''}),
        ]
        for name, files in cases:
            with self.subTest(name):
                code, out = self.run_check(files)
                self.assertEqual(code, 0, out)

    def test_upward_includes_fail_with_file_line_and_both_layers(self):
        cases = [
            ('header of a higher folder', {'low/a.h': '// one\n#include "high/b.h"\n', 'high/b.h': ''},
             'tecnico/src/low/a.h:2: includes "high/b.h": layer 1 (`low/`) may not include layer 3 (`high/`)'),
            ('inner folder is its own layer', {'low/a.cpp': '  #  include "low/widgets/w.h"\n', 'low/widgets/w.h': ''},
             'tecnico/src/low/a.cpp:1: includes "low/widgets/w.h": layer 1 (`low/`) may not include layer 2 (`low/widgets/`)'),
            ('relative path upward', {'low/widgets/w.cpp': '#include "../../high/b.h"\n', 'high/b.h': ''},
             'layer 2 (`low/widgets/`) may not include layer 3 (`high/`)'),
        ]
        for name, files, message in cases:
            with self.subTest(name):
                code, out = self.run_check(files)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)

    def test_folders_outside_the_table_fail(self):
        code, out = self.run_check({'stray/x.cpp': '', 'ignored/y.cpp': ''})
        self.assertEqual(code, 1, out)
        self.assertIn('tecnico/src/stray/x.cpp: its folder has no layer', out)
        self.assertIn('tecnico/src/ignored/y.cpp: its folder has no layer', out)

    def test_table_naming_a_missing_folder_fails(self):
        code, out = self.run_check({}, TABLE.replace('`high/`', '`gone/`'))
        self.assertEqual(code, 1, out)
        self.assertIn('layer 3 names gone/', out)

    def test_missing_table_fails(self):
        code, out = self.run_check({'low/a.h': ''}, '# Architecture\n')
        self.assertEqual(code, 1, out)
        self.assertIn('no layer table', out)


if __name__ == '__main__':
    unittest.main()
