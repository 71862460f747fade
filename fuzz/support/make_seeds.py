# Writes the first seeds of the corpora from tests/fixtures and the tests' cases (run once; the kept corpora
# have grown and been minimised since).
import hashlib, json, os, glob, base64
root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
fx = root + '/tests/fixtures'
out = root + '/fuzz/corpus'
def put(h, data):
    if isinstance(data, str): data = data.encode()
    d = os.path.join(out, h); os.makedirs(d, exist_ok=True)
    open(os.path.join(d, hashlib.sha1(data).hexdigest()), 'wb').write(data)
def rd(p): return open(p, 'rb').read()
RS = b'\x1e'
def head(status, headers=(), body=b''):
    if isinstance(body, str): body = body.encode()
    return ('#%d\n' % status + ''.join('%s: %s\n' % h for h in headers) + '\n').encode() + body

# stored records
for p in glob.glob(fx + '/model/*.json'):
    put('stored_records', rd(p))
    for e in json.load(open(p)):
        put('stored_records', json.dumps(e, indent=2, ensure_ascii=False))
put('stored_records', json.dumps({"post-1": {"owner": "run-1", "startedAt": "2026-03-01T12:00:00.000Z", "heartbeatAt": "2026-03-01T12:01:00.000Z", "inFlightCreate": "acct-1", "createdUnsaved": ["acct-2"], "process": "host:42", "attempts": {"acct-1": {"id": "a1", "startedAt": "2026-03-01T12:00:00.000Z"}}}}, indent=2))
put('stored_records', json.dumps({"acct-1": {"limit": "known", "source": "server", "renewsItself": True, "state": "fine", "expiresAt": "2026-04-01T00:00:00.000Z", "serverRead": {"readAt": "2026-03-01T00:00:00.000Z", "expiresAt": "2026-04-01T00:00:00.000Z", "isValid": False}, "note": "x"}}, indent=2))
put('stored_records', json.dumps({"entries": {"acct-1": {"fired": [7, 1], "planned": {"3": "2026-03-04T09:00:00.000Z"}}}, "refused": {"acct-2": "2026-03-01T00:00:00.000Z"}, "bannerClosed": {"acct-1": "k"}}, indent=2))
put('stored_records', json.dumps([{"accountId": "acct-1", "ruleId": "mastodon.posts_per_day", "at": "2026-03-01T12:00:00.000Z", "count": 2}], indent=2))
put('stored_records', json.dumps({"0": ["m1", "m2"], "2": ["m3"]}, indent=2))

# http answers, per family
fam = {'mastodon_answers': 'mastodon', 'misskey_answers': 'misskey', 'lemmy_answers': 'lemmy'}
for h, d in fam.items():
    for p in glob.glob(fx + '/' + d + '/*.json'):
        b = rd(p)
        put(h, b); put('http_answers', b)
        name = os.path.basename(p)
        if name.startswith('error'):
            st = 400
            for code in ('401', '403', '422', '500', '404', '429', '413', '400'):
                if code in name: st = int(code)
            put(h, head(st, (), b)); put('http_answers', head(st, [('Retry-After', '30')], b))
m = fx + '/mastodon/'
put('mastodon_answers', rd(m + 'nodeinfo_index.json') + RS + rd(m + 'nodeinfo_2_1.json'))
put('mastodon_answers', head(404) + RS + rd(m + 'instance_v1_pleroma.json'))
put('mastodon_answers', rd(m + 'media_202.json') + RS + head(206, (), b'{}') + RS + rd(m + 'media_200.json'))
put('mastodon_answers', head(429, [('Retry-After', 'Sun, 01 Mar 2026 12:00:30 GMT')], rd(m + 'error_401.json')))
k = fx + '/misskey/'
put('misskey_answers', rd(k + 'drive_file.json') + RS + rd(k + 'note_created.json'))
l = fx + '/lemmy/'
put('lemmy_answers', rd(l + 'pictrs_files.json') + RS + b'{"success":true}')

