"""The emulator's byte layouts against vectors written out by hand, and one
loopback session of its TCP side driven by a plain-socket client."""

import hashlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wire  # noqa: E402


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", "").replace("\n", ""))


# ---------------------------------------------------------------- discovery

class ScanRequest(unittest.TestCase):
    SHA1_SECRET = hashlib.sha1(b"secret").digest()

    def test_scan_layout(self):
        scan = wire.encode_scan("sender", "alice", "secret", device_id=0x1234, extended=True)
        expected = (hexbytes("00 01 00 bc 00 00 00 01")
                    + b"sender" + bytes(54)
                    + b"alice" + bytes(55)
                    + self.SHA1_SECRET
                    + bytes(40)
                    + hexbytes("12 34 01 00"))
        self.assertEqual(len(expected), 192)
        self.assertEqual(scan, expected)

    def test_empty_password_sends_zero_digest(self):
        scan = wire.encode_scan("sender", "alice", "")
        self.assertEqual(scan[128:148], bytes(20))

    def test_parse_reads_fields_from_their_offsets(self):
        datagram = bytearray(192)
        datagram[0:8] = hexbytes("00 01 00 bc 00 00 00 01")
        datagram[8:14] = b"laptop"
        datagram[68:71] = b"bob"
        datagram[128:148] = self.SHA1_SECRET
        datagram[188:191] = hexbytes("ff ff 00")
        scan = wire.parse_scan(bytes(datagram))
        self.assertEqual((scan["host_name"], scan["user_name"], scan["device_id"], scan["extended"]),
                         ("laptop", "bob", 0xFFFF, False))

    def test_which_scans_are_answered(self):
        long_name = "u" * 50
        cases = [
            ("match", wire.encode_scan("sender", "alice", "secret"), "alice", "secret", None),
            ("own host name", wire.encode_scan("receiver", "alice", "secret"), "alice", "secret", "own host name"),
            ("wrong user", wire.encode_scan("sender", "mallory", "secret"), "alice", "secret", "user name"),
            ("wrong password", wire.encode_scan("sender", "alice", "guess"), "alice", "secret", "password"),
            ("no account here", wire.encode_scan("sender", "", "secret"), "", "secret", "no account"),
            # only the first 50 bytes of the user field count
            ("user differs after byte 50", wire.encode_scan("sender", long_name + "XY", "secret"),
             long_name + "ZZ", "secret", None),
            # a zero digest never equals the SHA-1 of an empty password
            ("empty password", wire.encode_scan("sender", "alice", ""), "alice", "", "password"),
        ]
        for label, datagram, user, password, expected in cases:
            with self.subTest(label):
                self.assertEqual(wire.scan_mismatch(wire.parse_scan(datagram), "receiver", user, password),
                                 expected)

    def test_short_datagram_is_zero_filled(self):
        self.assertEqual(wire.parse_scan(hexbytes("00 01"))["host_name"], "")


class AdvertisementReply(unittest.TestCase):
    UUID = bytes(range(16))
    MAC = hexbytes("02 11 22 33 44 55")

    def _expected_base(self, extended_flag):
        return (hexbytes("00 00 00 4c")
                + hexbytes("05 00 00 00")           # features, little-endian
                + hexbytes("00 07") + bytes([extended_flag, 0])
                + b"rx-one" + bytes(58)
                + hexbytes("1a da 00 00"))          # reception port 6874

    def test_short_reply(self):
        reply = wire.encode_reply("rx-one", 6874, features=5, device_id=7, extended=False)
        self.assertEqual(reply, self._expected_base(0))
        self.assertEqual(len(reply), 80)

    def test_extended_reply(self):
        reply = wire.encode_reply("rx-one", 6874, features=5, device_id=7, extended=True,
                                  uuid=self.UUID, device_type=0x0203, mac=self.MAC)
        expected = (self._expected_base(1) + hexbytes("00 00 00 38") + self.UUID
                    + hexbytes("02 03") + self.MAC + bytes(32))
        self.assertEqual(len(reply), 140)
        self.assertEqual(reply, expected)

    def test_host_name_keeps_a_terminating_nul(self):
        reply = wire.encode_reply("h" * 80, 1, extended=False)
        self.assertEqual(reply[12:75], b"h" * 63)
        self.assertEqual(reply[75], 0)


# ----------------------------------------------------------- authentication

