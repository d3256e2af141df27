#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""module_map.py SOURCE_DIR: the includes of src/, input/ and portable_map/
follow the module map in docs/DEVELOPING.md.

The map is the table headed "| module | includes |" there: a module is a
top-level file of src/ without its extension (`run`, `program`), or a
folder (`stream/`, `input/`, `portable_map/`); each names the modules it may
include, or single headers of a module (`picture/samples.h`), named by
their path under src/, where it may include that header alone.
A file may always include its own module. Every module the sources have
must be in the table, so that a new one is placed before it is used.
Prints one line for each include the map does not allow, and exits 1 if
there is any."""

import re
import sys
from pathlib import Path

# The libraries beside src/, each a module of its own.
LIBRARIES = ("input", "portable_map")


def read_map(developing):
    lines = developing.read_text(encoding="utf-8").splitlines()
    allowed = {}
    inside = False
    for line in lines:
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if not inside:
            inside = cells == ["module", "includes"]
            continue
        if not line.startswith("|"):
            break
        if set(cells[0]) <= {"-"}:
            continue
        names = re.findall(r"`([^`]+)`", cells[1]) if len(cells) > 1 else []
        allowed[cells[0].strip("`")] = set(names)
    return allowed


def module_of(path, root):
    relative = path.relative_to(root)
    parts = relative.parts
    if parts[0] in LIBRARIES:
        return parts[0] + "/"
    if len(parts) == 2:
        return parts[1].split(".")[0]
    return parts[1] + "/"


def included_module(name, including, root):
    """The module of an include: of the file's own folder first, as the
    compiler looks there first."""
    if (including.parent / name).exists() and "/" not in name:
        return module_of(including.parent / name, root)
    for base in (root / "src", root):
        target = base / name
        if target.exists() or Path(str(target) + ".in").exists():
            return module_of(target, root)
    # Made while building (version.h from version.h.in) or not ours.
    return name.split("/")[0] + "/" if "/" in name else name.split(".")[0]


def main():
    root = Path(sys.argv[1]).resolve()
    allowed = read_map(root / "docs" / "DEVELOPING.md")
    if not allowed:
        print("module_map: docs/DEVELOPING.md has no table headed | module | includes |")
        return 1
    faults = []
    files = sorted(p for folder in ("src",) + LIBRARIES for p in (root / folder).rglob("*")
                   if p.suffix in (".h", ".cpp", ".in") and p.is_file())
    for path in files:
        module = module_of(path, root)
        if module not in allowed:
            faults.append(f"{path.relative_to(root)}: its module {module} is not in the module map")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            found = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not found:
                continue
            target = included_module(found.group(1), path, root)
            if target == module or target in allowed[module] or found.group(1) in allowed[module]:
                continue
            faults.append(f"{path.relative_to(root)}:{number}: includes {found.group(1)}; "
                          f"the module map lets {module} include {', '.join(sorted(allowed[module])) or 'nothing'}")
    for fault in sorted(set(faults)):
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
