// A fake Pixelfed server on 127.0.0.1 for a walk of the installed application, answering from the recorded
// answers of tests/fixtures/pixelfed (shaped after Pixelfed's API documentation and NodeInfo as Pixelfed serves
// it). It signs in with a personal access token only: a JSON Web Token as Pixelfed's Laravel Passport issues
// them, ending at its "exp" claim (--exp=<unix seconds>, a year from now by default).
//   GET  /api/v2/instance                   404, as Pixelfed has none
//   GET  /api/v1/instance                   instance.json
//   GET  /.well-known/nodeinfo              the link to /api/nodeinfo/2.0.json (nodeinfo.json)
//   GET  /api/v1/accounts/verify_credentials  verify_credentials.json
//   POST /api/v2/media, /api/v1/media       a multipart form (read by busboy) with the file as "file": media.json
//   GET  /storage/m/<id>.<ext>              the uploaded bytes
//   POST /api/v1/statuses                   a form with media_ids[]: status.json, the media attached
//   GET  /api/v1/accounts/<id>/statuses     the account's statuses, newest first
// Prints one line {"ready": true, "servers": {"pixelfed": {"url", "token"}}}; each line on stdin is a JSON
// command ({"cmd": "statuses", "server": "pixelfed"}: every status with its caption and media). Closing stdin
// stops it; --stay keeps it running until killed (for a walk started in the background).
const crypto = require('node:crypto');
const { announceServers, answerCommands, recordedText, run, serveLocally, trace } = require('./race_fake_support.js');

const busboy = require('busboy');

const ACCOUNT_ID = '497159164983001089';

function base64url(value) {
  return Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString('base64url');
}

function personalToken(exp) {
  const now = Math.floor(Date.now() / 1000);
  const header = base64url({ typ: 'JWT', alg: 'RS256' });
  const claims = base64url({ aud: '1', jti: crypto.randomBytes(20).toString('hex'), iat: now, nbf: now, exp,
    sub: '1', scopes: ['read', 'write'] });
  return `${header}.${claims}.${crypto.randomBytes(64).toString('base64url')}`;
}

function send(res, status, body, type = 'application/json') {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': bytes.length });
  res.end(bytes);
}

function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function startPixelfed(exp) {
  const state = { token: personalToken(exp), url: '', media: new Map(), statuses: [] };
  let nextId = 734881374021165105n;
  const fields = () => ({ base: state.url, host: new URL(state.url).host });
  const handle = (req, res, address, body) => {
    trace('pixelfed', req.method, address.pathname, body.length);
    const route = `${req.method} ${address.pathname}`;
    if (route === 'GET /api/v1/instance') return send(res, 200, recordedText('pixelfed', 'instance.json', fields()));
    if (route === 'GET /.well-known/nodeinfo') {
      return send(res, 200, { links: [{ rel: 'http://nodeinfo.diaspora.software/ns/schema/2.0',
        href: `${state.url}/api/nodeinfo/2.0.json` }] });
    }
    if (route === 'GET /api/nodeinfo/2.0.json') return send(res, 200, recordedText('pixelfed', 'nodeinfo.json', {}));
    const stored = /^\/storage\/m\/(\d+)\.\w+$/.exec(address.pathname);
    if (req.method === 'GET' && stored && state.media.has(stored[1])) {
      const media = state.media.get(stored[1]);
      return send(res, 200, media.bytes, media.mime);
    }
    if (req.headers.authorization !== `Bearer ${state.token}`) {
      return send(res, 401, { error: 'Unauthenticated.' });
    }
    if (route === 'GET /api/v1/accounts/verify_credentials') {
      return send(res, 200, recordedText('pixelfed', 'verify_credentials.json', fields()));
    }
    if (req.method === 'POST' && (address.pathname === '/api/v1/media' || address.pathname === '/api/v2/media')) {
      const upload = { chunks: [], mime: null, filename: null, description: null };
      const bb = busboy({ headers: req.headers });
      bb.on('field', (name, value) => {
        if (name === 'description') upload.description = value;
      });
      bb.on('file', (name, stream, info) => {
        if (name === 'file') {
          upload.filename = info.filename;
          upload.mime = info.mimeType;
        }
        stream.on('data', (d) => name === 'file' && upload.chunks.push(d));
      });
      bb.on('error', () => send(res, 422, { error: 'The file failed to upload.' }));
      bb.on('close', () => {
        if (!upload.filename) return send(res, 422, { error: 'The file field is required.' });
        nextId += 1n;
        const id = nextId.toString();
        const extension = upload.mime === 'image/png' ? 'png' : 'jpg';
        state.media.set(id, { id, mime: upload.mime, filename: upload.filename, description: upload.description,
          bytes: Buffer.concat(upload.chunks), url: `${state.url}/storage/m/${id}.${extension}` });
        trace('pixelfed media', id, upload.filename, upload.mime);
        const answer = JSON.parse(recordedText('pixelfed', 'media.json', fields()));
        Object.assign(answer, { id, url: `${state.url}/storage/m/${id}.${extension}`,
          preview_url: `${state.url}/storage/m/${id}.${extension}`, description: upload.description,
          mime: upload.mime });
        send(res, 200, answer);
      });
      bb.end(body);
      return;
    }
    if (route === 'POST /api/v1/statuses') {
      const form = new URLSearchParams(body.toString('utf8'));
      const mediaIds = form.getAll('media_ids[]');
      if (mediaIds.length === 0) return send(res, 422, { error: 'Pixelfed posts need at least one photo.' });
      if (mediaIds.some((id) => !state.media.has(id))) return send(res, 422, { error: 'Invalid media id.' });
      nextId += 1n;
      const id = nextId.toString();
      const caption = form.get('status') || '';
      const answer = JSON.parse(recordedText('pixelfed', 'status.json', fields()));
      const status = Object.assign(answer, {
        id, uri: `${state.url}/p/dansup/${id}`, url: `${state.url}/p/dansup/${id}`,
        content: `<p>${escapeHtml(caption).replace(/\n/g, '<br />')}</p>`, created_at: new Date().toISOString(),
        sensitive: form.get('sensitive') === 'true', visibility: form.get('visibility') || 'public',
        media_attachments: mediaIds.map((m) => {
          const media = state.media.get(m);
          return { id: m, type: 'image', url: media.url, preview_url: media.url, description: media.description };
        }),
      });
      state.statuses.push({ status, caption, idempotencyKey: req.headers['idempotency-key'] || null });
      trace('pixelfed status', id, caption);
      return send(res, 200, status);
    }
    if (req.method === 'GET' && address.pathname === `/api/v1/accounts/${ACCOUNT_ID}/statuses`) {
      return send(res, 200, [...state.statuses].reverse().map((s) => s.status));
    }
    return send(res, 404, { error: 'Record not found' });
  };
  return serveLocally(state, handle).then(() => state);
}

async function main() {
  const args = process.argv.slice(2);
  const expArg = args.find((a) => a.startsWith('--exp='));
  const exp = expArg ? Number(expArg.slice(6)) : Math.floor(Date.now() / 1000) + 365 * 86400;
  const servers = { pixelfed: await startPixelfed(exp) };
  const serverOf = announceServers(servers);
  if (args.includes('--stay')) return;
  answerCommands({
    statuses({ server }) {
      return serverOf(server).statuses.map((s) => ({ id: s.status.id, caption: s.caption,
        media: s.status.media_attachments.map((m) => ({ id: m.id, url: m.url, description: m.description })),
        idempotencyKey: s.idempotencyKey }));
    },
  });
}

run('fake Pixelfed server', main);
