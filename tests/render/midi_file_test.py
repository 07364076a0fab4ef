#!/usr/bin/env python3
"""Reads the MIDI files that cadenzor-render writes with a reader of its own
(not the library that writes them) and checks what a sequencer shows: the
tracks' names, the programs chosen for the instruments, and that a stretch and
the voices heard are those of the audio formats.

usage: midi_file_test.py RENDER OUTPUT_DIR"""
import os
import struct
import subprocess
import sys


def read_variable(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = value << 7 | byte & 0x7F
        if byte < 0x80:
            return value, at


def read_midi(path):
    """Each track as a name, (tick, channel, program) changes, (tick, channel, key, ticks) notes and its end."""
    data = open(path, "rb").read()
    assert data[:4] == b"MThd", "not a Standard MIDI File"
    _, file_format, count, division = struct.unpack(">IHHH", data[4:14])
    assert file_format == 1 and division == 48, (file_format, division)
    at, tracks = 14, []
    for _ in range(count):
        assert data[at:at + 4] == b"MTrk"
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        body, at = data[at + 8:at + 8 + length], at + 8 + length
        track = {"name": None, "programs": [], "notes": [], "tempos": [], "end": None}
        tick, pos, status, sounding = 0, 0, 0, {}
        while pos < len(body):
            delta, pos = read_variable(body, pos)
            tick += delta
            if body[pos] & 0x80:
                status = body[pos]
                pos += 1
            if status == 0xFF:
                kind = body[pos]
                size, pos = read_variable(body, pos + 1)
                value = body[pos:pos + size]
                pos += size
                if kind == 0x03:
                    track["name"] = value.decode()
                elif kind == 0x51:
                    track["tempos"].append((tick, int.from_bytes(value, "big")))
                elif kind == 0x2F:
                    track["end"] = tick
                continue
            kind, channel = status & 0xF0, status & 0x0F
            if kind == 0xC0:
                track["programs"].append((tick, channel, body[pos]))
                pos += 1
                continue
            key, velocity = body[pos], body[pos + 1]
            pos += 2
            if kind == 0x90 and velocity > 0:
                sounding[(channel, key)] = tick
            elif kind in (0x80, 0x90):
                start = sounding.pop((channel, key))
                track["notes"].append((start, channel, key, tick - start))
        tracks.append(track)
    return tracks


def render(program, out_dir, name, text, *options):
    score = os.path.join(out_dir, name + ".cdz")
    midi = os.path.join(out_dir, name + ".mid")
    open(score, "w").write(text)
    result = subprocess.run([program, score, "-o", midi, "-w", *options], capture_output=True, text=True)
    assert result.returncode == 0, (name, options, result.stderr)
    return read_midi(midi)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main():
    program, out_dir = sys.argv[1:3]
    os.makedirs(out_dir, exist_ok=True)

    # One program per instrument, from its harmonics: the five built in, then
    # three of the guide's designs and a noise register, which plays drums.
    cases = [
        ("V1 YA Q 1 V2 YB Q 2 V3 YC Q 3 V4 YD Q 4 V5 YE Q 5 M", [68, 80, 71, 74, 19]),
        ("JAS10000000F JBSF7543221F JCS8F402000C JERACE1B400F V1 YA Q 1 V2 YB Q 2 V3 YC Q 3 V4 YE Q 4 V5 YE Q 5 M",
         [73, 48, 19, None, None]),
    ]
    for text, programs in cases:
        tracks = render(program, out_dir, "instruments", text)[1:]
        for k, track in enumerate(tracks):
            want = [] if programs[k] is None else [(0, k, programs[k])]
            check(track["programs"] == want, "%s: channel %d programs %s, not %s" % (text, k, track["programs"], want))
        for k, track in enumerate(tracks):
            channels = {note[1] for note in track["notes"]}
            want = {9} if programs[k] is None else {k}
            check(channels == want, "%s: channel %d plays on MIDI channels %s" % (text, k, channels))

    # A program change where a part gives the channel another instrument.
    tracks = render(program, out_dir, "parts", "V1 YA Q 1 2 M P V1 YC Q 3 4 M")
    check(tracks[1]["programs"] == [(0, 0, 68), (96, 0, 71)], "programs by part: %s" % tracks[1]["programs"])

    # Three bars under the voice map row Z1: V1 and V3 on the left (channels 0
    # and 1), V2 on the right (channel 2), whose equal pitches across the bar
    # lines join. Each bar is 192 ticks.
    text = "Z1 V1 Q 1 2 3 4 V2 H 5 6 V3 W 8 M V1 Q 2 3 4 5 V2 H 6 7 V3 W 7 M V1 Q 3 4 5 6 V2 H 7 8 V3 W 6 M"
    names = ["channel 0: V1", "channel 1: V3", "channel 2: V2", "channel 3", "channel 4"]
    whole = render(program, out_dir, "stretch", text)
    check([t["name"] for t in whole[1:]] == names, "track names %s" % [t["name"] for t in whole[1:]])
    check([len(t["notes"]) for t in whole[1:]] == [12, 3, 4, 0, 0], "notes %s" % [t["notes"] for t in whole])

    # --from and --to: bar 2 alone, from tick 0, the notes that sound in it
    # shifted there; V2's note held across each bar line is cut at both.
    bar = render(program, out_dir, "stretch", text, "--from", "2", "--to", "2")
    for k in range(3):
        want = [(max(start, 192) - 192, ch, key, min(start + ticks, 384) - max(start, 192))
                for start, ch, key, ticks in whole[k + 1]["notes"] if start < 384 and start + ticks > 192]
        check(bar[k + 1]["notes"] == want, "bar 2, channel %d: %s, not %s" % (k, bar[k + 1]["notes"], want))
        check(bar[k + 1]["end"] == 192, "bar 2 ends at tick %s" % bar[k + 1]["end"])
    check(bar[0]["tempos"] and bar[0]["tempos"][0][0] == 0, "no tempo at the stretch's start: %s" % bar[0]["tempos"])

    # --solo and --mute follow the voices onto their channels.
    solo = render(program, out_dir, "stretch", text, "--solo", "2")
    check([len(t["notes"]) for t in solo[1:]] == [0, 0, 4, 0, 0], "--solo 2: %s" % [t["notes"] for t in solo])
    check(solo[3]["name"] == "channel 2: V2" and solo[1]["name"] == "channel 0", "--solo 2 names %s" % solo)
    muted = render(program, out_dir, "stretch", text, "--mute", "1,3")
    check(muted[3]["notes"] == whole[3]["notes"] and not muted[1]["notes"] and not muted[2]["notes"],
          "--mute 1,3: %s" % [t["notes"] for t in muted])

    # 344,371,200 ticks: longer than the 2^28 - 1 that one wait between two
    # events may count, as the silent channels wait for their end.
    text = "P01 (V1 " + "W 1 " * 100 + ")F\nP02 (" + "R01 " * 70 + ")F\n"
    long_wait = render(program, out_dir, "long", text)
    check([t["end"] for t in long_wait] == [344371200] * 6, "ends %s" % [t["end"] for t in long_wait])
    check(long_wait[1]["notes"][-1][0] + long_wait[1]["notes"][-1][3] == 344371200, "the last note's end")

    # The level options have no notes to act on.
    score = os.path.join(out_dir, "stretch.cdz")
    refused = subprocess.run([program, score, "-o", os.path.join(out_dir, "level.mid"), "--gain", "3"],
                             capture_output=True, text=True)
    check(refused.returncode == 1 and "--gain" in refused.stderr, "--gain with .mid: %s" % refused.stderr)
    check(not os.path.exists(os.path.join(out_dir, "level.mid")), "a refused MIDI file was written")
    print("MIDI files read back: names, programs, stretch and voices as asked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
