"""Judges of Flickr's wire format that PELMORA did not write.

argv[1] "sign": stdin is a JSON list of {method, url, params: [[name, value]...] (the request's own fields,
without any oauth_ field), consumerKey, consumerSecret, token, tokenSecret, callback, verifier, nonce,
timestamp}; oauthlib signs each request itself and prints a JSON list of its oauth_signature values.

argv[1] "xml": stdin is a JSON list of upload answers (text); xml.etree reads each and prints a JSON list of
{wellFormed, stat, photoid, errCode, errMsg} (null where absent): the first "rsp" anywhere, its first direct
"photoid" child's text trimmed, the first "err" anywhere.
"""
import json
import sys
from urllib.parse import parse_qsl, urlencode, urlparse
import xml.etree.ElementTree as ET

from oauthlib.oauth1 import SIGNATURE_TYPE_BODY, SIGNATURE_TYPE_QUERY, Client


def sign(case):
    client = Client(
        case["consumerKey"],
        client_secret=case["consumerSecret"],
        resource_owner_key=case["token"] or None,
        resource_owner_secret=case["tokenSecret"] or None,
        callback_uri=case["callback"] or None,
        verifier=case["verifier"] or None,
        nonce=case["nonce"],
        timestamp=case["timestamp"],
        signature_type=SIGNATURE_TYPE_QUERY if case["method"] == "GET" else SIGNATURE_TYPE_BODY,
    )
    fields = urlencode([tuple(p) for p in case["params"]])
    if case["method"] == "GET":
        url = case["url"] + ("?" + fields if fields else "")
        uri, _, _ = client.sign(url, http_method="GET")
        signed = dict(parse_qsl(urlparse(uri).query, keep_blank_values=True))
    else:
        _, _, body = client.sign(
            case["url"],
            http_method=case["method"],
            body=fields,
            headers={"Content-Type": "application/x-www-form-urlencoded"},
        )
        signed = dict(parse_qsl(body, keep_blank_values=True))
    return signed["oauth_signature"]


def read(text):
    try:
        root = ET.fromstring(text)
    except ET.ParseError:
        return {"wellFormed": False, "stat": None, "photoid": None, "errCode": None, "errMsg": None}
    rsp = next(root.iter("rsp"), None)
    photoid = rsp.find("photoid") if rsp is not None else None
    err = next(root.iter("err"), None)
    return {
        "wellFormed": True,
        "stat": rsp.get("stat") if rsp is not None else None,
        "photoid": "".join(photoid.itertext()).strip() if photoid is not None else None,
        "errCode": err.get("code") if err is not None else None,
        "errMsg": err.get("msg") if err is not None else None,
    }


cases = json.load(sys.stdin)
if sys.argv[1] == "sign":
    json.dump([sign(c) for c in cases], sys.stdout)
else:
    json.dump([read(c) for c in cases], sys.stdout)
