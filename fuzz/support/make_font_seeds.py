#!/usr/bin/env python3
# Writes the seeds of fuzz/corpus/font_files (run once with Debian's python3 and fontTools): two small made
# fonts, a collection of both, a subset of DejaVu Sans, a subset of Noto Sans CJK (CFF), and a font whose
# character map repeats one segment over the whole plane 4,000 times.
import hashlib, io, os, struct, subprocess, sys, tempfile

from fontTools.ttLib import TTCollection, TTFont

root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
out = os.path.join(root, 'fuzz', 'corpus', 'font_files')
os.makedirs(out, exist_ok=True)
made = os.path.join(root, 'app', 'tests', 'font_files', 'made_font.py')


def put(data):
    assert len(data) <= 64 * 1024, len(data)
    open(os.path.join(out, hashlib.sha1(data).hexdigest()), 'wb').write(data)


def sfnt(tables):
    n = len(tables)
    head = struct.pack('>IHHHH', 0x00010000, n, 0, 0, 0)
    data = b''
    at = 12 + 16 * n
    for tag, body in tables:
        head += struct.pack('>4sIII', tag, 0, at + len(data), len(body))
        data += body + b'\0' * (-len(body) % 4)
    return head + data


with tempfile.TemporaryDirectory() as tmp:
    paths = []
    for kind, family in (('blank', 'Blank'), ('square', 'Square')):
        path = os.path.join(tmp, kind + '.ttf')
        subprocess.run([sys.executable, made, path, kind, family], check=True)
        put(open(path, 'rb').read())
        paths.append(path)
    ttc = TTCollection()
    ttc.fonts = [TTFont(p) for p in paths]
    buffer = io.BytesIO()
    ttc.save(buffer)
    put(buffer.getvalue())
    for source, text, name in (('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 'Ag', 'dejavu.ttf'),
                               ('/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc', 'A中', 'cjk.otf')):
        path = os.path.join(tmp, name)
        subprocess.run([sys.executable, '-m', 'fontTools.subset', source, '--font-number=0', '--text=' + text,
                        '--output-file=' + path, '--no-hinting', '--desubroutinize'], check=True)
        put(open(path, 'rb').read())

# The hostile map: 4,000 segments 0 to 0xFFFE, then the closing segment.
segments = [(0, 0xFFFE, 1)] * 4000 + [(0xFFFF, 0xFFFF, 1)]
n = len(segments)
sub = struct.pack('>HHHHHHH', 4, 16 + 8 * n, 0, 2 * n, 0, 0, 0)
sub += b''.join(struct.pack('>H', s[1]) for s in segments) + b'\0\0'
sub += b''.join(struct.pack('>H', s[0]) for s in segments)
sub += b''.join(struct.pack('>H', s[2]) for s in segments)
sub += b'\0\0' * n
cmap = struct.pack('>HHHHI', 0, 1, 3, 1, 12) + sub
family = 'Loop'.encode('utf-16-be')
name = struct.pack('>HHHHHHHHH', 0, 1, 18, 3, 1, 0x409, 1, len(family), 0) + family
put(sfnt([(b'cmap', cmap), (b'name', name)]))
