#!/usr/bin/env python3
"""Lays out the byte code of the QML files a start, the compose page and a publish load together, in the
order they load, where the order file (app/main/startup_order.txt) holds the start's QML byte code; the byte
code of files that none of them loads leaves the order file and stays with the rest of the library.

The kernel maps a file's pages in blocks around each first touch, so a loaded file's byte code between files
that nothing loads brings those in too. The list of loaded files is the memory probe's ("qml.loaded", kept
with a breakdown):

    PELMORA_PROBE_SMAPS_DIR=DIR build/bench/bench/e2e_publish_bench --benchmark_filter=BM_App_ResidentMemory
    bench/order_loaded_qml.py DIR/qml.loaded [build/bench/bench/publish_probe]

tools/startup_order.py runs it as its last step, after it writes the order file anew.
"""
import os
import re
import subprocess
import sys

ORDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'app', 'main', 'startup_order.txt')
PREFIX = 'qrc:/qt/qml/'


def byte_code_symbols(binary):
    """Each QML file's byte code symbol, by its resource path ("Pelmora/Compose/EditorCard.qml")."""
    symbols = {}
    names = subprocess.run(['nm', binary], check=True, capture_output=True, text=True).stdout
    for line in names.splitlines():
        fields = line.split()
        if not fields or not fields[-1].endswith('_qml7qmlDataE'):
            continue
        match = re.match(r'_ZN21QmlCacheGeneratedCode\d+_qt_qml_(\w+?)_qml7qmlDataE$', fields[-1])
        if match:
            symbols[match.group(1)] = fields[-1]
    return symbols


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = sys.argv[2] if len(sys.argv) > 2 else 'build/bench/bench/publish_probe'
    symbols = byte_code_symbols(binary)
    loaded = []
    for line in open(sys.argv[1], encoding='utf-8'):
        url = line.strip()
        if not url.startswith(PREFIX) or not url.endswith('.qml'):
            continue
        key = re.sub(r'[/.]', '_', url[len(PREFIX):-len('.qml')])
        symbol = symbols.get(key)
        if symbol and symbol not in loaded:
            loaded.append(symbol)
    if not loaded:
        sys.exit('no loaded QML file has byte code in ' + binary)
    lines = open(ORDER, encoding='utf-8').read().split('\n')
    is_byte_code = [line.endswith('_qml7qmlDataE') for line in lines]
    first = is_byte_code.index(True) if True in is_byte_code else len(lines)
    rest = [line for line, code in zip(lines, is_byte_code) if not code]
    at = sum(1 for code in is_byte_code[:first] if not code)
    with open(ORDER, 'w', encoding='utf-8') as out:
        out.write('\n'.join(rest[:at] + loaded + rest[at:]))
    print(f'{len(loaded)} QML files\' byte code laid out together')


if __name__ == '__main__':
    main()
