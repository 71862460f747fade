// TikTok's sign-in in front of a real OAuth 2 authorization server (oauth2-mock-server), on 127.0.0.1.
// TikTok's authorize page takes "client_key" for the client and the PKCE challenge as 64 hexadecimal
// digits of the SHA-256; the server behind speaks RFC 7636, whose S256 challenge is the same digest in
// base64url. The front turns the one into the other, so the server's own PKCE check judges the verifier;
// a challenge that is not hexadecimal is refused. Token answers gain TikTok's "open_id" and
// "refresh_expires_in". Prints {"port": N} once listening, then one JSON line per authorize and token
// request. A refresh token "answer:<base64url of {"status": N, "body": ...}>" is answered with that.
const http = require('http');
const { OAuth2Server } = require('oauth2-mock-server');

const report = (line) => process.stdout.write(JSON.stringify(line) + '\n');

(async () => {
  const server = new OAuth2Server();
  await server.issuer.keys.generate('RS256');
  server.service.on('beforeResponse', (response, req) => {
    report({
      token: {
        grant: req.body.grant_type,
        clientKey: req.body.client_key ?? null,
        clientId: req.body.client_id ?? null,
        clientSecret: req.body.client_secret ?? null,
        code: req.body.code ?? null,
        codeVerifier: req.body.code_verifier ?? null,
        redirectUri: req.body.redirect_uri ?? null,
        refreshToken: req.body.refresh_token ?? null,
        contentType: req.headers['content-type'] ?? null,
        accept: req.headers['accept'] ?? null,
        keys: Object.keys(req.body),
      },
    });
    if (response.statusCode === 200) {
      response.body.open_id = '723f24d7-e717-40f8-a2b6-cb8464cd23b4';
      response.body.refresh_expires_in = 31536000;
      response.body.scope = 'user.info.basic,video.publish,video.upload';
      response.body.expires_in = 86400;
    }
    const scripted = /^answer:(.*)$/.exec(req.body.refresh_token ?? '');
    if (req.body.grant_type === 'refresh_token' && scripted) {
      const answer = JSON.parse(Buffer.from(scripted[1], 'base64url').toString('utf8'));
      response.statusCode = answer.status;
      response.body = answer.body;
    }
  });
  await server.start(0, '127.0.0.1');
  const inner = server.address().port;

  const forward = (method, path, headers, body, res) => {
    const request = http.request({ host: '127.0.0.1', port: inner, method, path, headers }, (answer) => {
      const out = {};
      for (const name of ['content-type', 'location']) if (answer.headers[name]) out[name] = answer.headers[name];
      res.writeHead(answer.statusCode, out);
      answer.pipe(res);
    });
    request.end(body);
  };

  const front = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      if (url.pathname === '/v2/auth/authorize/') {
        const q = url.searchParams;
        report({ authorize: Object.fromEntries(q.entries()) });
        const hex = q.get('code_challenge') ?? '';
        if (!/^[0-9a-f]{64}$/.test(hex) || q.get('code_challenge_method') !== 'S256' || !q.get('client_key')) {
          res.writeHead(400, { 'content-type': 'application/json' });
          res.end(JSON.stringify({ error: 'invalid_request', error_description: 'code_challenge must be hex S256' }));
          return;
        }
        const out = new URLSearchParams({
          response_type: q.get('response_type') ?? '',
          client_id: q.get('client_key'),
          redirect_uri: q.get('redirect_uri') ?? '',
          scope: q.get('scope') ?? '',
          state: q.get('state') ?? '',
          code_challenge: Buffer.from(hex, 'hex').toString('base64url'),
          code_challenge_method: 'S256',
        });
        forward('GET', '/authorize?' + out.toString(), {}, undefined, res);
      } else if (url.pathname === '/v2/oauth/token/') {
        forward('POST', '/token', { 'content-type': req.headers['content-type'] ?? '', accept: req.headers.accept ?? '',
          'content-length': body.length }, body, res);
      } else {
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end('{"error":"not_found"}');
      }
    });
  });
  front.listen(0, '127.0.0.1', () => report({ port: front.address().port }));
  process.stdin.on('end', () => { front.close(); server.stop().then(() => process.exit(0)); });
  process.stdin.resume();
})();
