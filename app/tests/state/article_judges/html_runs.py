"""Reads HTML fragments with html5lib in strict mode (failing on any parse error) and prints what a reader
sees of each: its text blocks in order (p, h1 to h6, li, pre, blockquote, figcaption, the innermost of them),
each as its runs of text with the marks around them ("bold" for strong and b, "italic" for em and i, "code"
for code) and the address of the link around them. stdin: {"documents": [html, ...]}; stdout: per document
{"errors": [...], "blocks": [{"tag": "p", "within": [tags], "runs": [[text, [marks], href or null], ...]}, ...]}
where "within" names the elements around the block."""

import json
import sys

import html5lib

BLOCKS = {'p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'li', 'pre', 'blockquote', 'figcaption'}
MARKS = {'strong': 'bold', 'b': 'bold', 'em': 'italic', 'i': 'italic', 'code': 'code'}


def has_block_inside(element):
    return any(isinstance(c.tag, str) and (c.tag in BLOCKS or has_block_inside(c)) for c in element)


def runs_of(element, marks, href, out):
    def add(text):
        if not text:
            return
        run = [text, sorted(marks), href]
        if out and out[-1][1] == run[1] and out[-1][2] == run[2]:
            out[-1][0] += text
        else:
            out.append(run)

    add(element.text)
    for child in element:
        if isinstance(child.tag, str):
            if child.tag == 'br':
                add('\n')
            else:
                inner = marks | ({MARKS[child.tag]} if child.tag in MARKS else set())
                runs_of(child, inner, child.get('href') if child.tag == 'a' else href, out)
        add(child.tail)


def blocks_of(element, within, out):
    for child in element:
        if not isinstance(child.tag, str):
            continue
        if child.tag in BLOCKS and not has_block_inside(child):
            runs = []
            runs_of(child, set(), None, runs)
            out.append({'tag': child.tag, 'within': within, 'runs': runs})
        else:
            blocks_of(child, within + [child.tag], out)


def check(document):
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    try:
        fragment = parser.parseFragment(document)
    except html5lib.html5parser.ParseError as error:
        return {'errors': [str(error)], 'blocks': []}
    blocks = []
    blocks_of(fragment, [], blocks)
    return {'errors': [], 'blocks': blocks}


print(json.dumps([check(d) for d in json.load(sys.stdin)['documents']]))
