#!/usr/bin/env python3
"""Lists the functions longer than a limit (100 lines unless told) in the project's C++ sources.

A brace-matching scan, not a compiler: comments, strings (raw strings too), character literals and
preprocessor lines are blanked first, then each `{` at namespace or class scope is classified by the text
before it. A function's length runs from the first line of its declaration to its closing brace; lambdas
and local classes count as part of the function that holds them. Constructors' initialiser lists are
followed up to the body's brace.

Usage: long_functions.py [--limit N] [--all] [--tests] [PATH...]
  PATH      folders or files to scan (default: core, app, host, live_activity under the project's root)
  --tests   also scan test folders (skipped by default: the figure is about production code)
  --all     print every function with its length, not only the long ones
Prints one line per long function (lines, file:line, name), longest first, then the count.
"""

import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_PATHS = ["core", "app", "host", "live_activity"]
SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}


def blank(text):
    """Returns the text with comments, literals and preprocessor lines replaced by spaces (newlines kept)."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            j = i
            while j < n and text[j] != "\n":
                if text[j] == "\\" and j + 1 < n and text[j + 1] == "\n":
                    j += 2
                    out.append(" \n")
                    continue
                j += 1
                out.append(" ")
            i = j
            continue
        if c == "\n":
            line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(', text[i:i + 24])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i + m.end())
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('"' + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + '"')
            i = j
            continue
        if c in "\"'":
            # A digit separator (1'000) is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + c)
            i = j
            continue
        out.append(c)
        i += 1
    return "".join(out)


def match_brace(text, i):
    """Returns the index of the `}` that closes the `{` at i."""
    depth = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return n - 1


def top_level_parens(head):
    """True when the head holds a `(` outside template angle brackets: a parameter list."""
    return "(" in re.sub(r"<[^<>]*>", "", head)


def function_name(head):
    flat = " ".join(head.split())
    flat = re.sub(r"^template\s*<.*?>\s*", "", flat)
    m = re.search(r"((?:[A-Za-z_~][\w]*\s*::\s*)*(?:operator\s*(?:\(\)|[^\s(]+)|[~A-Za-z_]\w*))\s*\(", flat)
    if not m:
        return flat[:60]
    name = re.sub(r"\s+", "", m.group(1))
    if re.fullmatch(r"[A-Z_0-9]+", name):  # a macro such as TEST(Suite, Name)
        end = flat.find(")", m.end())
        return name + "(" + flat[m.end():end].strip() + ")"
    return name


class Scanner:
    def __init__(self, text):
        self.text = blank(text)
        self.found = []  # (lines, line, name)

    def line_of(self, i):
        return self.text.count("\n", 0, i) + 1

    def scan(self, start, end):
        """Scans a namespace or class body between start and end."""
        text = self.text
        head_start = start
        i = start
        while i < end:
            c = text[i]
            if c in ";}":
                head_start = i + 1
                i += 1
                continue
            if c == ":" and re.search(r"\b(public|private|protected|signals|slots|Q_SIGNALS|Q_SLOTS)\s*$",
                                      text[head_start:i]):
                head_start = i + 1
                i += 1
                continue
            if c != "{":
                i += 1
                continue
            head = text[head_start:i]
            stripped = head.strip()
            close = match_brace(text, i)
            if re.search(r"\bnamespace\b", stripped) or re.match(r'extern\s*"', stripped):
                self.scan(i + 1, close)
            elif re.match(r"(template\s*<.*>\s*)?(class|struct|union)\b", stripped, re.S) and "=" not in stripped:
                self.scan(i + 1, close)
            elif re.match(r"(typedef\s+)?enum\b", stripped) or stripped.endswith("=") or not top_level_parens(stripped):
                pass  # an enum, an initialiser or a braced member: no function
            else:
                close = self.follow_init_list(head, i, close, end)
                first = head_start + len(head) - len(head.lstrip())
                line = self.line_of(first)
                self.found.append((self.line_of(close) - line + 1, line, function_name(stripped)))
            i = close + 1
            head_start = i
            # A braced initialiser or a lambda's call ends with `;`/`,` on the same statement.

    def follow_init_list(self, head, brace, close, end):
        """For a constructor whose initialiser list uses braces, returns the close of the body instead."""
        after_params = head[head.rfind(")") + 1:] if ")" in head else ""
        if not re.search(r"(?<!:):(?!:)", after_params):
            return close
        text = self.text
        # `{` just after an identifier or `>` is a member's braced initialiser; after `)` or `}` the body.
        before = text[:brace].rstrip()
        while before and (before[-1].isalnum() or before[-1] in "_>"):
            j = close + 1
            while j < end and text[j].isspace():
                j += 1
            if j >= end or text[j] != ",":
                nxt = text.find("{", j)
                if nxt < 0 or nxt >= end:
                    return close
                if text[j:nxt].strip() != "":
                    return close
                return match_brace(text, nxt)
            nxt = text.find("{", j)
            between = text[j:nxt]
            if nxt < 0 or nxt >= end or ";" in between:
                return close
            brace = nxt
            close = match_brace(text, brace)
            before = text[:brace].rstrip()
        return close


def is_test_path(path):
    return any(part in ("tests", "test", "fuzz", "bench") for part in path.parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limit", type=int, default=100)
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--tests", action="store_true")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    paths = [pathlib.Path(p).resolve() for p in args.paths] or [ROOT / p for p in DEFAULT_PATHS]
    files = []
    for p in paths:
        if p.is_file():
            files.append(p)
        elif p.is_dir():
            files.extend(f for f in sorted(p.rglob("*")) if f.suffix in SUFFIXES and "node_modules" not in f.parts)
    rows = []
    for f in files:
        shown = f.relative_to(ROOT) if f.is_relative_to(ROOT) else f
        if not args.tests and is_test_path(shown):
            continue
        scanner = Scanner(f.read_text(encoding="utf-8", errors="replace"))
        scanner.scan(0, len(scanner.text))
        for lines, line, name in scanner.found:
            if args.all or lines > args.limit:
                rows.append((lines, f"{shown}:{line}", name))
    rows.sort(key=lambda r: (-r[0], r[1]))
    for lines, where, name in rows:
        print(f"{lines:5d}  {where}  {name}")
    if not args.all:
        print(f"{len(rows)} functions over {args.limit} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
