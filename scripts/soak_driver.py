#!/usr/bin/env python3
"""The soak's driver, run by scripts/soak inside a network namespace of its own
on a virtual screen. It makes a show in the work folder (a HAP Q movie of four
chunks that loops, pictures, a playlist whose cues fire the places and step on
by themselves), starts olad as the Art-Net source and the program from its
folder, and drives the program from outside for the given minutes: about
1 000 OSC datagrams a second, DMX levels on a mapped channel, a Go every few
seconds. The variant "layer" gives no Go: a small still stays on the first
layer from start to end, its sliders held for the settling minutes and moved
by the datagrams from then on, so that growth is measured against the layer
held still. Every ten seconds it samples the program's resident memory, threads
and open descriptors; at the end it asks the program to end with SIGTERM and
judges the run. Exit status 0 when the run passed, 1 when it failed, 2 when
the soak itself could not be set up.

Only the standard library; every socket it opens is on 127.0.0.1."""
import argparse
import math
import os
import random
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import zipfile

LOOPBACK = "127.0.0.1"
SAMPLE_EVERY_S = 10
# Resident memory, threads and descriptors settle in this time; growth counts from here.
SETTLE_S = 120
# Resident memory may grow this much over the settled figure (allocator slack, caches filled late).
RSS_GROWTH_PERCENT = 5.0
# Growth must hold over this many samples at the end: one sample taken while a
# cue loads its media is not growth.
TAIL_SAMPLES = 3
MESSAGES_PER_S = 1000
QUERIES_PER_S = 10
# An info query with no answer after this long means the replies stopped.
REPLY_TIMEOUT_S = 10.0
# Not a divisor of the sampling period, so that the samples meet the playlist at
# different cues.
GO_EVERY_S = 4.0
DMX_FRAMES_PER_S = 25
START_TIMEOUT_S = 120
EXIT_TIMEOUT_S = 60
NOBODY = 65534
PICTURES = (("red", "0xd02020"), ("green", "0x20c040"), ("blue", "0x2040e0"))
# The cue of every place waits this long before it steps on by itself.
CUE_STEP_MS = 2500
# The DMX table leads this channel (of the first universe) to this address,
# which no OSC datagram of the mix sets.
DMX_CHANNEL = 1
DMX_TARGET = "/kvl/track/2/fader"
# The active cue of the playlist: it must move.
CUE_ADDRESS = "/kvl/playlist/container/active"
# Info queries go to widgets that always exist (layers come and go with the
# cues, and an address that does not resolve gets no answer).
QUERY_ADDRESSES = ("/kvl/track/1/fader", CUE_ADDRESS)
VARIANTS = ("cues", "layer")
# The layer variant's still, on the place after the playlist's, and the
# sliders of its layer that the datagrams move and the samples read back.
STILL_PLACE = 5
LAYER_OPACITY = "/kvl/track/1/layer/1/opacity"
LAYER_TRANSLATION = "/kvl/track/1/layer/1/TranslationX"
LAYER_TIMEOUT_S = 60
# Every OLA plugin but Art-Net, switched off in its own file.
OLA_OTHER_PLUGINS = ("dummy", "e131", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                     "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi", "stageprofi",
                     "uartdmx", "usbdmx", "usbserial")


def say(text):
    print("soak: " + text, flush=True)


class SetupError(Exception):
    pass


# ----------------------------------------------------------------- OSC bytes

def osc_string(s):
    b = s.encode() + b"\0"
    return b + b"\0" * (-len(b) % 4)


def osc_message(address, *args):
    tags, data = ",", b""
    for a in args:
        if isinstance(a, float):
            tags, data = tags + "f", data + struct.pack(">f", a)
        elif isinstance(a, int):
            tags, data = tags + "i", data + struct.pack(">i", a)
        else:
            tags, data = tags + "s", data + osc_string(a)
    return osc_string(address) + osc_string(tags) + data


