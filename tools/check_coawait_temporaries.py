#!/usr/bin/env python3
"""Fails when an awaited expression builds a braced temporary or chooses a value in a conditional.

GCC 12 destroys a braced temporary made inside a `co_await` operand twice when the awaited coroutine ends
with an exception: `co_await funnelled(errors, FailureScene { label }, clock, call)` frees the scene's
strings once while unwinding the caller and again with the callee's frame, and the heap is corrupt from
then on (the shipping build aborted in "malloc(): unaligned tcache chunk detected" on a refused Instagram
container). The house form names the value first and moves it in:

    FailureScene scene { label };
    co_return co_await funnelled(errors, std::move(scene), clock, call);

The check reads every C++ source of core/src, app and host and flags, in each awaited operand (up to its
`;`, lambda bodies left out), a non-empty braced temporary: `Type { ... }`, or `{ ... }` as an argument.
An empty `{}` holds nothing to free and passes; so does an operand that is itself a braced awaitable
(`co_await Awaiter { this }`), which is not handed to a coroutine. A conditional expression in the operand
(`co_await show(host, make ? make() : Steps {})`) makes its temporary the same way and is flagged too: GCC
freed the chosen steps twice when the showing ended. So is a lambda that captures by value (`[path] { … }`,
`[job = std::move(job)]`): the host's video channel freed a path its closure held once too often, and the
compose screen's asker of preview frames read it after it was gone.

Usage: check_coawait_temporaries.py [SOURCE_ROOT]   (the project's root; default: this file's parent folder)
       check_coawait_temporaries.py --self-test     (checks the check on planted cases)
"""

import pathlib
import re
import sys

FOLDERS = ("core/src", "app", "host")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"')
LAMBDA_HEAD = re.compile(r"\[[^\[\]]*\]\s*(?:\([^()]*\))?\s*(?:mutable\s*)?(?:->\s*[\w:<>, *&]+?)?\s*\{")
# A braced temporary: a type name (or a designated / plain list) opening a non-empty brace.
TYPED_BRACE = re.compile(r"\b[A-Z]\w*(?:<[^<>]*>)?\s*\{(?!\s*\})")
ARGUMENT_BRACE = re.compile(r"[(,]\s*\{(?!\s*\})")
# `a ? b : c`, with scope operators set aside.
CONDITIONAL = re.compile(r"\?[^?;]*:")
AWAITABLE_ITSELF = re.compile(r"^\s*[A-Z]\w*\s*\{[^{}]*\}\s*$")


def blank(match):
    return re.sub(r"[^\n]", " ", match.group())


def raw_operand_at(text, start):
    """The awaited operand from `start` to its statement's end."""
    depth = 0
    end = start
    while end < len(text):
        c = text[end]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                break
        elif c == ";" and depth == 0:
            break
        end += 1
    return text[start:end]


def operand_at(text, start):
    """The awaited operand from `start` to its statement's end, lambda bodies replaced by a marker."""
    operand = raw_operand_at(text, start)
    kept = []
    at = 0
    while True:
        head = LAMBDA_HEAD.search(operand, at)
        if not head:
            kept.append(operand[at:])
            break
        kept.append(operand[at : head.start()] + "LAMBDA")
        depth = 1
        at = head.end()
        while at < len(operand) and depth:
            if operand[at] == "{":
                depth += 1
            elif operand[at] == "}":
                depth -= 1
            at += 1
    return "".join(kept)


def captures_by_value(operand):
    """Whether a lambda in the raw operand takes anything by value (this and references hold nothing)."""
    for head in LAMBDA_HEAD.finditer(operand):
        captures = head.group()[1 : head.group().index("]")]
        for capture in (part.strip() for part in captures.split(",")):
            if capture and not capture.startswith("&") and capture not in ("this", "*this", "="):
                return True
            if capture == "=":
                return True
    return False


def findings_in(text):
    text = COMMENT.sub(blank, text)
    text = STRING.sub(lambda m: '"' + " " * (len(m.group()) - 2) + '"', text)
    found = []
    for match in re.finditer(r"\bco_await\b", text):
        operand = operand_at(text, match.end())
        if AWAITABLE_ITSELF.match(operand):
            continue
        conditional = CONDITIONAL.search(operand.replace("::", "  "))
        closure = captures_by_value(raw_operand_at(text, match.end()))
        if TYPED_BRACE.search(operand) or ARGUMENT_BRACE.search(operand) or conditional or closure:
            line = text.count("\n", 0, match.start()) + 1
            found.append((line, " ".join(operand.split())[:120]))
    return found


def check(root):
    failures = []
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h") or "tests" in path.relative_to(root).parts:
                continue
            for line, operand in findings_in(path.read_text(encoding="utf-8")):
                failures.append(f"{path.relative_to(root)}:{line}: a temporary in `co_await {operand}`")
    return failures


def self_test():
    cases = [
        ("co_return co_await funnelled(errors, FailureScene { label }, clock, call);", True),
        ("const XUser user = co_await funnelled(\n    errors, { QStringLiteral(\"X\") }, clock, read);", True),
        ("answer = co_await context.creating(label, call, CreateOptions { .uploads = true });", True),
        ("co_await accounts->upsert(account.copyWith({ .enabled = false }));", True),
        ("FailureScene scene { label };\nco_return co_await funnelled(errors, std::move(scene), clock, call);", False),
        ("co_await graph.get(QStringLiteral(\"me\"), {}, false);", False),
        ("co_await Awaiter { this };", False),
        ("co_await showOpenedSyncFile(host, make ? make() : OpenedSyncFileSteps {});", True),
        ("co_await race(std::move(resumed), cancellation ? &cancellation->completion() : nullptr);", True),
        ("Steps next = make ? make() : Steps {};\nco_await show(host, std::move(next));", False),
        ("co_await awaitOutcome(startOnWorker([path] { return probe(path); }));", True),
        ("co_return co_await onWorker([job = std::move(job)] { return compose(job); });", True),
        ("co_await settings->update([mode](const AppSettings& current) { return current; });", True),
        ("auto work = [path] { return probe(path); };\nco_await onWorker(std::move(work));", False),
        ("co_await bestEffort([&, this]() -> QCoro::Task<void> { co_return; });", False),
        ("co_await std::chrono::seconds(1);\nco_await QCoro::sleepFor(std::chrono::seconds(1));", False),
        ("const auto failure = co_await bestEffort([&]() -> QCoro::Task<void> { Options o { 1 }; co_await f(o); });",
            False),
        ("// co_await f(Scene { label });\nco_await g(\"a { b }\");", False),
    ]
    wrong = []
    for text, expected in cases:
        if bool(findings_in(text)) != expected:
            wrong.append(f"{'missed' if expected else 'flagged'}: {text!r}")
    for line in wrong:
        print(line)
    print("self-test " + ("failed" if wrong else "passed"))
    return 1 if wrong else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    failures = check(root)
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} temporaries in awaited expressions: name each value first and move it in")
        return 1
    print("no braced or chosen temporary in an awaited expression")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
