#!/usr/bin/env python3
"""Fails when an adapter family goes around the adapter edge.

Every family (a folder core/src/adapters/<family>/) reaches its network through the toolkit beside it:
requests through `JsonApi`, refusals worded by an `ErrorTable`, failures settled by `describeFailure`
and `funnelled` (or handled in place through `bestEffort`). In a family's sources, the check counts:
  catch      a handler of `HttpFailure` or of a family's own subclass of it (`catch (const XError&`);
  mapping    a status or error code compared with a literal between 100 and 599 (`status == 429`,
             `code >= 500`, `statusCode() != 404`): a mapping outside a table;
  request    an HTTP call made straight on the client (`http->send(`, `context.http()->get(`) outside a
             family's `*_api.cpp` whose class derives from `JsonApi`.
A family file holds none of them. KNOWN may name a file, with its counts, while code of it moves onto the
toolkit (it names none now); a count above its entry fails, and a count below it is reported, to lower it.

Media go through the toolkit too, and a video or sound file is never read whole: a family takes what it
sends from `uploadBody` (a file streamed as the connection takes it, or a picture's cleaned bytes) and a
picture it needs in memory from `pictureBytes`. Every family file fails, with no allow-list, on
  whole      `readMedia(` (the reader that gives a file's bytes whole), or a `readAll(` on a file.

Usage: check_adapter_edge.py [SOURCE_ROOT]   (the project's root; default: this file's parent folder)
       check_adapter_edge.py --self-test     (checks the check on a small tree with planted faults)
"""

import pathlib
import re
import sys

ADAPTERS = pathlib.PurePosixPath("core/src/adapters")

STATUS_COMPARISON = re.compile(
    r"\b(?:status|statusCode|code|effectiveCode|status\(\)|statusCode\(\)|effectiveCode\(\))\s*"
    r"(?:==|!=|>=|<=|<|>)\s*[1-5][0-9][0-9]\b")
DIRECT_CALL = re.compile(
    r"\b(?:m_)?http(?:\(\))?\s*->\s*(?:send|get|post|put|putBytes|postBytes|deleteRequest|head|postForm|postJson)\s*\(")
SUBCLASS = re.compile(r"class\s+(\w+)\s*(?:final\s*)?:\s*public\s+HttpFailure\b")
JSON_API_CLASS = re.compile(r"class\s+\w+\s*(?:final\s*)?:\s*public\s+JsonApi\b")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
WHOLE_READ = re.compile(r"\breadMedia\s*\(|\breadAll\s*\(")

# What a family file may still hold, (catch, mapping, request), file by file, while its code moves onto the
# toolkit: every family file is there now, so none may hold any.
KNOWN = {}


def strip_comments(text):
    return COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)


def family_files(root):
    base = root / ADAPTERS
    for path in sorted(base.rglob("*")):
        if path.suffix in (".h", ".cpp") and path.parent != base:
            yield path, path.relative_to(base).as_posix()


def count(root):
    """Per family file: the places of each rule."""
    files = {name: strip_comments(path.read_text(encoding="utf-8")) for path, name in family_files(root)}
    toolkit = [(root / ADAPTERS).glob("*.h"), (root / "core/src/http").glob("*.h")]
    subclasses = {"HttpFailure"}
    for texts in [files.values()] + [[p.read_text(encoding="utf-8") for p in group] for group in toolkit]:
        for text in texts:
            subclasses.update(SUBCLASS.findall(text))
    handler = re.compile(r"catch\s*\(\s*(?:const\s+)?(?:" + "|".join(sorted(subclasses)) + r")\s*&")
    json_api_families = {name.split("/")[0] for name, text in files.items()
                         if name.endswith("_api.h") and JSON_API_CLASS.search(text)}
    found = {}
    for name, text in files.items():
        lines = lambda pattern: [text.count("\n", 0, m.start()) + 1 for m in pattern.finditer(text)]
        family = name.split("/")[0]
        inside_json_api = name.endswith("_api.cpp") and family in json_api_families
        found[name] = (lines(handler), lines(STATUS_COMPARISON), [] if inside_json_api else lines(DIRECT_CALL))
    return found


def whole_reads(root):
    """Every place a family file reads media whole; none is allowed."""
    problems = []
    for path, name in family_files(root):
        text = strip_comments(path.read_text(encoding="utf-8"))
        lines = [text.count("\n", 0, m.start()) + 1 for m in WHOLE_READ.finditer(text)]
        if lines:
            where = ", ".join(str(line) for line in lines)
            problems.append(f"{ADAPTERS / name}: reads media whole {len(lines)} times (lines {where}); "
                            "send from uploadBody, or take a picture's bytes from pictureBytes")
    return problems


