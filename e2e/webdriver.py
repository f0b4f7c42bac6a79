"""A small W3C WebDriver client for WebKitWebDriver: plain HTTP and JSON on 127.0.0.1.

It starts the driver on a free port, opens one session whose browser is the program itself
(started with its automation switch), and offers the few commands the scenarios use. It knows
nothing of the program's page; the scenarios do.
"""

import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

# The W3C name of the key that an element reference travels under.
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    """A command the driver answered with an error, or a driver that cannot be reached."""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """One WebKitWebDriver process; ends it on close()."""

    def __init__(self, env, log_path):
        self.port = free_port()
        self.log = open(log_path, "ab")
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                self.request("GET", "/status")
                return
            except WebDriverError:
                if self.process.poll() is not None:
                    raise WebDriverError("WebKitWebDriver ended at start")
                time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver does not answer")

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(
            f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
            headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as answer:
                return json.loads(answer.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            text = e.read().decode("utf-8", "replace")
            raise WebDriverError(f"{method} {path}: {e.code} {text}") from None
        except (urllib.error.URLError, ConnectionError, socket.timeout) as e:
            raise WebDriverError(f"{method} {path}: {e}") from None

    def session(self, binary, args):
        """Starts the program under automation; returns its Session."""
        value = self.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}})
        return Session(self, value["sessionId"])

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.log.close()


class Session:
    """One automation session: the program's window and its page."""

    def __init__(self, driver, session_id):
        self.driver = driver
        self.base = f"/session/{session_id}"

    def call(self, method, path="", body=None, timeout=60):
        return self.driver.request(method, self.base + path, body, timeout)

    def script(self, source, *args):
        """Runs source as a function body in the page with args; returns its value."""
        return self.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        """Runs source with a callback as its last argument; returns what it was called with."""
        return self.call("POST", "/execute/async", {"script": source, "args": list(args)})

    def find(self, css):
        """The elements matching css, as element references."""
        found = self.call("POST", "/elements", {"using": "css selector", "value": css})
        return [e[ELEMENT_KEY] for e in found]

    def click(self, element):
        self.call("POST", f"/element/{element}/click", {})

    def text(self, element):
        return self.call("GET", f"/element/{element}/text")

    def screenshot(self, path):
        png = base64.b64decode(self.call("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)

    def end(self):
        """Ends the session; the driver closes the window, which ends the program."""
        try:
            self.call("DELETE", timeout=20)
        except WebDriverError:
            pass  # the program may already be gone


def wait_until(what, probe, timeout=60, interval=0.1):
    """Calls probe until it returns a true value, which is returned; fails after timeout."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = probe()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


def element_ref(element):
    """An element reference as a script argument."""
    return {ELEMENT_KEY: element}


def env_with(**extra):
    env = dict(os.environ)
    env.update({k: v for k, v in extra.items() if v is not None})
    return env
