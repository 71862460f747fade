#!/usr/bin/env python3
"""Builds the character assets of the insert panel from the Unicode data that Debian ships.

Inputs (packages unicode-data and unicode-cldr-core, installed by tools/setup):
  /usr/share/unicode/UnicodeData.txt, Blocks.txt, NamesList.txt, DerivedAge.txt
  /usr/share/unicode/cldr/common/annotations/en.xml

Outputs, in assets/characters/: symbols.json, keywords.json, text_styles.json. Each records under
"sources" the files it was made from, with their version and SHA-256, which the licence entry of the
character data points to. The output depends only on the inputs, so running it again gives the same bytes.

    tools/generate_character_data.py [--unicode DIR] [--cldr DIR] [--out DIR]
"""

import argparse
import hashlib
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))

# Curated sets shown before the Unicode blocks: (id, title, characters).
CURATED_SETS = [
    ("arrows", "Arrows", "←↑→↓↔↕↖↗↘↙⇐⇑⇒⇓⇔⇕↩↪↺↻⤴⤵➔➜➝➞➡⬅⬆⬇"),
    ("math", "Maths", "±×÷−∓√∛∜∞≈≠≡≤≥∑∏∫∂∆∇∈∉∩∪⊂⊃⊆⊇∧∨¬∀∃∅°′″‰π"),
    ("currency", "Currency", "$¢£¤¥€₹₽₩₪₫₱₴₺₸₿ƒ₦₵"),
    ("punctuation", "Punctuation", "–—…‘’“”„«»‹›•·¡¿§¶†‡※‽⁂"),
    ("stars", "Stars", "★☆✦✧✩✪✫✬✭✮✯✰⭐✨"),
    ("hearts", "Hearts", "♥♡❤❥❣❦❧"),
    ("checks", "Checks and crosses", "✓✔✗✘☐☑☒✅❌❎"),
    ("shapes", "Shapes", "■□▪▫▲△▶▷▼▽◀◁◆◇○●◎◯◐◑"),
    ("box", "Box drawing", "─│┌┐└┘├┤┬┴┼═║╔╗╚╝╠╣╦╩╬░▒▓█▀▄"),
    ("music", "Music", "♩♪♫♬♭♮♯"),
    ("weather", "Weather", "☀☁☂☃☔⚡❄☼"),
    ("signs", "Signs", "©®™℗℠№℃℉"),
]

# The glyphs code page 437 shows for the control positions 1 to 31 and 127 (what Alt+1 … Alt+31 type).
CP437_GRAPHIC_CONTROLS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
CP437_127 = "⌂"

# Turning text upside down has no Unicode property: this is the customary look-alike table.
UPSIDE_DOWN = {
    "a": "ɐ", "b": "q", "c": "ɔ", "d": "p", "e": "ǝ", "f": "ɟ", "g": "ƃ", "h": "ɥ", "i": "ᴉ", "j": "ɾ",
    "k": "ʞ", "l": "l", "m": "ɯ", "n": "u", "o": "o", "p": "d", "q": "b", "r": "ɹ", "s": "s", "t": "ʇ",
    "u": "n", "v": "ʌ", "w": "ʍ", "x": "x", "y": "ʎ", "z": "z",
    "A": "∀", "B": "ꓭ", "C": "Ɔ", "D": "ᗡ", "E": "Ǝ", "F": "Ⅎ", "G": "⅁", "H": "H", "I": "I", "J": "ſ",
    "K": "ꓘ", "L": "˥", "M": "W", "N": "N", "O": "O", "P": "Ԁ", "Q": "Ꝺ", "R": "ꓤ", "S": "S", "T": "⊥",
    "U": "∩", "V": "Λ", "W": "M", "X": "X", "Y": "⅄", "Z": "Z",
    "0": "0", "1": "Ɩ", "2": "ᄅ", "3": "Ɛ", "4": "ㄣ", "5": "ϛ", "6": "9", "7": "ㄥ", "8": "8", "9": "6",
    ".": "˙", ",": "'", "'": ",", "\"": "„", "!": "¡", "?": "¿", "(": ")", ")": "(", "[": "]", "]": "[",
    "{": "}", "}": "{", "<": ">", ">": "<", "_": "‾", "&": "⅋", ";": "؛", "‿": "⁀", "⁀": "‿",
}

