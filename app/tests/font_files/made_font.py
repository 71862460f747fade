#!/usr/bin/env python3
"""Writes a small TrueType font mapping "A" to "Z": made_font.py OUT blank|square FAMILY

blank: every glyph is empty (the font registers and draws nothing); square: every glyph is a filled square.
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

out, kind, family = sys.argv[1:4]
letters = [chr(c) for c in range(ord("A"), ord("Z") + 1)]
order = [".notdef"] + letters
glyphs = {}
for name in order:
    pen = TTGlyphPen(None)
    if kind == "square" and name != ".notdef":
        pen.moveTo((100, 0))
        pen.lineTo((100, 600))
        pen.lineTo((600, 600))
        pen.lineTo((600, 0))
        pen.closePath()
    glyphs[name] = pen.glyph()
builder = FontBuilder(1000, isTTF=True)
builder.setupGlyphOrder(order)
builder.setupCharacterMap({ord(c): c for c in letters})
builder.setupGlyf(glyphs)
builder.setupHorizontalMetrics({name: (700, 100) for name in order})
builder.setupHorizontalHeader(ascent=800, descent=-200)
builder.setupNameTable({"familyName": family, "styleName": "Regular"})
builder.setupOS2(usWeightClass=400)
builder.setupPost()
builder.save(out)
