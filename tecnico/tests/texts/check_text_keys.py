#!/usr/bin/env python3
"""Fails when Ondaro-Tecnico asks the stand-in engine to translate a text key that its English
table lacks: such a key reaches the screen as it is ("identical_file_tip").

Only keys that cannot pass for English are checked: identifiers with an underscore, lower case
words joined by hyphens, or capitalised words run together ("ScrollAuto"); and every template,
a key with a "{...}" part the engine fills in ("Continue with {GitHub}" needs "Continue with {}"
unless the key itself is in the table). They are found where the sources hand `translate` or
`translateText` literals, joined by "+" to other values or filled by ".arg", and anywhere as a
literal ending in a key suffix ("_tip", "-desc", ...), which covers the keys that tables of
labels and tooltips carry.

Usage: check_text_keys.py <repository root>
"""
import os
import re
import sys

STRING = r'"((?:[^"\\]|\\.)*)"'
LITERAL = re.compile(r'^(?:(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8)\(\s*' + STRING
                     + r'\s*\)|' + STRING + r'|(?:QLatin1Char\(|u)\'(.)\'\)?)(\.arg\(.*\))?$', re.S)
# translate(ctx, ... and translateText(ctx, ...: the key argument follows.
CALL = re.compile(r'\btranslate(?:Text)?\(\s*[\w.*>()-]+\s*,')
# Stands for a value the source joins to the literals.
VALUE = '\0'
SUFFIXED = re.compile(r'"([A-Za-z0-9_{}%.+-]+[_-](?:tip|desc|title|label|msg|warning))"')
TABLE_ROW = re.compile(r'^\s*\{"((?:[^"\\]|\\.)*)",', re.M)
APP_NAME = re.compile(r'kAppName\s*=\s*"([^"]+)"')

# Literals with a key's suffix that name no text: event fields and build options.
NOT_TEXT_KEYS = {
    'failed_msg',  # field of the sign-in provider's reply
    'state_msg',  # field of the sign-in provider's reply
    'remove-preset-password-warning',  # build option
}


def is_template(text):
    return re.search(r'\{[^{}]*\}', text) is not None


def template_of(text):
    return re.sub(r'\{[^{}]*\}', '{}', text)


def looks_like_key(text):
    if is_template(text):
        return True
    if ' ' in text or not text:
        return False
    if '_' in text or re.fullmatch(r'[A-Z][a-z]+(?:[A-Z][a-z]+)+', text):
        return True
    bare = re.sub(r'\{[^}]*\}', '', text)
    return '-' in bare and bare == bare.lower() and re.search(r'[a-z]-[a-z]', bare) is not None


def has_text(key, table, templates):
    return key in table or (is_template(key) and template_of(key) in templates)


def key_argument(text, start):
    """The key argument of the call whose arguments continue at `start`: its pieces joined by a
    top-level "+", each a literal's text or VALUE; None when the argument is no such join."""
    depth, i, piece, pieces = 0, start, '', []
    while i < len(text):
        c = text[i]
        if c in '"\'':
            end = i + 1
            while end < len(text) and text[end] != c:
                end += 2 if text[end] == '\\' else 1
            piece += text[i:end + 1]
            i = end + 1
            continue
        if c in '([{':
            depth += 1
        elif c in ')]}':
            if depth == 0:
                pieces.append(piece)
                break
            depth -= 1
        elif c == ',' and depth == 0:
            return None
        elif c == '+' and depth == 0:
            pieces.append(piece)
            piece = ''
            i += 1
            continue
        piece += c
        i += 1
    key = ''
    for p in pieces:
        m = LITERAL.match(p.strip())
        key += (m.group(1) or m.group(2) or m.group(3) or '') if m else VALUE
    return key


def source_files(src):
    for root, _, files in os.walk(src):
        if os.path.basename(root) == 'generated_bridge':
            continue
        for name in files:
            if name.endswith(('.h', '.cpp')):
                yield os.path.join(root, name)


def used_keys(src, app_name):
    """{key: first file using it}, with "{%1}" standing for the application name."""
    keys = {}
    for path in source_files(src):
        with open(path, encoding='utf-8') as f:
            text = f.read()
        found = [key_argument(text, m.end()) for m in CALL.finditer(text)] + SUFFIXED.findall(text)
        for key in found:
            if key is None:
                continue
            key = key.replace('{%1}', '{' + app_name + '}').replace('{' + VALUE + '}', '{}')
            if VALUE in key or not looks_like_key(key) or key in NOT_TEXT_KEYS or '%' in key:
                continue
            keys.setdefault(key, os.path.relpath(path, src))
    return keys


def main():
    root = sys.argv[1]
    with open(os.path.join(root, 'engine/src/handlers/startup.cpp'), encoding='utf-8') as f:
        engine = f.read()
    table = set(TABLE_ROW.findall(engine))
    templates = {template_of(k) for k in table}
    app_name = APP_NAME.search(engine)
    keys = used_keys(os.path.join(root, 'tecnico/src'), app_name.group(1) if app_name else '')
    # An empty scan means the patterns no longer fit the sources, not that all is well.
    if len(table) < 20 or len(keys) < 20 or not app_name:
        print(f'scan found {len(table)} table rows and {len(keys)} keys: the patterns need updating')
        return 1
    missing = sorted(k for k in keys if not has_text(k, table, templates))
    for key in missing:
        print(f'{keys[key]}: "{key}" has no English text in the stand-in engine')
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
