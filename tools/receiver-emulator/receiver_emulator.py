#!/usr/bin/env python3
"""A wireless display receiver for tests.

It answers discovery scans, authenticates the sender, accepts the session
streams, sends pace-control words, answers commands and dumps everything it
receives, and it writes one JSON line per event so a test can wait for and
assert on what happened. See README.md for the options and the events.
"""

import argparse
import hashlib
import itertools
import json
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wire  # noqa: E402

POLL_SECONDS = 0.25
REQUEST_READ_SECONDS = 15
MAX_MESSAGES_PER_CONNECTION = 64
MAX_AUTH_PAYLOAD = 0xFFFF


# ------------------------------------------------------------------ events

class EventLog:
    """One JSON object per line, flushed at once; safe from every thread."""

    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = sys.stdout if path in (None, "", "-") else open(path, "a", buffering=1)
        self.counts = {}

    def emit(self, event_name, /, **fields):
        record = {"event": event_name, "time": round(time.time(), 6)}
        record.update(fields)
        line = json.dumps(record, sort_keys=False, default=_json_default)
        with self._lock:
            self.counts[event_name] = self.counts.get(event_name, 0) + 1
            self._file.write(line + "\n")
            self._file.flush()

    def close(self):
        if self._file is not sys.stdout:
            self._file.close()


def _json_default(value):
    if isinstance(value, (bytes, bytearray)):
        return value.hex()
    return str(value)


# -------------------------------------------------------------- deciphering

def iv_zero(timestamp, length, label):
    """What a sender without an IV library uses: sixteen zero bytes."""
    return bytes(16)


def iv_sha256_label(timestamp, length, label):
    """Placeholder rule: the first 16 bytes of SHA-256(label, time stamp, length),
    both numbers as 32-bit big-endian. Replace the body with the rule of the
    sender's IV library once it is settled; the sender computes the IV from
    exactly these two numbers."""
    return hashlib.sha256(label.encode() + struct.pack(">II", timestamp, length)).digest()[:16]


def iv_brx_crypto(timestamp, length, label):
    """The sender's IV library (bridges/brx_crypto/brx_crypto.h): the first 16
    bytes of SHA-256 over the label "brx_crypto IV 1", the time stamp and the
    payload length, both numbers as 32-bit little-endian. The label is fixed;
    --iv-label does not change it."""
    return hashlib.sha256(b"brx_crypto IV 1" + struct.pack("<II", timestamp, length)).digest()[:16]


# The hook for IV rules: name -> function(timestamp, length, label) -> 16 bytes.
IV_RULES = {"zero": iv_zero, "sha256-label": iv_sha256_label, "brx-crypto": iv_brx_crypto}


