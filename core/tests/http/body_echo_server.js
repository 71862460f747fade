// A server on 127.0.0.1 for the tests of requests with a body, on Node's own HTTP/1.1 server (plain and,
// given a certificate and key, TLS). Prints {"ready": true, "http": port, "https": port} once listening.
//   POST /echo           answers the body's length and SHA-256, the method and the client's port
//   POST /chunked        the same answer, sent in chunks
//   POST /early          answers 413 as soon as the head is in, and drops the body as it comes
//   POST /cut            reads a little of the body, then drops the connection without an answer
//   ANY  /redirect/CODE  redirects to /echo with that status
'use strict';
const http = require('http');
const https = require('https');
const crypto = require('crypto');
const fs = require('fs');

function handle(req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const redirect = url.pathname.match(/^\/redirect\/(\d{3})$/);
  if (redirect) {
    req.resume();
    req.on('end', () => {
      res.writeHead(Number(redirect[1]), { Location: '/echo', 'Content-Length': '9' });
      res.end('elsewhere');
    });
    return;
  }
  if (url.pathname === '/early') {
    // As nginx does: the answer at once, and what still comes of the body read and dropped.
    res.writeHead(413, { 'Content-Type': 'text/plain' });
    res.end('too large');
    req.resume();
    return;
  }
  if (url.pathname === '/cut') {
    req.once('data', () => req.socket.destroy());
    return;
  }
  const hash = crypto.createHash('sha256');
  let length = 0;
  req.on('data', (piece) => { hash.update(piece); length += piece.length; });
  req.on('end', () => {
    const answer = JSON.stringify({
      method: req.method,
      length,
      sha256: hash.digest('hex'),
      port: req.socket.remotePort,
      contentLength: req.headers['content-length'] || null,
    });
    if (url.pathname === '/chunked') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      for (let i = 0; i < answer.length; i += 7) res.write(answer.slice(i, i + 7));
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(answer) });
    res.end(answer);
  });
}

const plain = http.createServer(handle);
const servers = [plain];
const [cert, key] = process.argv.slice(2);
const secure = cert ? https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, handle) : null;
if (secure) servers.push(secure);
let listening = 0;
for (const server of servers) {
  server.listen(0, '127.0.0.1', () => {
    if (++listening < servers.length) return;
    process.stdout.write(JSON.stringify({
      ready: true,
      http: plain.address().port,
      https: secure ? secure.address().port : null,
    }) + '\n');
  });
}
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
