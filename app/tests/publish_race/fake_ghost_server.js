// A fake Ghost site on 127.0.0.1 for a walk through the installed application, shaped as the Ghost adapter's
// own fake is (core/tests/adapters/ghost/ghost_fixture.h) after Ghost's Admin API documentation
// (docs.ghost.org/admin-api), answering from the same recorded answers (tests/fixtures/ghost): the public site
// information, posts created from HTML ("?source=html") and listed (only published ones unless the filter names
// the statuses, newest first), deleted, images and media files uploaded as multipart forms (parsed by busboy).
// Every other request needs "Accept-Version" and "Authorization: Ghost <token>" with a token Ghost would take:
// signed (HS256) with the secret of the key it names ("kid"), for "/admin/", not expired and at most five
// minutes old; else the documented errors. The site's address is what the person types, so plain http on
// loopback does.
// Arguments: [--port=<n>] [--tls=<cert>,<key>] (PEM files: https). Prints one line
// {"ready": true, "servers": {"ghost": {"url", "token"}}} (the token is the Admin API key, "<id>:<secret>");
// then each line on stdin is a JSON command answered by one line on stdout:
//   {"cmd": "posts", "server": "ghost"}   every post, oldest first, as the site holds it
//   {"cmd": "uploads", "server": "ghost"} every upload: {kind, filename, mimeType, size, ref}
// It runs until killed, or until stdin closes when it was started without --port.
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const { announceServers, answerCommands, recordedText, run, trace } = require('./race_fake_support.js');
let busboy = null;
try {
  busboy = require('busboy');
} catch (e) {
  busboy = null;
}

// The integration key of the Ghost adapter's tests.
const KEY_ID = '6489a5d5b6f2a00001c4d3e2';
const SECRET = '8f3c5a1e9b7d2f4a6c0e1b3d5f7a9c2e4b6d8f0a1c3e5b7d9f2a4c6e8b0d1f3a';

function send(res, status, body) {
  const bytes = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': bytes.length });
  res.end(bytes);
}

function error(res, status, type, message, context = 'null', code = 'null') {
  send(res, status, recordedText('ghost', 'admin-api_errors.json', {
    type, message, context, code,
  }));
}

function base64url(buffer) {
  return buffer.toString('base64').replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
}

function decoded(part) {
  try {
    return JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
  } catch (e) {
    return null;
  }
}

// What Ghost answers a token it does not take; null for one it takes.
function refusal(authorization) {
  const header = String(authorization || '');
  if (!header.startsWith('Ghost '))
    return [403, 'NoPermissionError', 'Authorization failed', '"Unable to determine the authenticated user or integration."'];
  const parts = header.slice(6).split('.');
  if (parts.length !== 3) return [400, 'BadRequestError', 'Invalid token', 'null', '"INVALID_JWT"'];
  const head = decoded(parts[0]);
  const claims = decoded(parts[1]);
  if (!head || !claims || head.kid !== KEY_ID)
    return [401, 'UnauthorizedError', 'Unknown Admin API Key', 'null', '"UNKNOWN_ADMIN_API_KEY"'];
  const signature = crypto.createHmac('sha256', Buffer.from(SECRET, 'hex')).update(`${parts[0]}.${parts[1]}`).digest();
  if (base64url(signature) !== parts[2] || head.alg !== 'HS256')
    return [401, 'UnauthorizedError', 'Invalid token: invalid signature', 'null', '"INVALID_JWT"'];
  const now = Math.floor(Date.now() / 1000);
  if (!(claims.exp > now) || now - Number(claims.iat || 0) > 300)
    return [401, 'UnauthorizedError', 'Invalid token: jwt expired', 'null', '"INVALID_JWT"'];
  if (claims.aud !== '/admin/') return [401, 'UnauthorizedError', 'Invalid token: jwt audience invalid', 'null', '"INVALID_JWT"'];
  return null;
}