def read_osc_string(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode("utf-8", "replace"), end + 1 + (-(end + 1 - at) % 4)


def parse_message(data):
    """(address, [arguments]) of one OSC message; ValueError when it does not parse."""
    try:
        address, at = read_osc_string(data, 0)
        tags, at = read_osc_string(data, at)
        args = []
        for t in tags[1:]:
            if t in "if":
                args.append(struct.unpack_from(">i" if t == "i" else ">f", data, at)[0])
                at += 4
            elif t == "s":
                s, at = read_osc_string(data, at)
                args.append(s)
            elif t == "h" or t == "d" or t == "t":
                args.append(struct.unpack_from(">q" if t != "d" else ">d", data, at)[0])
                at += 8
            elif t == "b":
                n = struct.unpack_from(">i", data, at)[0]
                args.append(data[at + 4:at + 4 + n])
                at += 4 + n + (-n % 4)
            else:
                args.append(None)
        return address, args
    except (IndexError, struct.error) as e:
        raise ValueError(str(e)) from e


def messages_of(packet):
    """Every message of a datagram, bundles opened; ValueError when it does not parse."""
    if packet.startswith(b"#bundle\0"):
        out, at = [], 16
        while at + 4 <= len(packet):
            n = struct.unpack_from(">i", packet, at)[0]
            if n < 0 or at + 4 + n > len(packet):
                raise ValueError("bundle element past the datagram")
            out += messages_of(packet[at + 4:at + 4 + n])
            at += 4 + n
        return out
    return [parse_message(packet)]


def malformed_datagrams():
    """Datagrams the receiver must pass over without harm."""
    good = osc_message("/kvl/track/1/fader", 0.5)
    return [
        b"",
        b"\0",
        b"/kvl",  # no terminator, no type tags
        osc_string("/kvl/track/1/fader"),  # address only
        osc_string("/kvl/track/1/fader") + osc_string(",fff") + struct.pack(">f", 0.5),  # arguments missing
        osc_string("/kvl/track/1/fader") + b",s\0\0" + b"open",  # string without its end
        osc_string("/kvl/track/1/fader") + osc_string(",b") + struct.pack(">i", 1 << 30),  # blob past the end
        osc_string("/kvl/track/1/fader") + osc_string(",f") + struct.pack(">f", math.nan),
        osc_string("/kvl/track/1/layer/1/opacity") + osc_string(",f") + struct.pack(">f", math.inf),
        osc_string("/kvl/track/1/layer/1/opacity") + osc_string(",f") + struct.pack(">f", -3.4e38),
        osc_string("/kvl/track/1/fader") + osc_string(",Q") + b"\0" * 4,  # unknown type tag
        osc_string("no/slash") + osc_string(",f") + struct.pack(">f", 0.5),
        b"#bundle\0" + b"\0" * 8 + struct.pack(">i", 4096) + good,  # element longer than the datagram
        b"#bundle\0" + b"\0" * 8 + struct.pack(">i", -8) + good,
        b"#bundle\0" + b"\0" * 4,  # cut inside the time tag
        b"#bundle\0" + b"\0" * 8 + struct.pack(">i", len(good) + 16) + b"#bundle\0" + b"\0" * 8
        + struct.pack(">i", len(good) + 8) + good,  # nested, inner length wrong
        good[:len(good) - 3],
    ]


# ------------------------------------------------------------------ judging

def judge(samples, settle_s=SETTLE_S, rss_percent=RSS_GROWTH_PERCENT, tail=TAIL_SAMPLES):
    """Failure messages for the samples, each (seconds, rss_kib, threads, fds).

    The settled figures are those of the first sample at or after settle_s; a
    figure grew when every one of the last `tail` samples stands above it
    (resident memory: by more than rss_percent). Samples that end before
    settling plus `tail` samples cannot show growth."""
    settled = [s for s in samples if s[0] >= settle_s]
    if len(settled) < tail + 1:
        return ["the run is too short to judge growth: %d samples after the first %d s, %d needed"
                % (len(settled), settle_s, tail + 1)]
    base, last = settled[0], settled[-tail:]
    failures = []
    rss_limit = base[1] * (1 + rss_percent / 100.0)
    if all(s[1] > rss_limit for s in last):
        failures.append("resident memory grew by %.1f %% (%d KiB at %d s, %d KiB at the end; %.0f %% allowed)"
                        % (100.0 * (min(s[1] for s in last) - base[1]) / base[1], base[1], base[0],
                           last[-1][1], rss_percent))
    for index, name in ((2, "threads"), (3, "open descriptors")):
        if all(s[index] > base[index] for s in last):
            failures.append("%s grew: %d at %d s, %d at the end" % (name, base[index], base[0], last[-1][index]))
    return failures


def summary_lines(samples):
    """First, last and highest of each figure."""
    lines = []
    for index, name, unit in ((1, "resident memory", "KiB"), (2, "threads", ""), (3, "open descriptors", "")):
        first, last = samples[0], samples[-1]
        high = max(samples, key=lambda s: s[index])
        u = " " + unit if unit else ""
        lines.append("%-17s first %d%s, last %d%s, highest %d%s (at %d s)"
                     % (name, first[index], u, last[index], u, high[index], u, high[0]))
    return lines


# -------------------------------------------------------------- the program

def sample(pid):
    rss = threads = None
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    fds = len(os.listdir("/proc/%d/fd" % pid))
    if rss is None or threads is None:
        raise OSError("no VmRSS or Threads line in /proc/%d/status" % pid)
    return rss, threads, fds


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def run_quietly(argv, **kw):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def ffmpeg(args):
    r = run_quietly(["ffmpeg", "-nostdin", "-y", "-loglevel", "error"] + args)
    if r.returncode != 0:
        raise SetupError("ffmpeg failed: " + r.stdout.strip())


def make_media(folder, variant):
    os.makedirs(folder, exist_ok=True)
    movie = os.path.join(folder, "loop-hapq.mov")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-t", "4", "-c:v", "hap", "-format", "hap_q",
            "-chunks", "4", "-compressor", "snappy", movie])
    pictures = []
    for name, colour in PICTURES:
        path = os.path.join(folder, name + ".png")
        ffmpeg(["-f", "lavfi", "-i", "color=c=%s:size=640x360" % colour, "-frames:v", "1", path])
        pictures.append(path)
    if variant == "layer":
        still = os.path.join(folder, "still.png")
        ffmpeg(["-f", "lavfi", "-i", "color=c=0xe07828:size=64x64", "-frames:v", "1", still])
        pictures.append(still)
    return [movie] + pictures


