#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets.

Every seed is a message of the form its target reads, written here from the
wire layouts: the valid forms the system and its peers send, and a few edge
variants next to each (fields that fill their space, lengths past the end,
misplaced elements). The fuzzers start from these instead of from nothing.

Seeds are the files named "seed-*" in each target's corpus folder; the
script replaces them all and leaves every other file (the regression inputs
that findings left behind) alone. Beside each folder it writes the target's
libFuzzer dictionary, "<target>.dict", where the input has names to guess:
the element, attribute and key names and the markup around them. Run it
after changing a seed or a dictionary:

    scripts/fuzz-seeds.py
"""

import hashlib
import os
import plistlib
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLAYER = "tests/QVPlayer/fuzz/corpus"
APP = "tests/app/fuzz/corpus"
BASE_XML = "tests/base/xml/corpus"
DESKTOP = "tests/QVDesktop/fuzz/corpus"

# The account the discovery target judges scans against.
OWN_HOST = b"sender-host"
USER = b"alice"
PASSWORD = b"secret"
LOGIN_DIGEST = hashlib.md5(b"1234").hexdigest()

GINGLE = "http://www.google.com"
NS_RTP = "urn:xmpp:jingle:apps:rtp:1"
NS_DC = GINGLE + "/session/dc"
NS_RV = GINGLE + "/session/rv"
NS_PV = GINGLE + "/session/pv"
NS_JINGLE = "urn:xmpp:jingle:1"
NS_ICE = "urn:xmpp:jingle:transports:ice-udp:1"


def le32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def be16(value):
    return struct.pack(">H", value & 0xFFFF)


def be32(value):
    return struct.pack(">I", value & 0xFFFFFFFF)


def padded(text, size):
    """A text field: the bytes, cut to the field, then zero bytes."""
    return text[:size].ljust(size, b"\0")


# ---- authentication messages, XML form -------------------------------------

def auth_request(user="alice", password=LOGIN_DIGEST, feature=1, device=65535,
                 peer="sender-host", server_dim=False, width=1920, height=1080,
                 options='Options="511"', requirements=258):
    size = "" if server_dim else ' VideoWidth="%d" VideoHeight="%d"' % (width, height)
    reqs = ('<FeatureRequirements Requirements="%d"/>' % requirements) if requirements else ""
    return ('<QVMsg version="1.0"><AuthRequest><Payload UserName="%s" Password="%s" '
            'RequestFeature="%d" DeviceID="%d" PeerName="%s" UsingServerVideoDim="%s"%s>'
            '<FeatureOptions %s/>%s</Payload></AuthRequest></QVMsg>'
            % (user, password, feature, device, peer, "true" if server_dim else "false",
               size, options, reqs)).encode()


def auth_response(accept=0, device=4660, width=1280, height=720, options=511,
                  requirements=2, extra=""):
    reqs = ('<FeatureRequirements Requirements="%d"/>' % requirements) if requirements else ""
    return ('<QVMsg version="1.0"><AuthResponse><Payload Accept="%d" DeviceID="%d" '
            'VideoWidth="%d" VideoHeight="%d"><FeatureOptions Options="%d"/>%s%s</Payload>'
            '</AuthResponse></QVMsg>'
            % (accept, device, width, height, options, reqs, extra)).encode()


CHANNEL_INFO = "<ChannelInfo><VideoPort>6000</VideoPort><AudioPort>7000</AudioPort></ChannelInfo>"


def authmsg_xml():
    return {
        "request": auth_request(),
        "request-default-options": auth_request(options='Default="true"', requirements=0),
        "request-server-dimensions": auth_request(server_dim=True),
        "request-camera-push": auth_request(feature=4, width=640, height=480, requirements=0),
        "request-full-fields": auth_request(user="u" * 60, password="p" * 60, peer="n" * 31),
        "request-long-fields": auth_request(user="u" * 70, password="p" * 64, peer="n" * 40),
        "request-header": auth_request().replace(
            b"<AuthRequest>", b'<AuthRequest><Header PayloadSize="312"/>'),
        "request-letter-case": auth_request().upper().replace(b"QVMSG", b"qvMsg"),
        "request-namespaced": (
            b'<q:QVMsg xmlns:q="urn:example" version="1.0"><q:AuthRequest><q:Payload '
            b'q:UserName="alice" UserName="bob" DeviceID="-1" VideoWidth=" 800x" '
            b'VideoHeight="99999999999"><q:FeatureOptions q:Options="3"/></q:Payload>'
            b'</q:AuthRequest></q:QVMsg>'),
        "request-options-not-first": auth_request(options='Other="1" Options="7"'),
        "request-bad-options": auth_request(options='Options="0x3"'),
        "request-utf8": auth_request(user="J\u00fcrgen", peer="\u65e5\u672c\u8a9e"),
        "response-accepted": auth_response(extra=CHANNEL_INFO),
        "response-refused": auth_response(accept=1, width=0, height=0, requirements=0),
        "response-not-available": auth_response(accept=3, options=0),
        "response-session-fields": auth_response().replace(
            b'Accept="0"', b'Accept=" +0 " SessionID="12" ResponseFeature="1"'),
        "response-accept-too-large": auth_response(accept=256),
        "response-accept-negative": auth_response().replace(b'Accept="0"', b'Accept="-1"'),
        "response-accept-empty": auth_response().replace(b'Accept="0"', b'Accept=""'),
        "response-nested-payload": auth_response().replace(
            b"<FeatureOptions", b"<Extra><FeatureRequirements Requirements=\"9\"/></Extra>"
            b"<FeatureOptions"),
        "error-request-in-response": auth_response(extra="<AuthRequest/>"),
        "error-request-outside-root": b'<AuthRequest><Payload UserName="alice"/></AuthRequest>',
        "error-empty-root": b'<QVMsg version="1.0"/>',
        "error-two-roots": auth_request() + auth_request(),
        "error-not-closed": auth_request()[:-8],
        "request-declaration": b'<?xml version="1.0" encoding="UTF-8"?>\n' + auth_request(),
        "request-entities": auth_request(user="a&amp;b&lt;c&#65;&#x263a;"),
    }


# ---- authentication messages, fixed form (176 bytes) -----------------------

def org_request(user=USER, password=LOGIN_DIGEST.encode(), width=1920, height=1080,
                requirements=258, options=258, feature=1, device=0x1234, server_dim=0,
                peer=b"sender-host", default=0):
    out = padded(user, 60) + padded(password, 60)
    out += be16(width) + be16(height)
    out += le32(requirements)  # travels in the sender's own order
    out += be32(options) + be32(feature) + be16(device)
    out += bytes([server_dim, 0]) + padded(peer, 32) + bytes([default, 0, 0, 0])
    assert len(out) == 176
    return out


def org_response(accept=0, device=0x1234, requirements=2, options=511, width=1280, height=720):
    out = bytes([accept, 0]) + be16(device) + bytes(20)
    out += le32(requirements) + be32(options) + be32(1) + be32(0)
    out += be32(width << 16 | height) + bytes(132)
    assert len(out) == 176
    return out


def authmsg_org():
    return {
        "request": org_request(),
        "request-defaults": org_request(server_dim=1, default=1, width=0, height=0, options=0),
        "request-full-fields": org_request(user=b"u" * 60, password=b"p" * 60, peer=b"n" * 32),
        "request-reserved-set": org_request()[:139] + b"\xff" + org_request()[140:173] + b"\xff" * 3,
        "response": org_response(),
        "response-refused": org_response(accept=1, width=0, height=0),
        "response-reserved-set": b"\x03\xff" + org_response()[2:4] + b"\xee" * 20
        + org_response()[24:44] + b"\xdd" * 132,
        "short": org_request()[:175],
        "long": org_request() + b"\x01\x02\x03\x04",
        "empty": b"",
    }


# ---- command messages -------------------------------------------------------

def command(name, ret=True, args=(), user="alice", password=LOGIN_DIGEST, element="Argument"):
    auth = ' UserName="%s" Password="%s"' % (user, password) if user is not None else ""
    ret_attr = ' Return="%s"' % ("true" if ret else "false") if ret is not None else ""
    body = "".join("<%s %s/>" % (element, arg) for arg in args)
    inner = '<Command Name="%s"%s%s' % (name, ret_attr, auth)
    inner += (">%s</Command>" % body) if body else "/>"
    return ('<QVMsg version="1.0">%s</QVMsg>' % inner).encode()


def arg(name, kind=None, value=None):
    text = 'Name="%s"' % name
    if kind is not None:
        text += ' Type="%s"' % kind
    if value is not None:
        text += ' Value="%s"' % value
    return text


def commandmsg():
    every_kind = [arg("s32", "OT_S32", "-5"), arg("u32", "OT_U32", "0x10"),
                  arg("u32octal", "OT_U32", "010"), arg("s64", "OT_S64", "-9223372036854775808"),
                  arg("u64", "OT_U64", "18446744073709551615"), arg("f32", "OT_F32", "3.14159"),
                  arg("f64", "OT_F64", "1e300"), arg("str", "OT_STR", "text &amp; more"),
                  arg("bln", "OT_BLN", "TRUE"), arg("nil")]
    return {
        "get-resolution": command("GetResolution"),
        "get-output-type": command("GetOutputType"),
        "set-resolution": command("SetResolution", args=[arg("Index", "OT_S32", "3")]),
        "set-aspect-ratio": command("SetAspectRatio", args=[arg("Index", "OT_S32", "4")]),
        "check-login-code": command("CheckLoginCode", password=""),
        "statistics": command("QVS_Command_Cal_Statistics",
                              args=[arg("Cal_Statistics", "OT_BLN", "true")]),
        "launch-iperf": command("QVS_Command_Launch_Iperf", ret=False, user=None),
        "linux-send": command("LinuxSend", ret=False, user=None,
                              args=[arg("Data", "OT_STR", "ls"), arg("Count", "OT_U32", "7")]),
        "return-resolution": command("GetResolution", ret=None, user=None, element="Return",
                                     args=[arg("Res", "OT_S32", "10"), arg("Type", "OT_S32", "1")]),
        "return-error-code": command("CheckLoginCode", ret=None, user=None, element="Return",
                                     args=[arg("ErrorCode", "OT_S32", "1")]),
        "every-kind": command("LinuxSend", args=every_kind),
        "lower-case-types": command("SetResolution", args=[arg("Index", "ot_s32", "010"),
                                                         arg("On", "ot_bln", "yes")]),
        "unknown-type": command("SetResolution", args=[arg("Index", "OT_X99", "1")]),
        "value-before-type": command("SetResolution", args=['Value="3" Name="Index" Type="OT_S32"']),
        "type-first": command("SetResolution", args=['Type="OT_S32" Name="Index" Value="2"']),
        "same-name-twice": command("SetResolution", args=[arg("Index", "OT_S32", "1"),
                                                        arg("Index", "OT_S32", "2")]),
        "numbers-out-of-range": command("LinuxSend", args=[
            arg("a", "OT_S32", "99999999999"), arg("b", "OT_U32", "-1"),
            arg("c", "OT_F32", "1e99"), arg("d", "OT_F64", "nan"), arg("e", "OT_U64", "0x")]),
        "letter-case-names": command("GetResolution").upper(),
        "unknown-child": command("GetResolution").replace(b"/>", b"><Other/></Command>", 1),
        "error-command-in-command": b'<QVMsg version="1.0"><Command Name="a"><Command Name="b"/>'
                                    b'</Command></QVMsg>',
        "error-argument-outside": b'<QVMsg version="1.0"><Argument Name="Index" Type="OT_S32" '
                                  b'Value="1"/></QVMsg>',
        "error-command-outside": b'<Command Name="GetResolution" Return="true"/>',
        "error-two-commands": b'<QVMsg version="1.0"><Command Name="a"/><Command Name="b"/></QVMsg>',
        "error-not-closed": command("GetResolution")[:-3],
    }


# ---- data packets -----------------------------------------------------------

def data_packet(ticket, payload, kind=4, length=None):
    size = len(payload) if length is None else length
    return be16(kind) + be16(0) + be16(size) + be16(ticket) + payload


def dataheader():
    return {
        "one-packet": data_packet(1, b"hello receiver"),
        "two-tickets": data_packet(0, b"\x00\x01\x02") + data_packet(3, bytes(range(40))),
        "unknown-ticket": data_packet(9, b"dropped") + data_packet(2, b"kept"),
        "empty-payload": data_packet(1, b"") + data_packet(1, b"x"),
        "other-type": data_packet(1, b"", kind=5) + data_packet(1, b"after"),
        "reserved-set": b"\x00\x04\xff\xff" + be16(3) + be16(1) + b"abc",
        "short-header": data_packet(1, b"abc")[:5],
        "short-payload": data_packet(1, b"abc", length=300),
        "largest-length": data_packet(2, b"\xaa" * 16, length=65535),
        "highest-ticket": data_packet(65535, b"z"),
    }


# ---- discovery datagrams ----------------------------------------------------

def scan(host=b"receiver-7", user=USER, password=PASSWORD, device=0xFFFF, flags=1, digest=None):
    if digest is None:
        digest = hashlib.sha1(password).digest() if password else bytes(20)
    out = bytes([0, 1]) + be16(188) + be32(1)
    out += padded(host, 60) + padded(user, 60) + digest + bytes(40)
    out += be16(device) + bytes([flags, 0])
    assert len(out) == 192
    return out


def reply(host=b"receiver-7", features=0x17, device=3, port=8000, extended=True,
          uid=bytes(range(16)), device_type=0x0102, mac=b"\x00\x11\x22\x33\x44\x55", kind=0):
    out = bytes([kind, 0]) + be16(76) + le32(features) + be16(device)
    out += bytes([1 if extended else 0, 0]) + padded(host, 64) + be16(port) + be16(0)
    if extended:
        out += be32(56) + uid + be16(device_type) + mac + bytes(32)
    assert len(out) == (140 if extended else 80)
    return out


def discovery():
    return {
        "scan": scan(),
        "scan-plain-reply": scan(flags=0),
        "scan-wrong-password": scan(password=b"guess"),
        "scan-empty-password": scan(password=b""),
        "scan-own-host": scan(host=OWN_HOST),
        "scan-long-user": scan(user=USER + b"x" * 55),
        "scan-full-fields": scan(host=b"h" * 60, user=b"u" * 60),
        "reply-extended": reply(),
        "reply-plain": reply(extended=False),
        "reply-own-host": reply(host=OWN_HOST),
        "reply-full-host": reply(host=b"r" * 64),
        "reply-wrong-type": reply(kind=1),
        "reply-extended-length-plain": reply()[:80] + be32(56),
        "short": scan()[:10],
        "long": reply() + bytes(range(256)),
    }


# ---- pace-control words -----------------------------------------------------

def pace(width, height, words, pieces=None):
    """The source size, then each word in pieces, each piece behind its size."""
    out = le32(width) + le32(height)
    for word in words:
        data = le32(word)
        for size in pieces or [4]:
            out += bytes([size]) + data[:size]
            data = data[size:]
    return out


def paceword():
    return {
        "scale-one-and-half": pace(1366, 768, [0x66180012]),
        "scale-two-then-full": pace(1280, 720, [0x66180013, 0x66180011]),
        "no-change": pace(1920, 1080, [0x66180000, 0x66180001, 0x66180010]),
        "ignored": pace(1920, 1080, [0xDEADBEAF, 0x66180012, 0xDEADBEAF]),
        "above-table": pace(1920, 1080, [0x66180012, 0x66180014, 0xFFFFFFFF]),
        "below-table": pace(1920, 1080, [0x12345678, 0]),
        "split-words": pace(1280, 720, [0x66180013, 0x66180012], pieces=[1, 3]),
        "split-even": pace(1280, 720, [0x66180013], pieces=[2, 2]),
        "empty-reads": pace(640, 480, [0x66180012], pieces=[0, 4]),
        "odd-size": pace(1921, 1081, [0x66180012, 0x66180013]),
        "zero-size": pace(0, 0, [0x66180013]),
        "huge-size": pace(0xFFFFFFFF, 0xFFFFFFFF, [0x66180012, 0x66180013]),
        "cut-short": pace(1280, 720, [0x66180013])[:10],
    }


# ---- presence stanzas -------------------------------------------------------

def presence(inner, attrs="from='alice@qv.test/peermedia-2'"):
    return ("<presence xmlns='jabber:client' %s>%s</presence>" % (attrs, inner)).encode("utf-8")


CAPS = ("<c xmlns='http://jabber.org/protocol/caps' node='http://qv.test/caps' ver='1.0' "
        "feature='5' ext='voice-v1 video-v1'/>")
DELAY = "<x xmlns='jabber:x:delay' stamp='20240101T12:00:00'/>"
NICK = "<nick xmlns='http://jabber.org/protocol/nick'>Living room</nick>"


def presence_seeds():
    long_status = "s" * 299 + "\u00e9" + "tail"
    return {
        "available": presence("<status></status><priority>0</priority>" + CAPS + DELAY),
        "full": presence("<show>chat</show><status>ready</status>" + NICK +
                         "<priority>5</priority>" + CAPS + DELAY),
        "away": presence("<show>away</show><status>out</status><priority>-3</priority>"),
        "xa-dnd": presence("<show>xa</show><show>dnd</show>"),
        "other-show": presence("<show>sleeping</show>"),
        "empty-show": presence("<show/>"),
        "unavailable": presence("", "from='alice@qv.test/peermedia-2' type='unavailable'"),
        "error": presence("<error type='cancel'/>", "from='alice@qv.test/peermedia-2' type='error'"),
        "long-status": presence("<status>%s</status>" % long_status),
        "token-edges": presence(CAPS.replace("voice-v1 video-v1", "voice-v1x\tvideo-v1 pmuc-v1")),
        "caps-bad-feature": presence(CAPS.replace("feature='5'", "feature='abc'")),
        "priority-text": presence("<priority>  12abc</priority>"),
        "priority-overflow": presence("<priority>-99999999999999999999</priority>"),
        "no-from": b"<presence xmlns='jabber:client'><status>x</status></presence>",
        "other-resource": presence(CAPS, "from='bob@qv.test/desktop'"),
        "own-client": presence(CAPS, "from='alice@qv.test/peermedia'"),
        "bare-children": (CAPS + NICK + "<status>hello</status>").encode(),
        "not-presence": b"<message xmlns='jabber:client' from='a@b/c'><body>x</body></message>",
    }


# ---- sound bundles ----------------------------------------------------------

def bundle(*frames):
    return b"".join(le32(len(frame)) + frame for frame in frames)


def soundbundle():
    return {
        "two-frames": bundle(bytes(range(40)), bytes(range(60))),
        "empty-frames": bundle(b"", b""),
        "one-frame": bundle(b"\x01" * 100),
        "second-past-end": bundle(b"\x02" * 10) + le32(500) + b"\x03" * 20,
        "length-all-ones": le32(0xFFFFFFFF) + b"\x04" * 8,
        "fills-buffer": bundle(b"\x05" * 1000, b"\x06" * 1040),
        "longer-than-buffer": bundle(b"\x07" * 1500, b"\x08" * 1000),
        "three-bytes": b"\x01\x00\x00",
    }


# ---- video fragments --------------------------------------------------------

def fragment(frame, frame_length, offset, data, sequence=0, attribute=0x01000000):
    """A received RTP payload: the data, then the trailer; behind its size."""
    payload = data + le32(sequence) + le32(frame) + le32(frame_length) + le32(attribute) + le32(offset)
    return struct.pack("<H", len(payload)) + payload


def videofragments():
    part = bytes(range(256)) * 4
    return {
        "two-frames": fragment(1, 1500, 0, part, 0) + fragment(1, 1500, 1000, part[:500], 1)
        + fragment(2, 300, 0, part[:300], 2) + fragment(3, 10, 0, b"x" * 10, 3),
        "late-fragment": fragment(1, 100, 0, b"a" * 50) + fragment(2, 100, 0, b"b" * 100)
        + fragment(1, 100, 50, b"a" * 50) + fragment(3, 1, 0, b"c"),
        "frame-zero": fragment(0, 100, 0, b"z" * 100) + fragment(1, 1, 0, b"o"),
        "past-frame-length": fragment(1, 100, 80, b"d" * 50) + fragment(2, 1, 0, b"e"),
        "past-slot": fragment(1, 5000, 4000, part) + fragment(2, 1, 0, b"f"),
        "above-mebibyte": fragment(1, 0x00100001, 0, b"g" * 16) + fragment(2, 1, 0, b"h"),
        "offset-huge": fragment(1, 100, 0xFFFFFFF0, b"i" * 32) + fragment(2, 1, 0, b"j"),
        "short-payload": struct.pack("<H", 19) + b"k" * 19 + fragment(1, 1, 0, b"l"),
        "eleven-frames": b"".join(fragment(n, 8, 0, bytes([n]) * 8) for n in range(1, 13)),
        "number-wraps": fragment(0xFFFFFFFF, 8, 0, b"m" * 8) + fragment(1, 8, 0, b"n" * 8),
        "length-past-input": struct.pack("<H", 4000) + b"o" * 30,
    }


# ---- data records -----------------------------------------------------------

def record(channel, payload, magic=b"\xaa\x55", length=None):
    size = len(payload) if length is None else length
    return magic + bytes([channel, 0]) + le32(size) + payload


def cut(cuts, body):
    """The harness's form: how many cuts, each cut's size less one, the records."""
    assert len(cuts) < 8
    return bytes([len(cuts)]) + bytes(size - 1 for size in cuts) + body


def datarecord():
    two = record(1, b"first") + record(2, b"second record")
    return {
        "two-records": cut([], two),
        "two-records-cut": cut([3, 10, 1], two),
        "split-header": cut([3, 10, 200], record(5, bytes(range(60)))),
        "empty-record-last": cut([8, 100], record(1, b"") + record(1, b"after")),
        "header-error": cut([], record(1, b"x", magic=b"\xab\x55") + record(2, b"y")),
        "buffered-channels": cut([7, 7, 7], record(254, b"\x01" * 30) + record(255, b"\x02" * 20)
                                 + record(254, b"")),
        "too-long-to-buffer": cut([64, 64, 64], record(3, b"\x03" * 100, length=40000)),
        "length-all-ones": cut([], record(3, b"\x04" * 4, length=0xFFFFFFFF)),
        "short-tail": cut([], record(1, b"z") + b"\xaa\x55\x01"),
        "reserved-set": cut([2], b"\xaa\x55\x07\xff" + le32(3) + b"abc"),
    }


# ---- RVideo stream ----------------------------------------------------------

def rvideo_frame(counter, payload, length=None, reserved=(0, 0)):
    size = len(payload) if length is None else length
    return le32(counter) + le32(size) + le32(reserved[0]) + le32(reserved[1]) + payload


def rvideo(piece, read_size, stream):
    """The harness's form: the size of the pieces served, of the reads, the stream."""
    return bytes([piece - 1, read_size - 1]) + stream


