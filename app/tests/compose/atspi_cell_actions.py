#!/usr/bin/env python3
"""Finds, over AT-SPI as a screen reader does, the object of one application named CELL that has an
action about favourites, prints as JSON its role, its action names and its parent's role, and performs
the action ACTION when one is given.

    atspi_cell_actions.py APPLICATION-NAME SECONDS CELL [ACTION]

Waits at most SECONDS for the application and the cell (exit 2 when either does not come) and reads at
most 20000 objects a round, so that a broken tree cannot keep the test waiting.
"""
import json
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Debian 12's libatspi marks the action calls deprecated and has none to replace them with.
warnings.filterwarnings("ignore", category=DeprecationWarning)

MAX_OBJECTS = 20000


# An application can stand on the desktop more than once (a registration that holds no window yet).
def applications(name):
    desktop = Atspi.get_desktop(0)
    found = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            found.append(app)
    return found


def action_names(node):
    action = node.get_action_iface()
    return [action.get_action_name(i) for i in range(action.get_n_actions())] if action else []


def find_cell(app, name, failures):
    stack = [app]
    visited = 0
    while stack and visited < MAX_OBJECTS:
        node = stack.pop()
        visited += 1
        try:
            if node.get_name() == name and any("favourites" in a for a in action_names(node)):
                return node
            for i in reversed(range(node.get_child_count())):
                child = node.get_child_at_index(i)
                if child is not None:
                    stack.append(child)
        except Exception as e:  # an object that went while it was read
            failures.append(str(e))
    return None


def main():
    app_name, seconds, cell_name = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    wanted = sys.argv[4] if len(sys.argv) > 4 else None
    deadline = time.monotonic() + seconds
    cell = None
    failures = []
    while cell is None and time.monotonic() < deadline:
        for app in applications(app_name):
            cell = cell or find_cell(app, cell_name, failures)
        if cell is None:
            time.sleep(0.2)
    if cell is None:
        print(json.dumps({"error": "no cell named %s with a favourite action" % cell_name, "failures": failures[:3]}))
        return 2
    names = action_names(cell)
    parent = cell.get_parent()
    out = {"role": cell.get_role_name(), "actions": names,
           "parent": parent.get_role_name() if parent is not None else ""}
    if wanted is not None:
        out["done"] = wanted in names and cell.get_action_iface().do_action(names.index(wanted))
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
