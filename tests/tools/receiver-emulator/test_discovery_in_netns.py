"""Discovery between two test hosts: the emulator runs on host 2, this test
scans from host 1. Run only under tools/netns/with-netns --second-net."""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
EMULATOR = os.path.join(ROOT, "tools", "receiver-emulator", "receiver_emulator.py")
sys.path.insert(0, os.path.dirname(EMULATOR))
import wire  # noqa: E402


def inside_test_namespace():
    name = os.environ.get("QV_NETNS_SELF", "")
    try:
        return bool(name) and os.stat("/proc/self/ns/net").st_ino == os.stat("/run/netns/" + name).st_ino
    except OSError:
        return False


class DiscoveryBetweenHosts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not inside_test_namespace():
            raise AssertionError("not inside a with-netns namespace; discovery is never broadcast in the root one")
        cls.folder = tempfile.TemporaryDirectory()
        cls.events_path = os.path.join(cls.folder.name, "events.jsonl")
        peer_namespace = os.environ["QV_NETNS_HOSTS"].split(",")[1]
        cls.emulator = subprocess.Popen(
            [os.environ["QV_NETNS_IN_HOST"], peer_namespace, "rxtwo", "--",
             sys.executable, EMULATOR, "--user", "alice", "--password", "secret", "--port", "7000",
             "--features", "0x15", "--device-type", "0x0102", "--mac", "02:aa:bb:cc:dd:ee",
             "--events", cls.events_path])
        cls.listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        cls.listener.bind(("", wire.REPLY_PORT))
        cls.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        cls.sender.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)

    @classmethod
    def tearDownClass(cls):
        cls.emulator.terminate()
        try:
            cls.emulator.wait(timeout=15)
        except subprocess.TimeoutExpired:
            cls.emulator.kill()
            cls.emulator.wait()
        cls.listener.close()
        cls.sender.close()
        cls.folder.cleanup()

    def events(self, name):
        with open(self.events_path) as lines:
            return [e for e in map(json.loads, lines) if e["event"] == name]

    def drain(self):
        self.listener.settimeout(0)
        try:
            while True:
                self.listener.recvfrom(2048)
        except (BlockingIOError, socket.timeout):
            pass

    def settle(self):
        """Waits until the emulator has said nothing for a second (each reply it
        sends is an event), then drops every reply that arrived: a loaded
        machine may still be answering earlier scans."""
        deadline = time.monotonic() + 30
        count, quiet_since = -1, time.monotonic()
        while time.monotonic() < deadline:
            with open(self.events_path) as lines:
                now = sum(1 for _ in lines)
            if now != count:
                count, quiet_since = now, time.monotonic()
            elif time.monotonic() - quiet_since >= 1.0:
                break
            time.sleep(0.1)
        self.drain()

    def scan_until_answered(self, scan, wanted_replies, attempts=50):
        """Broadcasts the scan until the replies arrive; the emulator may still be starting."""
        replies = []
        for _ in range(attempts):
            self.drain()
            self.sender.sendto(scan, (os.environ["QV_NETNS_BROADCAST"], wire.SCAN_PORT))
            self.listener.settimeout(0.2)
            try:
                while len(replies) < wanted_replies:
                    replies.append(self.listener.recvfrom(2048))
            except socket.timeout:
                pass
            if replies:
                break
        self.listener.settimeout(0.5)  # a second interface's reply may trail the first
        try:
            while len(replies) < wanted_replies:
                replies.append(self.listener.recvfrom(2048))
        except socket.timeout:
            pass
        return replies

    def test_extended_reply_on_every_interface(self):
        replies = self.scan_until_answered(wire.encode_scan("qvhost1", "alice", "secret", extended=True), 2)
        self.assertEqual(sorted(sender[0] for _, sender in replies), ["192.0.2.2", "198.51.100.2"])
        data, _ = replies[0]
        self.assertEqual(len(data), 140)
        reply = wire.parse_reply(data)
        self.assertEqual((reply["type"], reply["host_name"], reply["port"], reply["features"],
                          reply["extension_length"], reply["device_type"], reply["mac"]),
                         (0, "rxtwo", 7000, 0x15, 56, 0x0102, bytes.fromhex("02aabbccddee")))

    def test_short_reply_when_the_scan_does_not_ask_for_the_extension(self):
        replies = self.scan_until_answered(wire.encode_scan("qvhost1", "alice", "secret", extended=False), 2)
        self.assertTrue(replies)
        self.assertEqual({len(data) for data, _ in replies}, {80})

    def test_scans_that_do_not_match_get_no_reply(self):
        self.scan_until_answered(wire.encode_scan("qvhost1", "alice", "secret"), 2)  # the emulator is up
        self.settle()
        for label, scan in (("wrong password", wire.encode_scan("qvhost1", "alice", "guess")),
                            ("wrong user", wire.encode_scan("qvhost1", "bob", "secret")),
                            ("its own host name", wire.encode_scan("rxtwo", "alice", "secret"))):
            with self.subTest(label):
                before = len(self.events("scan_received"))
                self.assertEqual(self.scan_until_answered(scan, 1, attempts=3), [])
                deadline = time.monotonic() + 5
                while len(self.events("scan_received")) <= before and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertFalse(self.events("scan_received")[-1]["answered"])


if __name__ == "__main__":
    unittest.main()
