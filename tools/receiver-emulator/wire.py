"""Byte layouts a wireless display receiver exchanges with the sender.

Pure encoders and parsers, no I/O. Every multi-byte field is written with an
explicit byte order; the few little-endian fields are the ones the sender
writes in its own (native) order.
"""

import hashlib
import re
import struct
import xml.parsers.expat

# ---------------------------------------------------------------- discovery

SCAN_LENGTH = 192
REPLY_LENGTH = 80
EXTENDED_REPLY_LENGTH = 140
SCAN_PORT = 6618
REPLY_PORT = 6619
SCAN_USER_COMPARED = 50  # the answering side compares only this much of the 60-byte field


class WireError(ValueError):
    pass


def _text_field(text, size):
    data = text.encode() if isinstance(text, str) else bytes(text)
    return data[:size].ljust(size, b"\0")


def _until_nul(data):
    return data.split(b"\0", 1)[0].decode(errors="replace")


def password_sha1(password):
    """SHA-1 over the password's bytes up to its first NUL; scans from an
    account without a password carry 20 zero bytes instead."""
    data = password.encode() if isinstance(password, str) else bytes(password)
    return hashlib.sha1(data.split(b"\0", 1)[0]).digest()


def encode_scan(host_name, user_name, password, device_id=0xFFFF, extended=True):
    digest = password_sha1(password) if password else bytes(20)
    return (struct.pack(">BBHI", 0, 1, SCAN_LENGTH - 4, 1)
            + _text_field(host_name, 59).ljust(60, b"\0")
            + _text_field(user_name, 60)
            + digest
            + bytes(40)
            + struct.pack(">HBB", device_id & 0xFFFF, 1 if extended else 0, 0))


def parse_scan(datagram):
    """A scan as the answering side reads it: the first 192 bytes, zero-filled."""
    data = bytes(datagram[:SCAN_LENGTH]).ljust(SCAN_LENGTH, b"\0")
    message_type, code, length, word = struct.unpack_from(">BBHI", data, 0)
    device_id, flags = struct.unpack_from(">HB", data, 188)
    return {
        "type": message_type, "code": code, "length": length, "word": word,
        "host_name": _until_nul(data[8:68]),
        "user_field": data[68:128],
        "user_name": _until_nul(data[68:128]),
        "password_sha1": data[128:148],
        "device_id": device_id,
        "flags": flags,
        "extended": bool(flags & 1),
    }


def scan_mismatch(scan, own_host_name, user_name, password):
    """Why this receiver does not answer the scan, or None when it does."""
    if scan["host_name"] == own_host_name:
        return "own host name"
    if not user_name:
        return "no account"
    if scan["user_field"][:SCAN_USER_COMPARED] != _text_field(user_name, SCAN_USER_COMPARED):
        return "user name"
    if scan["password_sha1"] != password_sha1(password):
        return "password"
    return None


def encode_reply(host_name, reception_port, features=0, device_id=0xFFFF, extended=True,
                 uuid=bytes(16), device_type=0, mac=bytes(6)):
    base = (struct.pack(">BBH", 0, 0, 76)
            + struct.pack("<I", features & 0xFFFFFFFF)
            + struct.pack(">HBB", device_id & 0xFFFF, 1 if extended else 0, 0)
            + _text_field(host_name, 63).ljust(64, b"\0")
            + struct.pack(">HH", reception_port & 0xFFFF, 0))
    if not extended:
        return base
    return (base + struct.pack(">I", EXTENDED_REPLY_LENGTH - 84)
            + bytes(uuid)[:16].ljust(16, b"\0")
            + struct.pack(">H", device_type & 0xFFFF)
            + bytes(mac)[:6].ljust(6, b"\0")
            + bytes(32))


def parse_reply(datagram):
    data = bytes(datagram[:SCAN_LENGTH]).ljust(SCAN_LENGTH, b"\0")
    message_type, code, length = struct.unpack_from(">BBH", data, 0)
    (features,) = struct.unpack_from("<I", data, 4)
    device_id, extended = struct.unpack_from(">HB", data, 8)
    (port,) = struct.unpack_from(">H", data, 76)
    (extension_length,) = struct.unpack_from(">I", data, 80)
    (device_type,) = struct.unpack_from(">H", data, 100)
    return {
        "type": message_type, "code": code, "length": length, "features": features,
        "device_id": device_id, "extended": extended, "host_name": _until_nul(data[12:76]),
        "port": port, "extension_length": extension_length, "uuid": data[84:100],
        "device_type": device_type, "mac": data[102:108],
    }