def xml_attr(s):
    return (s.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;"))


def configuration(show, receive_port, reply_port):
    osc = ('<osc receive="1" sendingreply="1" send="0"><receiving port="%d" address="2130706433"/>'
           '<sendingreply address="127.0.0.1" port="%d" sendlivesign="0"/><broadcast address="127.0.0.1"/></osc>'
           % (receive_port, reply_port))
    # loglevel 2 shows the remote's "loglevel1" lines.
    return ('<KorvalithConfiguration20><Configuration0>' + osc +
            '<stability loglevel="2"/>'
            '<windows><main posX="60" posY="40"/><misc defaultshowfile="%s"><editor last_active_tab="0"/>'
            '<playlistgrid cols="2" cues="5"/></misc><out sizeX="640" sizeY="360" posX="1240" posY="640"/></windows>'
            '<io><dmx><artnet open_artnet="1" networkinterface="127.0.0.1" receive_local="1" firstuniverse="1" '
            'universe_count="1" subnet="0"/></dmx></io>'
            '<dmxmappings currentconfig="0"><config0><iomapline keyA="0" keyB="%d" receiver="%s" delta="0" '
            'time="0" type="1"/></config0></dmxmappings>'
            '</Configuration0></KorvalithConfiguration20>\n' % (xml_attr(show), DMX_CHANNEL, DMX_TARGET))


CUE_NAMES = ("Movie", "Red", "Green", "Blue", "Again")


def playlist(places):
    """Row k fires place k and steps on after CUE_STEP_MS; the last row goes back to the first and fires it."""
    fire = "".join('<PlaylistItemTrigger Type="1" PreloadIndex="%d" FadeInTime="400"/>\n' % (k + 1)
                   for k in range(places))
    step = ('<PlaylistItemAdvance FadeTargetTime="%d" CondJumpAmount="1" CondBackforthToken="Go forward" Type="3"/>\n'
            % CUE_STEP_MS) * places
    return ('<korvalith_playlist_file KorvalithPlaylistVersion2="4010">\n<KorvalithPlaylistContainerVersion2>\n'
            '<PlaylistContainerCol>\n' + fire + '<PlaylistItemGotoStart IssuePlayCommand="1" Type="20"/>\n'
            '</PlaylistContainerCol>\n<PlaylistContainerCol>\n' + step + '<PlaylistItemNone Type="0"/>\n'
            '</PlaylistContainerCol>\n' +
            "".join('<PlaylistContainerRowComment RowComment="%s"/>\n' % c for c in CUE_NAMES[:places + 1]) +
            '</KorvalithPlaylistContainerVersion2>\n</korvalith_playlist_file>\n')


def preloads(media):
    return ('<korvalith_preload_file version="4010">' +
            "".join('<clipdescription place="%d"><Clip movie="%s"/></clipdescription>' % (k, xml_attr(m))
                    for k, m in enumerate(media)) + '</korvalith_preload_file>\n')


def make_show(work, receive_port, reply_port, variant):
    media = make_media(os.path.join(work, "media"), variant)
    cue_places = 1 + len(PICTURES)
    show = os.path.join(work, "shows", "soak.kvl")
    os.makedirs(os.path.dirname(show), exist_ok=True)
    config = configuration(show, receive_port, reply_port)
    config_dir = os.path.join(work, "home", ".korvalith", "config")
    os.makedirs(config_dir, exist_ok=True)
    with open(os.path.join(config_dir, "config.xml"), "w") as f:
        f.write(config)
    with zipfile.ZipFile(show, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("kvl_saved.kvlpreload", preloads(media))
        z.writestr("kvl_saved.kvlplaylist", playlist(cue_places))
        z.writestr("config.xml", config)
    return media


class Olad:
    """olad with only its Art-Net plugin, bound to 127.0.0.1, in a folder of its
    own; as nobody when run as root (olad refuses root). Streams levels to
    universe 1 through ola_streaming_client."""

    def __init__(self, work):
        self.folder = os.path.join(work, "olad")
        self.proc = self.stream = None
        self.stop = threading.Event()
        self.frames = 0
        os.makedirs(self.folder)
        for p in OLA_OTHER_PLUGINS:
            self._write("ola-%s.conf" % p, "enabled = false\n")
        self._write("ola-artnet.conf", "enabled = true\nip = 127.0.0.1\nuse_loopback = true\n"
                    "always_broadcast = true\nshort_name = kvl soak\nlong_name = kvl soak\nnet = 0\nsubnet = 0\n"
                    "output_ports = 4\n")
        self.as_root = os.geteuid() == 0
        if self.as_root:
            os.chown(self.folder, NOBODY, NOBODY)
        log = open(os.path.join(work, "olad.log"), "w")
        argv = ["olad", "-c", self.folder, "--no-register-with-dns-sd"]
        if self.as_root:
            argv = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + argv
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            self._patch(log.name)
        except BaseException:
            self.close()
            raise

    def _patch(self, log_name):
        device = None
        end = time.monotonic() + 20
        while device is None and time.monotonic() < end:
            if self.proc.poll() is not None:
                raise SetupError("olad ended while starting (see %s)" % log_name)
            r = run_quietly(["ola_dev_info"])
            for line in r.stdout.splitlines():
                if line.startswith("Device ") and ": ArtNet" in line:
                    device = line.split()[1].rstrip(":")
            time.sleep(0.1)
        if device is None:
            raise SetupError("olad listed no Art-Net device")
        r = run_quietly(["ola_patch", "-d", device, "-p", "0", "-u", "1"])
        if r.returncode != 0:
            raise SetupError("ola_patch failed: " + r.stdout.strip())

    def _write(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(text)
        if os.geteuid() == 0:
            os.chown(path, NOBODY, NOBODY)

    def start_levels(self):
        self.stream = subprocess.Popen(["ola_streaming_client", "-u", "1"], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._levels, daemon=True).start()

    def _levels(self):
        # A slow ramp on the mapped channel, the channels after it counting.
        k = 0
        while not self.stop.wait(1.0 / DMX_FRAMES_PER_S):
            level = int(127.5 + 127.5 * math.sin(k / 40.0))
            values = [0] * (DMX_CHANNEL - 1) + [level] + [(k + n) % 256 for n in range(15)]
            try:
                self.stream.stdin.write(",".join(map(str, values)) + "\n")
                self.stream.stdin.flush()
            except (BrokenPipeError, OSError):
                return
            self.frames += 1
            k += 1

    def alive(self):
        return self.proc.poll() is None and (self.stream is None or self.stream.poll() is None)

    def close(self):
        self.stop.set()
        for p in (self.stream, self.proc):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


class Driver:
    """The OSC side: datagrams to the program, info queries and their replies."""

    def __init__(self, receive_port, variant="cues"):
        self.target = (LOOPBACK, receive_port)
        self.values = ("/kvl/track/1/fader", LAYER_OPACITY, "/kvl/track/1/layer/2/opacity",
                       "/kvl/track/active/layer/active/opacity", "/kvl/track/1/layer/1/rotation")
        # The layer variant's sliders take one value until then (time.monotonic()).
        self.layer_sliders = ()
        self.move_layer_from = None
        if variant == "layer":
            self.values += (LAYER_TRANSLATION,)
            self.layer_sliders = (LAYER_OPACITY, "/kvl/track/active/layer/active/opacity",
                                  "/kvl/track/1/layer/1/rotation", LAYER_TRANSLATION)
        self.out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.replies = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.replies.bind((LOOPBACK, 0))
        self.replies.setblocking(False)
        self.sent = self.queries = self.answered = self.gos = 0
        self.outstanding = {}  # reply id -> (time sent, address, keep the answer)
        self.next_id = 1
        self.log_lines = 0
        self.rng = random.Random(1)
        self.malformed = malformed_datagrams()
        self.answers = {}  # reply id -> answer, for the ids asked with keep
        self.slowest = 0.0  # seconds, the slowest reply since the last sample

    @property
    def reply_port(self):
        return self.replies.getsockname()[1]

    def send(self, data):
        self.out.sendto(data, self.target)
        self.sent += 1

    def query(self, address, keep=False):
        rid = "MSGID%d" % self.next_id
        self.next_id += 1
        self.send(osc_message(address, rid, "info"))
        self.outstanding[rid] = (time.monotonic(), address, keep)
        self.queries += 1
        return rid

    def take_replies(self):
        while True:
            try:
                data = self.replies.recv(65536)
            except BlockingIOError:
                return
            try:
                msgs = messages_of(data)
            except ValueError:
                continue
            for address, args in msgs:
                if address != "/kvl/reply" or not args or not isinstance(args[0], str):
                    continue
                sent = self.outstanding.pop(args[0], None)
                if sent is None:
                    continue
                self.answered += 1
                self.slowest = max(self.slowest, time.monotonic() - sent[0])
                if sent[2]:
                    # id, address, frame clock, then the widget's answer.
                    self.answers[args[0]] = args[3] if len(args) > 3 else None

    def overdue(self, now):
        return [(rid, t, a) for rid, (t, a, _) in self.outstanding.items() if now - t > REPLY_TIMEOUT_S]

    def go(self):
        # A transport button acts on release.
        self.send(osc_message("/kvl/playlist/play", 1.0))
        self.send(osc_message("/kvl/playlist/play", 0.0))
        self.gos += 1

    def one(self):
        """One datagram of the mix."""
        r = self.rng.random()
        if r < 0.55:
            address = self.rng.choice(self.values)
            value = 0.5 + 0.5 * self.rng.random()
            if address in self.layer_sliders and time.monotonic() < self.move_layer_from:
                value = 0.75
            self.send(osc_message(address, value if self.rng.random() < 0.9 else int(value * 100)))
        elif r < 0.70:
            # Logged on every message: a "loglevel1" line of the remote.
            self.log_lines += 1
            self.send(osc_message("/kvl/log", "loglevel1 soak line %d" % self.log_lines))
        elif r < 0.85:
            self.send(osc_message(self.rng.choice(("/kvl/nothing/here", "/kvl/track/99/layer/7/opacity",
                                                   "/kvl/track/1/layer/1/nosuchcontrol", "/elsewhere",
                                                   "/kvl/preload/999/Add", "/kvl/playlist/container/99")),
                                  self.rng.random()))
        else:
            self.send(self.rng.choice(self.malformed))


def start_program(program_dir, work, log_path):
    env = dict(os.environ)
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "tmp"), exist_ok=True)
    env.update(HOME=home, TMPDIR=os.path.join(home, "tmp"), LANG="C.UTF-8", LC_ALL="C.UTF-8")
    log = open(log_path, "w")
    return subprocess.Popen(["./korvalith"], cwd=program_dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=log, stderr=log)


def wait_until_ready(proc, driver):
    """The show opened: its first cue's comment comes back from an info query."""
    end = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise SetupError("the program ended while starting, status %d" % proc.returncode)
        rid = driver.query("/kvl/playlist/container/active/column/0/row/1", keep=True)
        stop = time.monotonic() + 1.0
        while time.monotonic() < stop and rid not in driver.answers:
            select.select([driver.replies], [], [], 0.1)
            driver.take_replies()
        if driver.answers.get(rid) == CUE_NAMES[0]:
            driver.outstanding.clear()
            return
    raise SetupError("the show's playlist did not answer within %d s" % START_TIMEOUT_S)


def add_still(proc, driver):
    """The layer variant's still on the first layer: its place's Add until the layer answers."""
    end = time.monotonic() + LAYER_TIMEOUT_S
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise SetupError("the program ended while the still was added, status %d" % proc.returncode)
        # A button acts on its release.
        driver.send(osc_message("/kvl/preload/%d/Add" % STILL_PLACE, 1.0))
        driver.send(osc_message("/kvl/preload/%d/Add" % STILL_PLACE, 0.0))
        stop = time.monotonic() + 5.0
        while time.monotonic() < stop:
            rid = driver.query(LAYER_OPACITY, keep=True)
            wait = time.monotonic() + 0.5
            while time.monotonic() < wait and rid not in driver.answers:
                select.select([driver.replies], [], [], 0.1)
                driver.take_replies()
            if rid in driver.answers:
                driver.outstanding.clear()
                driver.answers.clear()
                return
    raise SetupError("the still's layer did not answer within %d s" % LAYER_TIMEOUT_S)


def soak(minutes, program_dir, work, variant="cues"):
    log_path = os.path.join(work, "korvalith.log")
    receive_port = free_udp_port()
    driver = Driver(receive_port, variant)
    say("making the show in %s" % work)
    make_show(work, receive_port, driver.reply_port, variant)
    # What the samples read back must move: the DMX-led value, and the active
    # cue or the layer's sliders.
    moving = [(DMX_TARGET, "the DMX levels from olad did not reach " + DMX_TARGET)]
    if variant == "layer":
        moving += [(LAYER_OPACITY, "the datagrams did not move the layer's opacity"),
                   (LAYER_TRANSLATION, "the datagrams did not move the layer's translation")]
    else:
        moving += [(CUE_ADDRESS, "the playlist did not step on")]
    olad = proc = None
    failures = []
    samples = []
    try:
        olad = Olad(work)
        proc = start_program(program_dir, work, log_path)
        say("program started (pid %d), log %s" % (proc.pid, log_path))
        wait_until_ready(proc, driver)
        if variant == "layer":
            add_still(proc, driver)
        else:
            driver.go()
        olad.start_levels()
        say("driving for %d min: %d OSC datagrams a second, DMX channel %d at %d frames a second, %s"
            % (minutes, MESSAGES_PER_S, DMX_CHANNEL, DMX_FRAMES_PER_S,
               "no Go, a still on layer 1" if variant == "layer" else "a Go every %g s" % GO_EVERY_S))
        start = time.monotonic()
        end = start + minutes * 60
        driver.move_layer_from = start + SETTLE_S
        next_sample = start
        next_go = start + GO_EVERY_S
        next_query = start
        # The values that must move, read back at each sample.
        asked = {address: None for address, _ in moving}
        seen = {address: set() for address, _ in moving}
        while True:
            now = time.monotonic()
            if proc.poll() is not None:
                failures.append("the program ended by itself after %d s, status %d"
                                % (now - start, proc.returncode))
                break
            if not olad.alive():
                failures.append("olad or its level stream ended after %d s" % (now - start))
                break
            if now >= next_sample:
                try:
                    rss, threads, fds = sample(proc.pid)
                except OSError as e:
                    failures.append("cannot sample the program: %s" % e)
                    break
                t = round(now - start)
                samples.append((t, rss, threads, fds))
                for address, rid in asked.items():
                    if rid in driver.answers:
                        seen[address].add(driver.answers.pop(rid))
                    asked[address] = driver.query(address, keep=True)
                say("%02d:%02d:%02d rss %d KiB threads %d fds %d | sent %d, replies %d/%d (slowest %.2f s), gos %d, "
                    "dmx frames %d, values seen: %s"
                    % (t // 3600, t // 60 % 60, t % 60, rss, threads, fds, driver.sent, driver.answered,
                       driver.queries, driver.slowest, driver.gos, olad.frames,
                       ", ".join("%s %d" % (a, len(seen[a])) for a, _ in moving)))
                driver.slowest = 0.0
                next_sample += SAMPLE_EVERY_S
                if now >= end:
                    break
            late = driver.overdue(now)
            if late:
                rid, t, address = min(late, key=lambda x: x[1])
                failures.append("no reply to the info query %s on %s within %g s (after %d s; %d of %d answered)"
                                % (rid, address, REPLY_TIMEOUT_S, t - start, driver.answered, driver.queries))
                break
            if variant != "layer" and now >= next_go:
                driver.go()
                next_go += GO_EVERY_S
            while next_query <= now:
                driver.query(QUERY_ADDRESSES[driver.queries % len(QUERY_ADDRESSES)])
                next_query += 1.0 / QUERIES_PER_S
            # Catch up to the rate; at most a second's worth after a stall.
            due = int((now - start) * MESSAGES_PER_S) - driver.sent
            for _ in range(min(max(due, 0), MESSAGES_PER_S)):
                driver.one()
            driver.take_replies()
            select.select([driver.replies], [], [], 0.005)
        if not failures:
            for address, what in moving:
                if len(seen[address]) < 2:
                    failures.append("%s: the samples read %s" % (what, sorted(seen[address]) or "nothing"))
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                status = proc.wait(EXIT_TIMEOUT_S)
                if status != 0:
                    failures.append("the program exited with status %d on SIGTERM, not 0" % status)
            except subprocess.TimeoutExpired:
                failures.append("the program did not exit within %d s of SIGTERM" % EXIT_TIMEOUT_S)
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        if olad:
            olad.close()
    return samples, failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("minutes", type=int)
    ap.add_argument("--variant", choices=VARIANTS, default=VARIANTS[0])
    ap.add_argument("--program-dir", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    if a.minutes * 60 < SETTLE_S + (TAIL_SAMPLES + 1) * SAMPLE_EVERY_S:
        say("minutes must be at least 3: growth counts after the first %d s" % SETTLE_S)
        return 2
    for tool in ("ffmpeg", "olad", "ola_dev_info", "ola_patch", "ola_streaming_client"):
        if not shutil.which(tool):
            say("%s is missing (scripts/install-deps installs it)" % tool)
            return 2
    try:
        samples, failures = soak(a.minutes, a.program_dir, a.work, a.variant)
    except SetupError as e:
        say("could not set up the soak: %s" % e)
        return 2
    if samples:
        say("%d samples over %d s" % (len(samples), samples[-1][0]))
        for line in summary_lines(samples):
            say(line)
        if not failures:
            failures = judge(samples)
    for f in failures:
        say("FAILED: " + f)
    if failures:
        return 1
    say("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
