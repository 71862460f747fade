#!/usr/bin/env python3
"""Fails when a QML module the application needs at run time is not installed.

Qt's qmlimportscanner reads the imports of our QML files. Each imported module must be one of the project's
own (a `qt_add_qml_module` URI, or a module registered from C++) or an installed module: a folder with a
qmldir under Qt's QML import path. Installed modules are followed in turn, since a missing module deep down
fails only when a screen first needs it: the imports and dependencies their qmldir names (not the optional
ones), the imports of every QML and JavaScript file in their folder, and their nested implementation modules
(a sub-folder with its own qmldir whose name ends in "impl"); a "designer" folder holds Qt Creator's
property sheets, which never run in the application. Implementation modules are loaded by the plugin itself,
where no import names them: the file dialog's QML fallback in QtQuick/Dialogs/quickimpl, which imports
Qt.labs.folderlistmodel, is one.

Usage: check_qml_imports.py --scanner QMLIMPORTSCANNER --qml-root QT_QML_FOLDER [SOURCE_ROOT]
       check_qml_imports.py --scanner QMLIMPORTSCANNER --self-test
"""

import argparse
import json
import pathlib
import re
import subprocess
import sys
import tempfile

# Where the project keeps QML; build folders and node's packages are not sources.
SOURCE_FOLDERS = ("app", "live_activity", "host")
SKIPPED_PARTS = {"build", "node_modules", ".git"}
SCRIPT_SUFFIXES = (".qml", ".js", ".mjs")
DESIGNER_FOLDER = "designer"

URI = re.compile(r"\bURI\s+([A-Za-z_][\w.]*)")
REGISTERED = re.compile(r'\bqmlRegister\w*\(\s*"([A-Za-z_][\w.]*)"')


