"""A minimal W3C WebDriver client: plain HTTP with JSON bodies."""

import json
import time
import urllib.error
import urllib.request


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.error = error


class Client:
    def __init__(self, base_url):
        self.base_url = base_url.rstrip("/")

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(
            self.base_url + path, data=data, method=method,
            headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"null").get("value")
        except urllib.error.HTTPError as failure:
            payload = json.loads(failure.read() or b"{}").get("value", {})
            raise WebDriverError(failure.code, payload.get("error"), payload.get("message")) from None

    def wait_until_ready(self, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            try:
                if self.request("GET", "/status", timeout=2).get("ready"):
                    return
            except (OSError, WebDriverError):
                pass
            if time.monotonic() > deadline:
                raise TimeoutError(f"WebDriver at {self.base_url} did not become ready")
            time.sleep(0.05)

    def new_session(self, capabilities):
        value = self.request("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})
        return Session(self, value["sessionId"])


class Session:
    def __init__(self, client, session_id):
        self.client = client
        self.path = f"/session/{session_id}"

    def call(self, method, path="", body=None, timeout=60):
        return self.client.request(method, self.path + path, body, timeout)

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout)

    def find(self, css):
        element = self.call("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(element.values()))

    def click(self, element_id):
        self.call("POST", f"/element/{element_id}/click", {})

    def type_text(self, element_id, text):
        self.call("POST", f"/element/{element_id}/value", {"text": text})

    def actions(self, sources):
        self.call("POST", "/actions", {"actions": sources})
        self.call("DELETE", "/actions")

    def url(self):
        return self.call("GET", "/url")

    def navigate(self, url):
        self.call("POST", "/url", {"url": url})

    def close(self):
        try:
            self.call("DELETE", timeout=10)
        except (OSError, WebDriverError):
            pass  # the app may already have closed its window
