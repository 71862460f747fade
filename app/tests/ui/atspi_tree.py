#!/usr/bin/env python3
"""Reads one application's accessibility tree over AT-SPI, as a screen reader does, and prints as JSON
every object that is visible (on screen or scrolled out of view) and focusable: its role, its name and whether it has the focus.

    atspi_tree.py APPLICATION-NAME SECONDS

Waits at most SECONDS for the application to appear on the accessibility bus (exit 2 when it does not)
and reads at most 20000 objects, so that a broken tree cannot keep the test waiting.
"""
import json
import sys
import time

import pyatspi

MAX_OBJECTS = 20000


def find_application(name, seconds):
    deadline = time.monotonic() + seconds
    seen = []
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        seen = []
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            seen.append(app.name)
            if app.name == name:
                return app, seen
        time.sleep(0.2)
    return None, seen


def focusable_objects(app):
    found = []
    visited = 0
    stack = [app]
    while stack and visited < MAX_OBJECTS:
        node = stack.pop()
        visited += 1
        try:
            states = node.getState()
            # A hidden item and all it holds are not there for anyone; an item scrolled out of view is.
            if node is not app and not states.contains(pyatspi.STATE_VISIBLE):
                continue
            if states.contains(pyatspi.STATE_FOCUSABLE):
                parent = node.parent
                found.append({"role": node.getRoleName(), "name": node.name or "",
                              "focused": states.contains(pyatspi.STATE_FOCUSED),
                              "within": (parent.getRoleName() + " " + (parent.name or "")) if parent else ""})
            for i in reversed(range(node.childCount)):
                child = node.getChildAtIndex(i)
                if child is not None:
                    stack.append(child)
        except Exception as e:  # an object that went while it was read
            found.append({"role": "gone", "name": str(e), "focused": False, "error": True})
    return found, visited


def main():
    app, seen = find_application(sys.argv[1], float(sys.argv[2]))
    if app is None:
        print(json.dumps({"error": "not on the accessibility bus", "applications": seen}))
        return 2
    objects, visited = focusable_objects(app)
    print(json.dumps({"objects": objects, "visited": visited, "complete": visited < MAX_OBJECTS}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