def rvideoheader():
    frames = rvideo_frame(0, b"\x11" * 5) + rvideo_frame(1, b"") + rvideo_frame(2, bytes(range(40)))
    return {
        "frames-large-reads": rvideo(255, 64, frames),
        "frames-header-reads": rvideo(16, 4, frames),
        "frames-byte-pieces": rvideo(1, 3, frames),
        "payload-above-limit": rvideo(64, 8, rvideo_frame(0, b"\x22" * 8, length=0x00100000 - 15)),
        "payload-at-limit": rvideo(64, 8, rvideo_frame(0, b"\x33" * 8, length=0x00100000 - 16)),
        "reserved-set": rvideo(32, 8, rvideo_frame(0, b"ab", reserved=(7, 0xFFFFFFFF))),
        "cut-header": rvideo(5, 4, rvideo_frame(0, b"abc")[:10]),
        "cut-payload": rvideo(5, 7, rvideo_frame(0, b"abc", length=200)),
    }


# ---- content descriptions ---------------------------------------------------

JINGLE, GINGLE_PROTOCOL, HYBRID = b"\x00", b"\x01", b"\x02"


def description(ns, attrs="", inner=""):
    text = "<description xmlns='%s'%s" % (ns, attrs)
    return (text + (">%s</description>" % inner if inner else "/>")).encode()


