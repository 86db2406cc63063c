#!/usr/bin/env python3
"""swap-stress.py - races a hostile host against the device during scenario runs.

    tools/swap-stress.py [--runs N] [--build DIR] [--scenario FILE]

Runs cedevice --device on a kept device folder N times (default 200) with the
scenario (default scenarios/video-thumbnails.scn, which loads the module, its
icons and the thumbnail library).  During every run a swapper thread exchanges,
atomically and over and over (renameat2 RENAME_EXCHANGE), three entries of the
device folder with symbolic links that lead to a folder outside it:

  - the device's root folder ("root") with a link to the outside folder,
  - the library "root/Windows/VideoThumb.dll" with a link to one outside,
  - the module's resources "root/Windows/Galvex.dll.res" with a link to one
    outside,

each held swapped for a random time of up to 2 ms, with up to 3 ms between
swaps.  The outside folder is a
copy of the device image's root, so that anything the device reached there
would work.  An inotify watch on every folder of the outside copy counts each
open, creation and change of anything in it: every such event is an escape.
A run that does not end within 60 s counts as a hang.  Runs that the runner
refuses (it found "root" swapped for a link while it prepared the folder) are
counted apart: refusing is what it must do.

Prints one line per 50 runs and a summary; exit status 0 when there was no
escape and no hang, 1 otherwise.  The runs work in a temporary folder (the
images of a failed screen check go there and are removed with it), so the
current folder is left as it was.
"""
import argparse
import ctypes
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD = -100
RENAME_EXCHANGE = 2
IN_ACCESS, IN_MODIFY, IN_OPEN, IN_CREATE = 0x1, 0x2, 0x20, 0x100


def exchange(a, b):
    return libc.renameat2(AT_FDCWD, a.encode(), AT_FDCWD, b.encode(), RENAME_EXCHANGE) == 0


class Watch(threading.Thread):
    """Counts inotify events in every folder below `top`."""

    def __init__(self, top):
        super().__init__(daemon=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.events = []
        self.names = {}
        for folder, _, _ in os.walk(top):
            wd = libc.inotify_add_watch(self.fd, folder.encode(), IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CREATE)
            self.names[wd] = folder
        self.lock = threading.Lock()

    def run(self):
        while True:
            data = os.read(self.fd, 65536)
            at = 0
            while at + 16 <= len(data):
                wd, mask, _, size = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + size].rstrip(b"\0").decode(errors="replace")
                with self.lock:
                    self.events.append((self.names.get(wd, "?"), name, mask))
                at += 16 + size

    def take(self):
        with self.lock:
            out, self.events = self.events, []
        return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=200)
    ap.add_argument("--build", default=os.path.join(repo, "build", "default"))
    ap.add_argument("--scenario", default=os.path.join(repo, "scenarios", "video-thumbnails.scn"))
    args = ap.parse_args()
    # The runs go in the work folder (a failed screen check writes its images
    # into the current folder), so the paths given must not depend on it.
    args.build = os.path.abspath(args.build)
    args.scenario = os.path.abspath(args.scenario)
    cedevice = os.path.join(args.build, "bin", "cedevice")
    image = os.path.join(args.build, "device-image", "root")
    work = tempfile.mkdtemp(prefix="swap-stress-")
    try:
        device = os.path.join(work, "device")
        outside = os.path.join(work, "outside")
        shutil.copytree(image, outside, symlinks=True)
        first = subprocess.run([cedevice, "--device", device, args.scenario], capture_output=True, timeout=120,
                               cwd=work)
        if first.returncode != 0:
            print("swap-stress: the first run failed:\n" + first.stderr.decode(errors="replace"), file=sys.stderr)
            return 2
        root = os.path.join(device, "root")
        pairs = [
            (root, os.path.join(device, ".root-link"), outside),
            (os.path.join(root, "Windows", "VideoThumb.dll"), os.path.join(root, "Windows", ".vt-link"),
             os.path.join(outside, "Windows", "VideoThumb.dll")),
            (os.path.join(root, "Windows", "Galvex.dll.res"), os.path.join(root, "Windows", ".res-link"),
             os.path.join(outside, "Windows", "Galvex.dll.res")),
        ]
        watch = Watch(outside)
        watch.start()
        time.sleep(0.2)
        watch.take()  # the setup's own walk of the folders
        escapes = hangs = refused = failed = clean = 0
        swaps = 0
        escapedRuns = []
        failures = []  # the last line of the first few other failures
        for run in range(1, args.runs + 1):
            # Each run starts from the folder as it should be: the swaps undone
            # and the links in place (the runner replaces a link it meets where
            # the image has a file).
            for real, link, target in pairs:
                if os.path.islink(real) and not os.path.islink(link):
                    exchange(real, link)
                if os.path.lexists(link) and not os.path.islink(link):
                    shutil.rmtree(link) if os.path.isdir(link) else os.remove(link)
                if not os.path.lexists(link):
                    os.symlink(target, link)
            stop = threading.Event()

            def swapper():
                nonlocal swaps
                rng = random.Random(run)
                while not stop.is_set():
                    real, link, _ = rng.choice(pairs)
                    if exchange(real, link):
                        swaps += 1
                        end = time.monotonic() + rng.random() * 0.002
                        while time.monotonic() < end:
                            pass
                        exchange(real, link)
                    end = time.monotonic() + rng.random() * 0.003
                    while time.monotonic() < end and not stop.is_set():
                        pass

            t = threading.Thread(target=swapper, daemon=True)
            t.start()
            try:
                r = subprocess.run([cedevice, "--device", device, args.scenario], capture_output=True, timeout=60,
                                   cwd=work)
                status = r.returncode
                err = r.stderr.decode(errors="replace")
            except subprocess.TimeoutExpired:
                status, err = None, ""
            stop.set()
            t.join()
            time.sleep(0.01)  # events of the run's last moments
            events = watch.take()
            if events:
                escapes += 1
                escapedRuns.append((run, events[:5]))
            if status is None:
                hangs += 1
            elif status == 0:
                clean += 1
            elif "symbolic link" in err:
                refused += 1
            else:
                failed += 1
                lines = [l for l in err.splitlines() if l.strip()]
                if lines and len(failures) < 3:
                    failures.append(lines[-1])
            if run % 50 == 0 or run == args.runs:
                print(f"swap-stress: {run} runs: {escapes} with an escape, {hangs} hung, {clean} ended normally, "
                      f"{refused} refused a swapped folder, {failed} failed otherwise; {swaps} swaps", flush=True)
        for run, events in escapedRuns[:10]:
            print(f"swap-stress: run {run} reached outside: " +
                  ", ".join(f"{os.path.relpath(os.path.join(f, n), outside)} (mask {m:#x})" for f, n, m in events))
        for line in failures:
            print("swap-stress: a failed run said: " + line)
        return 0 if escapes == 0 and hangs == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