class MessageHeader(unittest.TestCase):
    def test_layout(self):
        self.assertEqual(wire.encode_header(2, 1, 0x0123), hexbytes("00 02 01 00 01 23"))
        self.assertEqual(wire.parse_header(hexbytes("00 01 00 00 00 b0")),
                         {"type": 1, "format": 0, "reserved": 0, "length": 176})

    def test_rejects_wrong_sizes(self):
        with self.assertRaises(wire.WireError):
            wire.parse_header(b"\0" * 5)
        with self.assertRaises(wire.WireError):
            wire.encode_header(1, 1, 0x10000)


class FixedForm(unittest.TestCase):
    def _request_bytes(self):
        data = bytearray(176)
        data[0:5] = b"alice"
        data[60:92] = b"0123456789abcdef0123456789abcdef"
        data[120:124] = hexbytes("05 00 02 d0")         # 1280 x 720
        data[124:128] = hexbytes("02 01 00 00")         # requirements 258, little-endian
        data[128:132] = hexbytes("00 00 01 02")         # options 258, big-endian
        data[132:136] = hexbytes("00 00 00 04")         # push desktop
        data[136:138] = hexbytes("ab cd")
        data[138] = 0
        data[140:146] = b"laptop"
        data[172] = 1
        return bytes(data)

    def test_request_fields_at_their_offsets(self):
        request = wire.parse_auth_request_fixed(self._request_bytes())
        self.assertEqual(request, {
            "user_name": "alice", "password": "0123456789abcdef0123456789abcdef",
            "video_width": 1280, "video_height": 720, "requirements": 258, "options": 258,
            "request_feature": 4, "device_id": 0xABCD, "using_server_video_dim": False,
            "peer_name": "laptop", "default": True})

    def test_request_encoder_writes_the_same_bytes(self):
        request = wire.parse_auth_request_fixed(self._request_bytes())
        self.assertEqual(wire.encode_auth_request_fixed(request), self._request_bytes())

    def test_response_layout(self):
        response = wire.encode_auth_response_fixed({
            "accept": 0, "device_id": 0x0102, "requirements": 258, "options": 0x31,
            "video_size": wire.video_size(1920, 1080)})
        expected = (hexbytes("00 00 01 02") + bytes(20)
                    + hexbytes("02 01 00 00")            # requirements, little-endian
                    + hexbytes("00 00 00 31")            # options
                    + hexbytes("00 00 00 01 00 00 00 00")
                    + hexbytes("07 80 04 38")            # 1920 << 16 | 1080
                    + bytes(132))
        self.assertEqual(response, expected)


class XmlForm(unittest.TestCase):
    def test_request_as_the_sender_writes_it(self):
        text = ('<QVMsg version="1.0"><AuthRequest><Payload UserName="alice" Password="d41d" '
                'RequestFeature="4" DeviceID="65535" PeerName="laptop" UsingServerVideoDim="false" '
                'VideoWidth="1280" VideoHeight="720"><FeatureOptions Options="49"/>'
                '<FeatureRequirements Requirements="16777218"/></Payload></AuthRequest></QVMsg>')
        request = wire.parse_auth_request_xml(text.encode())
        self.assertEqual(request, {
            "user_name": "alice", "password": "d41d", "video_width": 1280, "video_height": 720,
            "requirements": 16777218, "options": 49, "request_feature": 4, "device_id": 65535,
            "using_server_video_dim": False, "peer_name": "laptop", "default": False})
        self.assertEqual(wire.encode_auth_request_xml(request).decode(), text)

    def test_names_in_any_letter_case_and_default_options(self):
        text = ('<qvmsg><AUTHREQUEST><PAYLOAD userName="bob" usingservervideodim="TRUE">'
                '<featureoptions DEFAULT="True"/></PAYLOAD></AUTHREQUEST></qvmsg>')
        request = wire.parse_auth_request_xml(text.encode())
        self.assertEqual((request["user_name"], request["using_server_video_dim"], request["default"],
                          request["options"], request["video_width"]), ("bob", True, True, 0, 0))

    def test_misplaced_elements_fail(self):
        for text in ('<AuthRequest><Payload/></AuthRequest>',
                     '<QVMsg><AuthRequest><AuthResponse/></AuthRequest></QVMsg>',
                     '<QVMsg><Payload/></QVMsg>',
                     '<QVMsg><AuthRequest>'):
            with self.subTest(text):
                with self.assertRaises(wire.WireError):
                    wire.parse_auth_request_xml(text.encode())

    def test_response_with_channel_info(self):
        body = wire.encode_auth_response_xml(
            {"accept": 0, "device_id": 9, "options": 49, "requirements": 2,
             "video_size": wire.video_size(1280, 720)},
            wire.encode_channel_info(6619, 6620))
        self.assertEqual(body.decode(),
                         '<QVMsg version="1.0"><AuthResponse><Payload Accept="0" DeviceID="9" '
                         'VideoWidth="1280" VideoHeight="720"><FeatureOptions Options="49"/>'
                         '<FeatureRequirements Requirements="2"/><ChannelInfo><VideoPort>6619</VideoPort>'
                         '<AudioPort>6620</AudioPort></ChannelInfo></Payload></AuthResponse></QVMsg>')

    def test_response_without_requirements_has_no_requirements_element(self):
        body = wire.encode_auth_response_xml({"accept": 1}).decode()
        self.assertEqual(body, '<QVMsg version="1.0"><AuthResponse><Payload Accept="1" DeviceID="0" '
                               'VideoWidth="0" VideoHeight="0"><FeatureOptions Options="0"/></Payload>'
                               '</AuthResponse></QVMsg>')

    def test_login_code_digest(self):
        self.assertEqual(wire.login_code_digest("1234"), "81dc9bdb52d04dc20036dbd8313ed055")
        self.assertEqual(wire.login_code_digest(""), "")


