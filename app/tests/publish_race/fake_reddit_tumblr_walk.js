// Reddit and Tumblr as the installed application reaches them, for a walk: one https server that answers for
// the networks' own hosts by the Host header, meant to run where those names lead to 127.0.0.1 (a hosts file
// of a mount namespace of the walk's own) with a certificate for them signed by an authority that namespace
// trusts. Shaped after the networks' public API documentation, as the adapters' own fakes are
// (core/tests/adapters/reddit/reddit_fixture.h, core/tests/adapters/tumblr/tumblr_fixture.h), answering from the
// same recorded answers (tests/fixtures/reddit, tests/fixtures/tumblr); multipart bodies are read by busboy.
//
// Reddit (OAuth2 for installed apps; "Authorization: bearer <token>" on oauth.reddit.com):
//   GET  www.reddit.com/api/v1/authorize[.compact]  sends the browser back to redirect_uri with state and a code
//   POST www.reddit.com/api/v1/access_token         the code (or a refresh token) for tokens; HTTP Basic with
//                                                    the client ID and an empty secret
//   GET  oauth.reddit.com/api/v1/me                 GET_api_v1_me.json
//   POST oauth.reddit.com/api/media/asset.json      an upload slot on the storage host below
//   POST reddit-uploaded-media.s3-accelerate.amazonaws.com  the slot's multipart form: 201 and its Location
//   POST oauth.reddit.com/api/submit                self and link posts, POST_api_submit.json
//   POST oauth.reddit.com/api/submit_gallery_post.json  a gallery of uploaded images (JSON)
//   POST oauth.reddit.com/api/comment               a comment under a post it holds
// Tumblr (OAuth2; "Authorization: Bearer <token>" on api.tumblr.com):
//   GET  www.tumblr.com/oauth2/authorize            sends the browser back with state and a code
//   POST api.tumblr.com/v2/oauth2/token             the code (or a refresh token) for tokens
//   GET  api.tumblr.com/v2/user/info                user_info.json
//   POST api.tumblr.com/v2/blog/{blog}/posts        NPF JSON, or multipart with the JSON in "json" and the
//                                                    files under their identifiers: 201, posts_create.json
//
// Arguments: --tls=<cert>,<key> [--port=<n>] (443 unless given) [--record=<file>]. Prints one line {"ready": true,
// "port": n}. With --record, everything received is written to that file as JSON after each change:
// {"reddit": {"posts", "comments", "uploads"}, "tumblr": {"posts"}}. Runs until killed.
const crypto = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const { recordedText, run, trace } = require('./race_fake_support.js');
const busboy = require('busboy');

const STORAGE_HOST = 'reddit-uploaded-media.s3-accelerate.amazonaws.com';

function send(res, status, body, contentType = 'application/json; charset=UTF-8', headers = {}) {
  const bytes = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': contentType, 'Content-Length': bytes.length, ...headers });
  res.end(bytes);
}

// A multipart body's fields and files: {fields: {name: value}, files: [{field, filename, mimeType, size}]}.
function multipart(req, body) {
  return new Promise((resolve, reject) => {
    const out = { fields: {}, files: [] };
    const bb = busboy({ headers: req.headers });
    bb.on('field', (name, value) => (out.fields[name] = value));
    bb.on('file', (field, stream, info) => {
      const file = { field, filename: info.filename, mimeType: info.mimeType, size: 0 };
      out.files.push(file);
      stream.on('data', (d) => (file.size += d.length));
    });
    bb.on('close', () => resolve(out));
    bb.on('error', reject);
    bb.end(body);
  });
}

function redirectBack(res, address) {
  const to = new URL(address.searchParams.get('redirect_uri'));
  const code = crypto.randomBytes(9).toString('hex');
  to.searchParams.set('state', address.searchParams.get('state') || '');
  to.searchParams.set('code', code);
  res.writeHead(302, { Location: to.toString() });
  res.end();
  return code;
}

function tokens(scope) {
  return {
    access_token: crypto.randomBytes(12).toString('hex'), token_type: 'bearer', expires_in: 86400,
    refresh_token: crypto.randomBytes(12).toString('hex'), scope,
  };
}

