// A front for "rclone serve webdav" on 127.0.0.1: rclone stores the files, but takes a PUT whatever its
// If-Match or If-None-Match says. The front decides those preconditions as RFC 7232 does (If-Match by
// strong comparison, "*" matching any current file) against the entity tag rclone reports for the file,
// one conditional write at a time, and hands everything else through unchanged.
//   node dav_conditional_front.js <rclone port> [weak]
// With "weak" every entity tag leaves the front as a weak one ("W/..."), as some servers send them.
// Prints its port once it listens and runs until stdin closes.
const http = require('http');

const targetPort = Number(process.argv[2]);
const weak = process.argv[3] === 'weak';
let queue = Promise.resolve();

function forward(req, body) {
  return new Promise((resolve, reject) => {
    const headers = { ...req.headers, host: `127.0.0.1:${targetPort}` };
    const out = http.request({ host: '127.0.0.1', port: targetPort, method: req.method, path: req.url, headers },
      (answer) => {
        const chunks = [];
        answer.on('data', (c) => chunks.push(c));
        answer.on('end', () => resolve({ status: answer.statusCode, headers: answer.headers,
          body: Buffer.concat(chunks) }));
        answer.on('error', reject);
      });
    out.on('error', reject);
    out.end(body);
  });
}

function listed(value) {
  return value.split(',').map((t) => t.trim()).filter((t) => t.length > 0);
}

async function decide(req, body) {
  const ifMatch = req.headers['if-match'];
  const ifNoneMatch = req.headers['if-none-match'];
  if (req.method !== 'PUT' || (ifMatch === undefined && ifNoneMatch === undefined))
    return forward(req, body);
  const head = await forward({ method: 'HEAD', url: req.url,
    headers: { authorization: req.headers.authorization || '' } }, Buffer.alloc(0));
  if (head.status === 200 || head.status === 404) {
    const exists = head.status === 200;
    const current = exists && head.headers.etag ? (weak ? `W/${head.headers.etag}` : head.headers.etag) : null;
    const strong = current !== null && !current.startsWith('W/');
    let holds = true;
    if (ifMatch !== undefined) {
      const tags = listed(ifMatch);
      holds = exists && (tags.includes('*') || (strong && tags.includes(current)));
    }
    if (holds && ifNoneMatch !== undefined) {
      const tags = listed(ifNoneMatch).map((t) => t.replace(/^W\//, ''));
      const plain = current ? current.replace(/^W\//, '') : null;
      holds = !(exists && (tags.includes('*') || (plain !== null && tags.includes(plain))));
    }
    if (!holds)
      return { status: 412, headers: { 'content-type': 'text/plain' }, body: Buffer.from('Precondition Failed') };
  }
  return forward(req, body);
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    // One request at a time, so that no write slips between a precondition and its PUT.
    queue = queue.then(() => decide(req, body)).then((answer) => {
      const headers = { ...answer.headers };
      delete headers['transfer-encoding'];
      delete headers.connection;
      if (weak && headers.etag && !headers.etag.startsWith('W/'))
        headers.etag = `W/${headers.etag}`;
      headers['content-length'] = String(answer.body.length);
      res.writeHead(answer.status, headers);
      res.end(req.method === 'HEAD' ? undefined : answer.body);
    }, (error) => {
      res.writeHead(502, { 'content-type': 'text/plain' });
      res.end(String(error));
    });
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
process.stdin.on('end', () => { server.close(); process.exit(0); });
process.stdin.resume();