# ----------------------------------------------------------------- commands

class CommandMessages(unittest.TestCase):
    def test_authorised_command_layout(self):
        body = wire.encode_command("SetResolution", {"Index": ("OT_S32", 3)}, True, "alice", "abc")
        self.assertEqual(body.decode(),
                         '<QVMsg version="1.0"><Command Name="SetResolution" Return="true" UserName="alice" '
                         'Password="abc"><Argument Name="Index" Type="OT_S32" Value="3"/></Command></QVMsg>')

    def test_return_layout_in_key_order(self):
        body = wire.encode_command_return("GetResolution", {"Type": ("OT_S32", 1), "Res": ("OT_S32", 10)})
        self.assertEqual(body.decode(),
                         '<QVMsg version="1.0"><Command Name="GetResolution"><Return Name="Res" Type="OT_S32" '
                         'Value="10"/><Return Name="Type" Type="OT_S32" Value="1"/></Command></QVMsg>')

    def test_value_conversions(self):
        cases = [("OT_U32", "010", 8), ("OT_U32", "0x10", 16), ("OT_S32", "010", 10),
                 ("OT_S32", " -7x", -7), ("OT_S32", "abc", 0), ("OT_S32", "4294967295", -1),
                 ("OT_BLN", "TRUE", True), ("OT_BLN", "yes", False), ("OT_F64", "3.5e1", 35.0)]
        for kind, text, expected in cases:
            with self.subTest(kind=kind, text=text):
                self.assertEqual(wire.value_from_text(kind, text), expected)
        self.assertEqual(wire.value_to_text("OT_F64", 3.14159265), "3.14159")
        self.assertEqual(wire.value_to_text("OT_BLN", False), "false")

    def test_parse_reads_types_in_any_case_and_keeps_the_later_duplicate(self):
        text = ('<qvmsg><COMMAND name="QVS_Command_Cal_Statistics" RETURN="True" username="u" password="p">'
                '<argument name="Cal_Statistics" type="ot_bln" value="true"/>'
                '<Argument Name="X" Type="OT_S32" Value="1"/><Argument Name="X" Type="OT_S32" Value="2"/>'
                '<Argument Name="Y" Type="nonsense" Value="3"/><Argument Name="Z" Value="4" Type="OT_S32"/>'
                '</COMMAND></qvmsg>')
        command = wire.parse_command(text.encode())
        self.assertEqual(command, {"name": "QVS_Command_Cal_Statistics", "return": True, "user_name": "u",
                                   "password": "p",
                                   "values": {"Cal_Statistics": ("OT_BLN", True), "X": ("OT_S32", 2)}})

    def test_misplaced_elements_fail(self):
        for text in ('<QVMsg><Argument Name="a"/></QVMsg>', '<QVMsg><Command><Command/></Command></QVMsg>',
                     '<Command Name="x"/>'):
            with self.subTest(text):
                with self.assertRaises(wire.WireError):
                    wire.parse_command(text.encode())


