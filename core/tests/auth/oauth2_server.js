// A real OAuth 2 authorization server on 127.0.0.1 (or the loopback address given as the first argument, such as
// ::1) for the sign-in tests (oauth2-mock-server).
// Prints {"port": N} once listening, then one JSON line per token request describing how the client
// authenticated. A refresh token "revoked" is refused with invalid_grant. A refresh token
// "answer:<base64url of {"status": N, "body": ...}>" is answered with that status and body, and an
// authorization request carrying "refuse=<text>" is redirected back with that text as the error's
// description: the tests script what the server says.
const { OAuth2Server } = require('oauth2-mock-server');

(async () => {
  const server = new OAuth2Server();
  await server.issuer.keys.generate('RS256');
  server.service.on('beforeResponse', (response, req) => {
    const auth = req.headers['authorization'] || null;
    process.stdout.write(JSON.stringify({
      token: {
        grant: req.body.grant_type,
        authorization: auth,
        clientId: req.body.client_id ?? null,
        clientSecret: req.body.client_secret ?? null,
        codeVerifier: req.body.code_verifier ?? null,
        redirectUri: req.body.redirect_uri ?? null,
        contentType: req.headers['content-type'] ?? null,
        accept: req.headers['accept'] ?? null,
      },
    }) + '\n');
    if (req.body.grant_type === 'refresh_token' && req.body.refresh_token === 'revoked') {
      response.statusCode = 400;
      response.body = { error: 'invalid_grant', error_description: 'Token has been revoked' };
    }
    const scripted = /^answer:(.*)$/.exec(req.body.refresh_token ?? '');
    if (req.body.grant_type === 'refresh_token' && scripted) {
      const answer = JSON.parse(Buffer.from(scripted[1], 'base64url').toString('utf8'));
      response.statusCode = answer.status;
      response.body = answer.body;
    }
  });
  server.service.on('beforeAuthorizeRedirect', (redirect, req) => {
    if (typeof req.query.refuse === 'string') {
      redirect.url.searchParams.delete('code');
      redirect.url.searchParams.set('error', 'access_denied');
      redirect.url.searchParams.set('error_description', req.query.refuse);
    }
  });
  await server.start(0, process.argv[2] || '127.0.0.1');
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
  process.stdin.on('end', () => server.stop().then(() => process.exit(0)));
  process.stdin.resume();
})();
