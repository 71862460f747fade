// A fake EmDash site on 127.0.0.1, one per name argument, shaped after EmDash's REST API documentation
// ("/_emdash/api"), answering from the fixtures the adapter's tests use (tests/fixtures/emdash): the health
// answer, the "posts" collection (posts made as drafts under a slug each, a taken slug refused with
// SLUG_CONFLICT, read by id or slug, published), the media library (multipart uploads, parsed by busboy) and
// the "tag" taxonomy. Every call but the health check needs "Authorization: Bearer <token>". The site knows no
// idempotency key: a create sent again makes a second post unless its slug is taken, so only the adapter's
// recognition of its own post behind the slug keeps a retry from posting twice. Used by the publish race, the
// EmDash benchmark and a walk through the application.
// Arguments: name ... [--delay=<ms>] [--seed=<n>] [--port=<n>] (one name only with --port) [--tls=<cert>,<key>]
// (PEM files: https on 127.0.0.1). Each answer to a
// create or a publish is sent after a pseudo-random pause of up to <ms> milliseconds, taken after the change is
// made: the window in which a killed client leaves a post behind that it never heard of.
// Prints one line {"ready": true, "servers": {name: {"url", "token"}}}; then each line on stdin is a JSON
// command answered by one line on stdout:
//   {"cmd": "posts", "server": name}   every post, oldest first: {id, slug, status, title, text, content, tags}
//   {"cmd": "media", "server": name}   every upload: {id, filename, mimeType, size, fields}
//   {"cmd": "looks", "server": name}   how many times a post was read by its slug
//   {"cmd": "holdCreates", "server": name}, {"cmd": "releaseCreates", ...}
//                                      the answer to each create waits five seconds after the post is made
//                                      (a window to kill a client in), or the usual pause again
// Closing stdin stops everything (unless --port was given, for a walk: then it runs until killed).
const path = require('node:path');
const http = require('node:http');
const https = require('node:https');
const fs = require('node:fs');
const { announceServers, answerCommands, raceOptions, run, recordedText, afterPause, trace } =
  require('./race_fake_support.js');
let busboy = null;
try {
  busboy = require('busboy');
} catch (e) {
  busboy = null;
}

const TOKEN = 'ec_pat_Zk3v9Q2mX7pL4tR8wY1bN6cH5jD0sF2a';

function send(res, status, body) {
  const bytes = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': bytes.length });
  res.end(bytes);
}

function error(res, status, code, message) {
  send(res, status, recordedText('emdash', 'reference_api_errors.json', { code, message: JSON.stringify(message) }));
}

function words(content) {
  const out = [];
  for (const block of Array.isArray(content) ? content : []) {
    if (block && Array.isArray(block.children)) out.push(block.children.map((c) => (c && c.text) || '').join(''));
  }
  return out.join('\n');
}