# ------------------------------------------------------------ message header

HEADER_LENGTH = 6
TYPE_AUTH_ANSWER = 0
TYPE_AUTH_REQUEST = 1
TYPE_COMMAND = 2
TYPE_COMMAND_RETURN = 3
FORMAT_FIXED = 0
FORMAT_XML = 1


def encode_header(message_type, message_format, length):
    if not 0 <= length <= 0xFFFF:
        raise WireError("payload of %d bytes does not fit the header" % length)
    return struct.pack(">HBBH", message_type, message_format, 0, length)


def parse_header(data):
    if len(data) != HEADER_LENGTH:
        raise WireError("header needs 6 bytes, got %d" % len(data))
    message_type, message_format, reserved, length = struct.unpack(">HBBH", data)
    return {"type": message_type, "format": message_format, "reserved": reserved, "length": length}


# ------------------------------------------------------------- XML writing

def _escape(text):
    return (str(text).replace("&", "&amp;").replace("<", "&lt;")
            .replace(">", "&gt;").replace('"', "&quot;"))


def element(name, attributes=(), children=(), text=None):
    """Serialises one element: attributes in the given order, double quotes,
    childless elements closed as <X/>."""
    head = name + "".join(' %s="%s"' % (key, _escape(value)) for key, value in attributes)
    inner = "".join(children) + (_escape(text) if text is not None else "")
    if not inner:
        return "<%s/>" % head
    return "<%s>%s</%s>" % (head, inner, name)


def _bool_text(flag):
    return "true" if flag else "false"


class _StateReader:
    """Feeds expat events to start/end callbacks with namespace-resolved,
    lower-cased local names and attributes in document order."""

    def __init__(self, on_start, on_end):
        self._on_start = on_start
        self._on_end = on_end

    @staticmethod
    def _local(name):
        return name.rsplit(" ", 1)[-1].lower()

    def parse(self, data):
        parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
        parser.ordered_attributes = True

        def start(name, attributes):
            pairs = [(self._local(attributes[i]), attributes[i + 1]) for i in range(0, len(attributes), 2)]
            self._on_start(self._local(name), pairs)

        parser.StartElementHandler = start
        parser.EndElementHandler = lambda name: self._on_end(self._local(name))
        try:
            parser.Parse(data, True)
        except xml.parsers.expat.ExpatError as error:
            raise WireError("not well-formed XML: %s" % error) from None


def c_strtol(text, base=10):
    """strtol/strtoul: leading blanks, an optional sign, then the leading
    digits of the base (0: automatic); 0 when there are none."""
    match = re.match(r"\s*([+-]?)(.*)", text, re.S)
    sign, rest = match.group(1), match.group(2)
    if base == 0:
        if re.match(r"0[xX][0-9a-fA-F]", rest):
            base, rest = 16, rest[2:]
        elif rest.startswith("0"):
            base = 8
        else:
            base = 10
    digits = {8: "01234567", 10: "0123456789", 16: "0123456789abcdefABCDEF"}[base]
    count = 0
    while count < len(rest) and rest[count] in digits:
        count += 1
    value = int(rest[:count], base) if count else 0
    return -value if sign == "-" else value


def c_strtod(text):
    match = re.match(r"\s*([+-]?(\d+\.?\d*([eE][+-]?\d+)?|\.\d+([eE][+-]?\d+)?))", text)
    return float(match.group(1)) if match else 0.0


def _u(value, bits):
    return value & ((1 << bits) - 1)


def _s(value, bits):
    value = _u(value, bits)
    return value - (1 << bits) if value >> (bits - 1) else value


# ------------------------------------------------------ authentication payload

FIXED_FORM_LENGTH = 176
ACCEPTED = 0
REFUSED_CREDENTIALS = 1
REFUSED_FEATURE = 3