def src_id(ns, text):
    return "<src-id xmlns='%s'>%s</src-id>" % (ns, text)


def content_description():
    phone, audio, video = GINGLE + "/session/phone", GINGLE + "/session/audio", GINGLE + "/session/video"
    return {
        "jingle-audio": JINGLE + description(NS_RTP, " media='audio'"),
        "jingle-video": JINGLE + description(NS_RTP, " media='video'"),
        "jingle-control": JINGLE + description(NS_DC, " media='control'"),
        "jingle-rvideo": JINGLE + description(NS_RV, " media='rvideo'"),
        "jingle-pvideo": JINGLE + description(NS_PV, " media='pvideo'"),
        "jingle-control-in-rtp": HYBRID + description(NS_RTP, " media='control'"),
        "jingle-unknown-media": JINGLE + description(NS_RTP, " media='data'"),
        "jingle-no-media": JINGLE + description(NS_RTP),
        "jingle-namespaced-media": JINGLE + description(NS_RTP, " xmlns:x='urn:x' x:media='audio'"),
        "gingle-audio-ssrc": GINGLE_PROTOCOL + description(phone, inner=src_id(audio, "1234")),
        "gingle-audio-empty-ssrc": GINGLE_PROTOCOL + description(phone, inner=src_id(audio, "")),
        "gingle-audio-no-ssrc": GINGLE_PROTOCOL + description(phone),
        "gingle-video-ssrc": GINGLE_PROTOCOL + description(video, inner=src_id(video, "12abc")),
        "gingle-ssrc-overflow": GINGLE_PROTOCOL + description(phone,
                                                              inner=src_id(audio, "99999999999")),
        "gingle-wrong-src-namespace": GINGLE_PROTOCOL + description(phone, inner=src_id(video, "5")),
        "gingle-unknown": GINGLE_PROTOCOL + description(NS_DC, " media='control'"),
        "request-rtp": JINGLE + description(NS_RTP, " rtp='1' video_rtp='1' other='x'"),
        "request-common": JINGLE + description("Common session", inner="<data/>"),
        "request-common-no-child": JINGLE + description("Common session"),
        "not-description": JINGLE + b"<transport xmlns='%s'/>" % NS_ICE.encode(),
    }


