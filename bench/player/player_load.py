#!/usr/bin/env python3
"""The player's cost and its key stop, measured side by side for several builds.

For each player given as LABEL=PATH, on a private PulseAudio server with a null
sink (as the sound server test starts it):
  - cpu: a whole score played on a terminal; user + system time of the whole
    process from wait4, the sound's threads included, over the wall time of the run;
  - first: exec to the first buffer handed to the audio layer, SDL or the
    sound server's stream (a preloaded probe notes it);
  - key: a key typed some seconds in; the time from the key to the last
    non-silent frame, through PulseAudio and through SDL's disk driver.

Key to silence. The recording (parec on the sink's monitor, or the disk
driver's file) is a clock: frames reach it at 22,050 a second, but in bursts
taken ahead of time, the first frame of each burst just in time. The latest
arrival of a chunk's first frame relative to its index, over the two seconds
before the key, ties frame indices to the sink's clock. The recording's own
delay (what the server holds for the recorder, as it reports it in the middle
of the play) is removed from it. Then:
  key to silence = clock(end of the last non-silent frame) - key time.

The disk driver writes through a stdio buffer of 4,096 bytes: with periods
shorter than that its file grows a buffer at a time, and the clock comes out
late by up to a period, which makes its figure pessimistic.

Usage: player_load.py --score SCORE LABEL=PLAYER[,VAR=VALUE...] ...
"""

import argparse
import os
import pty
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time

RATE = 22050
FRAME_BYTES = 2
SILENCE = 128
HERE = os.path.dirname(os.path.abspath(__file__))


def seconds_of(nbytes):
    return nbytes / (FRAME_BYTES * RATE)


