#!/usr/bin/env python3
"""Builds the emoji asset of the insert panel from the npm package emoji-datasource and Debian's emoji list.

Inputs:
  <datasource>/emoji.json, package.json, LICENSE (npm emoji-datasource, installed by tools/setup into
  tools/node_modules): codes, short names, emoticons, categories, order, versions, skin variations and
  obsoleted-by links;
  /usr/share/unicode/emoji/emoji-test.txt (package unicode-data): the lower-case English names (CLDR short
  names). Emoji newer than that list keep the data source's name in lower case.

Outputs, in assets/characters/: emoji.json (one record a line) and LICENSE-emoji-datasource.txt. emoji.json
records under "sources" the files it was made from, with their version and SHA-256. The output depends only on
the inputs, so running it again gives the same bytes.

Each record is [code, name, short names, emoticon or null, category index (0 to 8), subcategory, sort order,
added in, skin variation codes or null, obsoleted-by code or null]; the "Component" entries (skin tone and hair
swatches) are not emoji of their own and are left out.

    tools/generate_emoji_data.py [--datasource DIR] [--emoji-test FILE] [--out DIR]
"""

import argparse
import hashlib
import json
import os
import re
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))

CATEGORIES = [
    "Smileys & Emotion",
    "People & Body",
    "Animals & Nature",
    "Food & Drink",
    "Travel & Places",
    "Activities",
    "Objects",
    "Symbols",
    "Flags",
]

TEST_LINE = re.compile(r"^([0-9A-F ]+?)\s*;\s*(fully-qualified|minimally-qualified|unqualified|component)\s*#"
                       r"\s*\S+\s+E\d+\.\d+\s+(.*)$")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_test_names(path):
    names = {}
    version = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if version is None and line.startswith("# Version:"):
                version = line.split(":", 1)[1].strip()
            m = TEST_LINE.match(line.rstrip("\n"))
            if m:
                names.setdefault(m.group(1).replace(" ", "-"), m.group(3).strip())
    return names, version


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--datasource", default=os.path.join(HERE, "node_modules", "emoji-datasource"))
    parser.add_argument("--emoji-test", default="/usr/share/unicode/emoji/emoji-test.txt")
    parser.add_argument("--out", default=os.path.join(HERE, "..", "assets", "characters"))
    args = parser.parse_args()

    data_path = os.path.join(args.datasource, "emoji.json")
    with open(os.path.join(args.datasource, "package.json"), encoding="utf-8") as f:
        package_version = json.load(f)["version"]
    with open(data_path, encoding="utf-8") as f:
        data = json.load(f)
    names, test_version = read_test_names(args.emoji_test)

    records = []
    for e in sorted(data, key=lambda e: e["sort_order"]):
        if e["category"] not in CATEGORIES:
            continue
        name = names.get(e["unified"]) or e["name"].lower()
        variations = list(v["unified"] for v in (e.get("skin_variations") or {}).values()) or None
        records.append([
            e["unified"], name, e["short_names"], e.get("text"), CATEGORIES.index(e["category"]),
            e["subcategory"], e["sort_order"], e["added_in"], variations, e.get("obsoleted_by"),
        ])

    sources = [
        {"file": "emoji-datasource/emoji.json", "version": package_version, "sha256": sha256(data_path)},
        {"file": "emoji-test.txt", "version": test_version, "sha256": sha256(args.emoji_test)},
    ]
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "emoji.json"), "w", encoding="utf-8", newline="\n") as f:
        f.write("{\n")
        f.write('"sources": ' + json.dumps(sources, ensure_ascii=False, separators=(",", ":")) + ",\n")
        f.write('"categories": ' + json.dumps(CATEGORIES, ensure_ascii=False, separators=(",", ":")) + ",\n")
        f.write('"emoji": [\n')
        f.write(",\n".join(json.dumps(r, ensure_ascii=False, separators=(",", ":")) for r in records))
        f.write("\n]\n}\n")
    shutil.copyfile(os.path.join(args.datasource, "LICENSE"), os.path.join(args.out, "LICENSE-emoji-datasource.txt"))


if __name__ == "__main__":
    main()