# ---- session stanzas --------------------------------------------------------

def candidate(**changes):
    fields = {"component": "1", "foundation": "1", "generation": "0", "id": "c1",
              "ip": "192.0.2.7", "network": "0", "port": "50000", "priority": "2130706431",
              "protocol": "udp", "type": "host"}
    fields.update(changes)
    attrs = " ".join("%s='%s'" % (key, value) for key, value in fields.items() if value is not None)
    return "<candidate %s/>" % attrs


def transport(*candidates):
    return "<transport xmlns='%s' ufrag='8hhy' pwd='asd88fgpdd777uzjYhagZg'>%s</transport>" % (
        NS_ICE, "".join(candidates))


def content(name, desc, trans=None):
    return "<content creator='initiator' name='%s'>%s%s</content>" % (
        name, desc.decode(), transport(candidate()) if trans is None else trans)


def jingle(action, contents="", extra="", sid="s1", frm="alice@qv.test/peermedia-a",
           initiator=True, iq_type="set"):
    init = " initiator='%s'" % frm if initiator else ""
    return ("<iq xmlns='jabber:client' type='%s' id='j1' from='%s' to='alice@qv.test/peermedia-b'>"
            "<jingle xmlns='%s' action='%s' sid='%s'%s>%s%s</jingle></iq>"
            % (iq_type, frm, NS_JINGLE, action, sid, init, contents, extra)).encode()


