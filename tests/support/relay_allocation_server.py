#!/usr/bin/python3
"""A relay allocation host for tests: hands out a relay's credentials.

Answers "GET /create_session" (any query) that carries the relay token in
both "X-Talk-Google-Relay-Auth" and "X-Google-Relay-Auth" with text/plain
key=value lines:

    relay.ip=<--relay-ip>
    relay.udp_port=<--udp-port>
    relay.tcp_port=<--tcp-port>
    relay.ssltcp_port=<--ssltcp-port>
    username=<--username>
    password=<--password>
    magic_cookie=

A wrong or missing token gets 403, another path 404, another method 501. A
request body is read only up to MAX_BODY bytes: a longer one gets 413 unread,
a body without a length (chunked) gets 411. Every connection closes after its
answer.

Listens on --address, on a port of its own choosing; once it accepts
connections it writes that port to --port-file (atomically). Each answered
request becomes one line of --log, written before the answer is sent:

    GET /create_session 200 User-Agent="QVBelongings" X-Talk-Google-Relay-Auth="t" X-Google-Relay-Auth="t"

with each header value as a JSON string, or null when the header is absent.
"""

import argparse
import hmac
import http.server
import json
import os
import threading
import urllib.parse

MAX_BODY = 4096
TOKEN_HEADERS = ("X-Talk-Google-Relay-Auth", "X-Google-Relay-Auth")
LOGGED_HEADERS = ("User-Agent",) + TOKEN_HEADERS


class RelayAllocationHandler(http.server.BaseHTTPRequestHandler):
    server_version = "QVTestRelayAllocation/1"
    # A client that stalls mid-request holds its thread for this long at most.
    timeout = 10

    def do_GET(self):
        if not self.read_bounded_body():
            return
        if urllib.parse.urlsplit(self.path).path != "/create_session":
            self.answer(404, "no such path\n")
        elif not all(self.carries_token(name) for name in TOKEN_HEADERS):
            self.answer(403, "wrong or missing relay token\n")
        else:
            self.answer(200, self.server.allocation)

    def read_bounded_body(self):
        if self.headers.get("Transfer-Encoding") is not None:
            self.close_connection = True
            self.answer(411, "a body needs a Content-Length\n")
            return False
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0:
            self.close_connection = True
            self.answer(400, "bad Content-Length\n")
            return False
        if length > MAX_BODY:
            self.close_connection = True
            self.answer(413, "body longer than %d bytes\n" % MAX_BODY)
            return False
        self.rfile.read(length)  # ignored: the answer does not depend on it
        return True

    def carries_token(self, name):
        value = self.headers.get(name)
        return value is not None and hmac.compare_digest(value.encode(), self.server.token.encode())

    def answer(self, status, text):
        body = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_request(self, code="-", size="-"):
        headers = self.headers if getattr(self, "headers", None) is not None else {}
        fields = ["%s=%s" % (name, json.dumps(headers.get(name))) for name in LOGGED_HEADERS]
        # A request line that did not parse leaves no command or path.
        command = getattr(self, "command", None) or "-"
        path = getattr(self, "path", None) or "-"
        line = "%s %s %s %s\n" % (command, path, int(code), " ".join(fields))
        with self.server.log_lock:
            self.server.log.write(line)
            self.server.log.flush()


class RelayAllocationServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, token, allocation, log):
        super().__init__((address, 0), RelayAllocationHandler)
        self.token = token
        self.allocation = allocation
        self.log = log
        self.log_lock = threading.Lock()


def allocation_text(args):
    lines = [
        ("relay.ip", args.relay_ip),
        ("relay.udp_port", args.udp_port),
        ("relay.tcp_port", args.tcp_port),
        ("relay.ssltcp_port", args.ssltcp_port),
        ("username", args.username),
        ("password", args.password),
        ("magic_cookie", ""),
    ]
    return "".join("%s=%s\n" % (key, value) for key, value in lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--relay-ip", required=True)
    parser.add_argument("--udp-port", type=int, required=True)
    parser.add_argument("--tcp-port", type=int, required=True)
    parser.add_argument("--ssltcp-port", type=int, required=True)
    parser.add_argument("--username", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    if not args.token:
        parser.error("an empty token would let a request without one in")

    with open(args.log, "a", encoding="utf-8") as log:
        server = RelayAllocationServer(args.address, args.token, allocation_text(args), log)
        partial = args.port_file + ".partial"
        with open(partial, "w", encoding="ascii") as port_file:
            port_file.write("%d\n" % server.server_address[1])
        os.replace(partial, args.port_file)
        server.serve_forever()


if __name__ == "__main__":
    main()