def login_code_digest(login_code):
    """What the sender puts in the Password field: 32 lower-case hex digits of
    the MD5 of the login code; an empty login code travels as empty text."""
    return hashlib.md5(login_code.encode()).hexdigest() if login_code else ""


def empty_auth_request():
    return {"user_name": "", "password": "", "video_width": 0, "video_height": 0,
            "requirements": 0, "options": 0, "request_feature": 0, "device_id": 0,
            "using_server_video_dim": False, "peer_name": "", "default": False}


def parse_auth_request_fixed(payload):
    data = bytes(payload[:FIXED_FORM_LENGTH]).ljust(FIXED_FORM_LENGTH, b"\0")
    width, height = struct.unpack_from(">HH", data, 120)
    (requirements,) = struct.unpack_from("<I", data, 124)
    options, feature = struct.unpack_from(">II", data, 128)
    (device_id,) = struct.unpack_from(">H", data, 136)
    return {"user_name": _until_nul(data[0:60]), "password": _until_nul(data[60:120]),
            "video_width": width, "video_height": height, "requirements": requirements,
            "options": options, "request_feature": feature, "device_id": device_id,
            "using_server_video_dim": bool(data[138]), "peer_name": _until_nul(data[140:172]),
            "default": bool(data[172])}


def encode_auth_request_fixed(request):
    r = dict(empty_auth_request(), **request)
    return (_text_field(r["user_name"], 60) + _text_field(r["password"], 60)
            + struct.pack(">HH", r["video_width"], r["video_height"])
            + struct.pack("<I", r["requirements"])
            + struct.pack(">IIH", r["options"], r["request_feature"], r["device_id"])
            + bytes([1 if r["using_server_video_dim"] else 0, 0])
            + _text_field(r["peer_name"], 31).ljust(32, b"\0")
            + bytes([1 if r["default"] else 0]) + bytes(3))


def encode_auth_request_xml(request):
    r = dict(empty_auth_request(), **request)
    attributes = [("UserName", r["user_name"]), ("Password", r["password"]),
                  ("RequestFeature", r["request_feature"]), ("DeviceID", r["device_id"]),
                  ("PeerName", r["peer_name"]),
                  ("UsingServerVideoDim", _bool_text(r["using_server_video_dim"]))]
    if not r["using_server_video_dim"]:
        attributes += [("VideoWidth", r["video_width"]), ("VideoHeight", r["video_height"])]
    children = [element("FeatureOptions", [("Default", "true")] if r["default"] else [("Options", r["options"])])]
    if r["requirements"]:
        children.append(element("FeatureRequirements", [("Requirements", r["requirements"])]))
    payload = element("Payload", attributes, children)
    return element("QVMsg", [("version", "1.0")], [element("AuthRequest", [], [payload])]).encode()


