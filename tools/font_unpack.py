#!/usr/bin/env python3
"""Writes a WOFF or WOFF2 font as the plain OpenType font it wraps: tools/font_unpack.py IN OUT.

The application bundles its fonts. A web font is compressed (zlib for WOFF, Brotli for WOFF2), and
FreeType would undo that each time it opens the font, at every start; unpacked once here, it is read as
it is."""
import sys

from fontTools.ttLib import TTFont


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: font_unpack.py IN OUT", file=sys.stderr)
        return 2
    font = TTFont(sys.argv[1])
    font.flavor = None
    font.save(sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
