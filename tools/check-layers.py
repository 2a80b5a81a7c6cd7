#!/usr/bin/env python3
"""Refuses an include that reaches up or across the product's layers.

Tests follow the code: a test folder below the front ends includes no
front-end header, so the scan's tests run without any window code.

The link already refuses an upward library (cmake/Layers.cmake); this catches
a header taken from a layer above, which compiles silently when only inline
code or declarations are used. The detection layer also takes no Windows
header, since the fuzz build compiles it natively.

    check-layers.py SOURCE_ROOT [FILE...]
Without files, every product source is checked. Exits 1 on any violation,
and on a source in a folder that has no rule here: a new folder is given its
place in the layers before it holds code.
"""
import os
import re
import sys

# The folders each product folder may include from (its own always).
ALLOWED = {
    "detect": {"detect"},
    "platform": {"detect", "platform"},
    "scan": {"detect", "platform", "scan"},
    "framework": {"framework"},
    "ui": {"detect", "platform", "scan", "framework", "ui", "res"},
    "cli": {"detect", "platform", "scan", "cli"},
    "app": {"framework", "ui", "app", "res", "scan"},
    "res": {"res"},
    # The Linux rescue scanner shares only the pure layer with the Windows
    # programs; anything else it needs is its own.
    "rescue": {"detect", "rescue"},
    # What stands in for parts of the C runtime sits below every layer.
    "runtime": {"runtime"},
}
# Folders with sources of their own that no layer rule needs to hold: the
# benches measure any layer and are never shipped.
UNCHECKED = {"bench"}
# Folders with no product sources at all; build folders (build, build-release
# and the like) hold generated ones.
NOT_SOURCE = {"cmake", "dist", "docs", "tools"}
# Test folders below the front ends: the product folders each may include
# from, besides the tests' own. The platform's kill tests reach its methods
# through the scan's dispatcher, which picks one by platform.
BELOW_FRONT_ENDS = {"detect", "platform", "scan"}
TESTS_ALLOWED = {
    "tests/detect": {"detect"},
    "tests/fuzz": {"detect"},
    "tests/platform": BELOW_FRONT_ENDS,
    "tests/scan": BELOW_FRONT_ENDS,
    "tests/support": BELOW_FRONT_ENDS,
    "tests/foundation": BELOW_FRONT_ENDS,
    "tests/ui": BELOW_FRONT_ENDS | {"framework", "ui", "res"},
    # The programs run whole, and the console program's parts in process.
    "tests/app": BELOW_FRONT_ENDS | {"cli", "runtime"},
    # The rescue scanner's own suite: its code and the samples' bytes.
    "rescue/tests": {"detect", "rescue"},
}
# Deliberate violations that the checks' own tests plant.
PLANTED = ("tests/foundation/upward_include/", "tests/foundation/upward_link/", "tests/foundation/outside_layers/")
WINDOWS_HEADERS = {"windows.h", "winreg.h", "winsvc.h", "tlhelp32.h", "psapi.h", "shellapi.h", "winbase.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def rule(rel):
    """The folder a file is judged as, and what it may include (None: no rule)."""
    parts = rel.split("/")
    if parts[0] == "tests" or rel.startswith("rescue/tests/"):
        layer = "/".join(parts[:2])
        allowed = TESTS_ALLOWED.get(layer)
        return layer, None if allowed is None else allowed | {"tests"}
    return parts[0], ALLOWED.get(parts[0])


def violations(root, path):
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    layer, allowed = rule(rel)
    if layer in UNCHECKED:
        return []
    if allowed is None:
        return [f"{rel}: {layer}/ has no place in the layers"]
    found = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, header = match.groups()
            if kind == '"' and "/" in header:
                target = header.split("/", 1)[0]
                if target not in allowed:
                    found.append(f"{rel}:{number}: {layer}/ includes {header}")
            elif kind == "<" and layer == "detect" and header.lower() in WINDOWS_HEADERS:
                found.append(f"{rel}:{number}: detect/ includes the Windows header <{header}>")
    return found


def product_files(root):
    for top in sorted(os.listdir(root)):
        if top.startswith((".", "build")) or top in NOT_SOURCE or top in UNCHECKED:
            continue
        for folder, dirs, names in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if name.endswith((".cpp", ".h", ".rc")) and not rel.startswith(PLANTED):
                    yield path


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    files = [os.path.abspath(f) for f in argv[2:]] or list(product_files(root))
    problems = [v for f in files for v in violations(root, f)]
    for problem in problems:
        print(problem)
    print(f"{len(files)} files checked, {len(problems)} includes across the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