# xrpc
sess = {"accessJwt": "eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjE3NzIzNjY0MDB9.c2ln", "refreshJwt": "eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjE3ODAwMDAwMDB9.c2ln", "handle": "lea.example", "did": "did:plc:abc", "didDoc": {"id": "did:plc:abc", "service": [{"id": "#atproto_pds", "type": "AtprotoPersonalDataServer", "serviceEndpoint": "https://pds.example"}]}, "active": True, "status": "ok"}
put('xrpc_answers', json.dumps(sess))
put('xrpc_answers', head(400, (), '{"error":"AuthFactorTokenRequired","message":"A sign-in code has been sent to your email address"}'))
put('xrpc_answers', head(429, [('ratelimit-reset', '1772366430'), ('ratelimit-remaining', '0')], '{"error":"RateLimitExceeded","message":"Rate Limit Exceeded"}'))
put('xrpc_answers', '{"uri":"at://did:plc:abc/app.bsky.feed.post/3kabc","cid":"bafyreia"}' .encode() + RS + b'{"blob":{"$type":"blob","ref":{"$link":"bafkrei"},"mimeType":"image/gif","size":6}}')
put('xrpc_answers', b'{"token":"eyJhbGciOiJIUzI1NiJ9.e30.c2ln"}' + RS + b'{"jobId":"j1","state":"JOB_STATE_CREATED"}' + RS + b'{"jobStatus":{"jobId":"j1","state":"JOB_STATE_COMPLETED","blob":{"$type":"blob","ref":{"$link":"bafkrei"},"mimeType":"video/mp4","size":20}}}')
put('xrpc_answers', head(500, (), '{"error":"InternalServerError"}') + RS + b'{"uri":"at://did:plc:abc/app.bsky.feed.post/3kabc","cid":"bafy","value":{"text":"Hello","createdAt":"2026-03-01T12:00:00.000Z"}}')
put('xrpc_answers', head(200, [('content-type', 'text/html; charset=utf-8')], '<html><head><title>Harbour</title><meta property="og:title" content="Night &amp; day"><meta property="og:description" content="Ferries"><meta property="og:image" content="/i.png"></head></html>'))
put('xrpc_answers', '{"handle":"lea.example","did":"did:plc:abc","displayName":"Léa"}')

# oauth
for b in ['{"access_token":"tok-1","token_type":"Bearer","expires_in":3600,"refresh_token":"r-1","scope":"read write","created_at":1772366400}',
          '{"access_token":"tok-2","expires_in":"7200"}', '{"refresh_token":"sekrit-r1","token_type":"Bearer"}']:
    put('oauth_token_answers', b)
for b in ['{"error":"invalid_grant","error_description":"Invalid refresh token: sekrit-r2"}', '{"error":"server_error"}', 'client_secret=sekrit-c1 went wrong']:
    put('oauth_token_answers', head(400, (), b))
put('oauth_token_answers', rd(m + 'error_oauth.json'))

# jwt
def b64(o): return base64.urlsafe_b64encode(json.dumps(o).encode()).rstrip(b'=').decode()
for exp in [1772366400, 1772366400.5, "1772366400", 99999999999999, -1, 1e300]:
    put('jwt', b64({"alg": "HS256", "typ": "JWT"}) + '.' + b64({"exp": exp, "sub": "did:plc:abc"}) + '.c2ln')
put('jwt', 'not.a.jwt'); put('jwt', b64({"alg": "none"}) + '.' + b64({"iat": 1}) + '.')

# nostr
def nid(pub, created, kind, tags, content):
    s = json.dumps([0, pub, created, kind, tags, content], separators=(',', ':'), ensure_ascii=False)
    return hashlib.sha256(s.encode()).hexdigest()
