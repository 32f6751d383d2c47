#!/usr/bin/python3
"""Logs an XMPP client in and waits for its own presence to come back.

Connects to --host:--port as --jid, upgrades to TLS with STARTTLS while
trusting only the CA certificates in --ca (verification and the host-name
check stay on), authenticates, sends an available presence and waits for
the server to echo it to the client's full address. Exits 0 when it came
back over TLS within --timeout seconds; otherwise prints why and exits 1.
"""
import argparse
import asyncio
import sys
from pathlib import Path

import slixmpp


class SelfPresenceClient(slixmpp.ClientXMPP):
    def __init__(self, jid, password):
        super().__init__(jid, password)
        self.encrypted = False
        self.saw_own_presence = False
        self.failure = None
        self.add_event_handler("session_start", self.on_session_start)
        self.add_event_handler("presence_available", self.on_presence)
        self.add_event_handler("tls_success", self.on_tls)
        self.add_event_handler("failed_all_auth", lambda _: self.fail("authentication failed"))
        self.add_event_handler("ssl_invalid_chain", lambda e: self.fail("the server's certificate is not trusted: %s" % e))
        self.add_event_handler("no_auth", lambda _: self.fail("the server offers no way to authenticate"))
        self.add_event_handler("stream_negotiated", self.on_stream_negotiated)
        self.add_event_handler("connection_failed", lambda e: self.fail("cannot connect: %s" % e))

    def fail(self, why):
        if self.failure is None:
            self.failure = why
        self.disconnect()

    def on_tls(self, _):
        self.encrypted = True

    def on_stream_negotiated(self, _):
        # Every feature the server offered has been dealt with: a client
        # that is not authenticated by then never will be.
        if not self.authenticated:
            self.fail("the stream was negotiated without authenticating")

    async def on_session_start(self, _):
        self.send_presence()

    def on_presence(self, presence):
        if presence["from"] == self.boundjid:
            self.saw_own_presence = True
            self.disconnect()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jid", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--without-tls", action="store_true",
                        help="never start TLS (to see that the server insists on it)")
    args = parser.parse_args()

    client = SelfPresenceClient(args.jid, args.password)
    client.ca_certs = Path(args.ca)
    client.connect(address=(args.host, args.port), disable_starttls=args.without_tls)
    try:
        client.loop.run_until_complete(asyncio.wait_for(client.disconnected, args.timeout))
    except asyncio.TimeoutError:
        client.failure = client.failure or "no own presence within %s s" % args.timeout
    if client.saw_own_presence and client.encrypted:
        print("own presence came back to %s over TLS" % client.boundjid)
        return 0
    print(client.failure or ("not encrypted" if client.saw_own_presence else "disconnected before presence"),
          file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
