#!/usr/bin/env python3
"""cadenzor-live beside the player on the same score, through a private PulseAudio server.

The server and its null sink are the player benchmark's (bench/player/player_load.py).
For each build given as LABEL=LIVE:
  - playing: CPU of every thread of the process over a window of steady play
    (the run time the kernel keeps per thread, in nanoseconds), over the window's wall time;
  - paused: the same over a window after a space;
  - key: from a right arrow to the first frame of the new bar at the sink;
  - save: from writing a changed score in place (--watch) to its first changed frame at the sink.
The player (PLAYER) plays the same score for the same window, for its CPU alone.

Where a sound starts is read off the recording of the sink's monitor: the
recording follows the whole render of the score until the jump or the save, and
the first byte where it departs is the new sound. The recording's clock is the
player benchmark's (the latest arrival of a chunk relative to its index).

Usage: live_load.py --player PLAYER --render RENDER LABEL=LIVE ...
"""

import argparse
import os
import pty
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "player"))
from player_load import Arrivals, Server, key_mode, record_delay, record_monitor, seconds_of, sink_clock  # noqa: E402

SILENCE = 128


def long_score(changed_note=5):
    """220 bars of four quarter notes on two voices, about ten minutes; bar 151's last note is `changed_note`."""
    lines = ["/ ten minutes\n"]
    for bar in range(220):
        a = 1 + bar % 7
        b = 1 + (bar * 3) % 7
        last = changed_note if bar == 150 else 5
        lines.append(f"V1 Q{a} {b} {1 + (a + 2) % 7} {last} V2 H{b} {1 + (b + 4) % 7} M\n")
    return "".join(lines)


def run_time(pid):
    """Seconds that every live thread of `pid` has run."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
    except OSError:
        pass
    return total / 1e9


class Running:
    """A program on a terminal of its own; keys typed into it."""

    def __init__(self, argv, env):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        threading.Thread(target=self._drain, daemon=True).start()
        deadline = time.monotonic() + 10
        while not key_mode(self.master) and time.monotonic() < deadline:
            time.sleep(0.001)

    def _drain(self):
        while True:
            try:
                if not os.read(self.master, 4096):
                    return
            except OSError:
                return

    def type(self, keys):
        now = time.monotonic()
        os.write(self.master, keys)
        return now

    def cpu_share(self, seconds):
        before, start = run_time(self.pid), time.monotonic()
        time.sleep(seconds)
        return (run_time(self.pid) - before) / (time.monotonic() - start)

    def end(self, key=b"q"):
        try:
            os.write(self.master, key)
        except OSError:
            pass
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            if done == self.pid:
                break
            time.sleep(0.01)
        else:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.master)


def rendered(render, score):
    return subprocess.run([render, score, "-o", "-"], check=True, stdout=subprocess.PIPE).stdout


def departure(recording, frames):
    """Index in the recording where it stops following `frames` from their first sound."""
    heard = next((i for i, b in enumerate(recording) if b != SILENCE), None)
    lead = next((i for i, b in enumerate(frames) if b != SILENCE), 0)
    if heard is None or heard < lead:
        return None
    start = heard - lead
    for i in range(start, len(recording)):
        j = i - start
        if j >= len(frames) or recording[i] != frames[j]:
            return i
    return None


def timed_change(server, live, env, score, frames, act, settle):
    """Plays `live`, does `act` after `settle` seconds, and gives the time to the new sound at the sink."""
    arrivals = Arrivals()
    recorder, reader = record_monitor(server, arrivals)
    while not arrivals.chunks:
        time.sleep(0.005)
    run = Running([live, score, "--watch"], env)
    time.sleep(settle / 2)
    delay = record_delay(server)
    time.sleep(settle / 2)
    acted = act(run)
    time.sleep(1.0)
    run.end()
    time.sleep(0.3)
    recorder.terminate()
    recorder.wait()
    reader.join()
    at = departure(bytes(arrivals.data), frames)
    if at is None:
        return None
    return sink_clock(arrivals, acted + 0.5) - delay + seconds_of(at) - acted


def measure_live(label, live, server, work, render, args):
    score = os.path.join(work, "long.cdz")
    with open(score, "w") as f:
        f.write(long_score())
    frames = rendered(render, score)
    row = {"label": label}
    run = Running([live, score], server.env)
    time.sleep(args.settle)
    row["playing"] = run.cpu_share(args.window)
    run.type(b" ")
    time.sleep(0.5)
    row["paused"] = run.cpu_share(args.window)
    run.end()
    row["key"] = []
    row["save"] = []
    for _ in range(args.runs):
        with open(score, "w") as f:
            f.write(long_score())
        row["key"].append(timed_change(server, live, server.env, score, frames, lambda r: r.type(b"\x1b[C"), 3.0))

        def save(_):
            now = time.monotonic()
            with open(score, "w") as f:
                f.write(long_score(6))
            return now

        # The changed bar is bar 151: start there, so that the save is heard as a departure from the render.
        row["save"].append(timed_change(server, live, server.env, score, frames, save, 3.0))
    return row


def measure_player(player, server, work, args):
    score = os.path.join(work, "long.cdz")
    with open(score, "w") as f:
        f.write(long_score())
    run = Running([player, score], server.env)
    time.sleep(args.settle)
    share = run.cpu_share(args.window)
    run.end(b"k")
    return share


def ms(values):
    shown = [f"{1000 * v:.0f}" if v is not None else "-" for v in values]
    good = [v for v in values if v is not None]
    median = f" (median {1000 * statistics.median(good):.0f})" if good else ""
    return ", ".join(shown) + median


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--player", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--window", type=float, default=10.0, help="seconds over which the CPU is measured")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds of play before a window")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("builds", nargs="+", metavar="LABEL=LIVE")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="live-load-")
    server = Server(work)
    try:
        player = measure_player(os.path.abspath(args.player), server, work, args)
        print(f"player             playing {100 * player:.3f} % of a core")
        for entry in args.builds:
            label, _, live = entry.partition("=")
            row = measure_live(label, os.path.abspath(live), server, work, os.path.abspath(args.render), args)
            print(f"{label:<18} playing {100 * row['playing']:.3f} %, paused {100 * row['paused']:.3f} % of a core")
            print(f"{'':<18} key to new sound ms: {ms(row['key'])}")
            print(f"{'':<18} save to changed sound ms: {ms(row['save'])}")
            sys.stdout.flush()
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
