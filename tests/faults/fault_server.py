#!/usr/bin/python3
"""A loopback HTTPS server that misbehaves on purpose, for the fault tests.

  fault_server.py ROOT

Serves like the update tests' server (ROOT/files, certificates made in
ROOT/certs by the same test authority) and adds routes that fail:
  /reset/NAME    Content-Length of the whole file, half of it, then a reset
  /short/NAME    Content-Length of the whole file, half of it, then the end
  /hang/NAME     reads the request and never answers
  /loop/NAME     302 to itself, for ever
  /endless/CODE  that status with a chunked body that never ends
  /cut/CODE      that status, Content-Length 100000, ten bytes, then the end
  /endless-redirect/NAME
                 302 to /files/NAME with a chunked body that never ends
Prints "PORT <n>" when ready.
"""

import os
import socket
import struct
import sys
import time

ROOT = sys.argv[1]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "update",
                                "fixtures"))
sys.argv = [sys.argv[0], "https", ROOT]
import update_test_server as base  # noqa: E402


class FaultHandler(base.FileHandler):
    def half(self, name):
        body = self.read_file(name)
        if body is None:
            self.answer(404)
            return None
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:len(body) // 2])
        self.wfile.flush()
        self.close_connection = True
        return body

    def route(self, path):
        parts = path.lstrip("/").split("/", 1)
        kind, name = parts[0], parts[1] if len(parts) > 1 else ""
        if kind == "reset":
            if self.half(name) is not None:
                # Linger of zero: closing sends a TCP reset, no TLS goodbye.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           struct.pack("ii", 1, 0))
                self.connection.close()
        elif kind == "short":
            if self.half(name) is not None:
                self.connection.shutdown(socket.SHUT_RDWR)
        elif kind == "hang":
            time.sleep(3600)
        elif kind == "loop":
            self.answer(302, headers=[("Location", path)])
        elif kind in ("endless", "endless-redirect"):
            if kind == "endless":
                self.send_response(int(name))
            else:
                self.send_response(302)
                self.send_header("Location", "/files/" + name)
            self.send_header("Content-Type", "text/html")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            piece = b"<p>error</p>" * 5000
            # Until the client goes away (the write then fails).
            while True:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        elif kind == "cut":
            self.send_response(int(name))
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<p>error</")
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        else:
            super().route(path)

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (OSError, ValueError):
            self.close_connection = True


if __name__ == "__main__":
    base.serve(FaultHandler, tls=True)