class _AuthXmlReader:
    OUTSIDE, IN_MESSAGE, IN_REQUEST, IN_RESPONSE = range(4)

    def __init__(self):
        self.state = self.OUTSIDE
        self.request = empty_auth_request()
        self.response = empty_auth_response()
        self.kind = None

    def start(self, name, attributes):
        if name == "qvmsg":
            self.state = self.IN_MESSAGE
        elif name in ("authrequest", "authresponse"):
            if self.state != self.IN_MESSAGE:
                raise WireError("<%s> outside <QVMsg>" % name)
            self.state = self.IN_REQUEST if name == "authrequest" else self.IN_RESPONSE
        elif self.state == self.IN_REQUEST:
            self._request_element(name, attributes)
        elif self.state == self.IN_RESPONSE:
            self._response_element(name, attributes)
        else:
            raise WireError("<%s> outside a request or response" % name)

    def end(self, name):
        if name == "qvmsg":
            self.state = self.OUTSIDE
        elif name in ("authrequest", "authresponse"):
            self.state = self.IN_MESSAGE
            self.kind = "request" if name == "authrequest" else "response"

    def _request_element(self, name, attributes):
        r = self.request
        if name == "payload":
            for key, value in attributes:
                if key in ("username", "password", "peername"):
                    r[{"username": "user_name", "password": "password", "peername": "peer_name"}[key]] = value
                elif key == "requestfeature":
                    r["request_feature"] = _u(c_strtol(value), 32)
                elif key == "deviceid":
                    r["device_id"] = _u(c_strtol(value), 16)
                elif key == "usingservervideodim":
                    r["using_server_video_dim"] = value.lower() == "true"
                elif key in ("videowidth", "videoheight"):
                    r["video_width" if key == "videowidth" else "video_height"] = _u(c_strtol(value), 16)
        elif name == "featureoptions" and attributes:
            key, value = attributes[0]
            if key == "default":
                r["default"] = value.lower() == "true"
                if r["default"]:
                    r["options"] = 0
            elif key == "options":
                r["options"] = _u(c_strtol(value), 32)
                r["default"] = False
        elif name == "featurerequirements" and attributes and attributes[0][0] == "requirements":
            r["requirements"] = _u(c_strtol(attributes[0][1]), 32)

    def _response_element(self, name, attributes):
        r = self.response
        if name == "payload":
            for key, value in attributes:
                if key == "accept":
                    r["accept"] = _u(c_strtol(value), 8)
                elif key == "deviceid":
                    r["device_id"] = _u(c_strtol(value), 16)
                elif key == "videowidth":
                    r["video_size"] = _u(r["video_size"] | (c_strtol(value) << 16), 32)
                elif key == "videoheight":
                    r["video_size"] = _u(r["video_size"] | (c_strtol(value) & 0xFFFF), 32)
        elif name == "featureoptions" and attributes and attributes[0][0] == "options":
            r["options"] = _u(c_strtol(attributes[0][1]), 32)
        elif name == "featurerequirements" and attributes and attributes[0][0] == "requirements":
            r["requirements"] = _u(c_strtol(attributes[0][1]), 32)


def _read_auth_xml(payload):
    reader = _AuthXmlReader()
    _StateReader(reader.start, reader.end).parse(bytes(payload))
    return reader


def parse_auth_request_xml(payload):
    return _read_auth_xml(payload).request


def parse_auth_response_xml(payload):
    return _read_auth_xml(payload).response


def empty_auth_response():
    return {"accept": 0, "device_id": 0, "requirements": 0, "options": 0, "video_size": 0}


def video_size(width, height):
    return ((width & 0xFFFF) << 16) | (height & 0xFFFF)


def encode_channel_info(video_port, audio_port):
    return element("ChannelInfo", [], [element("VideoPort", text=str(video_port)),
                                       element("AudioPort", text=str(audio_port))])


def encode_auth_response_xml(response, channel_info=None):
    r = dict(empty_auth_response(), **response)
    payload_attributes = [("Accept", r["accept"]), ("DeviceID", r["device_id"]),
                          ("VideoWidth", r["video_size"] >> 16), ("VideoHeight", r["video_size"] & 0xFFFF)]
    children = [element("FeatureOptions", [("Options", r["options"])])]
    if r["requirements"]:
        children.append(element("FeatureRequirements", [("Requirements", r["requirements"])]))
    if channel_info:
        children.append(channel_info)
    payload = element("Payload", payload_attributes, children)
    return element("QVMsg", [("version", "1.0")], [element("AuthResponse", [], [payload])]).encode()


def encode_auth_response_fixed(response):
    r = dict(empty_auth_response(), **response)
    return (struct.pack(">BBH", r["accept"], 0, r["device_id"]) + bytes(20)
            + struct.pack("<I", r["requirements"])
            + struct.pack(">IIII", r["options"], 1, 0, r["video_size"])
            + bytes(FIXED_FORM_LENGTH - 44))


def parse_auth_response_fixed(payload):
    data = bytes(payload[:FIXED_FORM_LENGTH]).ljust(FIXED_FORM_LENGTH, b"\0")
    accept, _, device_id = struct.unpack_from(">BBH", data, 0)
    (requirements,) = struct.unpack_from("<I", data, 24)
    options, first, second, size = struct.unpack_from(">IIII", data, 28)
    return {"accept": accept, "device_id": device_id, "requirements": requirements,
            "options": options, "video_size": size, "unnamed": (first, second)}


