#!/usr/bin/env python3
"""Reads a NetKivo3 event stream with Python's json module and checks it.

Usage: check_events.py FILE DEVICES FAILED
Every line must be one JSON object with "v": 1, a known "event" and a UTC "time";
the run must begin and end as docs/EVENTS.md says, every device must have one
device_started and one device_verdict (with the record's fields), and progress must
only grow. Prints each fault and exits 1; exits 0 when the stream is right.
"""
import json
import re
import sys

EVENTS = {"station_started", "device_connected", "device_gone", "run_started",
          "device_started", "progress", "device_verdict", "run_completed"}
RECORD_FIELDS = ["record_id", "run_id", "station", "version", "slot", "device_id", "peer",
                 "started", "ended", "duration_ms", "verdict", "fail_text", "fail_values",
                 "bytes_sent", "total_bytes", "options", "files", "model", "serial",
                 "failed_step", "operator", "work_order"]
TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")


def main():
    path, devices, failed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    faults = []
    objects = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            try:
                obj = json.loads(line)
            except json.JSONDecodeError as e:
                faults.append(f"line {number}: not JSON ({e})")
                continue
            if not isinstance(obj, dict):
                faults.append(f"line {number}: not an object")
                continue
            if obj.get("v") != 1 or obj.get("event") not in EVENTS:
                faults.append(f"line {number}: bad v or event: {line.strip()[:80]}")
            if not TIME.match(str(obj.get("time", ""))):
                faults.append(f"line {number}: bad time {obj.get('time')!r}")
            if list(obj)[:3] != ["v", "event", "time"]:
                faults.append(f"line {number}: v, event and time do not come first")
            objects.append(obj)

    kinds = [o.get("event") for o in objects]
    if not kinds or kinds[0] != "station_started" or kinds[-1] != "run_completed":
        faults.append(f"the stream runs from {kinds[:1]} to {kinds[-1:]}")
    started = {o["record_id"]: o for o in objects if o.get("event") == "device_started"}
    verdicts = [o for o in objects if o.get("event") == "device_verdict"]
    runs = [o for o in objects if o.get("event") == "run_started"]
    if len(runs) != 1 or runs[0].get("devices") != devices:
        faults.append(f"run_started: {runs}")
    if len(started) != devices or len(verdicts) != devices:
        faults.append(f"{len(started)} device_started and {len(verdicts)} device_verdict "
                      f"for {devices} devices")
    seen = set()
    for v in verdicts:
        missing = [name for name in RECORD_FIELDS if name not in v]
        if missing:
            faults.append(f"device_verdict without {missing}")
        if v.get("record_id") not in started or v.get("record_id") in seen:
            faults.append(f"verdict of {v.get('record_id')} without its start, or twice")
        seen.add(v.get("record_id"))
        if v.get("verdict") not in ("PASS", "FAIL"):
            faults.append(f"verdict {v.get('verdict')!r}")
    if sum(1 for v in verdicts if v.get("verdict") == "FAIL") != failed:
        faults.append(f"not {failed} FAIL verdicts")
    done = objects[-1] if objects else {}
    if (done.get("passed"), done.get("failed")) != (devices - failed, failed):
        faults.append(f"run_completed counts {done}")

    last = {}
    for i, o in enumerate(objects):
        if o.get("event") != "progress":
            continue
        rid = o.get("record_id")
        if rid not in started or rid in {v["record_id"] for v in verdicts[:0]}:
            faults.append(f"progress of an unknown record {rid}")
        if not 0 <= o.get("percent", -1) <= 100 or o.get("bytes_sent", -1) < last.get(rid, 0):
            faults.append(f"progress goes back or beyond: {o}")
        last[rid] = o.get("bytes_sent", 0)
        verdict_at = next((j for j, v in enumerate(objects)
                           if v.get("event") == "device_verdict" and v.get("record_id") == rid),
                          len(objects))
        if i > verdict_at:
            faults.append(f"progress of {rid} after its verdict")
    if not last:
        faults.append("no progress event")

    for fault in faults:
        print(fault)
    print(f"{len(objects)} events read, {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
