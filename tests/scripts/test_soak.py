#!/usr/bin/env python3
"""The soak's judgement: after the settling minutes, resident memory may grow a
few per cent and threads and descriptors not at all, growth counting only when
it holds over the last samples (a cue loading its media is not a leak); a run
too short to settle is not passed. And the reply reader: bundles opened, a
datagram cut short refused."""
import importlib.util
import struct
import sys

spec = importlib.util.spec_from_file_location("soak_driver", sys.argv[1])
soak = importlib.util.module_from_spec(spec)
spec.loader.exec_module(soak)


def run(rss=None, threads=None, fds=None, n=30):
    """Samples every 10 s; each figure flat unless a function of the sample's seconds gives it."""
    return [(t, rss(t) if rss else 100000, threads(t) if threads else 40, fds(t) if fds else 90)
            for t in range(0, n * 10, 10)]


# name, samples, the words each failure message must hold (one entry per failure)
CASES = [
    ("flat", run(), []),
    ("warm-up growth before the settling time", run(rss=lambda t: 50000 + 500 * min(t, 120),
                                                     threads=lambda t: 30 + min(t, 120) // 10,
                                                     fds=lambda t: 80 + min(t, 120) // 10), []),
    ("memory up 3 % at the end", run(rss=lambda t: 100000 + (3000 if t >= 200 else 0)), []),
    ("memory creeping past 5 %", run(rss=lambda t: 100000 + 60 * max(t - 120, 0)), [["resident memory"]]),
    ("memory high in the last sample only", run(rss=lambda t: 150000 if t == 290 else 100000), []),
    ("one thread more for good", run(threads=lambda t: 41 if t >= 250 else 40), [["threads", "40", "41"]]),
    ("a thread for a while in the middle", run(threads=lambda t: 41 if 150 <= t <= 200 else 40), []),
    ("a thread fewer", run(threads=lambda t: 39 if t >= 200 else 40), []),
    ("descriptors leaking", run(fds=lambda t: 90 + max(t - 120, 0) // 30), [["descriptors"]]),
    ("memory, threads and descriptors at once",
     run(rss=lambda t: 100000 + 100 * max(t - 120, 0), threads=lambda t: 40 + t // 100, fds=lambda t: 90 + t // 100),
     [["resident memory"], ["threads"], ["descriptors"]]),
    ("too short to settle", run(n=14), [["too short"]]),
]

failed = 0
for name, samples, wanted in CASES:
    got = soak.judge(samples)
    ok = len(got) == len(wanted) and all(all(w in g for w in words) for g, words in zip(got, wanted))
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": %s (wanted words %s)" % (got, wanted)))
    failed += not ok

# A reply bundle as the program sends it, with a second message; then cut short.
reply = soak.osc_message("/kvl/reply", "MSGID7", "/kvl/track/1/fader", 12, "0.5")
other = soak.osc_message("/kvl/state", 1.0)
bundle = b"#bundle\0" + b"\0" * 8 + b"".join(struct.pack(">i", len(m)) + m for m in (reply, other))
msgs = soak.messages_of(bundle)
ok = msgs == [("/kvl/reply", ["MSGID7", "/kvl/track/1/fader", 12, "0.5"]), ("/kvl/state", [1.0])]
print(("ok   " if ok else "FAIL ") + "a reply bundle read" + ("" if ok else ": %s" % msgs))
failed += not ok
for cut in (len(bundle) - 3, 20, len(reply) - 2):
    data = bundle[:cut] if cut != len(reply) - 2 else reply[:cut]
    try:
        soak.messages_of(data)
        print("FAIL a datagram cut at %d bytes was read" % cut)
        failed += 1
    except ValueError:
        print("ok   a datagram cut at %d bytes refused" % cut)

sys.exit(1 if failed else 0)