class Server:
    def __init__(self, directory):
        self.directory = directory
        os.makedirs(os.path.join(directory, "run"), mode=0o700)
        self.socket = os.path.join(directory, "native")
        config = os.path.join(directory, "default.pa")
        with open(config, "w") as out:
            out.write("load-module module-null-sink sink_name=recorder rate=22050 format=u8 channels=2 norewinds=1\n")
            out.write(f"load-module module-native-protocol-unix socket={self.socket} auth-anonymous=1\n")
            out.write("set-default-sink recorder\n")
        self.env = dict(os.environ, HOME=directory, XDG_RUNTIME_DIR=os.path.join(directory, "run"),
                        PULSE_SERVER="unix:" + self.socket)
        self.env.pop("SDL_AUDIODRIVER", None)
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "-F", config, "--daemonize=no", "--system=false", "--disallow-exit",
             "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(directory, "server.log"), "w"))
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            try:
                with socket.socket(socket.AF_UNIX) as s:
                    s.connect(self.socket)
                    return
            except OSError:
                time.sleep(0.02)
        raise SystemExit("the private PulseAudio server did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Arrivals:
    """Bytes of a recording as they arrive: (time, offset before, bytes)."""

    def __init__(self):
        self.chunks = []
        self.data = bytearray()

    def add(self, now, data):
        self.chunks.append((now, len(self.data), len(data)))
        self.data += data


def record_monitor(server, arrivals):
    recorder = subprocess.Popen(
        ["parec", "-d", "recorder.monitor", "--format=u8", "--rate=22050", "--channels=2", "--raw",
         "--latency-msec=5"], env=server.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)

    def read():
        fd = recorder.stdout.fileno()
        while True:
            data = os.read(fd, 65536)
            if not data:
                return
            arrivals.add(time.monotonic(), data)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    return recorder, reader


def watch_file(path, arrivals, stop):
    def poll():
        with open(path, "rb") as f:
            while not stop.is_set():
                data = f.read()
                if data:
                    arrivals.add(time.monotonic(), data)
                else:
                    time.sleep(0.0005)
            data = f.read()
            if data:
                arrivals.add(time.monotonic(), data)

    watcher = threading.Thread(target=poll, daemon=True)
    watcher.start()
    return watcher


def key_mode(master):
    lflag = termios.tcgetattr(master)[3]
    return not (lflag & (termios.ICANON | termios.ECHO))


def play(player, score, env, key_after=None):
    """Runs the player on a terminal of its own; gives spawn, key and end times and rusage."""
    spawned = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.execve(player, [player, score], env)
        finally:
            os._exit(127)
    result = {"spawned": spawned, "key": None}

    def drain():
        while True:
            try:
                if not os.read(master, 4096):
                    return
            except OSError:
                return

    threading.Thread(target=drain, daemon=True).start()
    if key_after is not None:
        deadline = time.monotonic() + 10
        while not key_mode(master) and time.monotonic() < deadline:
            time.sleep(0.001)
        time.sleep(key_after)
        result["key"] = time.monotonic()
        os.write(master, b"k")
    _, status, usage = os.wait4(pid, 0)
    result["ended"] = time.monotonic()
    result["status"] = os.waitstatus_to_exitcode(status)
    result["cpu"] = usage.ru_utime + usage.ru_stime
    os.close(master)
    return result


def sink_clock(arrivals, until, span=2.0):
    """Offset such that frame byte b is heard at offset + seconds_of(b), the recording's delay still in it."""
    window = [(t, start) for t, start, _ in arrivals.chunks if until - span <= t < until]
    return max(t - seconds_of(start) for t, start in window)


def record_delay(server):
    """What the server holds for the recorder, as it reports it, in seconds."""
    listing = subprocess.run(["pactl", "list", "source-outputs"], env=server.env, capture_output=True, text=True).stdout
    found = re.findall(r"Buffer Latency: (\d+) usec", listing)
    return int(found[0]) / 1e6 if found else 0.0


def last_sound_end(data):
    for i in range(len(data) - 1, -1, -1):
        if data[i] != SILENCE:
            return i + 1
    return 0


def key_to_silence(arrivals, key, delay):
    end = last_sound_end(arrivals.data)
    return sink_clock(arrivals, key) - delay + seconds_of(end) - key, delay


def measure(label, player, extra, score, base, args, probe):
    row = {"label": label}
    server = Server.__new__(Server)
    server.__dict__.update(base.__dict__)
    server.env = dict(base.env, **extra)
    directory = tempfile.mkdtemp(prefix="load-")
    try:
        # CPU over a whole score, and the start.
        first_file = os.path.join(directory, "first")
        env = dict(server.env)
        if probe:
            env.update(LD_PRELOAD=" ".join(filter(None, [probe, env.get("LD_PRELOAD")])), FIRST_QUEUE_FILE=first_file)
        cpu = []
        first = []
        for _ in range(args.cpu_runs):
            run = play(player, score, env)
            if run["status"] != 0:
                raise SystemExit(f"{label}: exit {run['status']}")
            cpu.append((run["cpu"], run["ended"] - run["spawned"]))
            if probe and os.path.exists(first_file):
                first.append(float(open(first_file).read()) - run["spawned"])
                os.remove(first_file)
        row["cpu"] = cpu
        row["first"] = first
        # A key through the sound server.
        pulse = []
        for _ in range(args.key_runs):
            arrivals = Arrivals()
            recorder, reader = record_monitor(server, arrivals)
            while not arrivals.chunks:
                time.sleep(0.005)
            delays = []
            sampler = threading.Timer(args.key_after / 2, lambda: delays.append(record_delay(server)))
            sampler.start()
            run = play(player, score, server.env, key_after=args.key_after)
            sampler.join()
            time.sleep(0.5)
            recorder.terminate()
            recorder.wait()
            reader.join()
            pulse.append(key_to_silence(arrivals, run["key"], delays[0] if delays else 0.0))
        row["pulse"] = pulse
        # A key through the disk driver, which plays in real time.
        disk = []
        for n in range(args.key_runs):
            device = os.path.join(directory, f"disk{n}.raw")
            open(device, "wb").close()
            env = dict(server.env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=device)
            arrivals = Arrivals()
            stop = threading.Event()
            watcher = watch_file(device, arrivals, stop)
            run = play(player, score, env, key_after=args.key_after)
            stop.set()
            watcher.join()
            disk.append(key_to_silence(arrivals, run["key"], 0.0))
        row["disk"] = disk
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    return row


def report(rows):
    print(f"{'build':<12} {'cpu s':>16} {'% core':>12} {'first ms':>14} {'key pulse ms':>18} {'rec ms':>7} {'key disk ms':>16}")
    for row in rows:
        cpu = ", ".join(f"{c:.3f}" for c, _ in row["cpu"])
        share = ", ".join(f"{100 * c / w:.3f}" for c, w in row["cpu"])
        first = ", ".join(f"{1000 * f:.0f}" for f in row["first"]) or "-"
        pulse = ", ".join(f"{1000 * k:.0f}" for k, _ in row["pulse"])
        own = statistics.median(o for _, o in row["pulse"]) * 1000 if row["pulse"] else 0
        disk = ", ".join(f"{1000 * k:.0f}" for k, _ in row["disk"])
        print(f"{row['label']:<12} {cpu:>16} {share:>12} {first:>14} {pulse:>18} {own:>7.1f} {disk:>16}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--score", required=True)
    parser.add_argument("--cpu-runs", type=int, default=1)
    parser.add_argument("--key-runs", type=int, default=3)
    parser.add_argument("--key-after", type=float, default=4.0, help="seconds of play before the key")
    parser.add_argument("players", nargs="+", metavar="LABEL=PLAYER[,VAR=VALUE...]",
                        help="a build to measure, with environment of its own")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="player-load-")
    probe = None
    if shutil.which("cc"):
        probe = os.path.join(work, "first_queue_probe.so")
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", probe, os.path.join(HERE, "first_queue_probe.c"),
                        "-ldl"], check=True)
    server = Server(work)
    try:
        rows = []
        for entry in args.players:
            label, _, rest = entry.partition("=")
            player, *settings = rest.split(",")
            extra = dict(setting.split("=", 1) for setting in settings)
            rows.append(measure(label, os.path.abspath(player), extra, os.path.abspath(args.score), server, args, probe))
            report(rows[-1:])
            sys.stdout.flush()
        print()
        report(rows)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
