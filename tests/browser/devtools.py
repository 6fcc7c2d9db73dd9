"""Debian's headless Chromium driven as a person uses it: real mouse and key
events, screenshots, the color scheme and a phone's screen, through the
DevTools protocol over a pipe (no port, nothing fetched but the pages).

    with Browser() as browser:
        tab = browser.open(url)              # loaded
        tab.click(x, y, shift=True)
        tab.type("core")                     # into the focused element
        tab.evaluate("document.title")       # awaited, by value
        tab.screenshot(path)                 # PNG; returns its pixels
"""
import base64
import fcntl
import json
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import threading
import time

from chromium import read_png

SHIFT = 8  # the protocol's modifier bit


class Browser:
    def __init__(self, window=(800, 600)):
        self.window = window

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="varnim-chromium-")
        commands_read, self.commands = os.pipe()
        self.answers, answers_write = os.pipe()
        # Above 4, so that moving them to 3 and 4 in the child overwrites neither.
        for low in (commands_read, answers_write):
            high = fcntl.fcntl(low, fcntl.F_DUPFD, 10)
            os.close(low)
            if low == commands_read:
                commands_read = high
            else:
                answers_write = high
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
                "--allow-file-access-from-files", f"--user-data-dir={self.profile}",
                f"--window-size={self.window[0]},{self.window[1]}", "--remote-debugging-pipe", "about:blank"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        # Chromium reads commands from descriptor 3 and answers on 4.
        def pipes_at_3_and_4():
            os.dup2(commands_read, 3)
            os.dup2(answers_write, 4)
        self.process = subprocess.Popen(["chromium"] + args, pass_fds=(3, 4), preexec_fn=pipes_at_3_and_4,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(commands_read)
        os.close(answers_write)
        self.next_id = 0
        self.tab = None
        self.replies, self.events = {}, []
        self.arrived = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        return self

    def __exit__(self, *exc):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        os.close(self.commands)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read(self):
        pending = b""
        while chunk := os.read(self.answers, 1 << 16):
            pending += chunk
            *messages, pending = pending.split(b"\0")
            with self.arrived:
                for message in messages:
                    found = json.loads(message)
                    if "id" in found:
                        self.replies[found["id"]] = found
                    else:
                        self.events.append(found)
                self.arrived.notify_all()
        os.close(self.answers)

    def send(self, method, session=None, timeout=60, **params):
        self.next_id += 1
        asked = self.next_id
        message = {"id": asked, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        with self.arrived:
            if not self.arrived.wait_for(lambda: asked in self.replies, timeout):
                raise AssertionError(f"no answer to {method} in {timeout} s")
            reply = self.replies.pop(asked)
        if "error" in reply:
            raise AssertionError(f"{method}: {reply['error']}")
        return reply.get("result", {})

    def wait_event(self, method, session, since, timeout=60):
        """The first event `method` of `session` after the `since`-th event."""
        def found():
            return next((e for e in self.events[since:] if e["method"] == method and e.get("sessionId") == session), None)
        with self.arrived:
            if not self.arrived.wait_for(found, timeout):
                raise AssertionError(f"no {method} in {timeout} s")
            return found()

    def open(self, url, width=None, height=None, mobile=False, dark=False):
        """A new tab showing `url`, in front; the tab opened before is closed."""
        if self.tab:
            self.send("Target.closeTarget", targetId=self.tab.target)
        target = self.send("Target.createTarget", url="about:blank")["targetId"]
        session = self.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        tab = self.tab = Tab(self, session, target)
        tab.send("Page.enable")
        tab.send("Runtime.enable")
        if width:
            tab.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=mobile)
        tab.send("Emulation.setEmulatedMedia", features=[{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}])
        tab.go(url)
        return tab


class Tab:
    def __init__(self, browser, session, target):
        self.browser, self.session, self.target = browser, session, target

    def send(self, method, **params):
        return self.browser.send(method, self.session, **params)

    def loaded_after(self, action):
        """Runs `action` and waits for the next page's load event."""
        with self.browser.arrived:
            since = len(self.browser.events)
        action()
        self.browser.wait_event("Page.loadEventFired", self.session, since)

    def go(self, url):
        self.loaded_after(lambda: self.send("Page.navigate", url=url))

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=20):
        """Waits until `expression` is truthy in the page."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.evaluate(f"Boolean({expression})"):
                return
            time.sleep(0.05)
        raise AssertionError(f"never true: {expression}")

    def center(self, selector):
        """The middle of the first element `selector` selects, scrolled into view."""
        box = self.evaluate(f"""(() => {{ const e = document.querySelector({json.dumps(selector)});
            e.scrollIntoView({{block: 'center'}}); const r = e.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]; }})()""")
        return box

    def click(self, x, y, shift=False):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1,
                      modifiers=SHIFT if shift else 0)

    def type(self, text):
        for c in text:
            self.send("Input.dispatchKeyEvent", type="keyDown", key=c, text=c)
            self.send("Input.dispatchKeyEvent", type="keyUp", key=c)

    KEYS = {"ArrowDown": 40, "ArrowUp": 38, "Enter": 13, "Escape": 27}

    def press(self, key):
        code = self.KEYS[key]
        extra = {"text": "\r"} if key == "Enter" else {}
        self.send("Input.dispatchKeyEvent", type="rawKeyDown", key=key, code=key, windowsVirtualKeyCode=code, **extra)
        self.send("Input.dispatchKeyEvent", type="keyUp", key=key, code=key, windowsVirtualKeyCode=code)

    def screenshot(self, path):
        data = base64.b64decode(self.send("Page.captureScreenshot", format="png")["data"])
        path = pathlib.Path(path)
        path.write_bytes(data)
        return read_png(path)