# --------------------------------------------------------- command messages

VALUE_TYPES = ("OT_S32", "OT_U32", "OT_S64", "OT_U64", "OT_F32", "OT_F64", "OT_STR", "OT_BLN")


def value_from_text(value_type, text):
    if value_type == "OT_S32":
        return _s(c_strtol(text), 32)
    if value_type == "OT_U32":
        return _u(c_strtol(text, 0), 32)
    if value_type == "OT_S64":
        return _s(c_strtol(text), 64)
    if value_type == "OT_U64":
        return _u(c_strtol(text, 0), 64)
    if value_type in ("OT_F32", "OT_F64"):
        return c_strtod(text)
    if value_type == "OT_BLN":
        return text.lower() == "true"
    return text


def value_to_text(value_type, value):
    if value_type == "OT_BLN":
        return _bool_text(value)
    if value_type in ("OT_F32", "OT_F64"):
        return "%g" % value
    if value_type == "OT_STR":
        return str(value).split("\0", 1)[0]
    return str(int(value))


def _entries(tag, values):
    # The sender keeps its maps sorted by key (byte order), so entries go out in that order.
    return [element(tag, [("Name", name), ("Type", values[name][0]),
                          ("Value", value_to_text(*values[name]))])
            for name in sorted(values, key=lambda n: n.encode())]


def encode_command(name, arguments=None, want_return=True, user_name=None, password=None):
    """A command; with user_name and password set, the authorised form."""
    attributes = [("Name", name), ("Return", _bool_text(want_return))]
    if user_name is not None or password is not None:
        attributes += [("UserName", user_name or ""), ("Password", password or "")]
    command = element("Command", attributes, _entries("Argument", arguments or {}))
    return element("QVMsg", [("version", "1.0")], [command]).encode()


def encode_command_return(name, results=None):
    command = element("Command", [("Name", name)], _entries("Return", results or {}))
    return element("QVMsg", [("version", "1.0")], [command]).encode()


class _CommandXmlReader:
    OUTSIDE, IN_MESSAGE, IN_COMMAND = range(3)

    def __init__(self):
        self.state = self.OUTSIDE
        self.command = {"name": "", "return": False, "user_name": "", "password": "", "values": {}}

    def start(self, name, attributes):
        if name == "qvmsg":
            self.state = self.IN_MESSAGE
        elif name == "command":
            if self.state != self.IN_MESSAGE:
                raise WireError("<Command> outside <QVMsg>")
            self.state = self.IN_COMMAND
            self._command_attributes(attributes)
        elif self.state != self.IN_COMMAND:
            raise WireError("<%s> outside <Command>" % name)
        elif name in ("argument", "return"):
            self._entry(attributes)

    def end(self, name):
        if name == "qvmsg":
            self.state = self.OUTSIDE
        elif name == "command":
            self.state = self.IN_MESSAGE

    def _command_attributes(self, attributes):
        for key, value in attributes:
            if key == "name":
                self.command["name"] = value
            elif key == "return":
                self.command["return"] = value.lower() == "true"
            elif key == "username":
                self.command["user_name"] = value
            elif key == "password":
                self.command["password"] = value

    def _entry(self, attributes):
        entry_name, entry_type = "", None
        for key, value in attributes:
            if key == "name":
                entry_name = value
            elif key == "type" and value.upper() in VALUE_TYPES:
                entry_type = value.upper()
            elif key == "value" and entry_type:
                self.command["values"][entry_name] = (entry_type, value_from_text(entry_type, value))


def parse_command(payload):
    """A command or a return: {"name", "return", "user_name", "password",
    "values": {name: (type, value)}}."""
    reader = _CommandXmlReader()
    _StateReader(reader.start, reader.end).parse(bytes(payload))
    return reader.command


# ------------------------------------------------------------ media streams

FRAME_HEADER_LENGTH = 8
AUDIO_CONFIG_LENGTH = 8
TAGGED_LENGTH_MASK = 0x00FFFFFF
PACE_NO_CHANGE = 0x66180000