# Mathematical letter styles: table name → the words of the character names.
MATH_STYLES = [
    ("bold", "BOLD"),
    ("italic", "ITALIC"),
    ("boldItalic", "BOLD ITALIC"),
    ("script", "SCRIPT"),
    ("boldScript", "BOLD SCRIPT"),
    ("fraktur", "FRAKTUR"),
    ("boldFraktur", "BOLD FRAKTUR"),
    ("doubleStruck", "DOUBLE-STRUCK"),
    ("sans", "SANS-SERIF"),
    ("sansBold", "SANS-SERIF BOLD"),
    ("sansItalic", "SANS-SERIF ITALIC"),
    ("sansBoldItalic", "SANS-SERIF BOLD ITALIC"),
    ("monospace", "MONOSPACE"),
]

DIGIT_NAMES = ["ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"]
UPPER = [chr(c) for c in range(ord("A"), ord("Z") + 1)]
LOWER = [chr(c) for c in range(ord("a"), ord("z") + 1)]
DIGITS = [str(d) for d in range(10)]


def read_unicode_data(path):
    """Code point → (name, general category, decomposition, combining class), named characters only."""
    chars = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            name = fields[1]
            if name.startswith("<"):
                continue  # controls, surrogates, private use and the ranges of ideographs and syllables
            chars[cp] = (name, fields[2], fields[5], int(fields[3]))
    return chars


def read_blocks(path):
    blocks = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            span, name = line.split(";")
            first, last = span.split("..")
            blocks.append((int(first, 16), int(last, 16), name.strip()))
    return blocks


def read_section_titles(path):
    """Code point → the NamesList subhead it stands under (none before a block's first subhead)."""
    titles = {}
    title = None
    line_re = re.compile(r"^([0-9A-F]{4,6})\t")
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("@@\t"):
                title = None
            elif line.startswith("@\t"):
                title = line.rstrip("\n").lstrip("@").strip()
            else:
                m = line_re.match(line)
                if m:
                    titles[int(m.group(1), 16)] = title
    return titles


def unicode_version(path):
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    m = re.search(r"(\d+\.\d+\.\d+)", first)
    return m.group(1) if m else None


def cldr_version(cldr_dir):
    """The CLDR release, from the version the LDML document type fixes."""
    with open(os.path.join(cldr_dir, "common", "dtd", "ldml.dtd"), encoding="utf-8") as f:
        m = re.search(r'cldrVersion CDATA #FIXED "([^"]+)"', f.read())
    return m.group(1) if m else None


def source(path, version):
    """What a data file records of one input: its name, its release and the SHA-256 of its bytes."""
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    return {"file": os.path.basename(path), "version": version, "sha256": digest}


def alt_codes():
    """Character → the digits typed after Alt on Windows: code page 437 (no leading zero) where the
    character is there, else Windows-1252 with a leading zero."""
    codes = {}
    for value in range(255, 0, -1):
        ch = bytes([value]).decode("cp1252", errors="ignore")
        if len(ch) == 1 and ch.isprintable():
            codes[ch] = "0%03d" % value
    for value in range(255, 0, -1):
        if 1 <= value <= 31:
            ch = CP437_GRAPHIC_CONTROLS[value - 1]
        elif value == 127:
            ch = CP437_127
        else:
            ch = bytes([value]).decode("cp437")
        codes[ch] = str(value)
    return codes


def sentence_case(name):
    lower = name.lower()
    return lower[:1].upper() + lower[1:]


def build_symbols(chars, blocks, titles, version):
    codes = alt_codes()
    out_blocks = []
    for first, last, block_name in blocks:
        sections = []
        for cp in range(first, last + 1):
            entry = chars.get(cp)
            if entry is None or entry[1] in ("Cc", "Cs", "Co"):
                continue
            title = titles.get(cp) or block_name
            if not sections or sections[-1]["title"] != title:
                sections.append({"title": title, "chars": []})
            row = [cp, sentence_case(entry[0])]
            code = codes.get(chr(cp))
            if code is not None:
                row.append(code)
            sections[-1]["chars"].append(row)
        if sections:
            out_blocks.append({"name": block_name, "first": first, "last": last, "sections": sections})
    defined = {row[0] for b in out_blocks for s in b["sections"] for row in s["chars"]}
    sets = []
    for set_id, title, text in CURATED_SETS:
        missing = [c for c in text if ord(c) not in defined]
        if missing:
            sys.exit("curated set %s holds characters no block defines: %s" % (set_id, "".join(missing)))
        sets.append({"id": set_id, "title": title, "chars": [ord(c) for c in text]})
    return {"unicode": version, "blocks": out_blocks, "sets": sets}


