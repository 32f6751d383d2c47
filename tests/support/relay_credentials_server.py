#!/usr/bin/env python3
"""Hands out a relay's credentials as a relay host's HTTP service does.

Answers GET /create_session with "key=value" lines (relay.ip,
relay.udp_port, username, password) when the request carries the expected
token and user agent, 403 otherwise; writes one line per request to the
log ("GET <path> agent=<ua> token=<ok|bad>"). Listens on 127.0.0.1, on the
port given or a free one, and writes the port it took to --port-file once
it listens. With --cert and --key it speaks TLS. Runs until killed.
"""
import argparse
import http.server
import ssl
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--agent", default="QVBelongings")
    parser.add_argument("--body", required=True, help="the answer, with \\n for line breaks")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    body = args.body.replace("\\n", "\n").encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            agent = self.headers.get("User-Agent", "")
            token_ok = self.headers.get("X-Talk-Google-Relay-Auth") == args.token
            with open(args.log, "a") as log:
                log.write("GET %s agent=%s token=%s\n" % (self.path, agent, "ok" if token_ok else "bad"))
            if self.path != "/create_session" or not token_ok or agent != args.agent:
                self.send_response(403)
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *unused):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    import os
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
