#!/usr/bin/env python3
"""What a browser on the station's page asks of the web view, without the browser:
one event stream held from the first event on, and the status fetched several times
a second, until the station goes away. Prints how many events and status answers it
read ("events N status M").

Usage: watch.py PORT [POLLS_PER_SECOND]
"""
import http.client
import json
import sys
import threading
import time

HOST = "127.0.0.1"


def hold_stream(port, counts):
    # The stream ends when the station stops (its server closes the connection).
    try:
        conn = http.client.HTTPConnection(HOST, port, timeout=60)
        conn.request("GET", "/api/v1/events?after=0")
        reply = conn.getresponse()
        if reply.status != 200:
            return
        for line in reply:
            if line.startswith(b"data: "):
                json.loads(line[6:])
                counts["events"] += 1
    except (OSError, http.client.HTTPException):
        pass


def status(port):
    # One answer of /api/v1/status, parsed; None when nothing listens any more.
    conn = http.client.HTTPConnection(HOST, port, timeout=30)
    try:
        conn.request("GET", "/api/v1/status")
        reply = conn.getresponse()
        body = reply.read()
        return json.loads(body) if reply.status == 200 else {}
    except ConnectionRefusedError:
        return None
    except (OSError, http.client.HTTPException, ValueError):
        return {}
    finally:
        conn.close()


def main():
    port = int(sys.argv[1])
    period = 1.0 / float(sys.argv[2]) if len(sys.argv) > 2 else 0.2
    counts = {"events": 0, "status": 0}
    stream = threading.Thread(target=hold_stream, args=(port, counts), daemon=True)
    stream.start()
    while True:
        answer = status(port)
        if answer is None:
            break
        if "slots" in answer:
            counts["status"] += 1
        time.sleep(period)
    stream.join(10)
    print(f"events {counts['events']} status {counts['status']}")


if __name__ == "__main__":
    main()
