#!/usr/bin/env python3
"""Answers each UDP datagram on a port with "<host name> <destination address> <payload>",
so a test can tell which host got it and whether it came as a broadcast."""

import socket
import struct
import sys

IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)
MAX_DATAGRAMS = 1000


def destination_of(ancillary):
    for level, kind, data in ancillary:
        if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
            # struct in_pktinfo: ifindex, local address, header destination
            return socket.inet_ntoa(data[8:12])
    return "?"


def main():
    port = int(sys.argv[1])
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    sock.bind(("", port))
    name = socket.gethostname()
    for _ in range(MAX_DATAGRAMS):
        payload, ancillary, _, sender = sock.recvmsg(2048, socket.CMSG_SPACE(struct.calcsize("i4s4s")))
        reply = "%s %s %s" % (name, destination_of(ancillary), payload.decode(errors="replace"))
        sock.sendto(reply.encode(), sender)


if __name__ == "__main__":
    main()
