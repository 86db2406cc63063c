#!/usr/bin/env python3
"""thumbproc: whole-process thumbnail time, thumbcheck beside ffmpegthumbnailer.

For each clip (bench/make-clips.sh makes them) every program is started in
turn, round after round (so the machine's load at any moment weighs on all
alike), and the wall time of each process is taken from its start to its
exit.  The table shows each program's median over the rounds with the
spread (fastest and slowest round), and each thumbcheck's ratio to the peer.

  bench/thumbproc.py [--rounds N] [--size 96] [--clips DIR]
                     [--thumbcheck LABEL=PROGRAM ...] [CLIP ...]

Without --thumbcheck the built one (build/default/bin/thumbcheck) runs; give
it more than once to compare builds in one sitting (before=..., after=...).
The peer is Debian's `ffmpegthumbnailer -s SIZE` (its default 10 % seek).
thumbcheck gets `--size SIZExH` with H = SIZE * 3 / 4, the box the gallery asks for.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_CLIPS = ["vga30.mp4", "hd720-60.mp4", "hd1080-20.mp4", "cif60.3gp", "mjpeg20.avi",
                 "fade720.mp4", "portrait1080.mp4", "anamorphic.mp4"]


def timed(cmd):
    t0 = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = time.perf_counter() - t0
    if r.returncode != 0:
        sys.exit("thumbproc: %s failed (%d)" % (" ".join(cmd), r.returncode))
    return t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--size", type=int, default=96)
    ap.add_argument("--clips", default=os.path.join(HERE, "..", "build", "default", "bench-cache", "clips"))
    ap.add_argument("--thumbcheck", action="append", default=[])
    ap.add_argument("clip", nargs="*")
    a = ap.parse_args()
    progs = []
    for entry in a.thumbcheck or ["thumbcheck=" + os.path.join(HERE, "..", "build", "default", "bin", "thumbcheck")]:
        label, _, prog = entry.partition("=")
        progs.append((label, prog))
    clips = a.clip or [os.path.join(a.clips, c) for c in DEFAULT_CLIPS]
    out = tempfile.mkdtemp(prefix="thumbproc-")
    box = "%dx%d" % (a.size, a.size * 3 // 4)
    print("%d rounds, box %s; seconds per process, median [fastest-slowest]; load average at start %.1f\n"
          % (a.rounds, box, os.getloadavg()[0]))
    head = "| clip | " + " | ".join(l for l, _ in progs) + " | ffmpegthumbnailer | " + \
        " | ".join(l + " / peer" for l, _ in progs) + " |"
    print(head)
    print("|" + "---|" * (head.count("|") - 1))
    worst = {l: 0.0 for l, _ in progs}
    for clip in clips:
        times = {l: [] for l, _ in progs}
        times["peer"] = []
        cmds = [(l, [p, "--size", box, "--out", out, clip]) for l, p in progs]
        cmds.append(("peer", ["ffmpegthumbnailer", "-s", str(a.size), "-i", clip,
                              "-o", os.path.join(out, "peer.png")]))
        for c in cmds:  # warm the page cache and the libraries
            timed(c[1])
        for r in range(a.rounds):
            order = cmds[r % len(cmds):] + cmds[:r % len(cmds)]
            for label, cmd in order:
                times[label].append(timed(cmd))

        def cell(v):
            return "%.3f [%.3f-%.3f]" % (statistics.median(v), min(v), max(v))
        peer = statistics.median(times["peer"])
        ratios = []
        for l, _ in progs:
            ratio = statistics.median(times[l]) / peer
            worst[l] = max(worst[l], ratio)
            ratios.append("%.2f" % ratio)
        print("| %s | %s | %s | %s |" % (os.path.basename(clip), " | ".join(cell(times[l]) for l, _ in progs),
                                         cell(times["peer"]), " | ".join(ratios)))
        sys.stdout.flush()
    print("\nload average at the end %.1f; worst ratio: %s" % (
        os.getloadavg()[0], ", ".join("%s %.2f" % (l, w) for l, w in worst.items())))


if __name__ == "__main__":
    main()
