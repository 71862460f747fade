# Writes the first seeds of the corpora of the X, Graph, chat, sync storage, container, media host, update
# feed and sync identity harnesses from tests/fixtures and the tests' cases (run once; the kept corpora are
# minimised since).
import glob, gzip, hashlib, json, os, re
root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
fx = root + '/tests/fixtures'
out = root + '/fuzz/corpus'
RS = b'\x1e'

def put(h, data):
    if isinstance(data, str): data = data.encode()
    d = os.path.join(out, h); os.makedirs(d, exist_ok=True)
    open(os.path.join(d, hashlib.sha1(data).hexdigest()), 'wb').write(data)

def rd(p):
    # Fixture templates: every "{{name}}" a plain value.
    b = open(p, 'rb').read()
    b = b.replace(b'{{base}}', b'https://graph.facebook.com')
    b = b.replace(b"{server}", b"https://cloud.example").replace(b"{path}", b"/PELMORA/a.png")
    return re.sub(rb"\{\{[a-z_]+\}\}", b"1", b)

def head(status, headers=(), body=b''):
    if isinstance(body, str): body = body.encode()
    return ('#%d\n' % status + ''.join('%s: %s\n' % h for h in headers) + '\n').encode() + body

def status_of(name, default=400):
    for code in ('401', '403', '404', '409', '413', '415', '422', '429', '500', '503'):
        if code in name: return int(code)
    return default

# X
x = fx + '/x/'
for p in glob.glob(x + 'errors_*.json'):
    put('x_answers', head(status_of(p, json.load(open(p)).get('status', 400)), [('x-rate-limit-reset', '1772366430')], rd(p)))
put('x_answers', rd(x + 'users_get-my-user.json') + RS + rd(x + 'posts_create-post.json'))
put('x_answers', rd(x + 'media_upload-media.json') + RS + rd(x + 'media_create-media-metadata.json') + RS
    + rd(x + 'media_initialize-media-upload.json') + RS + rd(x + 'media_append-media-upload.json') + RS
    + rd(x + 'media_finalize-media-upload.json') + RS + rd(x + 'media_get-media-upload-status.json'))
put('x_answers', rd(x + 'media_upload-media.json') + RS + head(200) + RS + rd(x + 'media_initialize-media-upload.json')
    + RS + head(204) + RS + rd(x + 'media_finalize-media-upload.json') + RS + rd(x + 'media_get-media-upload-status_failed.json'))
put('x_answers', rd(x + 'articles_create-draft-article.json') + RS + rd(x + 'articles_publish-article.json'))
put('x_answers', rd(x + 'articles_create-draft-article.json') + RS + head(403, (), rd(x + 'errors_client-forbidden.json')))

# Graph
for d in ('facebook', 'instagram', 'threads'):
    for p in glob.glob(fx + '/' + d + '/*.json'):
        b = rd(p)
        put('graph_answers', head(status_of(os.path.basename(p)), [('x-business-use-case-usage',
            '{"1":[{"type":"pages","call_count":100,"estimated_time_to_regain_access":5}]}')], b)
            if 'error' in p else b)
f = fx + '/facebook/'
put('graph_answers', rd(f + 'graph-api_reference_user_accounts_paged.json') + RS + rd(f + 'graph-api_reference_user_accounts.json'))
i = fx + '/instagram/'
put('graph_answers', rd(i + 'instagram-platform_reference_me.json') + RS + rd(i + 'instagram-platform_content-publishing_container.json')
    + RS + rd(i + 'instagram-platform_reference_ig-container.json') + RS + rd(i + 'instagram-platform_reference_media-publish.json'))
t = fx + '/threads/'
put('graph_answers', rd(t + 'posts_create-a-media-container.json') + RS + rd(t + 'troubleshooting_publishing-status.json')
    + RS + rd(t + 'posts_publish-a-media-container.json'))

# Telegram and Discord
put('chat_answers', '{"ok":true,"result":{"id":123456789,"is_bot":true,"username":"pelmora_bot"}}')
put('chat_answers', head(429, (), '{"ok":false,"error_code":429,"description":"Too Many Requests: retry after 35","parameters":{"retry_after":35}}'))
put('chat_answers', head(400, (), '{"ok":false,"error_code":400,"description":"Bad Request: group chat was upgraded to a supergroup chat","parameters":{"migrate_to_chat_id":-1001234567890}}'))
for p in glob.glob(fx + '/discord/*.json'):
    put('chat_answers', head(status_of(os.path.basename(p), 429 if 'rate' in p else 400), [('retry-after', '2')], rd(p)))
for hook in ('https://discord.com/api/webhooks/123456789012345678/abcDEF-ghi_JKL?thread_id=42',
             'https://canary.discordapp.com/api/v9/webhooks/1/t', 'http://discord.com/api/webhooks/1/t',
             'https://evil.example/api/webhooks/1/t'):
    put('chat_answers', hook)

