#!/usr/bin/env python3
# Stands in for cadenzor-live --positions - --control - while the live player
# is not installed: notes the control lines it gets in $CADENZOR_CONTROL_LOG,
# then reports two positions and waits for stop (or the end of its input).
import json, os, sys, time

log = open(os.environ["CADENZOR_CONTROL_LOG"], "w")
def out(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()

first = sys.stdin.readline()
log.write(first)
log.flush()
bar = json.loads(first).get("bar", 1)
for frame, notes in ((0, [{"voice": 1, "line": 1, "column": 3}]),
                     (11025, [{"voice": 1, "line": 2, "column": 1}, {"voice": 2, "line": 2, "column": 9}])):
    out({"event": "position", "frame": frame, "seconds": frame / 22050, "bar": bar, "part": None,
         "replayOf": None, "notes": notes})
    time.sleep(0.4)
for line in sys.stdin:
    log.write(line)
    log.flush()
    if json.loads(line).get("command") == "stop":
        break
out({"event": "end", "reason": "stopped"})
