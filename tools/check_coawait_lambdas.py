#!/usr/bin/env python3
"""Refuses co_await expressions that pass a lambda capturing by value as a temporary.

g++ 12 destroys such a lambda's captures twice (a captured QString or shared_ptr then frees
memory that is still in use). Name the awaitable first:
    auto future = queue.submit([value] { ... });
    co_await future;
Usage: check_coawait_lambdas.py DIR...   (exit status 1 when something is found)
"""
import pathlib
import re
import sys

AWAIT = re.compile(r'\bco_(?:await|yield)\b')
LAMBDA = re.compile(r'\[([^\[\]]*)\]\s*(?:\([^)]*\))?\s*(?:mutable\s*)?(?:->\s*[\w:<>, ]+\s*)?\{')


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: ' ' * len(m.group(0)), text, flags=re.S)
    return re.sub(r'//[^\n]*', lambda m: ' ' * len(m.group(0)), text)


def captures_by_value(captures):
    for item in (c.strip() for c in captures.split(',')):
        if item and item not in ('&', 'this', '*this') and not item.startswith('&'):
            return True
    return False


def statement_after(text, start):
    depth = 0
    i = start
    while i < len(text):
        ch = text[i]
        if ch in '({[':
            depth += 1
        elif ch in ')}]':
            depth -= 1
            if depth < 0:
                break
        elif ch == ';' and depth == 0:
            break
        i += 1
    return text[start:i]


def main(roots):
    found = []
    for root in roots:
        for path in sorted(pathlib.Path(root).rglob('*')):
            if path.suffix not in ('.cpp', '.h') or not path.is_file():
                continue
            text = strip_comments(path.read_text(errors='replace'))
            for match in AWAIT.finditer(text):
                statement = statement_after(text, match.end())
                if any(captures_by_value(m.group(1)) for m in LAMBDA.finditer(statement)):
                    line = text.count('\n', 0, match.start()) + 1
                    found.append(f'{path}:{line}: co_await of a lambda temporary that captures by value')
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:] or ['src', 'tests', 'bench']))
