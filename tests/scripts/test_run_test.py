#!/usr/bin/env python3
"""The test launcher runs a program again only when the leak checker's tracer
crashed at exit; after four such crashes one last run goes without the leak
check, and its own result stands. Every other result stands at once."""
import os
import subprocess
import sys
import tempfile

LAUNCHER = sys.argv[1]
TRACER = ("echo 'Tracer caught signal 11: addr=0x29b8 pc=0x1 sp=0x2' >&2; "
          "echo '==1==LeakSanitizer has encountered a fatal error.' >&2; exit 1")
LEAK = "echo '==1==ERROR: LeakSanitizer: detected memory leaks' >&2; exit 23"

# name, what each run does (the last one repeats), expected exit, expected runs
CASES = [
    ("passes at once", ["echo ok; exit 0"], 0, 1),
    ("tracer crash, then passes", [TRACER, "echo ok; exit 0"], 0, 2),
    ("tracer crash every time", [TRACER], 1, 5),
    ("tracer crash four times, then without the leak check the test fails",
     [TRACER, TRACER, TRACER, TRACER, "echo 'FAILED' >&2; exit 1"], 1, 5),
    ("tracer crash four times, then without the leak check the test passes",
     [TRACER, TRACER, TRACER, TRACER, "echo ok; exit 0"], 0, 5),
    ("a real leak is not run again", [LEAK], 23, 1),
    ("a failed test is not run again", ["echo 'Tracer caught signal 11' >&2; exit 1"], 1, 1),
]

failed = 0
for name, runs, code, count in CASES:
    with tempfile.TemporaryDirectory() as d:
        counter = os.path.join(d, "runs")
        script = os.path.join(d, "prog")
        branches = "".join(f'  {i + 1}) {r};;\n' for i, r in enumerate(runs[:-1]))
        with open(script, "w") as f:
            f.write(f'#!/bin/bash\necho x >> "{counter}"\nn=$(wc -l < "{counter}")\n'
                    f'case $n in\n{branches}  *) {runs[-1]};;\nesac\n')
        os.chmod(script, 0o755)
        p = subprocess.run([LAUNCHER, script], capture_output=True, text=True)
        got_runs = len(open(counter).read().split())
        if p.returncode != code or got_runs != count:
            failed += 1
            print(f"FAIL {name}: exit {p.returncode} (wanted {code}), runs {got_runs} (wanted {count})\n"
                  f"{p.stdout}{p.stderr}")
        else:
            print(f"ok   {name}")
print(f"cases: {len(CASES) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