def offer_contents(video=False):
    parts = [content("control", description(NS_DC, " media='control'")),
             content("rvideo", description(NS_RV, " media='rvideo'")),
             content("audio", description(NS_RTP, " media='audio'"))]
    if video:
        parts.append(content("video", description(NS_RTP, " media='video'")))
    parts.append(content("Common", description("Common session", inner="<data/>")))
    return "".join(parts)


def stanza():
    reason = ("<reason><success/><text>bye</text></reason>")
    candidates = transport(
        candidate(),
        candidate(foundation="2", id="c2", ip="2001:db8::7", type="srflx",
                  **{"rel-addr": "192.0.2.7", "rel-port": "50000"}),
        candidate(component="2", foundation="3", id="c3", type="relay", port="3478"))
    return {
        "initiate": jingle("session-initiate", offer_contents()),
        "initiate-video": jingle("session-initiate", offer_contents(video=True)),
        "initiate-candidates": jingle("session-initiate", content(
            "control", description(NS_DC, " media='control'"), candidates)),
        "initiate-no-transport": jingle("session-initiate", content(
            "control", description(NS_DC, " media='control'"), trans="")),
        "initiate-no-contents": jingle("session-initiate"),
        "initiate-other-initiator": jingle("session-initiate", offer_contents()).replace(
            b"initiator='alice@qv.test/peermedia-a'", b"initiator='mallory@qv.test/peermedia'"),
        "initiate-unknown-type": jingle("session-initiate", content(
            "x", description("urn:example:unknown", " media='audio'"))),
        "initiate-bad-media": jingle("session-initiate", content(
            "audio", description(NS_RTP, " media='data'"))),
        "initiate-no-description": jingle("session-initiate",
                                          "<content creator='initiator' name='a'/>"),
        "candidate-bad-port": jingle("session-initiate", content(
            "control", description(NS_DC, " media='control'"), transport(candidate(port="0")))),
        "candidate-tcp": jingle("session-initiate", content(
            "control", description(NS_DC, " media='control'"), transport(candidate(protocol="tcp")))),
        "candidate-bad-ip": jingle("session-initiate", content(
            "control", description(NS_DC, " media='control'"), transport(candidate(ip="999.1.1.1")))),
        "candidate-missing": jingle("session-initiate", content(
            "control", description(NS_DC, " media='control'"),
            transport(candidate(priority=None)))),
        "candidate-bad-type": jingle("session-initiate", content(
            "control", description(NS_DC, " media='control'"), transport(candidate(type="peer")))),
        "too-many-contents": jingle("session-initiate", "".join(
            content("c%d" % n, description(NS_DC, " media='control'")) for n in range(17))),
        "accept": jingle("session-accept", offer_contents()),
        "terminate": jingle("session-terminate", extra=reason, initiator=False),
        "terminate-long-text": jingle("session-terminate", initiator=False,
                                      extra="<reason><gone/><text>%s</text></reason>" % ("t" * 1100)),
        "transport-info": jingle("transport-info", content(
            "control", description(NS_DC, " media='control'"), candidates), initiator=False),
        "unknown-action": jingle("content-add", offer_contents(), initiator=False),
        "no-sid": jingle("session-initiate", offer_contents(), sid=""),
        "type-get": jingle("session-initiate", offer_contents(), iq_type="get"),
        "bare-contents": offer_contents().encode(),
    }