def check(root, known):
    problems, notes = [], []
    rules = ("catches an HttpFailure", "maps a status outside an error table", "calls HTTP outside JsonApi")
    for name, places in count(root).items():
        allowed = known.get(name, (0, 0, 0))
        for rule, lines, most in zip(rules, places, allowed):
            if len(lines) > most:
                where = ", ".join(str(line) for line in lines)
                problems.append(f"{ADAPTERS / name}: {rule} {len(lines)} times (lines {where}); at most {most}")
            elif len(lines) < most:
                notes.append(f"{ADAPTERS / name}: {rule} {len(lines)} times, below {most}: lower its entry")
    problems.extend(whole_reads(root))
    return problems, notes


def self_test():
    """The check catches what it is for, on a small tree made for the purpose."""
    import tempfile

    files = {
        "core/src/http/http_errors.h": "class HttpFailure {};\n",
        "core/src/adapters/json_api.h": "class JsonApi {};\n",
        "core/src/adapters/good/good_api.h": "class GoodApi : public JsonApi {};\n",
        "core/src/adapters/good/good_api.cpp": "auto r = co_await http->send(method, url, options);\n"
                                               "const bool refusal = code < 500;\n",
        "core/src/adapters/good/good_adapter.cpp": "// status == 429 in a comment counts for nothing\n",
        "core/src/adapters/bad/bad_api.h": "class BadError : public HttpFailure {};\nclass BadApi {};\n",
        "core/src/adapters/bad/bad_api.cpp": "co_await m_http->get(url);\ntry {} catch (const BadError& e) {}\n",
        "core/src/adapters/bad/bad_adapter.cpp": "if (response.statusCode == 403)\n  x = context.http()->post(u);\n",
        "core/src/adapters/known/known_adapter.cpp": "if (code >= 500) {}\n",
        "core/src/adapters/known/known_api.cpp": "if (status == 404) {}\n",
        "core/src/adapters/good/good_publish.cpp": ("// context.readMedia(video) in a comment counts for nothing\n"
                                                    "UploadBody body = co_await context.uploadBody(video);\n"
                                                    "QByteArray cover = co_await context.pictureBytes(art);\n"),
        "core/src/adapters/whole/whole_publish.cpp": "QByteArray bytes = co_await context.readMedia(video);\n",
        "core/src/adapters/whole/whole_api.cpp": "QFile file(path);\nfile.open(QIODevice::ReadOnly);\nb = file.readAll();\n",
        "core/src/adapters/adapter_context.cpp": "co_return co_await m_mediaReader(media); // readMedia( itself\n",
    }
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text, encoding="utf-8")
        problems, notes = check(root, {"known/known_adapter.cpp": (0, 1, 0), "known/known_api.cpp": (0, 2, 0)})
    found = sorted(problem.split(": ")[0] + ": " + problem.split(": ")[1].split(" ")[0] + " "
                   + problem.split(": ")[1].split(" ")[1] for problem in problems)
    expected = sorted([
        "core/src/adapters/bad/bad_api.cpp: catches an",
        "core/src/adapters/bad/bad_api.cpp: calls HTTP",
        "core/src/adapters/bad/bad_adapter.cpp: maps a",
        "core/src/adapters/bad/bad_adapter.cpp: calls HTTP",
        "core/src/adapters/good/good_api.cpp: maps a",
        "core/src/adapters/whole/whole_publish.cpp: reads media",
        "core/src/adapters/whole/whole_api.cpp: reads media",
    ])
    if found != expected:
        print(f"self-test: expected {expected}, found {found}")
        return 1
    expected_notes = ["core/src/adapters/known/known_api.cpp: maps a status outside an error table 1 times, "
                      "below 2: lower its entry"]
    if notes != expected_notes:
        print(f"self-test: expected the notes {expected_notes}, found {notes}")
        return 1
    print("self-test: every planted fault found, and nothing else")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems, notes = check(root.resolve(), KNOWN)
    for line in notes + problems:
        print(line)
    if problems:
        print(f"{len(problems)} way(s) around the adapter edge: use JsonApi, an ErrorTable, funnelled or bestEffort,"
              " and uploadBody for media")
        return 1
    print("every family keeps to the adapter edge")
    return 0


if __name__ == "__main__":
    sys.exit(main())