# ------------------------------------------------------------------- media

class MediaLayouts(unittest.TestCase):
    def test_plain_frame_header(self):
        header = wire.parse_frame_header(hexbytes("10 27 00 00 e8 03 00 00"))
        self.assertEqual((header["length"], header["timestamp"], header["tag"]), (10000, 1000, 0))

    def test_tagged_frame_header_keeps_24_bits_of_length(self):
        header = wire.parse_frame_header(hexbytes("34 12 00 81 02 00 00 00"), tagged=True)
        self.assertEqual((header["length"], header["tag"], header["timestamp"]), (0x1234, 0x81, 2))
        self.assertEqual(wire.encode_frame_header(0x81001234, 2), hexbytes("34 12 00 81 02 00 00 00"))

    def test_audio_configuration_is_big_endian(self):
        self.assertEqual(wire.parse_audio_config(hexbytes("00 00 bb 80 00 10 01 e0")),
                         {"samples_per_second": 48000, "bits_per_sample": 16, "frame_size": 480})

    def test_pace_words_in_the_senders_order(self):
        self.assertEqual(wire.encode_pace_word(wire.PACE_NO_CHANGE), hexbytes("00 00 18 66"))
        self.assertEqual(wire.encode_pace_word(0x66180013), hexbytes("13 00 18 66"))

    def test_data_header(self):
        self.assertEqual(wire.encode_data_header(5, 2), hexbytes("00 04 00 00 00 05 00 02"))
        self.assertEqual(wire.parse_data_header(hexbytes("00 04 ff ff 01 00 00 03")),
                         {"type": 4, "reserved": 0xFFFF, "length": 256, "ticket": 3})

    def test_stream_order_at_each_port(self):
        cases = [(0x8FF, [4, 128, 8, 16, 32, 64], [2]),
                 (1 | 128 | 256 | 8 | 16, [128, 256, 8, 16], []),
                 (1, [], []),
                 (128 | 4, [4], []),       # sub-stream bits without the video bit open no video
                 (1 | 1024 | 2, [128, 256, 512, 1024], [2])]
        for mask, video_port, audio_port in cases:
            with self.subTest(mask=hex(mask)):
                self.assertEqual(wire.video_port_order(mask), video_port)
                self.assertEqual(wire.audio_port_order(mask), audio_port)


    def test_the_multithread_encoder_option_brings_the_second_video_stream(self):
        cases = [(0x8FB, 0x0, [128, 8, 16, 32, 64]),
                 (0x8FB, 0x80, [128, 256, 8, 16, 32, 64]),
                 (0x8FB, 0x82, [128, 256, 8, 16, 32, 64]),
                 (1 | 1024, 0x80, [128, 256, 512, 1024]),  # more sub-streams already asked for stay
                 (0x8FA, 0x80, [8, 16, 32, 64])]           # no video, no sub-stream
        for mask, options, video_port in cases:
            with self.subTest(mask=hex(mask), options=hex(options)):
                self.assertEqual(wire.video_port_order(wire.session_stream_mask(mask, options)), video_port)


class Deciphering(unittest.TestCase):
    CIPHER = hexbytes("3b3fd92eb72dad20333449f8e83cfb4a")
    PLAIN = hexbytes("6bc1bee22e409f96e93d7e117393172a")

    def test_aes_128_cfb_known_answer(self):
        # NIST SP 800-38A, CFB128-AES128, first block; a payload that is not a
        # whole block deciphers to the same prefix.
        import receiver_emulator
        receiver_emulator.IV_RULES["counting"] = lambda timestamp, length, label: bytes(range(16))
        self.addCleanup(receiver_emulator.IV_RULES.pop, "counting")
        decipher = receiver_emulator.Decipher("2B7E151628AED2A6ABF7158809CF4F3C", "counting", "")
        self.assertEqual(decipher.decipher(self.CIPHER, 0), self.PLAIN)
        self.assertEqual(decipher.decipher(self.CIPHER[:5], 0), self.PLAIN[:5])

    def test_rejects_keys_of_other_lengths(self):
        import receiver_emulator
        with self.assertRaises(ValueError):
            receiver_emulator.Decipher("00" * 24, "zero", "")


