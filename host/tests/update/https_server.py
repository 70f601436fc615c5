#!/usr/bin/env python3
"""A throwaway https server on 127.0.0.1 for the update download tests.

Serves files of ROOT at /NAME; the query picks how:
  mode=sized (default)  Content-Length and the whole file
  mode=unsized          no Content-Length, the connection's end ends the body
  mode=longer           Content-Length of the file, then 64 KiB more
  mode=truncated        Content-Length of the file, half of it, then the connection closes
  mode=stall            Content-Length of the file, 10 bytes, then nothing
  pace=MS               a pause after each 4 KiB piece
A missing file is a 404. Prints "port N pid P" once it listens.
"""
import http.server
import os
import socketserver
import ssl
import sys
import time
import urllib.parse
from pathlib import Path

ROOT = Path(sys.argv[1])
CERT, KEY = sys.argv[2], sys.argv[3]
PIECE = 4096


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        address = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(address.query))
        path = ROOT / address.path.lstrip("/")
        if not address.path.strip("/") or not path.is_file():
            self.send_response(404)
            self.send_header("Content-Length", "9")
            self.end_headers()
            self.wfile.write(b"not found")
            return
        body = path.read_bytes()
        mode = query.get("mode", "sized")
        pace = int(query.get("pace", "0")) / 1000
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode != "unsized":
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if mode == "longer":
            body += b"#" * 65536
        elif mode == "truncated":
            body = body[: len(body) // 2]
        elif mode == "stall":
            self.wfile.write(body[:10])
            self.wfile.flush()
            time.sleep(3600)
        try:
            for start in range(0, len(body), PIECE):
                self.wfile.write(body[start : start + PIECE])
                self.wfile.flush()
                if pace:
                    time.sleep(pace)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(f"port {server.server_address[1]} pid {os.getpid()}", flush=True)
server.serve_forever()