def parse_frame_header(data, tagged=False):
    """The 8-byte frame header, two words in the sender's order (little-endian).
    In the tagged picture form only the low 24 bits of the first word are the
    payload length; its top byte is a tag."""
    if len(data) != FRAME_HEADER_LENGTH:
        raise WireError("frame header needs 8 bytes, got %d" % len(data))
    word, timestamp = struct.unpack("<II", data)
    if tagged:
        return {"length": word & TAGGED_LENGTH_MASK, "tag": word >> 24, "timestamp": timestamp, "word": word}
    return {"length": word, "tag": 0, "timestamp": timestamp, "word": word}


def encode_frame_header(length_word, timestamp):
    return struct.pack("<II", length_word & 0xFFFFFFFF, timestamp & 0xFFFFFFFF)


def parse_audio_config(data):
    if len(data) != AUDIO_CONFIG_LENGTH:
        raise WireError("audio configuration needs 8 bytes, got %d" % len(data))
    samples_per_second, bits_per_sample, frame_size = struct.unpack(">IHH", data)
    return {"samples_per_second": samples_per_second, "bits_per_sample": bits_per_sample,
            "frame_size": frame_size}


def encode_pace_word(word):
    """Pace-control words go out in the sender's order (little-endian):
    0x66180000 is 00 00 18 66 on the wire."""
    return struct.pack("<I", word & 0xFFFFFFFF)


DATA_HEADER_LENGTH = 8
DATA_PACKET_TYPE = 4


def parse_data_header(data):
    if len(data) != DATA_HEADER_LENGTH:
        raise WireError("data header needs 8 bytes, got %d" % len(data))
    packet_type, reserved, length, ticket = struct.unpack(">HHHH", data)
    return {"type": packet_type, "reserved": reserved, "length": length, "ticket": ticket}


def encode_data_header(length, ticket):
    return struct.pack(">HHHH", DATA_PACKET_TYPE, 0, length, ticket)


# --------------------------------------------------------------- stream types

CONTROL, AUDIO, COMMAND_RECEIVE, COMMAND_SEND, DATA_RECEIVE, DATA_SEND = 4, 2, 8, 16, 32, 64
VIDEO_REQUEST, VIDEO_FIRST = 1, 128


def video_substream_count(mask):
    if not mask & VIDEO_REQUEST:
        return 0
    for count, bit in ((4, 1024), (3, 512), (2, 256), (1, 128)):
        if mask & bit:
            return count
    return 0


def video_port_order(mask):
    """Stream types, named as the sender names them, in the order the sender
    connects them to the reception port plus one."""
    order = [CONTROL] if mask & CONTROL else []
    order += [VIDEO_FIRST << i for i in range(video_substream_count(mask))]
    order += [t for t in (COMMAND_RECEIVE, COMMAND_SEND, DATA_RECEIVE, DATA_SEND) if mask & t]
    return order


OPTION_MULTITHREAD_ENCODER = 0x80
OPTION_HEADING_VIDEO_FRAME = 0x100
# With the heading option agreed the sender sends its first two pictures
# before it reads a pace-control word.
HEADING_PICTURES = 2


def pictures_without_word(options):
    """How many pictures the sender may send before the first pace-control
    word it reads, for a session whose answer agreed `options`."""
    return HEADING_PICTURES if options & OPTION_HEADING_VIDEO_FRAME else 0


def session_stream_mask(mask, options):
    """The stream types of a session whose answer agreed `options`. With the
    multithread encoder (option 0x80) every picture comes in two stripes,
    the second on video sub-stream 256."""
    if options & OPTION_MULTITHREAD_ENCODER and mask & VIDEO_REQUEST:
        mask |= VIDEO_FIRST << 1
    return mask


def audio_port_order(mask):
    return [AUDIO] if mask & AUDIO else []


def role_of(stream_type):
    """What the stream is from the receiver's side."""
    names = {CONTROL: "control", AUDIO: "audio",
             COMMAND_RECEIVE: "commands-to-sender", COMMAND_SEND: "commands-from-sender",
             DATA_RECEIVE: "data-to-sender", DATA_SEND: "data-from-sender"}
    if stream_type in names:
        return names[stream_type]
    for i in range(4):
        if stream_type == VIDEO_FIRST << i:
            return "video%d" % i
    return "unknown"
