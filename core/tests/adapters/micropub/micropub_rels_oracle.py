"""What mf2py (the microformats parser of the IndieWeb) reads as rel links from HTML pages, and what
requests' Link header parser reads from Link headers, resolved with urllib (RFC 3986). Reads
[{"kind": "html"|"header", "text": ..., "url": ...}] on stdin; prints, per case, [[rel, target], ...] in the
order each rel's targets come, rels in the order of their first appearance."""
import json
import sys
import urllib.parse

import mf2py
from requests.utils import parse_header_links

out = []
for case in json.load(sys.stdin):
    pairs = []
    if case["kind"] == "html":
        parsed = mf2py.parse(doc=case["text"], url=case["url"], html_parser="html5lib")
        for rel, targets in parsed["rels"].items():
            for target in targets:
                pairs.append([rel.lower(), target])
    else:
        for link in parse_header_links(case["text"]):
            for rel in link.get("rel", "").lower().split():
                pairs.append([rel, urllib.parse.urljoin(case["url"], link["url"].strip())])
    out.append(pairs)
json.dump(out, sys.stdout)