def scanned_imports(scanner, files):
    """The names of the modules the files import, by qmlimportscanner."""
    if not files:
        return set()
    run = subprocess.run([scanner, "-qmlFiles", *map(str, files)], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        raise RuntimeError(f"qmlimportscanner failed ({run.returncode}): {run.stderr.strip()}")
    return {entry["name"] for entry in json.loads(run.stdout) if entry.get("type") == "module"}


def source_files(folder):
    """The QML and JavaScript files under a folder of ours."""
    return sorted(
        path for path in folder.rglob("*")
        if path.suffix in SCRIPT_SUFFIXES and path.is_file()
        and not SKIPPED_PARTS.intersection(path.relative_to(folder).parts))


def project_modules(root):
    """The module names the project defines: CMake URIs and modules registered from C++."""
    names = set()
    for folder in (root / name for name in SOURCE_FOLDERS):
        if not folder.is_dir():
            continue
        for path in folder.rglob("*"):
            if SKIPPED_PARTS.intersection(path.relative_to(root).parts) or not path.is_file():
                continue
            if path.name == "CMakeLists.txt":
                names.update(URI.findall(path.read_text(encoding="utf-8")))
            elif path.suffix in (".cpp", ".h"):
                names.update(REGISTERED.findall(path.read_text(encoding="utf-8", errors="replace")))
    return names


def qmldir_entries(qmldir):
    """(kind, module name) of each import and dependency a qmldir names that is not optional."""
    entries = []
    for line in qmldir.read_text(encoding="utf-8").splitlines():
        words = line.split("#", 1)[0].split()
        if words[:1] == ["default"]:
            words = words[1:]  # the default style is imported when no other is chosen
        if len(words) >= 2 and words[0] in ("import", "depends"):
            entries.append((words[0], words[1]))
    return entries


def module_name(qmldir):
    for line in qmldir.read_text(encoding="utf-8").splitlines():
        words = line.split()
        if words[:1] == ["module"] and len(words) >= 2:
            return words[1]
    return None


def module_contents(folder):
    """The module's own script files and its nested implementation modules' qmldir files."""
    files, implementations = [], []

    def walk(current):
        for path in sorted(current.iterdir()):
            if path.is_dir():
                if path.name == DESIGNER_FOLDER:
                    continue
                nested = path / "qmldir"
                if nested.is_file():
                    if path.name.endswith("impl"):
                        implementations.append(nested)
                    continue  # another module: reached through its own import
                walk(path)
            elif path.suffix in SCRIPT_SUFFIXES:
                files.append(path)

    walk(folder)
    return files, implementations


def missing_modules(scanner, source_root, qml_root):
    """{missing module: how it was reached}, following installed modules transitively."""
    own = project_modules(source_root)
    reached = {}  # module name -> (what needs it, how)
    queue = []

    def reach(name, by, how):
        if name not in reached:
            reached[name] = (by, how)
            queue.append(name)

    for folder in (source_root / name for name in SOURCE_FOLDERS):
        if folder.is_dir():
            for path in source_files(folder):
                for name in sorted(scanned_imports(scanner, [path])):
                    reach(name, str(path.relative_to(source_root)), "imported by")

    missing = {}
    while queue:
        name = queue.pop(0)
        if name in own:
            continue
        folder = qml_root.joinpath(*name.split("."))
        qmldir = folder / "qmldir"
        if not qmldir.is_file():
            missing[name] = chain(reached, name)
            continue
        for kind, needed in qmldir_entries(qmldir):
            reach(needed, name, "imported by the qmldir of" if kind == "import" else "a dependency of")
        files, implementations = module_contents(folder)
        for needed in sorted(scanned_imports(scanner, files)):
            reach(needed, name, "imported by the QML of")
        for nested in implementations:
            nested_name = module_name(nested)
            if nested_name:
                reach(nested_name, name, "loaded by the plugin of")
    return missing


def chain(reached, name):
    """How a module was reached, back to our own source file."""
    steps = []
    current = name
    while current in reached:
        by, how = reached[current]
        steps.append(f"{how} {by}")
        if by == current:
            break
        current = by
    return ", ".join(steps)


def check(scanner, source_root, qml_root):
    missing = missing_modules(scanner, source_root, qml_root)
    for name, how in sorted(missing.items()):
        folder = pathlib.Path(qml_root).joinpath(*name.split("."))
        print(f"QML module {name} is not installed ({folder}/qmldir is missing): {how}")
    if missing:
        print("Install the Debian package that holds each folder (apt-file search <folder>/qmldir), add it to "
              "tools/setup and to the README's run-time needs.")
        return 1
    print("every QML import resolves")
    return 0


def self_test(scanner):
    """A small source tree and Qt folder with a module missing behind a plugin's implementation module."""
    with tempfile.TemporaryDirectory() as tmp:
        base = pathlib.Path(tmp)
        src = base / "src"
        qml = base / "qml"

        def write(path, text):
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")

        write(src / "app/ui/CMakeLists.txt", "qt_add_qml_module(ui\n  URI Shop.Ui\n  VERSION 1.0)\n")
        write(src / "app/ui/Main.qml", "import QtQuick\nimport QtQuick.Dialogs as D\nimport Shop.Ui\nItem {}\n")
        write(src / "app/main.cpp", 'qmlRegisterSingletonInstance("Shop.Tests", 1, 0, "T", nullptr);\n')
        write(src / "app/tests/tst_a.qml", "import Shop.Tests\nimport QtTest\nItem {}\n")
        write(qml / "QtQuick/qmldir", "module QtQuick\nimport QtQml auto\noptional import QtQuick.Fancy auto\n")
        write(qml / "QtQml/qmldir", "module QtQml\n")
        write(qml / "QtQuick/Dialogs/qmldir", "module QtQuick.Dialogs\ndepends QtQuick auto\n")
        write(qml / "QtQuick/Dialogs/quickimpl/qmldir", "module QtQuick.Dialogs.quickimpl\n")
        write(qml / "QtQuick/Dialogs/quickimpl/qml/+Fancy/FileDialog.qml",
              "import QtQuick\nimport Qt.labs.folderlistmodel\nItem {}\n")
        # A nested module that is not an implementation is reached only through an import of its own.
        write(qml / "QtQuick/Unused/qmldir", "module QtQuick.Unused\nimport Not.There auto\n")
        write(qml / "QtQuick/designer/ItemSpecifics.qml", "import HelperWidgets\nItem {}\n")

        expected = {"QtTest", "Qt.labs.folderlistmodel"}
        found = set(missing_modules(scanner, src, qml))
        if found != expected:
            print(f"self-test: expected {sorted(expected)} missing, found {sorted(found)}")
            return 1
        write(qml / "QtTest/qmldir", "module QtTest\n")
        write(qml / "Qt/labs/folderlistmodel/qmldir", "module Qt.labs.folderlistmodel\ndepends QtQml\n")
        found = set(missing_modules(scanner, src, qml))
        if found:
            print(f"self-test: nothing should be missing once installed, found {sorted(found)}")
            return 1
    print("self-test: the missing modules found, and nothing else")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scanner", required=True, help="Qt's qmlimportscanner")
    parser.add_argument("--qml-root", help="Qt's QML import folder (qtpaths6 --query QT_INSTALL_QML)")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("source_root", nargs="?", default=str(pathlib.Path(__file__).resolve().parent.parent))
    args = parser.parse_args()
    if args.self_test:
        return self_test(args.scanner)
    if not args.qml_root:
        parser.error("--qml-root is needed")
    return check(args.scanner, pathlib.Path(args.source_root), pathlib.Path(args.qml_root))


if __name__ == "__main__":
    sys.exit(main())
