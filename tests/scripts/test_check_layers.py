#!/usr/bin/env python3
"""The layer check fails on an include from a lower folder into a higher one, an
unlinked include of a test, a library built from two folders (and the other
breaks of one folder, one library), and a library cycle, and passes a clean
tree; each case is a tiny tree and layer map of its own. Then it passes this
tree as the build maps it.

Usage: test_check_layers.py CHECK_LAYERS [SOURCE_TREE LAYER_MAP]"""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

FOLDERS = {"kvl_utils": "src/utils", "kvl_widgets": "src/widgets", "kvl_media": "src/media",
           "kvl_io": "src/io", "kvl_dialogs": "src/dialogs", "kvl_canvas": "src/canvas",
           "kvl_citp": "libs/citp"}
TESTS = {"kvl_tests_widgets": "tests/widgets", "kvl_tests_canvas": "tests/canvas"}
ONE_WAY = [("kvl_widgets", "kvl_utils"), ("kvl_media", "kvl_widgets"), ("kvl_io", "kvl_widgets"),
           ("kvl_io", "kvl_citp"), ("kvl_dialogs", "kvl_widgets"), ("kvl_canvas", "kvl_media"),
           ("kvl_canvas", "kvl_dialogs"), ("kvl_tests_widgets", "kvl_widgets"),
           ("kvl_tests_canvas", "kvl_canvas")]


def layer_map(folders=None, extra="", edges=ONE_WAY):
    lines = [f"library {lib} {folder}\n" for lib, folder in (folders or FOLDERS).items()]
    lines += [f"tests {t} {folder}\n" for t, folder in TESTS.items()]
    lines += [f"links {a} {b}\n" for a, b in edges]
    return "".join(lines) + extra


CLEAN = {"src/utils/a.h": '#include "utils/b.h"\n', "src/media/m.cpp": '#include "widgets/w.h"\n',
         "src/canvas/c.cpp": '#include "media/m.h"\n#include "dialogs/d.h"\n',
         "tests/canvas/t.cpp": '#include "canvas/c.h"\n#include "widgets/scene_fixture.h"\n',
         "tests/widgets/scene_fixture.h": '#include "widgets/w.h"\n'}

# name, files {path: text}, layer map, expected exit, text the findings must hold
CASES = [
    ("clean tree", CLEAN, layer_map(), 0, "7 libraries, one folder each, one-way"),
    ("foundation includes a widget", {"src/utils/a.cpp": '#include "widgets/w.h"\n'},
     layer_map(), 1, 'src/utils/a.cpp:1: includes "widgets/w.h" of kvl_widgets, which kvl_utils does not link'),
    ("dialogs include the canvas", {"src/dialogs/d.cpp": '// x\n#include "canvas/c.h"\n'},
     layer_map(), 1, 'src/dialogs/d.cpp:2: includes "canvas/c.h" of kvl_canvas, which kvl_dialogs does not link'),
    ("media includes io, a library beside it", {"src/media/m.cpp": '#include "io/osc.h"\n'},
     layer_map(), 1, 'includes "io/osc.h" of kvl_io, which kvl_media does not link'),
    ("the toolkit reaches a library of libs/", {"src/widgets/w.cpp": '#include "citp/p.h"\n'},
     layer_map(), 1, 'includes "citp/p.h" of kvl_citp, which kvl_widgets does not link'),
    ("widget test includes media", {"tests/widgets/t.cpp": '#include "media/m.h"\n'},
     layer_map(), 1, 'tests/widgets/t.cpp:1: includes "media/m.h" of kvl_media, which kvl_tests_widgets does not link'),
    ("library built from two folders", CLEAN,
     layer_map(extra="library kvl_media src/show\n"), 1, "kvl_media is built from 2 folders: src/media, src/show"),
    ("two libraries from one folder", CLEAN,
     layer_map(extra="library kvl_show src/media\n"), 1, "src/media builds two libraries: kvl_media and kvl_show"),
    ("library named for another folder", CLEAN,
     layer_map(folders={**FOLDERS, "kvl_canvas": "src/dialogs/canvas"}),
     1, "kvl_canvas is built from src/dialogs/canvas: a library is kvl_<name> of src/<name> or libs/<name>"),
    ("a folder of no library", {**CLEAN, "src/show/s.cpp": "\n"},
     layer_map(), 1, "src/show holds sources of no library"),
    ("library cycle", CLEAN, layer_map(edges=ONE_WAY + [("kvl_utils", "kvl_media")]),
     1, "kvl_utils -> kvl_media -> kvl_widgets"),
]


def run(root, layers):
    p = subprocess.run([sys.executable, CHECK, "--root", root, "--layers", layers],
                       capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def run_case(files, layers):
    with tempfile.TemporaryDirectory() as root:
        for folder in list(FOLDERS.values()) + list(TESTS.values()):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        for folder in FOLDERS.values():
            # Every library holds a source, so that a folder of none stands out.
            with open(os.path.join(root, folder, "lib.cpp"), "w", encoding="utf-8") as f:
                f.write("\n")
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        path = os.path.join(root, "folders.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(layers)
        return run(root, path)


failed = 0
for name, files, layers, code, text in CASES:
    got, out = run_case(files, layers)
    if got != code or text not in out:
        failed += 1
        print(f"FAIL {name}: exit {got} (wanted {code}), output:\n{out}")
    else:
        print(f"ok   {name}")
count = len(CASES)
if len(sys.argv) > 3:
    count += 1
    got, out = run(sys.argv[2], sys.argv[3])
    if got != 0:
        failed += 1
        print(f"FAIL this tree: exit {got}, output:\n{out}")
    else:
        print(f"ok   this tree: {out.strip()}")
print(f"cases: {count - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
