"""The update journey in the real window: the service offers the next version, a
signed installer built from this build behind an https front; a tampered copy is
refused and nothing runs; the genuine one downloads with progress, installs into
the temporary HOME, the window closes, and the installed launcher starts the new
version."""

import http.server
import json
import os
import shutil
import socketserver
import ssl
import subprocess
import threading
import unittest
import urllib.request

from harness import PAGE_STORE, ZEMBRA, AppTestCase, Rejected, free_port, stop, wait_for
from packages import VERSION, StartedProgram, install_tree, make_installer, processes_running, window_name

NEXT_BINARY = os.environ.get("ZEMBRA_NEXT_BINARY", "")
NEXT_VERSION = os.environ.get("ZEMBRA_NEXT_VERSION", "")
RELEASE_TOOL = os.environ.get("ZEMBRA_RELEASE_TOOL", "")
SERVICE = os.environ.get("ZEMBRA_SERVICE_BINARY", "")
INSTALLER = "Zembra_Setup_x64.run"

WATCH_PROGRESS = """
const done = arguments[arguments.length - 1];
window.__progress = [];
window.zembraHost.listen("update-download-progress", (event) => window.__progress.push(event.payload))
  .then(() => done(true));
"""


class HttpsFront:
    """The operator's https in front of the service: passes each GET through to it."""

    def __init__(self, root, backend):
        certificate, key = os.path.join(root, "front.pem"), os.path.join(root, "front.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", certificate], check=True, capture_output=True)
        self.certificate = certificate

        class Pass(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                try:
                    with urllib.request.urlopen(backend + self.path, timeout=30) as answer:
                        status, headers, body = answer.status, answer.headers, answer
                        self.send_response(status)
                        for name in ("Content-Type", "Content-Length"):
                            if headers.get(name):
                                self.send_header(name, headers[name])
                        self.end_headers()
                        shutil.copyfileobj(body, self.wfile)
                except urllib.error.HTTPError as error:
                    self.send_response(error.code)
                    self.send_header("Content-Length", "0")
                    self.end_headers()

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.server = Server(("127.0.0.1", 0), Pass)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.address = f"https://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class UpdateInstallTests(AppTestCase):
    @classmethod
    def start_app(cls, sandbox, extra_env=None):
        root = sandbox.root
        key_file = os.path.join(root, "release.key")
        public_key = subprocess.run([RELEASE_TOOL, "keygen", key_file], check=True, capture_output=True,
                                    text=True).stdout.strip()
        # This build's tree with the next version's program in it, packed as a release.
        tree = install_tree(os.path.join(root, "tree"))
        subprocess.run(["strip", "-o", os.path.join(tree, "bin", "zembra"), NEXT_BINARY], check=True)
        releases = os.path.join(root, "releases")
        os.makedirs(releases)
        cls.genuine = make_installer(tree, NEXT_VERSION, os.path.join(root, INSTALLER))
        cls.served = os.path.join(releases, INSTALLER)

        port = free_port()
        cls.manifest = os.path.join(root, "manifest.json")
        service = subprocess.Popen([SERVICE, "--listen", f"127.0.0.1:{port}", "--db", os.path.join(root, "service.db"),
                                    "--update-manifest", cls.manifest, "--releases", releases],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        cls.resources.callback(stop, service)
        assert "listening on" in service.stdout.readline()
        front = HttpsFront(root, f"http://127.0.0.1:{port}")
        cls.resources.callback(front.stop)
        cls.download_url = f"{front.address}/releases/{INSTALLER}"
        with open(cls.manifest, "w") as out:
            subprocess.run([RELEASE_TOOL, "manifest", key_file, cls.genuine, NEXT_VERSION, cls.download_url],
                           stdout=out, check=True)
        cls.serve_tampered()

        cls.launcher = os.path.join(sandbox.home, ".local", "bin", "zembra")
        cls.installed = os.path.join(sandbox.home, ".local", "opt", "zembra", "bin", "zembra")
        cls.updates = os.path.join(sandbox.runtime, "zembra_updates")
        env = {"ZEMBRA_SERVICE_URL": f"http://127.0.0.1:{port}", "ZEMBRA_TEST_UPDATE_KEY": public_key,
               "ZEMBRA_TEST_UPDATE_CERTIFICATES": front.certificate}
        return super().start_app(sandbox, env)

    @classmethod
    def serve_tampered(cls):
        """The genuine installer with one byte of its archive changed: same size, same name."""
        with open(cls.genuine, "rb") as source:
            data = bytearray(source.read())
        data[-100] ^= 0x01
        with open(cls.served, "wb") as out:
            out.write(data)

    @classmethod
    def serve_genuine(cls):
        shutil.copyfile(cls.genuine, cls.served)

    def manifest_offer(self):
        with open(self.manifest) as source:
            return json.load(source)

    def wait_for_dialog(self):
        wait_for(lambda: self.app.execute("return !!document.querySelector('[data-testid=update-dialog] [role=dialog]');"),
                 timeout=30, what="the update dialog")

    def dialog_values(self):
        return self.app.execute("""
            return [...document.querySelectorAll('[data-testid=update-dialog] .update-value')].map((n) => n.textContent);""")

    def press_update(self):
        self.app.execute("document.querySelector('[data-testid=update-dialog] .update-primary').click();")

    def toast(self):
        return self.app.execute("""
            const toast = document.querySelector('[data-testid=toast]');
            return toast && { text: toast.textContent, error: toast.classList.contains('toast-error') };""")

    def progress_once_launched(self):
        """The progress events the page heard, once it shows the success notice (the window closes soon after)."""
        return self.app.execute("""
            const toast = document.querySelector('[data-testid=toast].toast-success');
            return toast ? window.__progress : null;""")

    def test_1_a_tampered_installer_is_refused_and_nothing_runs(self):
        self.wait_for_dialog()
        self.assertEqual(self.dialog_values()[:2], [f"v{VERSION}", f"v{NEXT_VERSION}"])
        self.press_update()
        wait_for(lambda: (self.toast() or {}).get("error"), timeout=60, what="the update error notice")
        # The dialog stays for another try, and the refused file is gone: nothing can start it.
        wait_for(lambda: self.app.execute(
            "return !document.querySelector('[data-testid=update-dialog] .update-primary').disabled;"),
            what="the buttons enabled again")
        self.assertEqual(os.listdir(self.updates), [])
        self.assertFalse(os.path.exists(self.launcher))

        offer = self.manifest_offer()
        with self.assertRaises(Rejected) as refused:
            self.app.invoke("download_and_install_update", {"url": self.download_url, "fileName": offer["fileName"],
                                                            "signature": offer["signature"], "size": offer["size"]})
        self.assertEqual(refused.exception.text, "Установщик отклонён: подпись не подходит к файлу установщика")
        self.assertEqual(os.listdir(self.updates), [])
        self.assertFalse(os.path.exists(self.launcher))

    def test_2_the_genuine_installer_installs_and_starts_the_new_version(self):
        self.serve_genuine()
        old_pid = self.app.pid
        self.assertTrue(self.app.session.execute_async(WATCH_PROGRESS))
        self.app.execute(f"return {PAGE_STORE}.getState().checkForUpdates(true);")
        self.wait_for_dialog()
        self.press_update()

        # Downloaded with progress; the notice; the window closes and the program ends.
        progress = wait_for(self.progress_once_launched, timeout=60, what="the installer-launched notice")
        self.assertGreater(len(progress), 1)
        size = os.path.getsize(self.genuine)
        self.assertEqual(progress[-1], {"progress": 1, "downloadedBytes": size, "totalBytes": size,
                                        "status": "completed"})
        self.assertTrue(all(event["status"] == "downloading" for event in progress[:-1]))
        wait_for(lambda: old_pid not in processes_running(ZEMBRA), timeout=30, what="the old version to end")

        # The installed launcher is the next version, and it is what runs now, with its window.
        program = StartedProgram(self.installed, self.app.env)
        try:
            self.assertEqual(window_name(program.window, self.app.env), "Zembra")
        finally:
            program.stop()
        version = subprocess.run([self.launcher, "--version"], capture_output=True, text=True, env=self.app.env)
        self.assertEqual(version.stdout, f"Zembra {NEXT_VERSION}\n")
        self.assertEqual(os.listdir(self.updates), [INSTALLER])


if __name__ == "__main__":
    unittest.main()
