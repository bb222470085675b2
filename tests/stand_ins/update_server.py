#!/usr/bin/python3
"""A stand-in update host: HTTPS on 127.0.0.1 with a test certificate.

usage: update_server.py ROOT CERT KEY

Serves the files under ROOT. A path ending in ".truncated" answers the file
without that ending but announces more bytes than it sends, then closes.
Prints the port once listening; each request path is appended to ROOT/requests.log.
"""
import http.server
import os
import ssl
import sys

ROOT, CERT, KEY = sys.argv[1], sys.argv[2], sys.argv[3]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        truncated = self.path.endswith(".truncated")
        relative = self.path[: -len(".truncated")] if truncated else self.path
        path = os.path.realpath(os.path.join(ROOT, relative.lstrip("/")))
        if not path.startswith(os.path.realpath(ROOT) + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as body:
            data = body.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data) + (1000 if truncated else 0)))
        self.end_headers()
        self.wfile.write(data)
        if truncated:
            self.close_connection = True


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