def build_keywords(annotations_path):
    root = ET.parse(annotations_path).getroot()
    words = {}
    for node in root.iter("annotation"):
        key = node.get("cp").replace("\ufe0f", "")
        text = (node.text or "").strip()
        if not text:
            continue
        found = words.setdefault(key, [])
        if node.get("type") == "tts":
            parts = [text]
        else:
            parts = [p.strip() for p in text.split("|")]
        for part in parts:
            if part and part not in found:
                found.append(part)
    return {"keywords": {k: words[k] for k in sorted(words)}}


def build_text_styles(chars):
    by_name = {entry[0]: cp for cp, entry in chars.items()}
    decomposition = {}
    for cp, entry in chars.items():
        if entry[2]:
            decomposition.setdefault(entry[2], []).append(cp)

    def single(tag, plain):
        """The characters whose compatibility decomposition is tag + the one plain character."""
        return decomposition.get("%s %04X" % (tag, ord(plain)), [])

    tables = {}

    # Letterlike symbols fill the holes of the mathematical alphabets (italic h is the Planck constant):
    # each reserved position's <font> twin is the one that decomposes to the same letter and is not in
    # the mathematical block.
    for style, words in MATH_STYLES:
        table = {}
        for letters, case in ((UPPER, "CAPITAL"), (LOWER, "SMALL")):
            for letter in letters:
                cp = by_name.get("MATHEMATICAL %s %s %s" % (words, case, letter.upper()))
                if cp is None:
                    twins = [c for c in single("<font>", letter) if not 0x1D400 <= c <= 0x1D7FF]
                    cp = letterlike_hole(style, letter, twins, chars)
                if cp is not None:
                    table[letter] = chr(cp)
        for digit, word in zip(DIGITS, DIGIT_NAMES):
            cp = by_name.get("MATHEMATICAL %s DIGIT %s" % (words, word))
            if cp is not None:
                table[digit] = chr(cp)
        tables[style] = table

    tables["fullwidth"] = {chr(c): chr(single("<wide>", chr(c))[0]) for c in range(0x21, 0x7F)
                           if single("<wide>", chr(c))}

    circled = {}
    for ch in UPPER + LOWER + DIGITS:
        found = single("<circle>", ch)
        if found:
            circled[ch] = chr(found[0])
    tables["circled"] = circled

    negative = {}
    for letter in UPPER:
        cp = by_name.get("NEGATIVE CIRCLED LATIN CAPITAL LETTER " + letter)
        if cp is not None:
            negative[letter] = negative[letter.lower()] = chr(cp)
    negative["0"] = chr(by_name["NEGATIVE CIRCLED DIGIT ZERO"])
    for digit, word in list(zip(DIGITS, DIGIT_NAMES))[1:]:
        negative[digit] = chr(by_name["DINGBAT NEGATIVE CIRCLED DIGIT " + word])
    tables["circledNegative"] = negative

    squared = {}
    for letter in UPPER:
        found = single("<square>", letter)
        if found:
            squared[letter] = squared[letter.lower()] = chr(found[0])
    tables["squared"] = squared

    squared_negative = {}
    for letter in UPPER:
        cp = by_name.get("NEGATIVE SQUARED LATIN CAPITAL LETTER " + letter)
        if cp is not None:
            squared_negative[letter] = squared_negative[letter.lower()] = chr(cp)
    tables["squaredNegative"] = squared_negative

    parenthesized = {}
    for ch in UPPER + LOWER + DIGITS:
        found = decomposition.get("<compat> 0028 %04X 0029" % ord(ch), [])
        if found:
            parenthesized[ch] = chr(found[0])
    tables["parenthesized"] = parenthesized

    for style, tag in (("superscript", "<super>"), ("subscript", "<sub>")):
        table = {}
        for ch in UPPER + LOWER + DIGITS + list("+-=()"):
            found = single(tag, ch)
            if ch == "-":
                found = found or single(tag, "\u2212")
            # Prefer the modifier letters and the super/subscript block over ordinal indicators.
            found = sorted(found, key=lambda c: (not ("MODIFIER" in chars[c][0] or "SCRIPT" in chars[c][0]), c))
            if found:
                table[ch] = chr(found[0])
        tables[style] = table

    small_caps = {}
    for letter in UPPER:
        cp = by_name.get("LATIN LETTER SMALL CAPITAL " + letter)
        if cp is not None:
            small_caps[letter] = small_caps[letter.lower()] = chr(cp)
    tables["smallCaps"] = small_caps

    above = sorted(cp for cp in range(0x300, 0x370) if cp in chars and chars[cp][3] == 230)
    below = sorted(cp for cp in range(0x300, 0x370) if cp in chars and chars[cp][3] == 220)
    return {"tables": tables, "upsideDown": UPSIDE_DOWN, "zalgoAbove": above, "zalgoBelow": below}


