#!/usr/bin/env python3
"""Writes a Motion-JPEG AVI file from JPEG frames.

usage: make-avi.py OUT.avi FPS FRAME.jpg...

The container is the plain RIFF AVI layout (hdrl with avih, one video stream
strl with strh and strf, movi with one 00dc chunk per frame, idx1), which
players and the video thumbnail extractors of the device read.
"""
import struct
import sys


def chunk(fourcc, data):
    pad = b"\0" if len(data) % 2 else b""
    return fourcc + struct.pack("<I", len(data)) + data + pad


def riff_list(kind, fourcc, data):
    return kind + struct.pack("<I", len(data) + 4) + fourcc + data


def jpeg_size(data):
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    raise SystemExit("no frame header in JPEG")


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    out, fps, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    frames = [open(n, "rb").read() for n in names]
    w, h = jpeg_size(frames[0])
    usec = 1000000 // fps
    biggest = max(len(f) for f in frames)
    avih = struct.pack("<IIIIIIIIII4I", usec, biggest * fps, 0, 0x10, len(frames), 0, 1, biggest, w, h, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"MJPG", 0, 0, 0, 0, 1, fps, 0, len(frames), biggest,
                       0xFFFFFFFF, 0, 0, 0, w, h)
    strf = struct.pack("<IiiHH4sIiiII", 40, w, h, 1, 24, b"MJPG", w * h * 3, 0, 0, 0, 0)
    hdrl = riff_list(b"LIST", b"hdrl", chunk(b"avih", avih) +
                     riff_list(b"LIST", b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_data = b""
    index = b""
    offset = 4
    for f in frames:
        c = chunk(b"00dc", f)
        index += struct.pack("<4sIII", b"00dc", 0x10, offset, len(f))
        offset += len(c)
        movi_data += c
    movi = riff_list(b"LIST", b"movi", movi_data)
    body = hdrl + movi + chunk(b"idx1", index)
    with open(out, "wb") as fh:
        fh.write(riff_list(b"RIFF", b"AVI ", body))


if __name__ == "__main__":
    main()