function site(state) {
  let lastId = 0;
  const template = () => JSON.parse(recordedText('ghost', 'admin-api_posts_creating-a-post.json', { base: state.url })).posts[0];
  const nextId = () => `6601a2b3c4d5e6f7a8b9${(++lastId).toString(16).padStart(4, '0')}`;
  const created = (req, res, address, body) => {
    if (address.searchParams.get('source') !== 'html') {
      error(res, 422, 'ValidationError', 'Validation error, cannot save post.', '"html without source"');
      return;
    }
    let json = null;
    try {
      json = JSON.parse(body.toString('utf8'));
    } catch (e) {
      json = null;
    }
    if (!json || !Array.isArray(json.posts) || json.posts.length === 0) {
      error(res, 422, 'ValidationError', "No root key ('posts') provided.");
      return;
    }
    const sent = json.posts[0];
    if (!sent.title) {
      error(res, 422, 'ValidationError', 'Validation error, cannot save post.', '"Value in [posts.title] cannot be blank."');
      return;
    }
    const post = template();
    for (const [key, value] of Object.entries(sent)) post[key] = value;
    post.tags = (sent.tags || []).map((t) => (typeof t === 'string' ? { name: t } : t));
    // Ghost makes the slug from the title when none is sent.
    if (!sent.slug)
      post.slug = String(sent.title).toLowerCase().normalize('NFKD').replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'untitled';
    post.id = nextId();
    post.created_at = new Date().toISOString();
    post.status = sent.status || 'draft';
    if (post.status === 'published' && !sent.published_at) post.published_at = post.created_at;
    post.url = `${state.url}/p/${post.id}/`;
    state.posts.push(post);
    send(res, 201, { posts: [post] });
  };
  const listing = (res, address) => {
    const filter = address.searchParams.get('filter') || '';
    const limit = Number(address.searchParams.get('limit') || 15);
    const page = Number(address.searchParams.get('page') || 1);
    const shown = state.posts.filter((p) => filter.includes('status:') || p.status === 'published').reverse();
    const out = JSON.parse(recordedText('ghost', 'admin-api_posts_overview.json', {}));
    out.posts = shown.slice((page - 1) * limit, page * limit);
    Object.assign(out.meta.pagination, { page, limit, total: shown.length });
    send(res, 200, out);
  };
  const uploaded = (req, res, body, kind, fixture) => {
    if (!busboy) {
      error(res, 500, 'InternalServerError', 'busboy is not installed');
      return;
    }
    const upload = { kind, filename: null, mimeType: null, size: 0, ref: null, thumbnail: false };
    const bb = busboy({ headers: req.headers });
    bb.on('field', (name, value) => {
      if (name === 'ref') upload.ref = value;
    });
    bb.on('file', (name, stream, info) => {
      if (name === 'file') {
        upload.filename = info.filename;
        upload.mimeType = info.mimeType;
        stream.on('data', (d) => (upload.size += d.length));
      } else {
        upload.thumbnail = upload.thumbnail || name === 'thumbnail';
        stream.resume();
      }
    });
    bb.on('close', () => {
      if (!upload.filename) {
        error(res, 422, 'ValidationError', 'Please select an image.');
        return;
      }
      state.uploads.push(upload);
      const thumbnail = upload.thumbnail
        ? JSON.stringify(`${state.url}/content/media/2026/03/${upload.filename}_thumb.jpg`) : 'null';
      send(res, 201, recordedText('ghost', fixture, {
        base: state.url, name: upload.filename, ref: upload.ref || '', thumbnail,
      }));
    });
    bb.on('error', () => error(res, 400, 'BadRequestError', 'Malformed upload'));
    bb.end(body);
  };
  return (req, res, address, body) => {
    const route = address.pathname;
    trace('ghost', req.method, route, body.length);
    const prefix = '/ghost/api/admin/';
    if (!route.startsWith(prefix)) {
      const post = state.posts.find((p) => route === `/p/${p.id}/`);
      res.writeHead(post ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(post ? `<!doctype html><title>${post.title}</title>${post.html || ''}` : '<!doctype html><title>404</title>');
      return;
    }
    const api = route.slice(prefix.length);
    if (req.method === 'GET' && api === 'site/') {
      send(res, 200, recordedText('ghost', 'admin-api_site_overview.json', { base: state.url }));
      return;
    }
    if (!req.headers['accept-version']) {
      error(res, 400, 'BadRequestError', 'Accept-Version header is required');
      return;
    }
    const refused = refusal(req.headers.authorization);
    if (refused) {
      error(res, ...refused);
      return;
    }
    if (req.method === 'GET' && api === 'posts/') listing(res, address);
    else if (req.method === 'POST' && api === 'posts/') created(req, res, address, body);
    else if (req.method === 'DELETE' && /^posts\/[^/]+\/$/.test(api)) {
      const at = state.posts.findIndex((p) => `posts/${p.id}/` === api);
      if (at < 0) error(res, 404, 'NotFoundError', 'Post not found.');
      else {
        state.posts.splice(at, 1);
        res.writeHead(204);
        res.end();
      }
    } else if (req.method === 'POST' && api === 'images/upload/')
      uploaded(req, res, body, 'image', 'admin-api_images_uploading-an-image.json');
    else if (req.method === 'POST' && api === 'media/upload/')
      uploaded(req, res, body, 'media', 'admin-api_media_uploading-a-media-file.json');
    else error(res, 404, 'NotFoundError', 'Resource not found');
  };
}

run('fake Ghost site', async () => {
  const args = process.argv.slice(2);
  const portArg = args.find((a) => a.startsWith('--port='));
  const port = portArg ? Number(portArg.slice(7)) : 0;
  const tlsArg = args.find((a) => a.startsWith('--tls='));
  const tls = tlsArg
    ? { cert: fs.readFileSync(tlsArg.slice(6).split(',')[0]), key: fs.readFileSync(tlsArg.slice(6).split(',')[1]) }
    : null;
  const state = { token: `${KEY_ID}:${SECRET}`, posts: [], uploads: [], url: '' };
  const handle = site(state);
  const listener = (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('error', () => {});
    res.on('error', () => {});
    req.on('end', () => handle(req, res, new URL(req.url, state.url), Buffer.concat(chunks)));
  };
  const server = tls ? https.createServer(tls, listener) : http.createServer(listener);
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  state.url = `${tls ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;
  const serverOf = announceServers({ ghost: state });
  const commands = {
    posts: ({ server }) => serverOf(server).posts,
    uploads: ({ server }) => serverOf(server).uploads,
  };
  if (port) {
    // For a walk: stdin may close at once; the site stays until killed.
    const readline = require('node:readline');
    const lines = readline.createInterface({ input: process.stdin });
    lines.on('line', (line) => {
      let answer;
      try {
        const command = JSON.parse(line);
        answer = { ok: true, result: commands[command.cmd](command) };
      } catch (e) {
        answer = { ok: false, error: String((e && e.message) || e) };
      }
      process.stdout.write(JSON.stringify(answer) + '\n');
    });
  } else answerCommands(commands);
});