# Sync storages
drive_file = '{"files":[{"id":"f1","name":"PELMORA.pelmorasync","headRevisionId":"r2","modifiedTime":"2026-03-01T12:00:00.000Z","appProperties":{"pelmora":"sync"}}]}'
put('sync_storage_answers', '{"files":[{"id":"d1","name":"PELMORA"}]}' + '\x1e' + drive_file + '\x1e' + 'sealed' + '\x1e'
    + '{"revisions":[{"id":"r1"},{"id":"r2"}]}')
put('sync_storage_answers', head(403, (), '{"error":{"code":403,"message":"The user has exceeded their Drive storage quota","errors":[{"reason":"storageQuotaExceeded"}]}}'))
put('sync_storage_answers', head(200, [('ETag', '"abc123"')], 'sealed') + RS + head(412) + RS + head(404, (), '<?xml version="1.0" encoding="UTF-8"?><Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message></Error>'))
put('sync_storage_answers', head(501, (), '<?xml version="1.0"?><Error><Code>NotImplemented</Code></Error>') + RS + head(201, [('ETag', 'W/"weak"')]))
# Nextcloud answers a write with its own OC-ETag beside (or instead of) ETag; a locked file is 423.
put('sync_storage_answers', head(200, [('ETag', '"v1"')], 'sealed') + RS + head(201, [('OC-ETag', '"v2"')]) + RS + head(423))
put('sync_storage_answers', head(207, [('Content-Type', 'application/xml')], '<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"><d:response><d:href>/remote.php/dav/files/lea/pelmora/</d:href><d:propstat><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>'))

# The container and what it holds
doc = {"app": "PELMORA", "kind": "sync", "syncVersion": 1, "writtenBy": "d1", "writtenAt": "2026-03-01T10:00:00.000Z",
       "devices": {"d1": {"label": "Laptop", "platform": "linux", "appVersion": "1.0", "seenAt": "2026-03-01T10:00:00.000Z"}},
       "records": {"post:a": {"v": {"text": "x"}, "at": "2026-03-01T10:00:00.000Z", "by": "d1"},
                   "account:m": {"deleted": True, "at": "2026-03-01T10:00:00.000Z", "by": "d2", "mergedInto": "k"}},
       "leases": {"acc": {"by": "d1", "until": "2026-03-01T10:02:00.000Z"}},
       "claims": {"p3": {"by": "d1", "at": "2026-03-01T10:00:00.000Z", "publishing": True}}}
put('sync_container', json.dumps(doc))
put('sync_container', json.dumps({"app": "PELMORA", "payloadVersion": 1, "mode": "copy", "exportedAt": "2026-03-01T10:00:00.000Z",
    "fromDevice": {"platform": "Linux", "appVersion": "1.4.4", "label": "Linux"}, "accounts": [], "posts": []}))
put('sync_container', gzip.compress(json.dumps(doc).encode()))
put('sync_container', b'PELMORA\x00' + bytes(37) + bytes(40))

# Media hosts
m = fx + '/media_hosts/'
put('media_host_answers', rd(m + 'catbox_tools_upload_answer.txt') + RS + rd(m + 'catbox_tools_delete_answer.txt'))
put('media_host_answers', rd(m + 'litterbox_tools_upload_answer.txt'))
put('media_host_answers', head(201) + RS + rd(m + 'nextcloud_ocs_share_api_create_share.json') + RS + rd(m + 'nextcloud_ocs_share_api_delete_share.json'))
put('media_host_answers', head(201) + RS + head(403, (), rd(m + 'nextcloud_ocs_share_api_public_upload_disabled.json')))
put('media_host_answers', head(412, (), 'Files over 200MB are not accepted.'))

# The update feed
put('update_feed', json.dumps({"version": " 2.0 ", "published": "2026-12-01T10:00:00Z", "notes": "Faster.", "critical": True,
    "downloads": {"linux": {"url": "https://example.org/p.AppImage", "sha256": "0123456789abcdef" * 4},
                  "plain": {"url": "http://example.org/p.zip", "sha256": "0123456789abcdef" * 4}}}))
put('update_feed', '1.4.4\n1.4.4.0')
put('update_feed', head(304) + RS + b'[1]')

# The sync identity
a = {"id": "acct-1", "network": "mastodon", "handle": "@lea@social.example", "server": "https://social.example",
     "connectedAt": "2026-03-01T10:00:00.000Z", "userId": "109"}
b = dict(a, id="acct-2", handle="Lea@Social.Example", connectedAt="2026-03-02T10:00:00.000Z")
put('sync_identity', json.dumps([a, b, {"token": "t", "obtainedAt": "2026-03-01T10:00:00.000Z"}, {}]))
put('sync_identity', json.dumps([{"id": "bluesky-1", "network": "bluesky", "handle": "lea.example", "did": "did:plc:abc"},
                                 {"id": "bluesky-2", "network": "bluesky", "handle": "lea.example"}]))
