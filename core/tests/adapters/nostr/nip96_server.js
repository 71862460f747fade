// A NIP-96 media server on 127.0.0.1 for the tests. Every upload and processing request must carry a
// NIP-98 authorisation that nostr-tools accepts for its exact URL and method, else it answers 401.
// Prints {"port"} when listening and one JSON line per request it served: {"method", "path", "auth",
// "fields", "file"}. Paths:
//   /<name>/.well-known/nostr/nip96.json  discovery: "ok" gives api_url <origin>/ok/upload ("p202", "stuck"
//       and "r429" the upload paths below), "delegate"
//       delegates to <origin>/ok/ (trailing slash), "loop" delegates to <origin>/loop2, "loop2" to <origin>/ok2,
//       "empty" answers {"api_url": ""}, "missing" answers 404; addresses that must not be used:
//       "plainapi" gives api_url http://nip96.example/ok/upload, "plaindelegate" delegates to
//       http://nip96.example/ok/, "relative" gives api_url /ok/upload, and "plainprocessing" gives the upload
//       path /ok/upload202plain, whose processing URL is http://nip96.example/processing/1
//   /ok/upload        200 with a nip94_event
//   /ok/upload202     202 with a processing URL, ready at the second poll
//   /ok/uploadstuck   202 whose processing never ends
//   /ok/upload429     429 with Retry-After: 1 (the client waits it out between its own attempts) and a message
//   /ok/upload202plain  202 with the processing URL http://nip96.example/processing/1
//   /stored/<n>       the bytes of the n-th file uploaded (from 0), as the server keeps them; an upload's
//       request line names its number as "stored"
const http = require('http');
const { nip98 } = require('nostr-tools');

let processingPolls = 0;
const stored = [];

// The file part of a multipart body, byte for byte.
function filePart(raw, contentType) {
  const boundary = /boundary=("?)([^";]+)\1/.exec(contentType || '');
  if (!boundary) return null;
  const text = raw.toString('latin1');
  const head = /name="file"; filename="[^"]*"\r\n(?:[^\r\n]+\r\n)*\r\n/.exec(text);
  if (!head) return null;
  const start = head.index + head[0].length;
  const end = text.indexOf('\r\n--' + boundary[2], start);
  return end < 0 ? null : raw.subarray(start, end);
}
const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', async () => {
    const origin = 'http://127.0.0.1:' + server.address().port;
    const url = origin + req.url;
    const raw = Buffer.concat(chunks);
    const body = raw.toString('latin1');
    const send = (status, json, headers = {}) => {
      res.writeHead(status, { 'Content-Type': 'application/json', ...headers });
      res.end(JSON.stringify(json));
    };
    const fields = {};
    for (const m of body.matchAll(/name="([^"]+)"(?:; filename="([^"]*)")?\r\n(?:Content-Type: ([^\r]*)\r\n)?\r\n([^\r]*)/g)) {
      fields[m[1]] = m[2] !== undefined ? { filename: m[2], type: m[3], length: m[4].length } : m[4];
    }
    let auth = 'none';
    const header = req.headers.authorization;
    if (header) {
      try {
        auth = (await nip98.validateToken(header, url, req.method)) ? 'valid' : 'invalid';
      } catch (e) {
        auth = 'invalid: ' + e.message;
      }
    }
    // Whether the body carries an EXIF block, where a photo's location would travel.
    const exif = body.includes('Exif\u0000\u0000');
    const line = { method: req.method, path: req.url, auth, fields, exif };
    const file = req.method === 'POST' ? filePart(raw, req.headers['content-type']) : null;
    if (file) {
      line.stored = stored.length;
      stored.push(Buffer.from(file));
    }
    process.stdout.write(JSON.stringify(line) + '\n');
    const kept = req.url.match(/^\/stored\/([0-9]+)$/);
    if (kept) {
      const bytes = stored[Number(kept[1])];
      if (!bytes) return send(404, {});
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      return res.end(bytes);
    }
    const discovery = req.url.match(/^\/([a-z0-9]+)\/\.well-known\/nostr\/nip96\.json$/);
    if (discovery) {
      const name = discovery[1];
      const apis = { ok: '/ok/upload', ok2: '/ok/upload', p202: '/ok/upload202', stuck: '/ok/uploadstuck', r429: '/ok/upload429',
        plainprocessing: '/ok/upload202plain', echo: '/ok/uploadecho' };
      if (apis[name]) return send(200, { api_url: origin + apis[name] });
      if (name === 'plainapi') return send(200, { api_url: 'http://nip96.example/ok/upload' });
      if (name === 'plaindelegate') return send(200, { api_url: '', delegated_to_url: 'http://nip96.example/ok/' });
      if (name === 'relative') return send(200, { api_url: '/ok/upload' });
      if (name === 'delegate') return send(200, { api_url: '', delegated_to_url: origin + '/ok/' });
      if (name === 'loop') return send(200, { delegated_to_url: origin + '/loop2' });
      if (name === 'loop2') return send(200, { delegated_to_url: origin + '/ok2' });
      if (name === 'empty') return send(200, { api_url: '' });
      return send(404, { message: 'no such thing' });
    }
    if (!header || auth !== 'valid') return send(401, { status: 'error', message: 'bad NIP-98 token' });
    const nip94 = {
      tags: [
        ['url', origin + '/files/abc.png'],
        ['url', origin + '/files/second.png'],
        ['m', 'image/png'],
        ['x', 'aa'.repeat(32)],
        ['ox', 'bb'.repeat(32)],
        ['dim', '640x480'],
        ['size', '1234'],
      ],
    };
    if (req.url === '/ok/upload') return send(200, { status: 'success', nip94_event: nip94 });
    if (req.url === '/ok/upload202') return send(202, { status: 'processing', processing_url: origin + '/processing/1', nip94_event: nip94 });
    if (req.url === '/ok/upload202plain') return send(202, { status: 'processing', processing_url: 'http://nip96.example/processing/1' });
    if (req.url === '/ok/uploadstuck') return send(202, { status: 'processing', processing_url: origin + '/processing/stuck' });
    // A server that quotes the authorisation it refuses.
    if (req.url === '/ok/uploadecho') return send(403, { status: 'error', message: 'refused ' + header });
    if (req.url === '/ok/upload429') return send(429, { status: 'error', message: 'slow down' }, { 'Retry-After': '1' });
    if (req.url === '/processing/1') {
      processingPolls += 1;
      return processingPolls < 2 ? send(200, { status: 'processing', percentage: 50 }) : send(201, { status: 'success', nip94_event: nip94 });
    }
    if (req.url === '/processing/stuck') return send(200, { status: 'processing' });
    return send(404, {});
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n'));
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