function networks(record) {
  const reddit = { codes: new Map(), tokens: new Set(), posts: [], comments: [], uploads: [], assets: 0 };
  const tumblr = { codes: new Map(), tokens: new Set(), posts: [] };
  const save = () => {
    if (!record) return;
    const strip = ({ codes, tokens: t, assets, ...kept }) => kept;
    fs.writeFileSync(record, JSON.stringify({ reddit: strip(reddit), tumblr: strip(tumblr) }, null, 2));
  };
  const bearer = (req, network) => {
    const [scheme, token] = String(req.headers.authorization || '').split(' ');
    return scheme && scheme.toLowerCase() === 'bearer' && network.tokens.has(token);
  };
  const grant = (network, form) => {
    const grantType = form.get('grant_type');
    let scope = null;
    if (grantType === 'authorization_code' && network.codes.has(form.get('code'))) {
      scope = network.codes.get(form.get('code'));
      network.codes.delete(form.get('code'));
    } else if (grantType === 'refresh_token' && form.get('refresh_token')) scope = 'refreshed';
    if (scope === null) return null;
    const answer = tokens(scope);
    network.tokens.add(answer.access_token);
    return answer;
  };

  const redditWeb = (req, res, address, body) => {
    if (req.method === 'GET' && /^\/api\/v1\/authorize(\.compact)?$/.test(address.pathname)) {
      reddit.codes.set(redirectBack(res, address), address.searchParams.get('scope') || '');
      return;
    }
    if (req.method === 'POST' && address.pathname === '/api/v1/access_token') {
      const basic = String(req.headers.authorization || '');
      const answer = basic.startsWith('Basic ') ? grant(reddit, new URLSearchParams(body.toString('utf8'))) : null;
      if (!answer) send(res, 401, { message: 'Unauthorized', error: 401 });
      else send(res, 200, answer);
      return;
    }
    if (req.method === 'POST' && address.pathname === '/api/v1/revoke_token') {
      send(res, 204, '');
      return;
    }
    send(res, 404, { message: 'Not Found', error: 404 });
  };

  const redditApi = async (req, res, address, body) => {
    if (!bearer(req, reddit)) {
      send(res, 401, { message: 'Unauthorized', error: 401 });
      return;
    }
    const route = `${req.method} ${address.pathname}`;
    const form = () => new URLSearchParams(body.toString('utf8'));
    if (route === 'GET /api/v1/me') {
      send(res, 200, recordedText('reddit', 'GET_api_v1_me.json', {}));
    } else if (route === 'POST /api/media/asset.json') {
      const f = form();
      const key = `walk${++reddit.assets}`;
      send(res, 200, recordedText('reddit', 'POST_api_media_asset.json', {
        action: `//${STORAGE_HOST}`, key, mime: f.get('mimetype') || '', name: f.get('filepath') || '',
      }));
    } else if (route === 'POST /api/submit') {
      const f = form();
      const id = `walk${(reddit.posts.length + 1).toString(36)}`;
      reddit.posts.push({ id, kind: f.get('kind'), sr: f.get('sr'), title: f.get('title'), text: f.get('text'),
        url: f.get('url') });
      save();
      send(res, 200, recordedText('reddit', 'POST_api_submit.json', { id }));
    } else if (route === 'POST /api/submit_gallery_post.json') {
      const gallery = JSON.parse(body.toString('utf8'));
      const known = (gallery.items || []).every((i) => reddit.uploads.some((u) => u.key === `rte_images/${i.media_id}`));
      if (!known) {
        send(res, 200, { json: { errors: [['MEDIA_UNAVAILABLE', 'an image was never uploaded', 'items']] } });
        return;
      }
      const id = `walk${(reddit.posts.length + 1).toString(36)}`;
      reddit.posts.push({ id, kind: 'gallery', sr: gallery.sr, title: gallery.title, text: gallery.text || null,
        items: gallery.items });
      save();
      send(res, 200, { json: { errors: [], data: { id, url: `https://www.reddit.com/gallery/${id}` } } });
    } else if (route === 'POST /api/comment') {
      const f = form();
      const parent = String(f.get('thing_id') || '');
      if (!reddit.posts.some((p) => `t3_${p.id}` === parent)) {
        send(res, 200, { json: { errors: [['NO_THING_ID', 'that thing does not exist', 'thing_id']] } });
        return;
      }
      reddit.comments.push({ parent: parent.slice(3), text: f.get('text') });
      save();
      send(res, 200, recordedText('reddit', 'POST_api_comment.json', { id: parent.slice(3) }));
    } else send(res, 404, { message: 'Not Found', error: 404 });
  };

  const storage = async (req, res, address, body) => {
    if (req.method !== 'POST') {
      res.writeHead(405, { 'Content-Type': 'application/xml' });
      res.end('<Error><Code>MethodNotAllowed</Code></Error>');
      return;
    }
    const parts = await multipart(req, body);
    const file = parts.files.find((f) => f.field === 'file');
    if (!file || !parts.fields.key) {
      res.writeHead(400, { 'Content-Type': 'application/xml' });
      res.end('<Error><Code>InvalidArgument</Code></Error>');
      return;
    }
    reddit.uploads.push({ key: parts.fields.key, filename: file.filename, mimeType: file.mimeType, size: file.size });
    save();
    const location = `https://${STORAGE_HOST}/${parts.fields.key}`;
    res.writeHead(201, { 'Content-Type': 'application/xml', Location: location });
    res.end(`<PostResponse><Location>${location}</Location><Key>${parts.fields.key}</Key></PostResponse>`);
  };

  const tumblrWeb = (req, res, address) => {
    if (req.method === 'GET' && address.pathname === '/oauth2/authorize') {
      tumblr.codes.set(redirectBack(res, address), address.searchParams.get('scope') || '');
      return;
    }
    send(res, 404, recordedText('tumblr', 'errors_not_found.json', {}));
  };

  const tumblrApi = async (req, res, address, body) => {
    if (req.method === 'POST' && address.pathname === '/v2/oauth2/token') {
      const answer = grant(tumblr, new URLSearchParams(body.toString('utf8')));
      if (!answer) send(res, 400, { error: 'invalid_grant', error_description: 'Invalid grant' });
      else send(res, 200, answer);
      return;
    }
    if (!bearer(req, tumblr)) {
      send(res, 401, { meta: { status: 401, msg: 'Unauthorized' }, response: [] });
      return;
    }
    if (req.method === 'GET' && address.pathname === '/v2/user/info') {
      send(res, 200, recordedText('tumblr', 'user_info.json', {}));
      return;
    }
    const match = /^\/v2\/blog\/([^/]+)\/posts$/.exec(address.pathname);
    if (req.method !== 'POST' || !match) {
      send(res, 404, recordedText('tumblr', 'errors_not_found.json', {}));
      return;
    }
    let post = null;
    let files = [];
    try {
      if (String(req.headers['content-type'] || '').startsWith('multipart/')) {
        const parts = await multipart(req, body);
        post = JSON.parse(parts.fields.json);
        files = parts.files;
      } else post = JSON.parse(body.toString('utf8'));
    } catch (e) {
      post = null;
    }
    if (!post || !Array.isArray(post.content) || post.content.length === 0) {
      send(res, 400, { meta: { status: 400, msg: 'Bad Request' }, response: [],
        errors: [{ title: 'Bad Request', code: 8001, detail: 'Posts need content' }] });
      return;
    }
    const id = String(7100000000000000000n + BigInt(tumblr.posts.length + 1));
    tumblr.posts.push({ id, blog: decodeURIComponent(match[1]), post, files });
    save();
    send(res, 201, recordedText('tumblr', 'posts_create.json', { id, state: String(post.state || 'published') }),
      'application/json; charset=utf-8');
  };

  return {
    'www.reddit.com': redditWeb, 'oauth.reddit.com': redditApi, [STORAGE_HOST]: storage,
    'www.tumblr.com': tumblrWeb, 'api.tumblr.com': tumblrApi,
  };
}

run('Reddit and Tumblr for a walk', async () => {
  const args = process.argv.slice(2);
  const option = (name) => (args.find((a) => a.startsWith(`--${name}=`)) || '').slice(name.length + 3);
  const [cert, key] = option('tls').split(',');
  if (!cert || !key) throw new Error('--tls=<cert>,<key> is required');
  const port = Number(option('port') || 443);
  const hosts = networks(option('record') || null);
  const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('error', () => {});
    res.on('error', () => {});
    req.on('end', () => {
      const host = String(req.headers.host || '').replace(/:\d+$/, '').toLowerCase();
      const address = new URL(req.url, `https://${host}`);
      const body = Buffer.concat(chunks);
      trace(host, req.method, address.pathname, body.length);
      const handle = hosts[host];
      if (!handle) {
        send(res, 421, { error: `no network at ${host}` });
        return;
      }
      Promise.resolve(handle(req, res, address, body)).catch((e) => send(res, 500, { error: String(e) }));
    });
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  process.stdout.write(JSON.stringify({ ready: true, port: server.address().port }) + '\n');
});
