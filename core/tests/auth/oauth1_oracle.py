"""Signs the requests described on stdin with oauthlib, the reference OAuth 1.0a implementation.

Input: a JSON list of {method, url, form (x-www-form-urlencoded text or null), consumerKey, consumerSecret,
token, tokenSecret, nonce, timestamp}. Output: a JSON list of {baseString, signature}.
"""
import json
import sys
from urllib.parse import unquote, urlparse

from oauthlib.oauth1 import Client
from oauthlib.oauth1.rfc5849 import signature as sig
from oauthlib.oauth1.rfc5849.utils import parse_authorization_header

out = []
for case in json.load(sys.stdin):
    headers = {}
    body = case["form"]
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    client = Client(
        case["consumerKey"],
        client_secret=case["consumerSecret"],
        resource_owner_key=case["token"] or None,
        resource_owner_secret=case["tokenSecret"] or None,
        nonce=case["nonce"],
        timestamp=case["timestamp"],
    )
    _, signed_headers, _ = client.sign(case["url"], http_method=case["method"], body=body, headers=headers)
    params = dict(parse_authorization_header(signed_headers["Authorization"]))
    collected = sig.collect_parameters(
        uri_query=urlparse(case["url"]).query, body=body, headers=signed_headers, exclude_oauth_signature=True
    )
    base = sig.signature_base_string(
        case["method"], sig.base_string_uri(case["url"]), sig.normalize_parameters(collected)
    )
    out.append({"baseString": base, "signature": unquote(params["oauth_signature"])})
json.dump(out, sys.stdout)
