#!/usr/bin/env python3
"""Fails when Ondaro-Tecnico asks the stand-in engine to translate a text key that its English
table lacks: such a key reaches the screen as it is ("identical_file_tip").

Only keys that cannot pass for English are checked: identifiers with an underscore, or lower
case words joined by hyphens. They are found where the sources hand a literal to `translate`
or `translateText`, and anywhere as a literal ending in a key suffix ("_tip", "-desc", ...),
which covers the keys that tables of labels and tooltips carry.

Usage: check_text_keys.py <repository root>
"""
import os
import re
import sys

STRING = r'"((?:[^"\\]|\\.)*)"'
LITERAL = r'(?:(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8)\(' + STRING + r'\)|' + STRING + ')'
# translate(ctx, "key") and translateText(ctx, "key"), the literal being the whole argument.
DIRECT = re.compile(r'\btranslate(?:Text)?\(\s*[\w.*>()-]+\s*,\s*' + LITERAL + r'\s*\)')
SUFFIXED = re.compile(r'"([A-Za-z0-9_{}%.+-]+[_-](?:tip|desc|title|label|msg|warning))"')
TABLE_ROW = re.compile(r'^\s*\{"((?:[^"\\]|\\.)*)",', re.M)
APP_NAME = re.compile(r'kAppName\s*=\s*"([^"]+)"')

# Literals with a key's suffix that name no text: event fields and build options.
NOT_TEXT_KEYS = {
    'failed_msg',  # field of the sign-in provider's reply
    'state_msg',  # field of the sign-in provider's reply
    'remove-preset-password-warning',  # build option
}


def looks_like_key(text):
    if ' ' in text or not text:
        return False
    if '_' in text:
        return True
    bare = re.sub(r'\{[^}]*\}', '', text)
    return '-' in bare and bare == bare.lower() and re.search(r'[a-z]-[a-z]', bare) is not None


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
        found = [m.group(1) or m.group(2) for m in DIRECT.finditer(text)] + SUFFIXED.findall(text)
        for key in found:
            key = key.replace('{%1}', '{' + app_name + '}')
            if looks_like_key(key) and key not in NOT_TEXT_KEYS and '%' not in key:
                keys.setdefault(key, os.path.relpath(path, src))
    return keys


def main():
    root = sys.argv[1]
    with open(os.path.join(root, 'engine/src/handlers/startup.cpp'), encoding='utf-8') as f:
        engine = f.read()
    table = set(TABLE_ROW.findall(engine))
    app_name = APP_NAME.search(engine)
    keys = used_keys(os.path.join(root, 'tecnico/src'), app_name.group(1) if app_name else '')
    # An empty scan means the patterns no longer fit the sources, not that all is well.
    if len(table) < 20 or len(keys) < 20 or not app_name:
        print(f'scan found {len(table)} table rows and {len(keys)} keys: the patterns need updating')
        return 1
    missing = sorted(k for k in keys if k not in table)
    for key in missing:
        print(f'{keys[key]}: "{key}" has no English text in the stand-in engine')
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
