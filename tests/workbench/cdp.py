"""Headless Chromium driven over the DevTools protocol through a pipe
(--remote-debugging-pipe: messages as JSON, each ended by a NUL byte, on the
browser's descriptors 3 and 4), with nothing but Python's standard library."""
import fcntl
import json
import os
import subprocess
import time


class Browser:
    def __init__(self, chromium, profile, width=1366, height=768):
        read_from_browser, browser_writes = os.pipe()
        browser_reads, write_to_browser = os.pipe()
        command = [
            chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--hide-scrollbars", "--force-device-scale-factor=1", "--remote-debugging-pipe",
            f"--window-size={width},{height}", "--user-data-dir=" + profile,
        ]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox

        # In the child, before it runs Chromium: the browser's ends as 3 and
        # 4, by way of descriptors above both so neither overwrites the other.
        def descriptors():
            high_reads = fcntl.fcntl(browser_reads, fcntl.F_DUPFD, 10)
            high_writes = fcntl.fcntl(browser_writes, fcntl.F_DUPFD, 10)
            os.dup2(high_reads, 3)
            os.dup2(high_writes, 4)

        self.process = subprocess.Popen(
            command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, close_fds=False, preexec_fn=descriptors)
        os.close(browser_reads)
        os.close(browser_writes)
        self.reader = os.fdopen(read_from_browser, "rb", buffering=0)
        self.writer = os.fdopen(write_to_browser, "wb", buffering=0)
        self.pending = b""
        self.events = []
        self.next_id = 0
        self.session = None
        # The page's alert, confirm and prompt dialogs: each answered as
        # `accept_dialogs` says, and kept (type and message).
        self.accept_dialogs = True
        self.dialogs = []

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except Exception:  # noqa: BLE001 (it may be gone already)
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()

    def _message(self, deadline):
        while b"\0" not in self.pending:
            if time.monotonic() > deadline:
                raise TimeoutError("no answer from Chromium")
            chunk = self.reader.read(1 << 16)
            if not chunk:
                raise RuntimeError("Chromium ended")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True, timeout=60):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        self.writer.write(json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            if answer.get("method") == "Page.javascriptDialogOpening":
                self._answer_dialog(answer)
            elif "method" in answer:
                self.events.append(answer)

    def _answer_dialog(self, event):
        params = event["params"]
        self.dialogs.append((params["type"], params["message"]))
        # An id of its own, far from those of send(): its answer is not waited for.
        message = {"id": 1_000_000 + len(self.dialogs), "method": "Page.handleJavaScriptDialog",
                   "params": {"accept": self.accept_dialogs}}
        if event.get("sessionId"):
            message["sessionId"] = event["sessionId"]
        self.writer.write(json.dumps(message).encode() + b"\0")

    def open_tab(self):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.send("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, session=False)
        self.session = attached["sessionId"]
        for domain in ("Page", "Runtime", "Network", "DOM"):
            self.send(domain + ".enable")

    def navigate(self, url, timeout=30):
        self.events = [e for e in self.events if e.get("method") != "Page.loadEventFired"]
        self.send("Page.navigate", {"url": url})
        deadline = time.monotonic() + timeout
        while not any(e["method"] == "Page.loadEventFired" for e in self.events):
            message = self._message(deadline)
            if message.get("method") == "Page.javascriptDialogOpening":
                self._answer_dialog(message)
            else:
                self.events.append(message)

    def evaluate(self, expression, timeout=60):
        result = self.send("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True,
        }, timeout=timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise RuntimeError(f"{expression[:80]}: {details.get('exception', details)}")
        return result["result"].get("value")
