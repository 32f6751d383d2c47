#!/usr/bin/python3
"""Stays online as an XMPP client with a presence of the caller's choosing.

Connects to --host:--port as --jid (the resource included), upgrades to TLS
trusting only --ca, authenticates and sends one available presence, with a
capabilities element carrying --ver and --feature when --ver is given.
Then prints "online <bound JID>", once the server has answered a roster
query sent after the presence (a server handles a client's stanzas in
order, so by then the others have been told it is online), and stays until
--seconds have passed (or it is stopped: the server then tells the others
it has gone). With --print-presences it also prints, for every presence
that reaches it from another client, one line "presence <sender> <stanza>"
(the stanza as slixmpp received it, on one line). Exits 1, saying why, when it could not
get online.
"""
import argparse
import asyncio
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import slixmpp


class PresenceClient(slixmpp.ClientXMPP):
    def __init__(self, jid, password, ver, feature, print_presences=False):
        super().__init__(jid, password)
        self.ver = ver
        self.feature = feature
        self.online = asyncio.Event()
        self.failure = None
        self.add_event_handler("session_start", self.on_session_start)
        if print_presences:
            self.add_event_handler("presence", self.on_presence)
        self.add_event_handler("failed_all_auth", lambda _: self.fail("authentication failed"))
        self.add_event_handler("ssl_invalid_chain", lambda e: self.fail("certificate not trusted: %s" % e))
        self.add_event_handler("connection_failed", lambda e: self.fail("cannot connect: %s" % e))

    def fail(self, why):
        if self.failure is None:
            self.failure = why
        self.disconnect()

    async def on_session_start(self, _):
        presence = self.make_presence()
        if self.ver is not None:
            caps = ET.Element("{http://jabber.org/protocol/caps}c",
                              {"node": "", "ver": self.ver, "feature": str(self.feature), "ext": "voice-v1"})
            presence.xml.append(caps)
        presence.send()
        # send() only queues the stanza: a client stopped right after the
        # line below could otherwise go before its presence left, and the
        # server would then announce neither its arrival nor its departure.
        await self.get_roster()
        print("online %s" % self.boundjid, flush=True)
        self.online.set()

    def on_presence(self, presence):
        if presence["from"] != self.boundjid:
            print("presence %s %s" % (presence["from"], str(presence).replace("\n", "")), flush=True)


async def stay(client, seconds):
    await asyncio.wait([asyncio.ensure_future(asyncio.sleep(seconds)), asyncio.ensure_future(client.disconnected)],
                       return_when=asyncio.FIRST_COMPLETED)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jid", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--ver")
    parser.add_argument("--feature", type=int, default=0)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--print-presences", action="store_true")
    args = parser.parse_args()

    client = PresenceClient(args.jid, args.password, args.ver, args.feature, args.print_presences)
    client.ca_certs = Path(args.ca)
    client.connect(address=(args.host, args.port))
    loop = client.loop
    try:
        loop.run_until_complete(asyncio.wait_for(client.online.wait(), 30))
    except asyncio.TimeoutError:
        print(client.failure or "not online within 30 s", file=sys.stderr)
        return 1
    loop.run_until_complete(stay(client, args.seconds))
    client.disconnect()
    loop.run_until_complete(asyncio.wait_for(client.disconnected, 10))
    return 0


if __name__ == "__main__":
    sys.exit(main())
