"""Python's own form parser reading back what the tests' fake site received: reads
[{"body": text}] on stdin and prints, per body, its pairs as urllib.parse.parse_qsl gives them (the form
encoding of the HTML and URL standards that Micropub's form syntax is)."""
import json
import sys
import urllib.parse

json.dump([urllib.parse.parse_qsl(case["body"], keep_blank_values=True, strict_parsing=True)
           for case in json.load(sys.stdin)], sys.stdout)
