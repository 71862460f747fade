#!/usr/bin/env python3
"""What fontTools reads of font files: one JSON line per face of each file given.

Each line: {"path", "index", "family", "subfamily", "weight", "italic", "cmapCount", "cmapDigest"}, where the
digest is the SHA-256 of "code:glyph\n" for every entry of the best Unicode character map in code order.
"""
import hashlib
import json
import sys

from fontTools.ttLib import TTCollection, TTFont


def name_of(font, *ids):
    table = font["name"]
    for name_id in ids:
        text = table.getDebugName(name_id)
        if text:
            text = "".join(c for c in text if not (ord(c) < 0x20 or c in "\x7f\ufffd\ufeff")).strip()
            if text:
                return text
    return None


def face(path, index, font):
    family = name_of(font, 16, 1)
    subfamily = name_of(font, 17, 2) or "Regular"
    weight, italic = 400, False
    if "OS/2" in font:
        weight = font["OS/2"].usWeightClass
        weight = weight * 100 if 1 <= weight <= 9 else (400 if weight < 1 or weight > 1000 else weight)
        italic = bool(font["OS/2"].fsSelection & 1)
    lower = subfamily.lower()
    italic = italic or "italic" in lower or "oblique" in lower
    cmap = font.getBestCmap() or {}
    order = font.getGlyphOrder()
    ids = {name: k for k, name in enumerate(order)}
    lines = "".join(f"{code}:{ids[name]}\n" for code, name in sorted(cmap.items()) if ids[name] != 0)
    return {"path": path, "index": index, "family": family, "subfamily": subfamily, "weight": weight,
            "italic": italic, "cmapCount": lines.count("\n"),
            "cmapDigest": hashlib.sha256(lines.encode()).hexdigest()}


for path in sys.argv[1:]:
    with open(path, "rb") as f:
        head = f.read(4)
    fonts = TTCollection(path, lazy=True).fonts if head == b"ttcf" else [TTFont(path, lazy=True)]
    for index, font in enumerate(fonts):
        print(json.dumps(face(path, index, font)))
