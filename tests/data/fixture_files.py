# SPDX-License-Identifier: MIT
"""The command line the fixture scripts of tests/data share: write the files
a script draws, or with --check only say which committed ones differ."""

import sys


def write_or_check(argv, script, usage, top, folders):
    """`folders`: pairs of a folder and its files ({name: bytes}). Returns
    the exit status: 0, 1 when --check finds a file that differs, 2 for a
    wrong command line."""
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print(usage, file=sys.stderr)
        return 2
    differ = []
    for folder, files in folders:
        for name, content in files.items():
            path = folder / name
            if check:
                if not path.exists() or path.read_bytes() != content:
                    differ.append(str(path.relative_to(top)))
            else:
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(content)
    for name in differ:
        print(f"{script}: {name} is not what the script draws", file=sys.stderr)
    return 1 if differ else 0
