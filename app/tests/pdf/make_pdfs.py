#!/usr/bin/python3
"""Makes the PDF fixtures of the PDF import tests with reportlab, from sources the tests give.

  make_pdfs.py article SOURCE.json OUT.pdf   two columns, a running head, page numbers, figures with captions
  make_pdfs.py password OUT.pdf              one page, opened only with the password "secret"
  make_pdfs.py pages KINDS OUT.pdf           one page per letter of KINDS: t text, s a scanned picture
  make_pdfs.py rotated OUT.pdf               one page shown turned by 90 degrees
  make_pdfs.py many COUNT OUT.pdf            COUNT pages of one line each
  make_pdfs.py text COUNT OUT.pdf            COUNT pages of running text (the benchmark's file)
  make_pdfs.py huge OUT.pdf                  one page whose box is far larger than any paper

The article source is a JSON list of blocks: {"heading": text}, {"paragraph": text} or
{"figure": "raster" | "drawing", "caption": text}.
"""

import io
import json
import random
import sys

from PIL import Image as PilImage
from reportlab.graphics.shapes import Drawing, Line, Rect, Circle
from reportlab.lib.pagesizes import letter
from reportlab.lib.styles import ParagraphStyle
from reportlab.lib.units import inch
from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas
from reportlab.platypus import BaseDocTemplate, Frame, Image, PageTemplate, Paragraph, Spacer

WIDTH, HEIGHT = letter


def picture(seed, width, height):
    rng = random.Random(seed)
    image = PilImage.new("RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            pixels[x, y] = (x * 255 // width, y * 255 // height, rng.randrange(256))
    data = io.BytesIO()
    image.save(data, "PNG")
    data.seek(0)
    return data


def chart():
    drawing = Drawing(200, 120)
    drawing.add(Rect(0, 0, 200, 120, strokeWidth=1, fillColor=None))
    for i, value in enumerate([40, 80, 60, 100]):
        drawing.add(Rect(20 + i * 45, 10, 30, value))
    drawing.add(Line(10, 10, 190, 10))
    drawing.add(Circle(180, 100, 8))
    return drawing


def running_head(pdf, document):
    pdf.saveState()
    pdf.setFont("Helvetica", 8)
    pdf.drawString(72, HEIGHT - 40, "Field notes on river birds")
    pdf.drawCentredString(WIDTH / 2, 30, "Page %d" % document.page)
    pdf.restoreState()


def article(source, out):
    blocks = json.load(open(source, encoding="utf-8"))
    body = ParagraphStyle("body", fontName="Times-Roman", fontSize=10, leading=12.5, spaceAfter=6)
    heading = ParagraphStyle("heading", fontName="Helvetica-Bold", fontSize=15, leading=18, spaceBefore=6,
                             spaceAfter=6)
    caption = ParagraphStyle("caption", fontName="Helvetica-Oblique", fontSize=8.5, leading=10, spaceAfter=8)
    gutter = 18
    column = (WIDTH - 144 - gutter) / 2
    frames = [Frame(72, 72, column, HEIGHT - 144, id="left", leftPadding=0, rightPadding=0),
              Frame(72 + column + gutter, 72, column, HEIGHT - 144, id="right", leftPadding=0, rightPadding=0)]
    document = BaseDocTemplate(out, pagesize=letter)
    document.addPageTemplates([PageTemplate(id="columns", frames=frames, onPage=running_head)])
    story = []
    for number, block in enumerate(blocks):
        if "heading" in block:
            story.append(Paragraph(block["heading"], heading))
        elif "paragraph" in block:
            story.append(Paragraph(block["paragraph"], body))
        elif block["figure"] == "raster":
            story.append(Image(picture(number, 160, 100), width=column, height=column * 0.6))
            story.append(Paragraph(block["caption"], caption))
        else:
            story.append(chart())
            story.append(Paragraph(block["caption"], caption))
    document.build(story)


def password(out):
    pdf = canvas.Canvas(out, pagesize=letter, encrypt="secret")
    pdf.drawString(72, 700, "Locked words.")
    pdf.save()


def pages(kinds, out):
    pdf = canvas.Canvas(out, pagesize=letter)
    for number, kind in enumerate(kinds):
        if kind == "s":
            pdf.drawImage(ImageReader(picture(number, 85, 110)), 0, 0, WIDTH, HEIGHT)
        else:
            pdf.setFont("Helvetica", 11)
            pdf.drawString(72, 700, "Page %d has a text layer with a few words." % (number + 1))
        pdf.showPage()
    pdf.save()


def rotated(out):
    pdf = canvas.Canvas(out, pagesize=letter)
    pdf.setPageRotation(90)
    # Drawn turned the other way, so that the words read across the page as it is shown.
    pdf.rotate(90)
    pdf.setFont("Helvetica", 12)
    pdf.drawString(100, -100, "Turned page text")
    pdf.save()


def many(count, out):
    pdf = canvas.Canvas(out, pagesize=letter, pageCompression=1)
    for number in range(count):
        pdf.setFont("Helvetica", 11)
        pdf.drawString(72, 700, "Line of page %d." % (number + 1))
        pdf.showPage()
    pdf.save()


WORDS = ("the river runs past old stone mills where herons wait in the shallows and the morning light "
         "turns the water grey then silver as boats go slowly down towards the sea").split()


def text(count, out):
    rng = random.Random(7)
    pdf = canvas.Canvas(out, pagesize=letter, pageCompression=1)
    for number in range(count):
        pdf.setFont("Helvetica-Bold", 14)
        pdf.drawString(72, HEIGHT - 72, "Chapter %d" % (number + 1))
        pdf.setFont("Times-Roman", 10)
        y = HEIGHT - 100
        while y > 72:
            line = " ".join(rng.choice(WORDS) for _ in range(14))
            pdf.drawString(72, y, line.capitalize() + ("." if rng.random() < 0.2 else ""))
            y -= 12.5
        pdf.drawCentredString(WIDTH / 2, 36, str(number + 1))
        pdf.showPage()
    pdf.save()


def huge(out):
    pdf = canvas.Canvas(out, pagesize=(2_000_000, 2_000_000))
    pdf.drawString(72, 700, "Far too large.")
    pdf.save()


def main():
    mode = sys.argv[1]
    if mode == "article":
        article(sys.argv[2], sys.argv[3])
    elif mode == "password":
        password(sys.argv[2])
    elif mode == "pages":
        pages(sys.argv[2], sys.argv[3])
    elif mode == "rotated":
        rotated(sys.argv[2])
    elif mode == "many":
        many(int(sys.argv[2]), sys.argv[3])
    elif mode == "text":
        text(int(sys.argv[2]), sys.argv[3])
    elif mode == "huge":
        huge(sys.argv[2])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