function site(state, random, maxDelay) {
  let lastId = 0;
  let lastMedia = 0;
  const item = (p) => recordedText('emdash', 'reference_api_content_item.json', {
    id: p.id, slug: JSON.stringify(p.slug), status: p.status, data: JSON.stringify(p.data), created: p.createdAt,
    published: JSON.stringify(p.publishedAt),
  });
  const find = (key) => state.posts.find((p) => p.id === key || p.slug === key);
  const later = (req, res, answer) => afterPause(req, Math.floor(random() * maxDelay), answer, () => {});
  return (req, res, url, body) => {
    const route = url.pathname;
    trace(state.name, req.method, route, body.length);
    if (req.method === 'GET' && route === '/') {
      const page = '<!doctype html><html><head><meta property="og:site_name" content="Race &amp; Notes"></head></html>';
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(page);
      return;
    }
    if (req.method === 'GET' && route.startsWith('/posts/')) {
      const post = find(decodeURIComponent(route.slice(7)));
      res.writeHead(post ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(post ? `<h1>${post.data.title}</h1><p>${words(post.data.content)}</p>` : 'Not found');
      return;
    }
    const prefix = '/_emdash/api/';
    if (!route.startsWith(prefix)) {
      res.writeHead(404, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><title>Not found</title>');
      return;
    }
    const api = route.slice(prefix.length);
    if (req.method === 'GET' && api === 'health') {
      send(res, 200, recordedText('emdash', 'reference_api_health.json', {}));
      return;
    }
    if (req.headers.authorization !== `Bearer ${TOKEN}`) {
      error(res, 401, 'INVALID_TOKEN', 'Invalid or missing API token');
      return;
    }
    if (req.method === 'GET' && api === 'content/posts') {
      send(res, 200, { data: { items: [], nextCursor: null } });
      return;
    }
    if (req.method === 'POST' && api === 'content/posts') {
      let json;
      try {
        json = JSON.parse(body.toString('utf8'));
      } catch (e) {
        error(res, 400, 'VALIDATION_ERROR', 'Invalid JSON');
        return;
      }
      if (!json || typeof json.data !== 'object') {
        error(res, 400, 'VALIDATION_ERROR', 'data is required');
        return;
      }
      if (json.slug && find(json.slug)) {
        error(res, 409, 'SLUG_CONFLICT', `Slug '${json.slug}' already exists in collection 'posts'`);
        return;
      }
      const post = { id: `01JQ9P${String(++lastId).padStart(20, '0')}`, slug: json.slug || null, status: 'draft',
        data: json.data, taxonomies: json.taxonomies || {}, createdAt: new Date().toISOString(), publishedAt: null };
      state.posts.push(post);
      if (state.hold) afterPause(req, state.hold, () => send(res, 201, item(post)), () => {});
      else later(req, res, () => send(res, 201, item(post)));
      return;
    }
    const publish = api.match(/^content\/posts\/([^/]+)\/publish$/);
    if (req.method === 'POST' && publish) {
      const post = find(decodeURIComponent(publish[1]));
      if (!post) {
        error(res, 404, 'NOT_FOUND', 'Content item not found');
        return;
      }
      post.status = 'published';
      post.publishedAt = post.publishedAt || new Date().toISOString();
      later(req, res, () => send(res, 200, item(post)));
      return;
    }
    const one = api.match(/^content\/posts\/([^/]+)$/);
    if (req.method === 'GET' && one) {
      state.looks += 1;
      const post = find(decodeURIComponent(one[1]));
      if (!post) error(res, 404, 'NOT_FOUND', 'Content item not found');
      else send(res, 200, item(post));
      return;
    }
    if (req.method === 'POST' && api === 'media') {
      if (!busboy) {
        error(res, 500, 'INTERNAL_ERROR', 'busboy is not installed');
        return;
      }
      const upload = { fields: [], filename: null, mimeType: null, size: 0 };
      const bb = busboy({ headers: req.headers });
      bb.on('field', (name, value) => upload.fields.push([name, value]));
      bb.on('file', (name, stream, info) => {
        if (name === 'file') {
          upload.filename = info.filename;
          upload.mimeType = info.mimeType;
        }
        stream.on('data', (d) => (upload.size += d.length));
      });
      bb.on('close', () => {
        if (!upload.filename) {
          error(res, 400, 'VALIDATION_ERROR', 'No file provided');
          return;
        }
        upload.id = `01JQ9M${String(++lastMedia).padStart(20, '0')}`;
        state.media.push(upload);
        const field = (n) => (upload.fields.find((f) => f[0] === n) || [])[1];
        const extension = upload.filename.split('.').pop();
        send(res, 201, recordedText('emdash', 'reference_api_media_upload.json', {
          id: upload.id, filename: upload.filename, mimeType: upload.mimeType, size: String(upload.size),
          width: field('width') || 'null', height: field('height') || 'null',
          alt: field('alt') ? JSON.stringify(field('alt')) : 'null', extension, base: state.url,
        }));
      });
      bb.on('error', () => error(res, 400, 'VALIDATION_ERROR', 'Malformed upload'));
      bb.end(body);
      return;
    }
    if (api === 'taxonomies/tag/terms' && req.method === 'GET') {
      const listed = JSON.parse(recordedText('emdash', 'reference_api_taxonomies_terms.json', {}));
      listed.data.terms.push(...state.terms);
      send(res, 200, listed);
      return;
    }
    if (api === 'taxonomies/tag/terms' && req.method === 'POST') {
      const json = JSON.parse(body.toString('utf8') || '{}');
      if (state.terms.some((t) => t.slug === json.slug)) {
        error(res, 409, 'CONFLICT', `Term '${json.slug}' already exists`);
        return;
      }
      const term = { id: `t${state.terms.length + 1}`, name: 'tag', slug: json.slug, label: json.label, children: [] };
      state.terms.push(term);
      send(res, 201, { data: { term } });
      return;
    }
    error(res, 404, 'NOT_FOUND', 'Not found');
  };
}

// Like race_fake_support's serveLocally, without its cap on the body (the uploads of a walk and a benchmark are
// larger), on a given port when asked, over TLS when given a certificate and its key.
function serve(state, handle, port, tls) {
  const listener = (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('error', () => {});
    res.on('error', () => {});
    req.on('end', () => handle(req, res, new URL(req.url, state.url), Buffer.concat(chunks)));
  };
  const server = tls ? https.createServer(tls, listener) : http.createServer(listener);
  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => {
      state.url = `${tls ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;
      resolve(server);
    });
  });
}

run('fake EmDash site', async () => {
  const args = process.argv.slice(2);
  const { names, random, maxDelay } = raceOptions(args);
  const portArg = args.find((a) => a.startsWith('--port='));
  const port = portArg ? Number(portArg.slice(7)) : 0;
  const tlsArg = args.find((a) => a.startsWith('--tls='));
  const tls = tlsArg
    ? { cert: fs.readFileSync(tlsArg.slice(6).split(',')[0]), key: fs.readFileSync(tlsArg.slice(6).split(',')[1]) }
    : null;
  const servers = {};
  for (const name of names) {
    const state = { name, token: TOKEN, posts: [], media: [], terms: [], looks: 0, hold: 0, url: '' };
    await serve(state, site(state, random, maxDelay), port, tls);
    servers[name] = state;
  }
  const lookup = announceServers(servers);
  const show = (p) => ({ id: p.id, slug: p.slug, status: p.status, title: p.data.title || '',
    text: words(p.data.content), content: p.data.content, tags: (p.taxonomies && p.taxonomies.tag) || [] });
  if (port) return;
  answerCommands({
    posts: (c) => lookup(c.server).posts.map(show),
    media: (c) => lookup(c.server).media,
    looks: (c) => lookup(c.server).looks,
    holdCreates: (c) => (lookup(c.server).hold = 5000),
    releaseCreates: (c) => (lookup(c.server).hold = 0),
  });
});