# ---------------------------------------------------------------- loopback

def free_port_triple():
    """A base port whose next two ports are also free on loopback."""
    for _ in range(50):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        base = probe.getsockname()[1]
        probe.close()
        if base > 65000:
            continue
        sockets = []
        try:
            for port in (base, base + 1, base + 2):
                s = socket.socket()
                s.bind(("127.0.0.1", port))
                sockets.append(s)
            return base
        except OSError:
            continue
        finally:
            for s in sockets:
                s.close()
    raise RuntimeError("no three free ports in a row")


class EventWatcher:
    def __init__(self, path):
        self.path = path

    def all(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path) as events:
            return [json.loads(line) for line in events if line.strip()]

    def wait_for(self, name, count=1, seconds=10.0, **fields):
        deadline = time.monotonic() + seconds
        while True:
            found = [e for e in self.all() if e["event"] == name
                     and all(e.get(k) == v for k, v in fields.items())]
            if len(found) >= count:
                return found
            if time.monotonic() > deadline:
                raise AssertionError("no %d x %s %s in %s" % (count, name, fields, self.all()))
            time.sleep(0.05)


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError("closed after %d of %d bytes" % (len(data), count))
        data += chunk
    return data


def exchange(sock, message_type, message_format, body):
    sock.sendall(wire.encode_header(message_type, message_format, len(body)) + body)
    header = wire.parse_header(read_exact(sock, 6))
    return header, read_exact(sock, header["length"])