pub = '7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e'
ev = {"id": nid(pub, 1700000000, 1, [["t", "harbour"]], "Hi"), "pubkey": pub, "created_at": 1700000000, "kind": 1, "tags": [["t", "harbour"]], "content": "Hi", "sig": "0" * 128}
frames = [
    ['["OK","$ID",true,""]'],
    ['["EVENT","pelmora-1",%s]' % json.dumps(ev), '["EOSE","pelmora-1"]', '["OK","$ID",false,"blocked: spam"]'],
    ['["AUTH","challenge-1"]', '["OK","$ID",false,"auth-required: sign in"]', '["CLOSED","pelmora-2","auth-required: x"]'],
    ['["NOTICE","slow down"]', '["EOSE","pelmora-2"]', '["CLOSED","pelmora-1","error: gone"]', 'not json', '[]', '[1]'],
]
for f in frames: put('nostr_relay_frames', '\n'.join(f))

# nip19 / bech32 (NIP-19 and BIP-173 examples)
for s in ['npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg', 'nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5',
          'A12UEL5L', 'a12uel5l', 'abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw', '11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j',
          'split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w', '?1ezyfcl', '67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa']:
    put('nip19', s)

# dates
for s in ['Sun, 06 Nov 1994 08:49:37 GMT', 'Sunday, 06-Nov-94 08:49:37 GMT', 'Sun Nov  6 08:49:37 1994', '120', '-5', '99999999999999999999999', ' Sun, 01 Mar 2026 12:00:30 GMT ', 'Mon, 29 Feb 2027 00:00:60 GMT']:
    put('http_dates', s)

# texts
texts = ['Morning light over https://example.org/harbour?x=1. Ferries leave #one by one, says @lea@harbour.social ☕',
         'see example.com and www.example.co.uk/path, mail me at a@b.com; #tag_1 #2 #日本',
         'Bare bücher.de and xn--bcher-kva.de and http://[::1]:8080/x (brackets) @bob.bsky.social',
         '#a#b ##c @x@y.zz/@a@b.cc https://t.co/abc… 👩‍👩‍👧 #' + 'long' * 30]
for t in texts:
    put('text_detectors', t); put('redact_secrets', t)
mds = ['# Harbour\n\nMorning **light** over _the_ [harbour](https://example.org).\n\n- one\n- two\n\n1. a\n2. b\n\n```\ncode\n```\n\n---\n\n![alt](https://example.org/i.png)\n',
       '> quote with `code` and ~~strike~~ and ***both***\n\n* [x](<y z>) [ref]\n\n[ref]: https://example.org "t"\n',
       'line one  \nline two\\\n\n    indented code\n\n<b>html</b> &amp; \\*escaped\\*']
for t in mds: put('markdown_portable_text', t)
reds = ['HTTP 401: {"error":"invalid_token","access_token":"abc123","password": "hunter2"}',
        'Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig and Basic dXNlcjpwYXNz',
        'GET https://user:pw@api.telegram.org/bot123456:ABCDEFGHIJKLMNOPQRSTUV/sendMessage?token=x#frag',
        "{'client_secret': 'c1', 'api_key': 'k'} refresh_token=r1&code=abc cookie: a=b"]
for t in reds: put('redact_secrets', t)
for s in ['raise', 'open pelmora://callback?code=abc&state=state-1', 'open https://example.org/', 'open PELMORA://x', 'hello', 'open pelmora://callback#code=c&state=state-1\nraise',
          'sync /nonexistent/PELMORA.pelmorasync', 'sync %2Fdev%2Fnull', 'sync relative.pelmorasync']:
    put('instance_socket', s)
for s in ['pelmora://callback?code=abc&state=state-1', 'pelmora://callback#access_token=t&state=state-1&code=c', 'pelmora://callback?error=access_denied&error_description=no',
          'pelmora://callback?code=a%20b+c&state=state-1#x', 'Pelmora://user:pw@host:1/p?q#f', 'https://example.org/?code=x']:
    put('pelmora_address', s)