# ---- jingle-info answers ----------------------------------------------------

def jingleinfo():
    stun = "<stun><server host='stun.qv.test' udp='19302'/><server host='192.0.2.1' udp='3478'/></stun>"
    relay = ("<relay><token>CAESBzEyMzQ1Njc=</token><server host='relay.qv.test' udp='19295' "
             "tcp='19294' tcpssl='443'/></relay>")
    query = "<query xmlns='google:jingleinfo'>%s</query>"
    iq = "<iq xmlns='jabber:client' type='result' id='ji1'>%s</iq>"
    return {
        "answer": (query % (stun + relay)).encode(),
        "stun-only": (query % stun).encode(),
        "relay-only": (query % relay).encode(),
        "empty": (query % "").encode(),
        "in-iq": (iq % (query % (stun + relay))).encode(),
        "bare-children": (stun + relay).encode(),
        "bad-ports": (query % "<stun><server host='a.test' udp='0'/><server host='b.test' udp='65536'/>"
                      "<server host='c.test' udp='+80'/><server host='d.test'/></stun>").encode(),
        "bad-hosts": (query % "<stun><server host='' udp='1'/><server host='a b' udp='1'/>"
                      "<server host='%s' udp='1'/></stun>" % ("h" * 300)).encode(),
        "token-unprintable": (query % "<relay><token>a b\tc</token></relay>").encode(),
        "token-long": (query % ("<relay><token>%s</token></relay>" % ("k" * 2000))).encode(),
        "many-servers": (query % ("<stun>%s</stun>" % "".join(
            "<server host='s%d.test' udp='%d'/>" % (n, 1000 + n) for n in range(40)))).encode(),
        "other-namespace": b"<query xmlns='jabber:iq:roster'><stun/></query>",
    }


# ---- relay answers ----------------------------------------------------------

def relay_answer(lines, end="\n"):
    return end.join(lines).encode() + end.encode()


def relayanswer():
    answer = ["relay.ip=192.0.2.10", "relay.udp_port=19295", "relay.tcp_port=19294",
              "relay.ssltcp_port=443", "username=Zt0Uq7Qx", "password=qY0aVb8Jf2c=",
              "magic_cookie=0x72c64bc6"]
    return {
        "answer": relay_answer(answer),
        "answer-crlf": relay_answer(answer, "\r\n"),
        "answer-ipv6": relay_answer(["relay.ip=2001:db8::10"] + answer[1:]),
        "no-password": relay_answer(answer[:5]),
        "bad-port": relay_answer([answer[0], "relay.udp_port=70000"] + answer[2:]),
        "bad-ip": relay_answer(["relay.ip=relay.qv.test"] + answer[1:]),
        "repeated-keys": relay_answer(answer + ["relay.ip=198.51.100.1", "username="]),
        "no-equals": relay_answer(["relay.ip"] + answer),
        "no-final-newline": relay_answer(answer)[:-1],
        "empty-values": relay_answer(["relay.ip=", "relay.udp_port=", "username=", "password="]),
    }


# ---- keyed archives ---------------------------------------------------------

def archive(objects, root=1, archiver="NSKeyedArchiver", version=100000):
    top = {"$archiver": archiver, "$version": version, "$top": {"root": plistlib.UID(root)},
           "$objects": objects}
    return plistlib.dumps(top, fmt=plistlib.FMT_BINARY, sort_keys=False)


def class_entry(name, *supers):
    return {"$classname": name, "$classes": [name] + list(supers)}


UID = plistlib.UID


def keyedarchive():
    cipher = bytes(range(48))
    feature_set = ["$null",
                   {"NS.objects": [UID(2)], "$class": UID(5)},
                   {"XMLContent": UID(3), "$class": UID(4)},
                   cipher,
                   class_entry("FunConfigReader", "NSObject"),
                   class_entry("NSArray", "NSObject")]
    shared = ["$null",
              {"NS.objects": [UID(2), UID(2), UID(0), UID(3)], "$class": UID(4)},
              {"x": UID(5), "y": "inline", "$class": UID(6)},
              {"NS.objects": [UID(5)], "$class": UID(4)},
              class_entry("NSMutableArray", "NSArray", "NSObject"),
              "Gr\u00fc\u00dfe",
              class_entry("Point", "NSObject")]
    # Eight arrays, each holding the next; the array class comes last.
    depth = 8
    nested = ["$null"] + [{"NS.objects": [UID(n + 2)] if n + 1 < depth else [],
                           "$class": UID(depth + 1)} for n in range(depth)]
    nested.append(class_entry("NSArray"))
    return {
        "feature-set": archive(feature_set),
        "shared-objects": archive(shared),
        "nested-arrays": archive(nested),
        "root-string": archive(["$null", "just a string"]),
        "root-null": archive(["$null"], root=0),
        "uid-out-of-range": archive(["$null", {"NS.objects": [UID(9)], "$class": UID(2)},
                                     class_entry("NSArray")]),
        "cycle": archive(["$null", {"NS.objects": [UID(1)], "$class": UID(2)},
                          class_entry("NSArray")]),
        "no-class": archive(["$null", {"key": "value"}]),
        "class-without-name": archive(["$null", {"key": "value", "$class": UID(2)}, {"x": 1}]),
        "array-without-items": archive(["$null", {"$class": UID(2)}, class_entry("NSArray")]),
        "other-kind": archive(["$null", {"n": 5, "$class": UID(2)}, class_entry("Number")]),
        "wrong-archiver": archive(feature_set, archiver="NSArchiver"),
        "no-null": archive(["first", "second"]),
        "root-out-of-range": archive(["$null", "x"], root=7),
        "xml-plist": plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000,
                                     "$top": {"root": {"CF$UID": 1}}, "$objects": ["$null", "x"]}),
        "not-a-plist": b"bplist00" + bytes(40),
    }


# ---- feature-set XML --------------------------------------------------------

