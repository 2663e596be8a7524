#!/usr/bin/env python3
"""Holds src/ to its floors: an include may only go to the same area or a lower floor.

The floors and the allowed side-steps are listed in tools/floors.txt.
Usage: check_floors.py [--floors FILE] SRC_DIR    (exit status 1 when an include goes up)
       check_floors.py --self-test                (plants an upward include and expects a refusal)
"""
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_floors(path):
    floor_of, allowed = {}, set()
    for number, raw in enumerate(pathlib.Path(path).read_text().splitlines()):
        line = raw.split('#', 1)[0].split()
        if not line:
            continue
        if line[0] == 'allow':
            if len(line) != 3:
                raise SystemExit(f'{path}:{number + 1}: "allow" takes two areas')
            allowed.add((line[1], line[2]))
            continue
        level = len(set(floor_of.values()))
        for area in line:
            floor_of[area] = level
    return floor_of, allowed


def area_of(src, path):
    try:
        parts = path.resolve().relative_to(src.resolve()).parts
    except ValueError:
        return None
    if parts[:1] == ('core',) and len(parts) > 2:
        return parts[1]
    if parts[:1] == ('ui',):
        return 'ui'
    if parts == ('main.cpp',):
        return 'main'
    return None


def resolve_include(src, including, name):
    beside = including.parent / name
    if beside.exists():
        return beside
    return src / name


def problems(src, floor_of, allowed):
    for path in sorted(src.rglob('*')):
        if path.suffix not in ('.h', '.cpp') or not path.is_file():
            continue
        source = area_of(src, path)
        if source is None:
            continue
        if source not in floor_of:
            yield f'{path}: area "{source}" is on no floor of the list'
            continue
        for number, line in enumerate(path.read_text(errors='replace').splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = area_of(src, resolve_include(src, path, match.group(1)))
            if target is None or target == source:
                continue
            if target not in floor_of:
                yield f'{path}:{number}: includes area "{target}", which is on no floor'
            elif floor_of[target] > floor_of[source]:
                yield f'{path}:{number}: "{source}" includes "{target}", a higher floor'
            elif floor_of[target] == floor_of[source] and (source, target) not in allowed:
                yield (f'{path}:{number}: "{source}" includes "{target}" on its own floor '
                       f'without an "allow {source} {target}" line')


def check(src, floors, quiet=False):
    floor_of, allowed = read_floors(floors)
    found = list(problems(pathlib.Path(src), floor_of, allowed))
    for problem in [] if quiet else found:
        print(problem, file=sys.stderr)
    return found


def self_test():
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        floors = root / 'floors.txt'
        floors.write_text('platform\ndatabase\nworkspace editor\nui\n')
        files = {
            'core/platform/A.h': '',
            'core/database/B.h': '#include "core/platform/A.h"\n',
            'core/database/C.cpp': '#include "B.h"\n',
            'core/editor/E.h': '',
            'ui/V.cpp': '#include "core/editor/E.h"\n',
        }
        for name, text in files.items():
            (root / 'src' / name).parent.mkdir(parents=True, exist_ok=True)
            (root / 'src' / name).write_text(text)
        if check(root / 'src', floors, quiet=True):
            return 'a tree that keeps its floors was refused'
        (root / 'src/core/platform/A.h').write_text('#pragma once\n#include "core/database/B.h"\n')
        (root / 'src/core/workspace/W.h').parent.mkdir(parents=True)
        (root / 'src/core/workspace/W.h').write_text('#include "core/editor/E.h"\n')
        found = check(root / 'src', floors, quiet=True)
        expected = ['A.h:2: "platform" includes "database"', 'W.h:1: "workspace" includes "editor"']
        for text in expected:
            if not any(text in problem for problem in found):
                return f'the planted include ({text}) was not refused'
        floors.write_text(floors.read_text() + 'allow workspace editor\n')
        if any('W.h' in problem for problem in check(root / 'src', floors, quiet=True)):
            return 'an "allow" line was not honoured'
    return None


def main(argv):
    if argv[1:] == ['--self-test']:
        failure = self_test()
        if failure:
            print(f'check_floors self-test: {failure}', file=sys.stderr)
            return 1
        print('check_floors self-test: planted upward includes refused')
        return 0
    floors = pathlib.Path(__file__).with_name('floors.txt')
    args = argv[1:]
    if len(args) == 3 and args[0] == '--floors':
        floors, args = pathlib.Path(args[1]), args[2:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    return 1 if check(args[0], floors) else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
