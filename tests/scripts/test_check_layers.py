#!/usr/bin/env python3
"""The layer check fails on an upward include, an unlinked include and a library
cycle, and passes a clean tree. Each case is a tiny tree and graph of its own."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

GRAPH_HEAD = 'digraph "korvalith" {\n'
LIBS = ["kvl_utils", "kvl_widgets", "kvl_media", "kvl_io", "kvl_ui_wx", "kvl_glcanvas"]


def graph(edges):
    lines = [GRAPH_HEAD]
    ids = {n: f"node{i}" for i, n in enumerate(LIBS)}
    for n, i in ids.items():
        lines.append(f'    "{i}" [ label = "{n}", shape = octagon ];\n')
    for a, b in edges:
        lines.append(f'    "{ids[a]}" -> "{ids[b]}" [ style = dotted ] // {a} -> {b}\n')
    lines.append("}\n")
    return "".join(lines)


ONE_WAY = [("kvl_widgets", "kvl_utils"), ("kvl_media", "kvl_widgets"), ("kvl_io", "kvl_widgets"),
           ("kvl_ui_wx", "kvl_widgets"), ("kvl_glcanvas", "kvl_media"), ("kvl_glcanvas", "kvl_ui_wx")]

# name, files {path: text}, edges, expected exit, text the findings must hold
CASES = [
    ("clean tree", {"src/utils/a.h": '#include "utils/b.h"\n', "src/media/m.cpp": '#include "widgets/w.h"\n'},
     ONE_WAY, 0, "one-way"),
    ("foundation includes a widget", {"src/utils/a.cpp": '#include "widgets/w.h"\n'},
     ONE_WAY, 1, 'src/utils/a.cpp:1: includes "widgets/w.h" above the utils layer'),
    ("widgets include io", {"src/widgets/w.cpp": '// x\n#include "io/osc.h"\n'},
     ONE_WAY, 1, 'src/widgets/w.cpp:2: includes "io/osc.h" above the widgets layer'),
    ("widget test includes media", {"tests/widgets/t.cpp": '#include "media/m.h"\n'},
     ONE_WAY, 1, 'tests/widgets/t.cpp:1: includes "media/m.h" above the widgets layer'),
    ("media includes io, which it does not link", {"src/media/m.cpp": '#include "io/osc.h"\n'},
     ONE_WAY, 1, 'includes "io/osc.h" of kvl_io, which kvl_media does not link'),
    # The canvas folder below src/ui/wx is a library of its own, above the media.
    ("canvas includes media", {"src/ui/wx/kvl_glcanvas/c.cpp": '#include "media/m.h"\n'},
     ONE_WAY, 0, "one-way"),
    ("wx dialogs include the canvas", {"src/ui/wx/d.cpp": '#include "ui/wx/kvl_glcanvas/c.h"\n'},
     ONE_WAY, 1, 'includes "ui/wx/kvl_glcanvas/c.h" of kvl_glcanvas, which kvl_ui_wx does not link'),
    ("canvas includes io, which it does not link", {"src/ui/wx/kvl_glcanvas/c.cpp": '#include "io/osc.h"\n'},
     ONE_WAY, 1, 'includes "io/osc.h" of kvl_io, which kvl_glcanvas does not link'),
    ("library cycle", {"src/utils/a.h": "\n"},
     ONE_WAY + [("kvl_utils", "kvl_media")], 1, "kvl_media -> kvl_widgets -> kvl_utils -> kvl_media"),
]


def run(files, edges):
    with tempfile.TemporaryDirectory() as root:
        for folder in ("src/utils", "src/widgets", "src/media", "src/io", "src/ui/wx/kvl_glcanvas",
                       "tests/utils", "tests/widgets"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        for path, text in files.items():
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        dot = os.path.join(root, "graph.dot")
        with open(dot, "w", encoding="utf-8") as f:
            f.write(graph(edges))
        p = subprocess.run([sys.executable, CHECK, "--root", root, "--graph", dot],
                           capture_output=True, text=True)
        return p.returncode, p.stdout + p.stderr


failed = 0
for name, files, edges, code, text in CASES:
    got, out = run(files, edges)
    if got != code or text not in out:
        failed += 1
        print(f"FAIL {name}: exit {got} (wanted {code}), output:\n{out}")
    else:
        print(f"ok   {name}")
print(f"cases: {len(CASES) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