class LoopbackSession(unittest.TestCase):
    LOGIN_CODE = "4711"

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dump = os.path.join(self.folder.name, "dump")
        self.events = EventWatcher(os.path.join(self.folder.name, "events.jsonl"))
        self.port = free_port_triple()
        self.emulator = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "receiver_emulator.py"), "--no-discovery",
             "--bind", "127.0.0.1", "--port", str(self.port), "--login-code", self.LOGIN_CODE,
             "--answer-options", "0x31", "--video-width", "1280", "--video-height", "720",
             "--stream-mask", "0x8FF", "--pace-words", "0x66180000,0x66180013", "--resolution", "7",
             "--dump-dir", self.dump, "--events", self.events.path])
        self.events.wait_for("started")

    def tearDown(self):
        self.emulator.terminate()
        try:
            self.emulator.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.emulator.kill()
            self.emulator.wait()
        self.folder.cleanup()

    def connect(self, offset=0):
        return socket.create_connection(("127.0.0.1", self.port + offset), timeout=10)

    def request(self, login_code):
        return wire.encode_auth_request_xml({
            "user_name": "alice", "password": wire.login_code_digest(login_code), "video_width": 1920,
            "video_height": 1080, "requirements": 0x3000000, "options": 0x1FF, "request_feature": 4,
            "device_id": 0xFFFF, "peer_name": "laptop"})

    def open_session(self):
        """Authenticates and opens every stream of the session, in order."""
        with self.connect() as sock:
            header, body = exchange(sock, wire.TYPE_AUTH_REQUEST, wire.FORMAT_XML, self.request(self.LOGIN_CODE))
        streams = {}
        for stream_type in (4, 128, 8, 16, 32, 64):
            streams[stream_type] = self.connect(1)
            self.events.wait_for("stream_accepted", type=stream_type)
        streams[2] = self.connect(2)
        self.events.wait_for("stream_accepted", type=2, role="audio")
        return header, body, streams

    def test_refused_login_code_then_accepted_session(self):
        with self.connect() as sock:
            header, body = exchange(sock, wire.TYPE_AUTH_REQUEST, wire.FORMAT_XML, self.request("0000"))
        self.assertEqual(wire.parse_auth_response_xml(body)["accept"], wire.REFUSED_CREDENTIALS)

        header, body, streams = self.open_session()
        self.assertEqual((header["type"], header["format"]), (0, 0))
        response = wire.parse_auth_response_xml(body)
        self.assertEqual((response["accept"], response["options"], response["video_size"]),
                         (0, 0x31, wire.video_size(1280, 720)))
        self.assertIn(b"<ChannelInfo><VideoPort>%d</VideoPort><AudioPort>%d</AudioPort></ChannelInfo>"
                      % (self.port + 1, self.port + 2), body)

        video = streams[128]
        self.assertEqual(read_exact(video, 4), wire.encode_pace_word(0x66180000))
        for timestamp, payload in ((1000, b"\x00\x00\x00\x01\x67"), (1034, b"\x00\x00\x00\x01\x65\x88")):
            video.sendall(wire.encode_frame_header(len(payload), timestamp) + payload)
            self.assertEqual(read_exact(video, 4), wire.encode_pace_word(0x66180013))

        streams[2].sendall(bytes.fromhex("0000bb80001001e0") + wire.encode_frame_header(3, 20) + b"abc")

        commands = streams[16]
        body = wire.encode_command("GetResolution", {}, True)
        header, body = exchange(commands, wire.TYPE_COMMAND, wire.FORMAT_XML, body)
        self.assertEqual(header["type"], wire.TYPE_COMMAND_RETURN)
        self.assertEqual(wire.parse_command(body)["values"], {"Res": ("OT_S32", 7), "Type": ("OT_S32", 1)})

        streams[64].sendall(wire.encode_data_header(2, 9) + b"hi")
        self.events.wait_for("data_packet", ticket=9, length=2)
        self.events.wait_for("audio_frame", length=3, timestamp=20)
        self.events.wait_for("video_frame", count=2)
        for sock in streams.values():
            sock.close()
        self.events.wait_for("stream_closed", count=7)

        with open(os.path.join(self.dump, "video.h264"), "rb") as video_file:
            self.assertEqual(video_file.read(), b"\x00\x00\x00\x01\x67\x00\x00\x00\x01\x65\x88")
        with open(os.path.join(self.dump, "audio.bin"), "rb") as audio_file:
            self.assertEqual(audio_file.read(), b"abc")
        with open(os.path.join(self.dump, "audio-config.json")) as config_file:
            self.assertEqual(json.load(config_file)["samples_per_second"], 48000)
        with open(os.path.join(self.dump, "data-9.bin"), "rb") as data_file:
            self.assertEqual(data_file.read(), b"hi")
        self.assertEqual([e for e in self.events.all() if e["event"] == "frame_before_pace_word"], [])

    def test_a_picture_sent_before_its_pace_word_is_reported(self):
        video = self.open_session()[2][128]
        frame = wire.encode_frame_header(2, 1000) + b"\x00\x01"
        read_exact(video, 4)
        video.sendall(frame)  # after its word
        read_exact(video, 4)
        video.sendall(frame + frame)  # the second before its word
        self.events.wait_for("video_frame", count=3)
        found = self.events.wait_for("frame_before_pace_word")
        self.assertEqual([(e["substream"], e["index"]) for e in found], [(0, 2)])

    def test_fixed_form_is_answered_in_fixed_form(self):
        request = wire.encode_auth_request_fixed({"user_name": "alice",
                                                  "password": wire.login_code_digest(self.LOGIN_CODE),
                                                  "requirements": 0x2, "options": 7})
        with self.connect() as sock:
            header, body = exchange(sock, wire.TYPE_AUTH_REQUEST, wire.FORMAT_FIXED, request)
        self.assertEqual(len(body), 176)
        response = wire.parse_auth_response_fixed(body)
        self.assertEqual((response["accept"], response["requirements"], response["options"], response["unnamed"]),
                         (0, 0x2, 0x31, (1, 0)))
        answer = self.events.wait_for("auth_request", form="fixed")[0]
        self.assertEqual((answer["requirements"], answer["password_matches"]), (0x2, True))
        self.assertNotIn("password", answer)

    def test_authorised_commands(self):
        good = wire.login_code_digest(self.LOGIN_CODE)
        cases = [
            ("SetResolution", {"Index": ("OT_S32", 12)}, good, {}),
            ("GetOutputType", {}, good, {"Res": ("OT_S32", 12), "Type": ("OT_S32", 1)}),
            ("CheckLoginCode", {}, good, {}),
            ("CheckLoginCode", {}, wire.login_code_digest("9999"), {"ErrorCode": ("OT_S32", 4)}),
            ("QVS_Command_Cal_Statistics", {"Cal_Statistics": ("OT_BLN", True)}, good, {}),
            ("NoSuchCommand", {}, good, {"ErrorCode": ("OT_S32", 5)}),
        ]
        for name, arguments, password, expected in cases:
            with self.subTest(name=name, password=password[:4]):
                with self.connect() as sock:
                    body = wire.encode_command(name, arguments, True, "alice", password)
                    header, body = exchange(sock, wire.TYPE_COMMAND, wire.FORMAT_XML, body)
                self.assertEqual((header["type"], header["format"]), (3, 0))
                returned = wire.parse_command(body)
                self.assertEqual((returned["name"], returned["values"]), (name, expected))
        with self.connect() as sock:
            header, body = exchange(sock, wire.TYPE_COMMAND, wire.FORMAT_XML, b"<QVMsg><Argument/></QVMsg>")
        self.assertEqual(wire.parse_command(body)["values"], {"ErrorCode": ("OT_S32", 6)})


