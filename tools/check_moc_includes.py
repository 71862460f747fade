#!/usr/bin/env python3
"""Fails when a header that declares a Qt meta-object is not moc'd inside one of its folder's sources.

AUTOMOC compiles the moc output of every header that no source includes in one more translation unit per
target (mocs_compilation), which parses the Qt headers and the project's headers all over again. A source
that ends with `#include "moc_<header>.cpp"` takes that output into its own compile (and, in a unity
build, into its batch), and AUTOMOC then leaves it out of mocs_compilation. So every such header has its
moc output included by exactly one source of its own folder (the same target): its own `<header>.cpp`
where there is one, otherwise a source of the folder that includes the header, directly or through
another header of the folder.

Usage: check_moc_includes.py [SOURCE_ROOT]         (default: this file's parent folder)
       check_moc_includes.py --fix [SOURCE_ROOT]   adds the missing includes at the end of the sources
       check_moc_includes.py --self-test           checks the check on a small tree with planted faults
"""

import pathlib
import re
import sys

# What makes AUTOMOC run moc on a header (its own test: the macro at the start of a line).
META_OBJECT = re.compile(r"^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_NAMESPACE_EXPORT|Q_GADGET_EXPORT)\b", re.MULTILINE)
MOC_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"moc_([^"/]+)\.cpp"', re.MULTILINE)
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
FOLDERS = ("core", "app", "host", "live_activity", "fuzz", "bench", "tests")


def tracked_files(root):
    for top in FOLDERS:
        base = root / top
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix in (".h", ".cpp") and "node_modules" not in path.parts and path.is_file():
                yield path


def includes_of(path):
    """The base names of the project headers a file includes by a quoted path."""
    return {pathlib.PurePosixPath(name).name for name in INCLUDE.findall(path.read_text(errors="replace"))}


def host_source(header):
    """The source of the header's folder that should include its moc output, or None when none fits."""
    own = header.with_suffix(".cpp")
    if own.exists():
        return own
    sources = sorted(header.parent.glob("*.cpp"))
    direct = [s for s in sources if header.name in includes_of(s)]
    if direct:
        return direct[0]
    # Through a header of the folder: a source of the folder that includes a header that includes this one.
    carriers = {h.name for h in sorted(header.parent.glob("*.h")) if header.name in includes_of(h)}
    for source in sources:
        if carriers & includes_of(source):
            return source
    return None


def scan(root):
    """(problems, missing): problems as text; missing as (header, source to fix) pairs."""
    problems = []
    missing = []
    included = {}  # (folder, header stem) -> sources that include its moc output
    for path in tracked_files(root):
        if path.suffix == ".cpp":
            for stem in MOC_INCLUDE.findall(path.read_text(errors="replace")):
                included.setdefault((path.parent, stem), []).append(path)
    headers = set()
    for path in tracked_files(root):
        if path.suffix == ".h" and META_OBJECT.search(path.read_text(errors="replace")):
            headers.add((path.parent, path.stem))
            sources = included.get((path.parent, path.stem), [])
            rel = path.relative_to(root)
            if len(sources) > 1:
                names = ", ".join(str(s.relative_to(root)) for s in sources)
                problems.append(f"{rel}: its moc output is included more than once ({names})")
            elif not sources:
                host = host_source(path)
                if host is None:
                    problems.append(f"{rel}: no source of its folder includes it; add one that ends with "
                                    f'#include "moc_{path.stem}.cpp"')
                else:
                    problems.append(f'{rel}: {host.relative_to(root)} should end with #include "moc_{path.stem}.cpp"')
                    missing.append((path, host))
    for (folder, stem), sources in sorted(included.items()):
        if (folder, stem) not in headers:
            for source in sources:
                problems.append(f'{source.relative_to(root)}: includes "moc_{stem}.cpp", but {stem}.h in its folder '
                                "declares no meta-object")
    return problems, missing


def fix(missing):
    by_source = {}
    for header, source in missing:
        by_source.setdefault(source, []).append(header.stem)
    for source, stems in by_source.items():
        text = source.read_text()
        if not text.endswith("\n"):
            text += "\n"
        # One blank line before the block, as after any other closing part of a file.
        if not text.endswith("\n\n"):
            text += "\n"
        text += "".join(f'#include "moc_{stem}.cpp"\n' for stem in sorted(stems))
        source.write_text(text)


def self_test():
    import tempfile

    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        app = root / "app" / "state"
        app.mkdir(parents=True)
        files = {
            # Included by its own source: fine.
            "good.h": "class Good : public QObject {\n    Q_OBJECT\n};\n",
            "good.cpp": '#include "good.h"\n\n#include "moc_good.cpp"\n',
            # Its own source forgot it.
            "forgot.h": "class Forgot : public QObject {\n    Q_OBJECT\n};\n",
            "forgot.cpp": '#include "forgot.h"\n',
            # No source of its own: the source that includes the header that carries it takes it.
            "signals.h": "struct Signals : QObject {\n  Q_OBJECT\n};\n",
            "carrier.h": '#include "signals.h"\n',
            "user.cpp": '#include "carrier.h"\n',
            # Included twice.
            "twice.h": "class Twice {\n    Q_GADGET\n};\n",
            "twice.cpp": '#include "twice.h"\n#include "moc_twice.cpp"\n',
            "other.cpp": '#include "moc_twice.cpp"\n',
            # A moc include of a header that declares no meta-object (a mention in a comment is not one).
            "plain.h": "// Not a Q_OBJECT.\nstruct Plain {};\n",
            "plain.cpp": '#include "plain.h"\n#include "moc_plain.cpp"\n',
            # Nothing in the folder includes it.
            "orphan.h": "class Orphan : public QObject {\n    Q_OBJECT\n};\n",
        }
        for name, text in files.items():
            (app / name).write_text(text)
        problems, missing = scan(root)
        expected = [
            'app/state/forgot.h: app/state/forgot.cpp should end with #include "moc_forgot.cpp"',
            "app/state/orphan.h: no source of its folder includes it",
            'app/state/signals.h: app/state/user.cpp should end with #include "moc_signals.cpp"',
            "app/state/twice.h: its moc output is included more than once",
            'app/state/plain.cpp: includes "moc_plain.cpp", but plain.h',
        ]
        failures = [e for e in expected if not any(p.startswith(e) for p in problems)]
        if len(problems) != len(expected):
            failures.append(f"{len(problems)} problems reported, {len(expected)} planted: {problems}")
        if any("good" in p for p in problems):
            failures.append("a header whose moc output its source includes was reported")
        fix(missing)
        if not (app / "forgot.cpp").read_text().endswith('#include "forgot.h"\n\n#include "moc_forgot.cpp"\n'):
            failures.append("--fix did not add the include at the end of forgot.cpp")
        again, still_missing = scan(root)
        if still_missing or len(again) != 3:
            failures.append(f"after --fix: {again}")
        for failure in failures:
            print("self-test failed:", failure)
        if not failures:
            print("self-test passed")
        return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    args = argv[1:]
    do_fix = "--fix" in args
    args = [a for a in args if a != "--fix"]
    root = pathlib.Path(args[0]).resolve() if args else pathlib.Path(__file__).resolve().parent.parent
    problems, missing = scan(root)
    if do_fix and missing:
        fix(missing)
        problems, missing = scan(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} moc outputs not taken into a source; tools/check_moc_includes.py --fix adds the "
              "missing includes")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
