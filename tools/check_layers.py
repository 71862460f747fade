#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, from the ground up (a layer may include itself and what lies below it):
  util; model; the core services; characters, then text with the article renderers; publish, the settings record and the adapter contract, then signin;
  the adapter families, media hosts, sync and backup; data_folder; then the App: platform, then
  media/documents, then state, then theme (the design system's ground), then widgets, then ui, and on top main,
  the composition root, which builds the service container and includes whatever it wires: nothing
  includes it, and nothing below it builds a container (`AppServices::create`, which it defines). Core
  never includes the App, and an adapter family includes no other family except where one is built on
  another. The media host contract (media_hosts/media_host.h) sits with the core
  services, since the engine and the adapters carry it.

Usage: check_layers.py [SOURCE_ROOT]   (the project's root; default: this file's parent folder)
       check_layers.py --self-test     (checks the check on a small tree with planted faults)
"""

import pathlib
import re
import sys

# Rank of each area; an include must point at a rank no higher than the includer's own.
CORE_RANKS = {
    "util": 10,
    "model": 20,
    **{area: 30 for area in ("http", "auth", "storage", "quota", "schedule", "handoff", "audio")},
    "characters": 40,
    "text": 45,
    # The article renderers find links with the text engine, and its variant resolver reports through them.
    "article": 45,
    "publish": 50,
    "settings": 50,  # the settings record, which gives the engine its options
    "adapters": 50,  # the contract and registry: the files directly in core/src/adapters
    "signin": 55,
    "adapter_family": 60,  # core/src/adapters/<family>/
    "media_hosts": 60,
    "sync": 60,
    "backup": 60,
    "data_folder": 70,
}
# The shared components stand on the theme, the screens stand on them, and the composition root on all.
APP_RANKS = {"platform": 80, "media": 83, "documents": 83, "state": 85, "theme": 87, "widgets": 88, "ui": 90,
             "main": 95}

# Files that sit with an area but belong lower: the media host contract is what the engine and the adapters
# hand around, while the hosts themselves sit with the adapter families.
FILE_RANKS = {
    ("media_hosts", "media_host.h"): 30,
    # The list of built-in adapters constructs every family, so it sits above them (a library of its own).
    ("adapters", "builtin_adapters.h"): 65,
    ("adapters", "builtin_adapters.cpp"): 65,
}

# Families built on another family's code.
FAMILY_REUSE = {
    ("pixelfed", "mastodon"),
    ("facebook", "graph"),
    ("instagram", "graph"),
    ("discord", "chat"),
    ("matrix", "chat"),
    ("telegram", "chat"),
    ("youtube_posts", "handoff_only"),
    ("handoff_only", "art"),
    ("video_sites", "handoff_only"),
    ("video_sites", "art"),
    ("micropub", "blogs_b"),
    ("hashnode", "blogs_b"),
    ("dev", "blogs_b"),
    ("pixelfed", "art"),
    ("art_sites", "handoff_only"),
    ("art_sites", "art"),
    ("handoff_networks", "handoff_only"),
    ("handoff_networks", "art"),
    ("flickr", "art"),
    ("deviantart", "art"),
    ("inkbunny", "art"),
    ("dribbble", "art"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
# What a screen never reaches itself: the workspace's parts, the data folder, the media files, and the
# stores, network, sign-in and sync of the core. A screen asks an operation of app/state instead.
SCREEN_FORBIDDEN_FILES = {"state/workspace_parts.h", "platform/app_storage.h", "platform/media_library.h"}
SCREEN_FORBIDDEN_AREAS = {"storage", "http", "auth", "sync"}
# A call of the container's builder, which only the composition root defines and calls.
BUILD_CONTAINER = re.compile(r'\bAppServices::create\s*\(')


def core_area(rel_parts):
    """(rank, family) of a path relative to core/src, or None when it names no known area."""
    if not rel_parts:
        return None
    top = rel_parts[0]
    if tuple(rel_parts) in FILE_RANKS:
        return FILE_RANKS[tuple(rel_parts)], None
    if top == "adapters" and len(rel_parts) > 2:
        return CORE_RANKS["adapter_family"], rel_parts[1]
    if top in CORE_RANKS:
        return CORE_RANKS[top], None
    return None


def app_area(rel_parts):
    if rel_parts and rel_parts[0] in APP_RANKS:
        return APP_RANKS[rel_parts[0]], None
    return None


def place_of_file(root, path):
    rel = path.relative_to(root)
    parts = rel.parts
    if parts[:2] == ("core", "src"):
        return "core", core_area(parts[2:])
    if parts[0] == "app" and len(parts) > 1 and parts[1] != "tests":
        return "app", app_area(parts[1:])
    return None, None


def place_of_include(root, kind, include):
    """Where an include points: core/src and app/ are both include roots; core's names come first."""
    parts = tuple(pathlib.PurePosixPath(include).parts)
    if (root / "core" / "src" / include).exists():
        return "core", core_area(parts)
    if (root / "app" / include).exists():
        return "app", app_area(parts)
    return None, None


def check(root):
    problems = []
    for base in (root / "core" / "src", root / "app"):
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cpp") or "tests" in path.relative_to(root).parts:
                continue
            kind, own = place_of_file(root, path)
            if own is None:
                problems.append(f"{path.relative_to(root)}: the file lies in no known layer")
                continue
            text = path.read_text(encoding="utf-8")
            if kind == "app" and own[0] < APP_RANKS["main"]:
                for match in BUILD_CONTAINER.finditer(text):
                    line = text.count("\n", 0, match.start()) + 1
                    problems.append(f"{path.relative_to(root)}:{line}: builds the service container, which only "
                                    "the composition root does")
            for match in INCLUDE.finditer(text):
                include = match.group(1)
                line = text.count("\n", 0, match.start()) + 1
                where = f"{path.relative_to(root)}:{line}: includes \"{include}\""
                target_kind, target = place_of_include(root, kind, include)
                if kind == "app" and own[0] == APP_RANKS["ui"] and (
                        include in SCREEN_FORBIDDEN_FILES
                        or (target_kind == "core" and pathlib.PurePosixPath(include).parts[0] in SCREEN_FORBIDDEN_AREAS)):
                    problems.append(f"{where}, but a screen asks an operation of the state instead")
                    continue
                if target is None:
                    continue  # a file of the same folder, a generated header or a library's
                if kind == "core" and target_kind == "app":
                    problems.append(f"{where}, but core never includes the App")
                elif target_kind == "app" and pathlib.PurePosixPath(include).parts[0] == "main" \
                        and own[0] < APP_RANKS["main"]:
                    problems.append(f"{where}, but nothing includes the composition root")
                elif target[0] > own[0]:
                    problems.append(f"{where}, a layer above its own")
                elif own[1] and target[1] and own[1] != target[1] and (own[1], target[1]) not in FAMILY_REUSE:
                    problems.append(f"{where}, another adapter family")
    return problems


def self_test():
    """The check catches what it is for, on a small tree made for the purpose."""
    import tempfile

    files = {
        "core/src/util/a.h": '#include "model/b.h"\n',  # up a layer
        "core/src/model/b.h": '#include "util/c.h"\n',  # down: fine
        "core/src/util/c.h": "",
        "core/src/http/d.h": '#include "main/e.h"\n',  # core into the App
        "app/main/e.h": '#include "platform/f.h"\n#include "ui/o.h"\n',  # down: fine
        "app/platform/f.h": "",
        "app/ui/o.h": '#include "state/p.h"\n',  # down: fine
        "app/state/p.h": '#include "main/e.h"\n',  # the composition root: nothing includes it
        "app/ui/q.cpp": '#include "main/e.h"\n',  # nor does a screen
        "app/ui/w.cpp": '#include "storage/x.h"\n',  # a screen reaching the stores itself
        "core/src/storage/x.h": "",
        "app/ui/y.cpp": '#include "platform/app_storage.h"\n',  # or the data folder
        "app/platform/app_storage.h": "",
        "app/state/z.cpp": '#include "storage/x.h"\n#include "platform/app_storage.h"\n',  # the state may: fine
        "app/state/r.h": '#include "media/s.h"\n',  # down: the stores call the media pipeline
        "app/media/s.h": '#include "platform/f.h"\n#include "state/t.h"\n',  # the stores sit above it
        "app/state/t.h": "",
        "app/state/u.cpp": "auto fresh = AppServices::create(true);\n",  # only the root builds the container
        "app/main/v.cpp": "auto fresh = AppServices::create(true);\n",  # as it does: fine
        "core/src/adapters/lemmy/g.h": '#include "adapters/misskey/h.h"\n',  # another family
        "core/src/adapters/misskey/h.h": "",
        "core/src/adapters/pixelfed/i.h": '#include "adapters/mastodon/j.h"\n',  # built on it: fine
        "core/src/adapters/mastodon/j.h": '#include "adapters/k.h"\n',  # the contract: fine
        "core/src/adapters/k.h": '#include "signin/l.h"\n',  # up: signin sits above the contract
        "core/src/signin/l.h": "",
        "core/src/adapters/m.h": '#include "media_hosts/media_host.h"\n',  # the host contract: fine
        "core/src/media_hosts/media_host.h": "",
        "core/src/http/n.h": '#include "media_hosts/catbox.h"\n',  # a host itself: up
        "core/src/media_hosts/catbox.h": "",
    }
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text, encoding="utf-8")
        found = sorted(problem.split(":")[0] for problem in check(root))
    expected = sorted(["core/src/util/a.h", "core/src/http/d.h", "core/src/adapters/lemmy/g.h",
                       "core/src/adapters/k.h", "core/src/http/n.h", "app/state/p.h", "app/ui/q.cpp",
                       "app/media/s.h", "app/state/u.cpp", "app/ui/w.cpp", "app/ui/y.cpp"])
    if found != expected:
        print(f"self-test: expected problems in {expected}, found {found}")
        return 1
    print("self-test: every planted fault found, and nothing else")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = check(root.resolve())
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) break the layering")
        return 1
    print("layering: every include points at its own layer or one below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