class Decipher:
    """AES-CFB128 deciphering through the openssl command (the standard
    library has no AES)."""

    def __init__(self, key_hex, rule, label):
        key = bytes.fromhex(key_hex)
        if len(key) not in (16, 32):
            raise ValueError("the AES key must be 32 or 64 hexadecimal digits")
        self.key_hex = key.hex()
        self.cipher = "aes-128-cfb" if len(key) == 16 else "aes-256-cfb"
        self.iv_for = IV_RULES[rule]
        self.label = label

    def decipher(self, payload, timestamp):
        if not payload:
            return payload
        iv = self.iv_for(timestamp, len(payload), self.label)
        result = subprocess.run(["openssl", "enc", "-d", "-" + self.cipher, "-nosalt", "-nopad",
                                 "-K", self.key_hex, "-iv", iv.hex()],
                                input=payload, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        if result.returncode != 0:
            raise RuntimeError("openssl: %s" % result.stderr.decode(errors="replace").strip())
        return result.stdout


# ---------------------------------------------------------- socket reading

class StreamClosed(Exception):
    def __init__(self, reason, partial=0):
        super().__init__(reason)
        self.reason = reason
        self.partial = partial


class StreamReader:
    """Exact reads from a connection that also copy every byte to a dump file,
    and that give up when the emulator stops or the read waits too long."""

    def __init__(self, connection, stopping, dump=None):
        self.connection = connection
        self.stopping = stopping
        self.dump = dump
        self.total = 0
        connection.settimeout(POLL_SECONDS)

    def read_exact(self, count, limit_seconds=None):
        data = bytearray()
        deadline = None if limit_seconds is None else time.monotonic() + limit_seconds
        while len(data) < count:
            if self.stopping.is_set():
                raise StreamClosed("stopped", len(data))
            if deadline is not None and time.monotonic() > deadline:
                raise StreamClosed("timeout", len(data))
            try:
                chunk = self.connection.recv(count - len(data))
            except socket.timeout:
                continue
            except OSError as error:
                raise StreamClosed("error: %s" % error, len(data)) from None
            if not chunk:
                raise StreamClosed("eof", len(data))
            data += chunk
            self.total += len(chunk)
            if self.dump:
                self.dump.write(chunk)
                self.dump.flush()
        return bytes(data)


def read_message(reader, limit_seconds=None):
    header = wire.parse_header(reader.read_exact(wire.HEADER_LENGTH, limit_seconds))
    payload = reader.read_exact(header["length"], REQUEST_READ_SECONDS) if header["length"] else b""
    return header, payload


def _describe_values(values):
    return {name: {"type": kind, "value": value} for name, (kind, value) in values.items()}


# ------------------------------------------------------------------ commands

class CommandHandler:
    """The receiver's side of the commands the sender issues."""

    def __init__(self, options):
        self.output_type = options.output_type
        self.resolution = options.resolution
        self.aspect_ratio = options.aspect_ratio
        self.cal_statistics = False
        self._lock = threading.Lock()

    def handle(self, name, values):
        handler = {
            "GetResolution": self._report_output,
            "GetOutputType": self._report_output,
            "SetResolution": lambda v: self._set_index(v, "resolution", 15),
            "SetAspectRatio": lambda v: self._set_index(v, "aspect_ratio", 4),
            "CheckLoginCode": lambda v: {},
            "QVS_Command_Cal_Statistics": self._cal_statistics,
        }.get(name)
        if handler is None:
            return {"ErrorCode": ("OT_S32", 5)}
        with self._lock:
            return handler(values)

    def _report_output(self, values):
        return {"Type": ("OT_S32", self.output_type), "Res": ("OT_S32", self.resolution)}

    def _set_index(self, values, attribute, highest):
        kind, index = values.get("Index", (None, None))
        if not isinstance(index, int) or isinstance(index, bool) or not 1 <= index <= highest:
            return {}
        setattr(self, attribute, index)
        return {}

    def _cal_statistics(self, values):
        kind, flag = values.get("Cal_Statistics", ("OT_BLN", False))
        self.cal_statistics = bool(flag)
        return {}


# ------------------------------------------------------------------ sessions

class Session:
    """Which stream type the next connection to each port gets. The sender
    connects one stream after the other, so arrival order is type order."""

    def __init__(self, mask, number=0):
        self.number = number
        self.lists = {1: wire.video_port_order(mask), 2: wire.audio_port_order(mask)}
        self.next = {1: 0, 2: 0}
        self.tagged_video = False
        self.pictures_without_word = 0
        self._lock = threading.Lock()

    def take(self, port_offset):
        with self._lock:
            order = self.lists[port_offset]
            index = self.next[port_offset]
            if index >= len(order):
                return None, index
            self.next[port_offset] = index + 1
            return order[index], index


# ------------------------------------------------------------------ emulator

class ReceiverEmulator:
    def __init__(self, options, events):
        self.options = options
        self.events = events
        self.stopping = threading.Event()
        self.commands = CommandHandler(options)
        self.session = Session(options.stream_mask)
        self.session.tagged_video = options.video_form == "tagged"
        self.session_count = 0
        self.threads = []
        self.sockets = []
        self.decipher = (Decipher(options.aes_key, options.iv_rule, options.iv_label)
                         if options.aes_key else None)
        self.pace_words = list(options.pace_words)
        self.pace_index = 0
        self.pace_lock = threading.Lock()
        if options.dump_dir:
            os.makedirs(options.dump_dir, exist_ok=True)

    # -------------------------------------------------------------- start/stop

    def start(self):
        port = self.options.port
        self._listen_tcp(port, self._serve_reception)
        # A stream's type is taken in the accept loop, in the order the
        # connections arrived, not by the serving threads in whatever order
        # they get to run.
        self._listen_tcp(port + 1, self._serve_stream, claim=lambda: self._claim_stream(1))
        self._listen_tcp(port + 2, self._serve_stream, claim=lambda: self._claim_stream(2))
        if self.options.discovery:
            self._start_discovery()
        self.events.emit("started", host_name=self.options.host_name, port=port,
                         discovery=self.options.discovery, auth_mode=self.options.auth_mode,
                         stream_mask=self.options.stream_mask, pid=os.getpid())

    def stop(self):
        self.stopping.set()
        for sock in self.sockets:
            _close_quietly(sock)
        for thread in list(self.threads):
            thread.join(timeout=5)
        self.events.emit("stopped", counts=dict(self.events.counts))

    def _spawn(self, target, *args):
        thread = threading.Thread(target=self._guarded, args=(target, *args), daemon=True)
        self.threads.append(thread)
        thread.start()

    def _guarded(self, target, *args):
        # A fault in the emulator must show in the events, not only on stderr.
        try:
            target(*args)
        except Exception as error:  # noqa: BLE001
            self.events.emit("error", where=getattr(target, "__name__", "thread"), message=repr(error))
            raise

    def _listen_tcp(self, port, serve, claim=None):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((self.options.bind, port))
        listener.listen(16)
        listener.settimeout(POLL_SECONDS)
        self.sockets.append(listener)
        self._spawn(self._accept_loop, listener, serve, claim)

    def _accept_loop(self, listener, serve, claim):
        while not self.stopping.is_set():
            try:
                connection, address = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.sockets.append(connection)
            claimed = (claim(),) if claim else ()
            self._spawn(serve, connection, address, *claimed)

    def _dump_file(self, name):
        if not self.options.dump_dir:
            return None
        return open(os.path.join(self.options.dump_dir, name), "ab")

    # --------------------------------------------------------------- discovery

    def _start_discovery(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        sock.bind(("", self.options.scan_port))
        sock.settimeout(POLL_SECONDS)
        self.sockets.append(sock)
        self._spawn(self._discovery_loop, sock)

    def _discovery_loop(self, sock):
        while not self.stopping.is_set():
            try:
                datagram, sender = sock.recvfrom(1024)
            except socket.timeout:
                continue
            except OSError:
                return
            self._answer_scan(sock, datagram, sender)

    def _answer_scan(self, sock, datagram, sender):
        o = self.options
        scan = wire.parse_scan(datagram)
        mismatch = wire.scan_mismatch(scan, o.host_name, o.user, o.password)
        self.events.emit("scan_received", sender=sender[0], length=len(datagram),
                         host_name=scan["host_name"], user_name=scan["user_name"],
                         device_id=scan["device_id"], extended=scan["extended"],
                         answered=mismatch is None, mismatch=mismatch)
        if mismatch:
            return
        reply = wire.encode_reply(o.host_name, o.port, features=o.features, device_id=o.device_id,
                                  extended=scan["extended"], uuid=bytes.fromhex(o.uuid),
                                  device_type=o.device_type, mac=bytes.fromhex(o.mac.replace(":", "")))
        for broadcast in self._broadcast_addresses():
            for _ in range(o.reply_repeat):
                try:
                    sock.sendto(reply, (broadcast, o.reply_port))
                    self.events.emit("reply_sent", to=broadcast, port=o.reply_port, length=len(reply))
                except OSError as error:
                    self.events.emit("error", where="reply", to=broadcast, message=str(error))

    def _broadcast_addresses(self):
        if self.options.broadcast:
            return list(self.options.broadcast)
        return interface_broadcast_addresses()

    # ------------------------------------------------------------ reception

    def _serve_reception(self, connection, address):
        mode = self.options.auth_mode
        self.events.emit("auth_connection", peer=address[0], mode=mode)
        if mode == "drop":
            _close_quietly(connection)
            self.events.emit("auth_dropped", peer=address[0])
            return
        reader = StreamReader(connection, self.stopping)
        reason = "eof"
        try:
            for _ in range(MAX_MESSAGES_PER_CONNECTION):
                header, payload = read_message(reader)
                if not self._answer_reception_message(connection, reader, header, payload):
                    break
        except StreamClosed as closed:
            reason = closed.reason
        finally:
            _close_quietly(connection)
        self.events.emit("reception_closed", peer=address[0], reason=reason)

    def _answer_reception_message(self, connection, reader, header, payload):
        if header["type"] == wire.TYPE_AUTH_REQUEST:
            answer = self._authenticate(header, payload)
            if answer is None:
                self._stall(reader)
                return False
            connection.sendall(answer)
            return True
        if header["type"] == wire.TYPE_COMMAND:
            connection.sendall(self._authorised_command(payload))
            return True
        self.events.emit("reception_message_ignored", type=header["type"], length=header["length"])
        return True

    def _stall(self, reader):
        """Holds the connection without answering until the peer gives up."""
        self.events.emit("auth_stalled")
        while True:
            reader.read_exact(1)

    def _authenticate(self, header, payload):
        o = self.options
        fixed = header["format"] == wire.FORMAT_FIXED
        try:
            request = wire.parse_auth_request_fixed(payload) if fixed else wire.parse_auth_request_xml(payload)
        except wire.WireError as error:
            self.events.emit("auth_request_invalid", message=str(error), length=len(payload))
            request = wire.empty_auth_request()
        form = "fixed" if fixed else "xml"
        shown = dict(request, password_matches=self._credentials_match(request["user_name"], request["password"]))
        shown.pop("password")
        self.events.emit("auth_request", form=form, length=len(payload), **shown)
        if o.auth_mode == "stall":
            return None
        response = self._auth_response(request)
        if fixed:
            body = wire.encode_auth_response_fixed(response)
        else:
            body = wire.encode_auth_response_xml(
                response, wire.encode_channel_info(o.channel_video_port or o.port + 1,
                                                   o.channel_audio_port or o.port + 2))
        if response["accept"] == wire.ACCEPTED:
            self._begin_session(response)
        self.events.emit("auth_answer", form=form, accept=response["accept"],
                         device_id=response["device_id"], options=response["options"],
                         requirements=response["requirements"],
                         video_width=response["video_size"] >> 16, video_height=response["video_size"] & 0xFFFF,
                         video_port=o.channel_video_port or o.port + 1,
                         audio_port=o.channel_audio_port or o.port + 2)
        return wire.encode_header(wire.TYPE_AUTH_ANSWER, wire.FORMAT_FIXED, len(body)) + body

    def _credentials_match(self, user_name, password):
        o = self.options
        if o.auth_user is not None and user_name != o.auth_user:
            return False
        return password == wire.login_code_digest(o.login_code)

    def _auth_response(self, request):
        o = self.options
        response = wire.empty_auth_response()
        response["device_id"] = o.device_id
        if o.auth_mode == "refuse":
            response["accept"] = o.refuse_code
        elif not self._credentials_match(request["user_name"], request["password"]):
            response["accept"] = wire.REFUSED_CREDENTIALS
        if response["accept"] != wire.ACCEPTED:
            return response
        response["options"] = request["options"] if o.answer_options is None else o.answer_options
        response["requirements"] = (request["requirements"] if o.answer_requirements is None
                                    else o.answer_requirements)
        width = request["video_width"] if o.video_width is None else o.video_width
        height = request["video_height"] if o.video_height is None else o.video_height
        response["video_size"] = wire.video_size(width, height)
        return response

    def _begin_session(self, response):
        self.session_count += 1
        session = Session(wire.session_stream_mask(self.options.stream_mask, response["options"]),
                          self.session_count)
        session.pictures_without_word = wire.pictures_without_word(response["options"])
        if self.options.video_form == "auto":
            session.tagged_video = bool(response["requirements"] & 0x2)
        else:
            session.tagged_video = self.options.video_form == "tagged"
        self.session = session

    def _authorised_command(self, payload):
        try:
            command = wire.parse_command(payload)
        except wire.WireError as error:
            self.events.emit("command_received", road="authorised", name="", valid=False, message=str(error))
            return self._command_return("authorised", "", {"ErrorCode": ("OT_S32", 6)})
        self.events.emit("command_received", road="authorised", name=command["name"], valid=True,
                         want_return=command["return"], user_name=command["user_name"],
                         arguments=_describe_values(command["values"]))
        if not self._credentials_match(command["user_name"], command["password"]):
            results = {"ErrorCode": ("OT_S32", 4)}
        else:
            results = self.commands.handle(command["name"], command["values"])
        return self._command_return("authorised", command["name"], results)

    def _command_return(self, road, name, results):
        body = wire.encode_command_return(name, results)
        self.events.emit("command_answered", road=road, name=name, results=_describe_values(results))
        return wire.encode_header(wire.TYPE_COMMAND_RETURN, wire.FORMAT_FIXED, len(body)) + body

    # --------------------------------------------------------------- streams

    def _claim_stream(self, port_offset):
        session = self.session
        stream_type, order = session.take(port_offset)
        return port_offset, session, stream_type, order

    def _serve_stream(self, connection, address, claimed):
        port_offset, session, stream_type, order = claimed
        port = self.options.port + port_offset
        if stream_type is None:
            self.events.emit("stream_unexpected", port=port, order=order, peer=address[0])
            _close_quietly(connection)
            return
        role = wire.role_of(stream_type)
        self.events.emit("stream_accepted", port=port, order=order, type=stream_type, role=role,
                         session=session.number, peer=address[0])
        dump = self._dump_file("stream-%d-%s.bin" % (session.number, role))
        reader = StreamReader(connection, self.stopping, dump)
        handler = {
            wire.AUDIO: self._receive_audio,
            wire.COMMAND_SEND: self._receive_commands,
            wire.COMMAND_RECEIVE: self._send_commands,
            wire.DATA_SEND: self._receive_data,
        }.get(stream_type)
        if stream_type >= wire.VIDEO_FIRST:
            handler = lambda c, r, s: self._receive_video(c, r, s, stream_type)  # noqa: E731
        reason, partial = "eof", 0
        try:
            (handler or self._drain)(connection, reader, session)
        except StreamClosed as closed:
            reason, partial = closed.reason, closed.partial
        except (OSError, wire.WireError, RuntimeError) as error:
            reason = "error: %s" % error
        finally:
            _close_quietly(connection)
            if dump:
                dump.close()
        self.events.emit("stream_closed", type=stream_type, role=role, session=session.number,
                         bytes=reader.total, reason=reason, partial=partial)

    def _drain(self, connection, reader, session):
        while True:
            reader.read_exact(1)

    def _next_pace_word(self):
        with self.pace_lock:
            word = self.pace_words[min(self.pace_index, len(self.pace_words) - 1)]
            self.pace_index += 1
            return word

    def _send_pace_word(self, connection, session):
        word = self._next_pace_word()
        connection.sendall(wire.encode_pace_word(word))
        self.events.emit("pace_word_sent", word="0x%08X" % word, session=session.number)

    def _receive_video(self, connection, reader, session, stream_type):
        substream = (stream_type // wire.VIDEO_FIRST).bit_length() - 1
        paces = substream == 0  # the first sub-stream carries the pace-control words
        tagged = session.tagged_video
        name = "video.h264" if substream == 0 else "video%d.h264" % substream
        output = self._dump_file(name)
        words = 0
        try:
            if paces:
                for _ in range(self.options.pace_initial):
                    self._send_pace_word(connection, session)
                    words += 1
            for index in itertools.count():
                header = wire.parse_frame_header(reader.read_exact(wire.FRAME_HEADER_LENGTH), tagged)
                payload = reader.read_exact(header["length"])
                if self.decipher and not tagged:
                    payload = self.decipher.decipher(payload, header["timestamp"])
                if output:
                    output.write(payload)
                    output.flush()
                self.events.emit("video_frame", substream=substream, index=index, length=header["length"],
                                 timestamp=header["timestamp"], tag=header["tag"], tagged=tagged,
                                 session=session.number)
                if paces:
                    # Frames the sender may have sent by now: one per word, and
                    # those it sends before reading any.
                    allowed = words + session.pictures_without_word
                    if _frame_waiting_beyond(connection, allowed - (index + 1), tagged):
                        self.events.emit("frame_before_pace_word", substream=substream, index=allowed,
                                         session=session.number)
                    self._send_pace_word(connection, session)
                    words += 1
        finally:
            if output:
                output.close()

    def _receive_audio(self, connection, reader, session):
        config = wire.parse_audio_config(reader.read_exact(wire.AUDIO_CONFIG_LENGTH))
        self.events.emit("audio_config", session=session.number, **config)
        self._write_json("audio-config.json", config)
        output = self._dump_file("audio.bin")
        try:
            for index in itertools.count():
                header = wire.parse_frame_header(reader.read_exact(wire.FRAME_HEADER_LENGTH))
                payload = reader.read_exact(header["length"])
                if self.decipher:
                    payload = self.decipher.decipher(payload, header["timestamp"] + self.options.audio_iv_offset)
                if output:
                    output.write(payload)
                    output.flush()
                self.events.emit("audio_frame", index=index, length=header["length"],
                                 timestamp=header["timestamp"], session=session.number)
        finally:
            if output:
                output.close()

    def _write_json(self, name, value):
        if self.options.dump_dir:
            with open(os.path.join(self.options.dump_dir, name), "w") as out:
                json.dump(value, out, indent=2)

    def _receive_commands(self, connection, reader, session):
        """The sender's command-send stream: commands in, returns out."""
        while True:
            header, payload = read_message(reader)
            if header["type"] != wire.TYPE_COMMAND:
                self.events.emit("command_skipped", type=header["type"], length=header["length"])
                continue
            try:
                command = wire.parse_command(payload)
            except wire.WireError as error:
                # An undecodable command gets no answer, as the sender's own receiver does.
                self.events.emit("command_received", road="session", name="", valid=False, message=str(error))
                continue
            self.events.emit("command_received", road="session", name=command["name"], valid=True,
                             want_return=command["return"], arguments=_describe_values(command["values"]))
            results = self.commands.handle(command["name"], command["values"])
            if command["return"]:
                connection.sendall(self._command_return("session", command["name"], results))

    def _send_commands(self, connection, reader, session):
        """The sender's command-receive stream: this side issues the commands
        the test configured and reads their returns."""
        for command in self.options.commands_to_sender:
            values = {k: tuple(v) for k, v in command.get("arguments", {}).items()}
            want_return = command.get("return", True)
            body = wire.encode_command(command["name"], values, want_return)
            connection.sendall(wire.encode_header(wire.TYPE_COMMAND, wire.FORMAT_XML, len(body)) + body)
            self.events.emit("command_sent", name=command["name"], want_return=want_return)
            if want_return:
                header, payload = read_message(reader, REQUEST_READ_SECONDS)
                returned = wire.parse_command(payload)
                self.events.emit("command_return_received", type=header["type"], name=returned["name"],
                                 results=_describe_values(returned["values"]))
        self._drain(connection, reader, session)

    def _receive_data(self, connection, reader, session):
        while True:
            header = wire.parse_data_header(reader.read_exact(wire.DATA_HEADER_LENGTH))
            if header["type"] != wire.DATA_PACKET_TYPE:
                self.events.emit("data_skipped", type=header["type"], length=header["length"])
                continue
            payload = reader.read_exact(header["length"])
            output = self._dump_file("data-%d.bin" % header["ticket"])
            if output:
                with output:
                    output.write(payload)
            self.events.emit("data_packet", ticket=header["ticket"], length=header["length"],
                             session=session.number)


def _close_quietly(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        sock.close()
    except OSError:
        pass


def interface_broadcast_addresses():
    """Directed broadcast addresses of every IPv4 interface but loopback."""
    result = subprocess.run(["ip", "-j", "-4", "addr", "show"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, timeout=10)
    addresses = []
    for interface in json.loads(result.stdout or "[]"):
        if interface.get("ifname", "").startswith("lo"):
            continue
        for info in interface.get("addr_info", []):
            if info.get("family") == "inet" and info.get("broadcast"):
                addresses.append(info["broadcast"])
    return addresses


def _peek(connection, count):
    """Up to `count` bytes that have arrived, without taking them."""
    if not select.select([connection], [], [], 0)[0]:
        return b""
    try:
        return connection.recv(count, socket.MSG_PEEK)
    except OSError:
        return b""


def _frame_waiting_beyond(connection, queued, tagged):
    """True when bytes have arrived beyond the `queued` whole frames that may
    be waiting: the start of a frame the sender sent before it could have
    read that frame's pace-control word."""
    offset = 0
    for _ in range(max(queued, 0)):
        data = _peek(connection, offset + wire.FRAME_HEADER_LENGTH)
        if len(data) < offset + wire.FRAME_HEADER_LENGTH:
            return False
        header = wire.parse_frame_header(data[offset:offset + wire.FRAME_HEADER_LENGTH], tagged)
        offset += wire.FRAME_HEADER_LENGTH + header["length"]
    return len(_peek(connection, offset + 1)) > offset


def in_test_network_namespace():
    """True when this process's network namespace is one that tools/netns
    made (named qv... under /run/netns). Broadcasting anywhere else could
    reach a real network."""
    try:
        own = os.stat("/proc/self/ns/net")
        names = os.listdir("/run/netns")
    except OSError:
        return False
    for name in names:
        if not name.startswith("qv"):
            continue
        try:
            other = os.stat(os.path.join("/run/netns", name))
        except OSError:
            continue
        if (other.st_dev, other.st_ino) == (own.st_dev, own.st_ino):
            return True
    return False


# ------------------------------------------------------------- command line

def _int(text):
    return int(str(text), 0)


def _int_list(text):
    if isinstance(text, list):
        return [_int(v) for v in text]
    return [_int(v) for v in str(text).replace(",", " ").split()]


def build_parser():
    p = argparse.ArgumentParser(description="A wireless display receiver for tests.")
    p.add_argument("--config", help="JSON file whose keys are option names (with underscores)")
    p.add_argument("--host-name", default=socket.gethostname().split(".")[0])
    p.add_argument("--user", default="", help="LAN account name that scans must carry")
    p.add_argument("--password", default="", help="LAN account password whose SHA-1 scans must carry")
    p.add_argument("--login-code", default="", help="login code whose MD5 authentication must carry")
    p.add_argument("--auth-user", default=None, help="also require this user name in authentication")
    p.add_argument("--port", type=_int, default=6618, help="reception port; streams at port+1 and port+2")
    p.add_argument("--bind", default="0.0.0.0")
    p.add_argument("--discovery", action=argparse.BooleanOptionalAction, default=True)
    p.add_argument("--scan-port", type=_int, default=wire.SCAN_PORT)
    p.add_argument("--reply-port", type=_int, default=wire.REPLY_PORT)
    p.add_argument("--reply-repeat", type=_int, default=1)
    p.add_argument("--broadcast", action="append", help="reply to this address instead of every interface's")
    p.add_argument("--features", type=_int, default=0x1)
    p.add_argument("--device-id", type=_int, default=0x0001)
    p.add_argument("--device-type", type=_int, default=0)
    p.add_argument("--uuid", default="00112233445566778899aabbccddeeff")
    p.add_argument("--mac", default="02:00:00:00:00:01")
    p.add_argument("--auth-mode", choices=["accept", "refuse", "stall", "drop"], default="accept")
    p.add_argument("--refuse-code", type=_int, default=wire.REFUSED_FEATURE)
    p.add_argument("--answer-options", type=_int, default=None, help="default: echo the request's")
    p.add_argument("--answer-requirements", type=_int, default=None, help="default: echo the request's")
    p.add_argument("--video-width", type=_int, default=None, help="default: echo the request's")
    p.add_argument("--video-height", type=_int, default=None, help="default: echo the request's")
    p.add_argument("--channel-video-port", type=_int, default=None)
    p.add_argument("--channel-audio-port", type=_int, default=None)
    p.add_argument("--stream-mask", type=_int, default=0x8FF, help="stream types the sender opens")
    p.add_argument("--video-form", choices=["auto", "plain", "tagged"], default="auto")
    p.add_argument("--pace-words", type=_int_list, default=[wire.PACE_NO_CHANGE])
    p.add_argument("--pace-initial", type=_int, default=1)
    p.add_argument("--output-type", type=_int, default=1)
    p.add_argument("--resolution", type=_int, default=10)
    p.add_argument("--aspect-ratio", type=_int, default=4)
    p.add_argument("--aes-key", default=None)
    p.add_argument("--iv-rule", choices=sorted(IV_RULES), default="zero")
    p.add_argument("--iv-label", default="qv-iv")
    p.add_argument("--audio-iv-offset", type=_int, default=0)
    p.add_argument("--dump-dir", default=None)
    p.add_argument("--events", default="-", help="events file (JSON lines); - for standard output")
    p.set_defaults(commands_to_sender=[])
    return p


def parse_options(argv):
    parser = build_parser()
    first = parser.parse_args(argv)
    if first.config:
        with open(first.config) as config_file:
            config = json.load(config_file)
        unknown = set(config) - set(vars(first))
        if unknown:
            parser.error("unknown keys in %s: %s" % (first.config, ", ".join(sorted(unknown))))
        parser.set_defaults(**config)
    options = parser.parse_args(argv)
    options.pace_words = _int_list(options.pace_words)
    if not options.pace_words:
        parser.error("--pace-words needs at least one word")
    return options


def main(argv):
    options = parse_options(argv)
    if options.discovery and not in_test_network_namespace():
        print("receiver_emulator: discovery broadcasts only inside a test network namespace "
              "(run under tools/netns/with-netns or in-host, or pass --no-discovery)", file=sys.stderr)
        return 2
    events = EventLog(options.events)
    emulator = ReceiverEmulator(options, events)
    stop_requested = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stop_requested.set())
    try:
        emulator.start()
    except OSError as error:
        print("receiver_emulator: %s" % error, file=sys.stderr)
        emulator.stop()
        return 1
    while not stop_requested.wait(1.0):
        pass
    emulator.stop()
    events.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