def funconfig():
    functions = ('<functions resolution="1" webpage="1" defaultwebpage="0" advance="1" '
                 'extendmode="1" zoomin="1" streammodeswitch="0" autoadj="1"/>')
    version = '<internalversion version="2.3.1"/>'
    root = '<qvfunconfig version="1.0">%s</qvfunconfig>'
    return {
        "all-flags": (root % (functions + version)).encode(),
        "declaration": ('<?xml version="1.0" encoding="UTF-8"?>\n' + root % functions).encode(),
        "capitals": b'<QVFUNCONFIG VERSION="1.0"><FUNCTIONS EXTENDMODE="1" ZOOMIN="yes"/></QVFUNCONFIG>',
        "empty-root": b'<qvfunconfig version="1.0"/>',
        "no-root": b'<functions autoadj="1"/>',
        "two-functions": (root % ('<functions extendmode="1" webpage="1"/><functions extendmode="0"/>'))
        .encode(),
        "version-not-first": (root % '<internalversion build="7" version="9"/>').encode(),
        "odd-numbers": (root % '<functions zoomin=" -3abc" autoadj="+7" webpage="0x1" '
                        'advance="99999999999"/>').encode(),
        "unknown-elements": (root % '<other a="1"><functions extendmode="1"/></other>').encode(),
        "element-after-root": (root % functions + '<functions/>').encode(),
        "text-and-comments": (root % ('text<!-- c -->' + functions + '<![CDATA[x]]>')).encode(),
    }


# ---- the record of the desktop's changes -----------------------------------

def desktop_changes():
    header = b"qvsender desktop changes 1\n"
    display = b"display DUMMY0 user 72 1920 1080 60000 set 74 1280 720 60000\n"
    output = b"output user_output qv_loopback\n"
    source = b"input user_input qv_loopback.monitor\n"
    return {
        "everything": header + display + output + source,
        "display-only": header + display,
        "sound-only": header + output + source,
        "nothing": header,
        "escaped-names": header + b"output B%C3%BCro%20Lautsprecher%20100%25 qv_loopback\n",
        "largest-numbers": header + b"display D user 4294967295 65535 65535 1000000 set 0 1 1 0\n",
        "twice-the-same-kind": header + output + output,
        "no-line-end": header + b"output user_output qv_loopback",
        "other-format": b"qvsender desktop changes 2\n" + output,
    }


# ---- XML in general ---------------------------------------------------------

def base_xml():
    return {
        "namespaces": b"<a xmlns='urn:a' xmlns:b='urn:b'><b:c b:d='1' e='2'><f xmlns=''/></b:c></a>",
        "text-and-escapes": b"<a x='&lt;&amp;&gt;&quot;&apos;'>t&amp;u<![CDATA[<raw>]]>\xc3\xa9</a>",
        "character-references": b"<a>&#65;&#x1F600;&#xD7FF;</a>",
        "comments-and-pi": b"<?xml version='1.0' encoding='UTF-8'?><!-- c --><?pi x?><a><!-- d --></a>",
        "doctype": b"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
        "entity-growth": b"<!DOCTYPE a [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;'>]><a>&b;</a>",
        "deep": b"<a>" * 200 + b"</a>" * 200,
        "many-attributes": ("<a %s/>" % " ".join("k%d='%d'" % (n, n) for n in range(60))).encode(),
        "whitespace": b"  \n<a>\n  <b/>\n</a>\n",
        "unbound-prefix": b"<x:a/>",
        "mismatched": b"<a><b></a></b>",
        "latin1-declared": b"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9</a>",
        "utf16-with-bom": b"\xff\xfe" + "<a b='\xe9'>\xe9<c\xe9/></a>".encode("utf-16-le"),
        "auth-request": auth_request(),
        "stanza": jingle("session-initiate", offer_contents()),
        "presence": presence_seeds()["full"],
    }


# ---- dictionaries -----------------------------------------------------------

XML_MARKUP = ["<", ">", "</", "/>", "=\"", "='", "\"", "'", " ", "xmlns=", "xmlns:", ":",
              "<?xml version=\"1.0\"?>", "<!--", "-->", "<![CDATA[", "]]>", "&amp;", "&lt;",
              "&#", "&#x", ";", "true", "false", "TRUE", "0", "1", "-1", "65535", "4294967295"]


def xml_names(names):
    """Each name as it stands, as an element's start and end, and as an attribute."""
    tokens = []
    for name in names:
        tokens += [name, "<" + name, "<" + name + ">", "</" + name + ">", " " + name + "=\""]
    return tokens


AUTH_NAMES = ["QVMsg", "version", "1.0", "AuthRequest", "AuthResponse", "Header", "PayloadSize",
              "Payload", "UserName", "Password", "RequestFeature", "DeviceID", "PeerName",
              "UsingServerVideoDim", "VideoWidth", "VideoHeight", "FeatureOptions", "Default",
              "Options", "FeatureRequirements", "Requirements", "Accept", "SessionID",
              "ResponseFeature", "ChannelInfo", "VideoPort", "AudioPort"]
COMMAND_NAMES = ["QVMsg", "version", "Command", "Name", "Return", "UserName", "Password",
                 "Argument", "Type", "Value", "OT_S32", "OT_U32", "OT_S64", "OT_U64", "OT_F32",
                 "OT_F64", "OT_STR", "OT_BLN", "GetResolution", "GetOutputType", "SetResolution",
                 "SetAspectRatio", "CheckLoginCode", "QVS_Command_Cal_Statistics",
                 "QVS_Command_Launch_Iperf", "LinuxSend", "Index", "Res", "ErrorCode",
                 "Cal_Statistics", "0x", "1e308", "nan", "inf"]
PRESENCE_NAMES = ["presence", "jabber:client", "from", "to", "type", "unavailable", "error",
                  "show", "away", "xa", "dnd", "chat", "status", "priority", "c", "node", "ver",
                  "feature", "ext", "voice-v1", "video-v1", "pmuc-v1", "camera-v1",
                  "http://jabber.org/protocol/caps", "x", "stamp", "jabber:x:delay", "nick",
                  "http://jabber.org/protocol/nick", "alice@qv.test/peermedia", "\xc3\xa9"]
DESCRIPTION_NAMES = ["description", "media", "audio", "video", "control", "rvideo", "pvideo",
                     "src-id", "rtp", "video_rtp", "data", NS_RTP, NS_DC, NS_RV, NS_PV,
                     GINGLE + "/session/phone", GINGLE + "/session/audio",
                     GINGLE + "/session/video", "Common session"]
