"""Parses HTML fragments with html5lib in strict mode (the HTML5 parsing algorithm, failing on any parse
error). stdin: {"documents": [html, ...]}; stdout: per document {"errors": [...], "text": text content with
each <br> as a line break}."""

import json
import sys

import html5lib


def text_of(element):
    out = []
    if element.text:
        out.append(element.text)
    for child in element:
        if not isinstance(child.tag, str):
            pass  # a comment, such as a WordPress block delimiter
        elif child.tag == 'br':
            out.append('\n')
        else:
            out.append(text_of(child))
        if child.tail:
            out.append(child.tail)
    return ''.join(out)


def check(document):
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    try:
        fragment = parser.parseFragment(document)
    except html5lib.html5parser.ParseError as error:
        return {'errors': [str(error)], 'text': ''}
    return {'errors': [], 'text': text_of(fragment)}


documents = json.load(sys.stdin)['documents']
json.dump([check(d) for d in documents], sys.stdout, ensure_ascii=False)