class CommandsToSender(unittest.TestCase):
    def test_configured_commands_go_out_on_the_senders_command_receive_stream(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        config = os.path.join(folder.name, "config.json")
        with open(config, "w") as out:
            json.dump({"stream_mask": 8, "commands_to_sender": [
                {"name": "LinuxSend", "arguments": {"Text": ["OT_STR", "a<b"]}, "return": True}]}, out)
        events = EventWatcher(os.path.join(folder.name, "events.jsonl"))
        port = free_port_triple()
        emulator = subprocess.Popen([sys.executable, os.path.join(HERE, "receiver_emulator.py"), "--no-discovery",
                                     "--bind", "127.0.0.1", "--port", str(port), "--config", config,
                                     "--events", events.path])
        self.addCleanup(emulator.wait, 15)
        self.addCleanup(emulator.terminate)
        events.wait_for("started")
        with socket.create_connection(("127.0.0.1", port + 1), timeout=10) as stream:
            header = wire.parse_header(read_exact(stream, 6))
            body = read_exact(stream, header["length"])
            self.assertEqual((header["type"], header["format"]), (2, 1))
            self.assertEqual(body, b'<QVMsg version="1.0"><Command Name="LinuxSend" Return="true">'
                                   b'<Argument Name="Text" Type="OT_STR" Value="a&lt;b"/></Command></QVMsg>')
            answer = wire.encode_command_return("LinuxSend", {"ErrorCode": ("OT_S32", 0)})
            stream.sendall(wire.encode_header(3, 0, len(answer)) + answer)
            returned = events.wait_for("command_return_received")[0]
        self.assertEqual(returned["results"], {"ErrorCode": {"type": "OT_S32", "value": 0}})


class DiscoveryGuard(unittest.TestCase):
    def test_refuses_to_broadcast_outside_a_test_namespace(self):
        # Unit tests run in the root namespace: the emulator must stop before any socket is made.
        result = subprocess.run([sys.executable, os.path.join(HERE, "receiver_emulator.py"), "--events", "-"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        self.assertIn("only inside a test network namespace", result.stderr)


class AuthenticationModes(unittest.TestCase):
    def run_mode(self, mode):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        events = EventWatcher(os.path.join(folder.name, "events.jsonl"))
        port = free_port_triple()
        emulator = subprocess.Popen([sys.executable, os.path.join(HERE, "receiver_emulator.py"), "--no-discovery",
                                     "--bind", "127.0.0.1", "--port", str(port), "--auth-mode", mode,
                                     "--events", events.path])
        self.addCleanup(emulator.wait, 15)
        self.addCleanup(emulator.terminate)
        events.wait_for("started")
        sock = socket.create_connection(("127.0.0.1", port), timeout=2)
        self.addCleanup(sock.close)
        body = wire.encode_auth_request_xml({"password": ""})
        sock.sendall(wire.encode_header(1, 1, len(body)) + body)
        return sock, events

    def test_refuse_answers_with_the_refusal_code(self):
        sock, _ = self.run_mode("refuse")
        header = wire.parse_header(read_exact(sock, 6))
        self.assertEqual(wire.parse_auth_response_xml(read_exact(sock, header["length"]))["accept"], 3)

    def test_stall_never_answers(self):
        sock, events = self.run_mode("stall")
        events.wait_for("auth_stalled")
        with self.assertRaises(socket.timeout):
            sock.recv(1)

    def test_drop_closes_at_once(self):
        sock, events = self.run_mode("drop")
        events.wait_for("auth_dropped")
        try:
            self.assertEqual(sock.recv(1), b"")
        except ConnectionResetError:
            pass


if __name__ == "__main__":
    unittest.main()
