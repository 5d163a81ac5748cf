#!/usr/bin/env python3
"""Writes the seeds of console_stream_fuzz: console replies framed as the link reads them."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "console_stream_fuzz")


def pad(b):
    return b + b"\0" * (4 - len(b) % 4)


def message(address, *args):
    tags, body = ",", b""
    for a in args:
        if isinstance(a, int):
            tags += "i"
            body += struct.pack(">i", a)
        elif isinstance(a, float):
            tags += "f"
            body += struct.pack(">f", a)
        else:
            tags += "s"
            body += pad(a.encode())
    return pad(address.encode()) + pad(tags.encode()) + body


def plh(*packets):
    return b"".join(struct.pack(">I", len(p)) + p for p in packets)


def slip(*packets):
    out = b""
    for p in packets:
        out += b"\xc0" + p.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc") + b"\xc0"
    return out


def seed(name, framing, chunk, step, stream):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(bytes([framing, chunk - 1, step]) + stream)


patch = message("/eos/out/get/patch/12/1/list/0/6", 12, "uid", "Spot 1", 0, 0, 1024)
position = message("/eos/out/get/patch/12/1/augment3d/position", 0, 0, 1.0, 2.0, 3.0, 0.0, 90.0, 0.0)
first = message("/eos/out/get/preset/4/channels/list/0/102", 4, "id", *range(1, 61))
second = message("/eos/out/get/preset/4/channels/list/1/102", *range(61, 101))
notify = [message("/eos/out/notify/patch/list/0/3", 7, "1-3", "5"),
          message("/eos/out/notify/preset/list/0/3", 9, "1-5", "3.5"),
          message("/eos/out/notify/fp/list/0/40", 10, "512-1", "1-99999999")]

os.makedirs(HERE, exist_ok=True)
seed("plh_patch_and_position.bin", 0, 256, 0, plh(patch, position))
seed("slip_target_list_in_two_parts.bin", 1, 7, 10, slip(first, second))
seed("plh_target_list_parts_apart.bin", 0, 200, 200, plh(first, second))
seed("slip_notifications_with_gap.bin", 1, 64, 0, slip(*notify))
seed("plh_text_stream.bin", 0, 16, 0, b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
seed("slip_broken_escape.bin", 1, 3, 0, b"\xc0/eos\xdbA\xc0")
