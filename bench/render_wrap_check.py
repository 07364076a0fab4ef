#!/usr/bin/env python3
"""What the mix-wrap check costs cadenzor-render, side by side for several builds.

For each build given as LABEL=PATH, on a 10-hour five-voice score:
  - render: `-o - > /dev/null` by default (the wraps measured) over the same
    with -w (no warnings at all), on one thread (-j 1) and on every core;
  - check: `--check` over the -w render on every core;
and on a 30-hour one:
  - first: exec to the first byte of the progress bar on a terminal, for a
    render into a WAV file (the bar keeps quiet for its first half second).
Each figure is the least of --runs wall times, and below the every-core
ones the least CPU seconds of the same runs (user and system over every
thread: what a loaded machine disturbs least) (other load on the machine
only ever adds to a run), the runs of the builds interleaved so that a busy
machine weighs on them alike. The "loud" rows
repeat the render and check rows on a score whose voices could wrap, so
that the measure runs on every frame (the quiet score's peaks never reach
past the range, and its frames are never measured).

Usage: render_wrap_check.py [--runs N] LABEL=CADENZOR_RENDER ...
"""

import argparse
import os
import pty
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty

# One bar of five busy voices with decaying envelopes, 16 times over in a part
# that plays 98 times an hour.
HEAD = ("=A0 JAT4 V1 YA L2 V2 YB L4 V3 YC L6 V4 YD L8 V5 YE LA\n"
        "P01 (V1 I1 3 5 8 5 3 1 -2 V2 Q -3 -1 0 2 V3 H 5 3 V4 W -6 V5 S 1 2 3 4 5 6 7 8 9 A B C D E F G M )F\n")
# The right side on a loud noise instrument: its peaks reach past 127, so every
# frame of the right side is measured (it wraps in a few of them).
LOUD_HEAD = "JERACE1B400F " + HEAD.replace("V3 YC L6 V4 YD L8 V5 YE LA", "V3 YE LF V4 YE LF V5 YE LF")
# Plays of the part (each 15 bars, 36.7 s): 980 plays make 10 hours.
TEN_HOURS = "(R01)F\n" * 65
THIRTY_HOURS = "(R01)F\n" * 195

TARGETS = {"render 1 thread": 1.15, "render every core": 1.15, "check": 1.2}


def wall(command):
    """Wall seconds of one run, and its CPU seconds (user and system, every thread)."""
    with open(os.devnull, "wb") as sink:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(command, stdout=sink, stderr=subprocess.DEVNULL, check=False)
        took = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        return took, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def first_progress(program, score, directory):
    """Seconds from exec to the first drawing of the bar (a carriage return) on the terminal."""
    master, slave = pty.openpty()
    tty.setraw(slave)  # no newline translation: a carriage return is the bar's own
    out = os.path.join(directory, "first.wav")
    start = time.perf_counter()
    child = subprocess.Popen([program, score, "-o", out], stdin=slave, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    seen = None
    try:
        while seen is None:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                break
            if b"\r" in os.read(master, 4096):
                seen = time.perf_counter() - start
    finally:
        child.send_signal(signal.SIGTERM)  # the render discards its temporary file
        child.wait()
        os.close(master)
    return seen


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("builds", nargs="+", help="LABEL=PATH of a cadenzor-render")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.builds]

    with tempfile.TemporaryDirectory() as directory:
        scores = {}
        for name, text in (("ten", HEAD + TEN_HOURS), ("loud", LOUD_HEAD + TEN_HOURS),
                           ("thirty", HEAD + THIRTY_HOURS)):
            scores[name] = os.path.join(directory, name + ".cdz")
            with open(scores[name], "w") as f:
                f.write(text)

        cases = {}
        for score in ("ten", "loud"):
            cases[(score, "default -j 1")] = lambda p, s=score: [p, scores[s], "-o", "-", "-j", "1"]
            cases[(score, "-w -j 1")] = lambda p, s=score: [p, scores[s], "-o", "-", "-j", "1", "-w"]
            cases[(score, "default")] = lambda p, s=score: [p, scores[s], "-o", "-"]
            cases[(score, "-w")] = lambda p, s=score: [p, scores[s], "-o", "-", "-w"]
            cases[(score, "--check")] = lambda p, s=score: [p, scores[s], "--check"]
        times = {(label, case): [] for label, _ in builds for case in cases}
        firsts = {label: [] for label, _ in builds}
        for _ in range(args.runs):
            for label, program in builds:
                for case, command in cases.items():
                    times[(label, case)].append(wall(command(program)))
                seen = first_progress(program, scores["thirty"], directory)
                if seen is not None:
                    firsts[label].append(seen)

        def least(label, case, column=0):
            return min(run[column] for run in times[(label, case)])

        print(f"least of {args.runs} runs, wall seconds; ratios against the -w render of the same score")
        for score, title in (("ten", "10-hour five-voice score"), ("loud", "the same at full level (measured)")):
            print(f"\n{title}")
            print(f"{'build':<12} {'-j 1':>7} {'-w -j 1':>8} {'ratio':>6}   {'every':>6} {'-w':>6} {'ratio':>6}   "
                  f"{'check':>6} {'ratio':>6}")
            for label, _ in builds:
                one, one_w = least(label, (score, "default -j 1")), least(label, (score, "-w -j 1"))
                every, every_w = least(label, (score, "default")), least(label, (score, "-w"))
                check = least(label, (score, "--check"))
                ratios = {"render 1 thread": one / one_w, "render every core": every / every_w, "check": check / every_w}
                marks = {k: ("" if v <= TARGETS[k] else "!") for k, v in ratios.items()}
                print(f"{label:<12} {one:7.3f} {one_w:8.3f} {ratios['render 1 thread']:5.2f}x{marks['render 1 thread']:1} "
                      f"{every:6.3f} {every_w:6.3f} {ratios['render every core']:5.2f}x{marks['render every core']:1} "
                      f"{check:6.3f} {ratios['check']:5.2f}x{marks['check']:1}")
                cpu = {case: least(label, (score, case), 1) for case in ("default", "-w", "--check")}
                print(f"{'  cpu':<12} {'':7} {'':8} {'':6} {cpu['default']:6.3f} {cpu['-w']:6.3f} "
                      f"{cpu['default'] / cpu['-w']:5.2f}x  {cpu['--check']:6.3f} {cpu['--check'] / cpu['-w']:5.2f}x")
        print("\nfirst progress line of a 30-hour render into a WAV file (target 0.7 s)")
        for label, _ in builds:
            if firsts[label]:
                first = min(firsts[label])
                print(f"{label:<12} {first:6.3f} s{'' if first <= 0.7 else ' !'}")
            else:
                print(f"{label:<12} no progress line seen")
        print("\n! marks a ratio past its target: 1.15x for the renders, 1.2x for the check")


if __name__ == "__main__":
    sys.exit(main())
