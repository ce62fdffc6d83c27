#!/usr/bin/env python3
"""Loads the web view's page in headless Chromium, driven over its DevTools pipe,
and waits until every slot card shows the expected state; then saves a screenshot.

check_page.py URL CARDS STATE SCREENSHOT PROFILE_DIR
Prints "loaded" once the page shows its cards, so the caller can start the run.
Exit 0 when every card reached STATE, 1 otherwise."""
import base64
import fcntl
import json
import os
import subprocess
import sys
import time

LIMIT_S = 150


def high(fd):
    """fd moved above 4, close-on-exec, so that it cannot be one of the pipe's own."""
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return moved


class Browser:
    def __init__(self, profile):
        to_browser_r, self.to_browser = (high(fd) for fd in os.pipe())
        self.from_browser, from_browser_w = (high(fd) for fd in os.pipe())
        # The DevTools pipe is descriptors 3 (commands in) and 4 (answers out); the
        # pipes' own descriptors are closed when chromium starts.
        def wire():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)
        self.proc = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu",
             "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--no-first-run", "--user-data-dir=" + profile,
             "--window-size=1280,900", "--remote-debugging-pipe", "about:blank"],
            close_fds=False, preexec_fn=wire,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.buffer = b""
        self.session = None

    def call(self, method, params=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.from_browser, 1 << 16)
                if not chunk:
                    raise RuntimeError("chromium closed its pipe")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(method + ": " + json.dumps(answer["error"]))
                return answer["result"]

    def open(self, url):
        target = self.call("Target.createTarget", {"url": url})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result["result"].get("value")

    def close(self):
        self.proc.kill()
        self.proc.wait()


def main():
    url, cards, state, screenshot, profile = sys.argv[1:6]
    cards = int(cards)
    browser = Browser(profile)
    try:
        browser.open(url)
        states_js = "JSON.stringify([...document.querySelectorAll('.card')].map(c => c.dataset.state))"
        deadline = time.monotonic() + LIMIT_S
        told = False
        states = []
        while time.monotonic() < deadline:
            states = json.loads(browser.evaluate(states_js) or "[]")
            if len(states) == cards and not told:
                print("loaded", flush=True)
                told = True
            if len(states) == cards and all(s == state for s in states):
                break
            time.sleep(0.2)
        # The records table and the yield follow the verdicts by a moment.
        while time.monotonic() < deadline and not browser.evaluate(
                "document.querySelectorAll('#records tr').length >= %d && "
                "!document.querySelector('#records tr.running')" % cards):
            time.sleep(0.2)
        # The yield is worked out from the records once they have been read.
        while time.monotonic() < deadline and "%" not in (browser.evaluate(
                "document.getElementById('yield').textContent") or ""):
            time.sleep(0.2)
        print("cards:", " ".join(states))
        print("yield:", browser.evaluate("document.getElementById('yield').textContent"))
        shot = browser.call("Page.captureScreenshot", {"format": "png"})["data"]
        os.makedirs(os.path.dirname(screenshot), exist_ok=True)
        with open(screenshot, "wb") as out:
            out.write(base64.b64decode(shot))
        return 0 if len(states) == cards and all(s == state for s in states) else 1
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main())
