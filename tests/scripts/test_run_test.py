#!/usr/bin/env python3
"""The test launcher runs a program again only when the leak checker's tracer
crashed at exit; after four such crashes one last run goes without the leak
check, its own result stands, and the run is noted in the folder the test
command names, for its closing count. Every other result stands at once. The
program tests' launcher gives each run a display of its own."""
import os
import subprocess
import sys
import tempfile

LAUNCHER = sys.argv[1]
TRACER = ("echo 'Tracer caught signal 11: addr=0x29b8 pc=0x1 sp=0x2' >&2; "
          "echo '==1==LeakSanitizer has encountered a fatal error.' >&2; exit 1")
LEAK = "echo '==1==ERROR: LeakSanitizer: detected memory leaks' >&2; exit 23"

# name, what each run does (the last one repeats), expected exit, expected runs,
# runs noted as without the leak check
CASES = [
    ("passes at once", ["echo ok; exit 0"], 0, 1, 0),
    ("tracer crash, then passes", [TRACER, "echo ok; exit 0"], 0, 2, 0),
    ("tracer crash every time", [TRACER], 1, 5, 1),
    ("tracer crash four times, then without the leak check the test fails",
     [TRACER, TRACER, TRACER, TRACER, "echo 'FAILED' >&2; exit 1"], 1, 5, 1),
    ("tracer crash four times, then without the leak check the test passes",
     [TRACER, TRACER, TRACER, TRACER, "echo ok; exit 0"], 0, 5, 1),
    ("a real leak is not run again", [LEAK], 23, 1, 0),
    ("a failed test is not run again", ["echo 'Tracer caught signal 11' >&2; exit 1"], 1, 1, 0),
]

failed = 0
for name, runs, code, count, unchecked in CASES:
    with tempfile.TemporaryDirectory() as d:
        counter = os.path.join(d, "runs")
        script = os.path.join(d, "prog")
        branches = "".join(f'  {i + 1}) {r};;\n' for i, r in enumerate(runs[:-1]))
        with open(script, "w") as f:
            f.write(f'#!/bin/bash\necho x >> "{counter}"\nn=$(wc -l < "{counter}")\n'
                    f'case $n in\n{branches}  *) {runs[-1]};;\nesac\n')
        os.chmod(script, 0o755)
        notes = os.path.join(d, "notes")
        os.mkdir(notes)
        env = dict(os.environ, KVL_TEST_NO_LEAK_CHECK_DIR=notes)
        p = subprocess.run([LAUNCHER, script, "--gtest_filter=Some.Case"], capture_output=True, text=True,
                           env=env)
        got_runs = len(open(counter).read().split())
        noted = os.path.join(notes, "without-leak-check")
        lines = open(noted).read().splitlines() if os.path.exists(noted) else []
        names_it = all(line == f"{script} --gtest_filter=Some.Case" for line in lines)
        if p.returncode != code or got_runs != count or len(lines) != unchecked or not names_it:
            failed += 1
            print(f"FAIL {name}: exit {p.returncode} (wanted {code}), runs {got_runs} (wanted {count}), "
                  f"noted without the leak check {lines} (wanted {unchecked} line(s) naming the run)\n"
                  f"{p.stdout}{p.stderr}")
        else:
            print(f"ok   {name}")

# Without the folder named, nothing is noted and the run is the same.
with tempfile.TemporaryDirectory() as d:
    env = {k: v for k, v in os.environ.items() if k != "KVL_TEST_NO_LEAK_CHECK_DIR"}
    p = subprocess.run([LAUNCHER, "bash", "-c", f"cd {d}; {TRACER}"], capture_output=True, text=True, env=env)
    CASES.append(None)
    if p.returncode != 1 or os.listdir(d) or os.path.exists("/without-leak-check"):
        failed += 1
        print(f"FAIL without a folder to note in: exit {p.returncode} (wanted 1), left {os.listdir(d)}")
    else:
        print("ok   without a folder to note in")

# The program tests' launcher: a display of its own for each run (none for
# listing the tests), the renderer's threads set, the result passed on.
PROGRAM_LAUNCHER = os.path.join(os.path.dirname(LAUNCHER), "run-program-test")
SHOW = 'echo "$DISPLAY $LP_NUM_THREADS"; exit 7'
outer = os.environ.get("DISPLAY", "")
if not outer:
    print("the program tests' launcher is checked on the test display: DISPLAY is not set")
    sys.exit(1)
seen = []
for _ in range(2):
    p = subprocess.run([PROGRAM_LAUNCHER, "bash", "-c", SHOW], capture_output=True, text=True)
    seen.append(p.stdout.split())
listed = subprocess.run([PROGRAM_LAUNCHER, "bash", "-c", SHOW + " #", "--gtest_list_tests"],
                        capture_output=True, text=True)
CASES.append(None)
displays = [s[0] if len(s) == 2 else None for s in seen]
threads_ok = all(len(s) == 2 and int(s[1]) >= 2 for s in seen)
if (p.returncode != 7 or None in displays or outer in displays or not threads_ok
        or listed.stdout.split() != [outer, seen[0][1]]):
    failed += 1
    print(f"FAIL the program tests' launcher: exit {p.returncode} (wanted 7), seen {seen} "
          f"(wanted displays other than {outer!r} and at least 2 threads), listing saw {listed.stdout!r}\n"
          f"{p.stderr}")
else:
    print("ok   the program tests' launcher")
print(f"cases: {len(CASES) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