# The name starts of the letterlike symbols that stand in the holes of each mathematical alphabet.
LETTERLIKE_STARTS = {
    "italic": "PLANCK CONSTANT",
    "script": "SCRIPT ",
    "fraktur": "BLACK-LETTER ",
    "doubleStruck": "DOUBLE-STRUCK ",
}


def letterlike_hole(style, letter, twins, chars):
    start = LETTERLIKE_STARTS.get(style)
    if start is None:
        return None
    for cp in sorted(twins):
        if chars[cp][0].startswith(start) and "ITALIC" not in chars[cp][0]:
            return cp
    return None


def write(path, value, one_line_per_item=None):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        if one_line_per_item:
            # One block (or set) per line keeps the file diffable without making it large.
            f.write("{\n")
            keys = list(value.keys())
            for i, key in enumerate(keys):
                f.write(json.dumps(key) + ": ")
                item = value[key]
                if key in one_line_per_item:
                    f.write("[\n")
                    f.write(",\n".join(json.dumps(x, ensure_ascii=False, separators=(",", ":")) for x in item))
                    f.write("\n]")
                else:
                    f.write(json.dumps(item, ensure_ascii=False, separators=(",", ":")))
                f.write(",\n" if i + 1 < len(keys) else "\n")
            f.write("}\n")
        else:
            f.write(json.dumps(value, ensure_ascii=False, indent=1, sort_keys=False))
            f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--unicode", default="/usr/share/unicode")
    parser.add_argument("--cldr", default="/usr/share/unicode/cldr")
    parser.add_argument("--out", default=os.path.join(HERE, "..", "assets", "characters"))
    args = parser.parse_args()

    chars = read_unicode_data(os.path.join(args.unicode, "UnicodeData.txt"))
    blocks = read_blocks(os.path.join(args.unicode, "Blocks.txt"))
    titles = read_section_titles(os.path.join(args.unicode, "NamesList.txt"))
    version = unicode_version(os.path.join(args.unicode, "DerivedAge.txt"))

    annotations = os.path.join(args.cldr, "common", "annotations", "en.xml")
    ucd = {name: source(os.path.join(args.unicode, name), version)
           for name in ("UnicodeData.txt", "Blocks.txt", "NamesList.txt", "DerivedAge.txt")}

    os.makedirs(args.out, exist_ok=True)
    symbols = build_symbols(chars, blocks, titles, version)
    symbols["sources"] = list(ucd.values())
    write(os.path.join(args.out, "symbols.json"), symbols, ("blocks", "sets"))
    keywords = build_keywords(annotations)
    keywords["sources"] = [source(annotations, cldr_version(args.cldr))]
    write(os.path.join(args.out, "keywords.json"), keywords)
    styles = build_text_styles(chars)
    styles["sources"] = [ucd["UnicodeData.txt"]]
    write(os.path.join(args.out, "text_styles.json"), styles)


if __name__ == "__main__":
    main()