STANZA_NAMES = ["iq", "jabber:client", "type", "set", "id", "from", "to", "jingle", NS_JINGLE,
                "action", "sid", "initiator", "responder", "session-initiate", "session-accept",
                "session-terminate", "transport-info", "content", "creator", "name", "transport",
                NS_ICE, "ufrag", "pwd", "candidate", "component", "foundation", "generation",
                "ip", "network", "port", "priority", "protocol", "udp", "host", "srflx", "prflx",
                "relay", "rel-addr", "rel-port", "reason", "text", "success", "decline",
                "192.0.2.7", "2001:db8::7", "alice@qv.test/peermedia-a"] + DESCRIPTION_NAMES
JINGLEINFO_NAMES = ["query", "google:jingleinfo", "stun", "server", "host", "udp", "tcp", "tcpssl",
                    "relay", "token", "iq", "jabber:client"]
FUNCONFIG_NAMES = ["qvfunconfig", "version", "functions", "resolution", "webpage",
                   "defaultwebpage", "advance", "extendmode", "zoomin", "streammodeswitch",
                   "autoadj", "internalversion"]
BASE_XML_TOKENS = ["<!DOCTYPE a [", "]>", "<!ENTITY e '", "&e;", "<?pi ?>", "encoding=",
                   "UTF-8", "ISO-8859-1", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xef\xbb\xbf"]

DICTS = {
    PLAYER + "/qvplayer_authmsg_xml_fuzz": XML_MARKUP + xml_names(AUTH_NAMES),
    PLAYER + "/qvplayer_commandmsg_fuzz": XML_MARKUP + xml_names(COMMAND_NAMES),
    PLAYER + "/jingledomain_presence_fuzz": XML_MARKUP + xml_names(PRESENCE_NAMES),
    PLAYER + "/jingledomain_description_fuzz": XML_MARKUP + xml_names(DESCRIPTION_NAMES),
    PLAYER + "/jingledomain_stanza_fuzz": XML_MARKUP + xml_names(STANZA_NAMES),
    PLAYER + "/jingledomain_jingleinfo_fuzz": XML_MARKUP + xml_names(JINGLEINFO_NAMES),
    PLAYER + "/jingledomain_relayanswer_fuzz": [
        "relay.ip=", "relay.udp_port=", "relay.tcp_port=", "relay.ssltcp_port=", "username=",
        "password=", "magic_cookie=", "\r\n", "\n", "=", "192.0.2.10", "::1", "65535"],
    APP + "/app_keyedarchive_fuzz": [
        "bplist00", "$archiver", "NSKeyedArchiver", "$version", "$top", "root", "$objects",
        "$null", "$class", "$classname", "$classes", "NS.objects", "NSArray", "NSMutableArray",
        "NSObject", "FunConfigReader", "XMLContent", "\x80", "\x81", "\xa0", "\xd0", "\x5f",
        "\x6f", "\x10\x01", "\x12\x00\x01\x86\xa0"],
    APP + "/app_funconfigxml_fuzz": XML_MARKUP + xml_names(FUNCONFIG_NAMES),
    BASE_XML + "/base_xml_fuzz": XML_MARKUP + BASE_XML_TOKENS + xml_names(["a", "b:c", "xmlns:b"]),
    DESKTOP + "/qvdesktop_changefile_fuzz": [
        "qvsender desktop changes 1\n", "display ", "output ", "input ", " user ", " set ", "\n", "%",
        "%20", "4294967295", "65535", "1000000"],
}


def dictionary_line(token):
    """A token as libFuzzer reads it: quoted, with escapes for the rest."""
    escaped = ""
    for byte in token.encode("latin-1"):
        if chr(byte) in '\\"':
            escaped += "\\" + chr(byte)
        elif 0x20 <= byte < 0x7F:
            escaped += chr(byte)
        else:
            escaped += "\\x%02X" % byte
    return '"%s"\n' % escaped


CORPORA = {
    PLAYER + "/qvplayer_authmsg_xml_fuzz": authmsg_xml,
    PLAYER + "/qvplayer_authmsg_org_fuzz": authmsg_org,
    PLAYER + "/qvplayer_commandmsg_fuzz": commandmsg,
    PLAYER + "/qvplayer_dataheader_fuzz": dataheader,
    PLAYER + "/landomain_discovery_fuzz": discovery,
    PLAYER + "/videostream_paceword_fuzz": paceword,
    PLAYER + "/jingledomain_presence_fuzz": presence_seeds,
    PLAYER + "/jingledomain_soundbundle_fuzz": soundbundle,
    PLAYER + "/jingledomain_videofragments_fuzz": videofragments,
    PLAYER + "/jingledomain_datarecord_fuzz": datarecord,
    PLAYER + "/jingledomain_rvideoheader_fuzz": rvideoheader,
    PLAYER + "/jingledomain_description_fuzz": content_description,
    PLAYER + "/jingledomain_stanza_fuzz": stanza,
    PLAYER + "/jingledomain_jingleinfo_fuzz": jingleinfo,
    PLAYER + "/jingledomain_relayanswer_fuzz": relayanswer,
    APP + "/app_keyedarchive_fuzz": keyedarchive,
    APP + "/app_funconfigxml_fuzz": funconfig,
    BASE_XML + "/base_xml_fuzz": base_xml,
    DESKTOP + "/qvdesktop_changefile_fuzz": desktop_changes,
}


def main():
    for folder, seeds in CORPORA.items():
        path = os.path.join(ROOT, folder)
        os.makedirs(path, exist_ok=True)
        for name in os.listdir(path):
            if name.startswith("seed-"):
                os.remove(os.path.join(path, name))
        for name, data in seeds().items():
            with open(os.path.join(path, "seed-" + name), "wb") as out:
                out.write(data)
    for folder, tokens in DICTS.items():
        unique = list(dict.fromkeys(tokens))
        with open(os.path.join(ROOT, folder + ".dict"), "w") as out:
            out.write("# Written by scripts/fuzz-seeds.py.\n")
            out.writelines(dictionary_line(token) for token in unique)
    return 0


if __name__ == "__main__":
    sys.exit(main())
