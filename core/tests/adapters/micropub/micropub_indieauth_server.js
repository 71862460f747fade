// An IndieAuth server for the Micropub sign-in tests: oauth2-mock-server (which checks PKCE: a code's
// verifier must match the challenge its authorization request carried) extended through its hooks with
// what IndieAuth adds: the "me" of the token answer (the site the authorization request named, unless the
// test scripts another or none), its "profile" and "scope", and the "iss" of the sign-in answer (RFC 9207).
// A code exchanged without a PKCE verifier is refused, as IndieAuth requires PKCE.
// Prints {"port": N} once listening, then {"authorize": query} per authorization request and {"token": form}
// per token request and {"revoke": form} per revocation. Each line on stdin is a JSON object laid over the script ({"me": null} leaves "me" out,
// {"iss": null} leaves "iss" out, {"reset": true} first clears the script, {"refuse": "access_denied"}, {"tokenError": "invalid_grant"}, {"scope": "x"},
// {"profile": {...}}, {"accessToken": "x"} for the token handed out, {"noExpiry": true} for a renewal without "expires_in"); each is answered {"scripted": n}.
const { OAuth2Server } = require('oauth2-mock-server');
const readline = require('readline');

const script = {};
let scripted = 0;
const codes = new Map();

(async () => {
  const server = new OAuth2Server();
  await server.issuer.keys.generate('RS256');
  server.service.on('beforeAuthorizeRedirect', (redirect, req) => {
    process.stdout.write(JSON.stringify({ authorize: req.query }) + '\n');
    const code = redirect.url.searchParams.get('code');
    codes.set(code, { me: req.query.me, scope: req.query.scope });
    if ('iss' in script) {
      if (script.iss !== null) redirect.url.searchParams.set('iss', script.iss);
    } else {
      redirect.url.searchParams.set('iss', server.issuer.url);
    }
    if (script.refuse) {
      redirect.url.searchParams.delete('code');
      redirect.url.searchParams.set('error', script.refuse);
      redirect.url.searchParams.set('error_description', 'The user declined');
    }
  });
  server.service.on('beforeResponse', (response, req) => {
    const form = { ...req.body };
    process.stdout.write(JSON.stringify({ token: form }) + '\n');
    if (req.body.grant_type === 'authorization_code') {
      const granted = codes.get(req.body.code) || {};
      if (!req.body.code_verifier) {
        response.statusCode = 400;
        response.body = { error: 'invalid_request', error_description: 'PKCE is required' };
        return;
      }
      if (script.tokenError) {
        response.statusCode = 400;
        response.body = { error: script.tokenError, error_description: 'The code has expired' };
        return;
      }
      const me = 'me' in script ? script.me : granted.me;
      if (me !== null && me !== undefined) response.body.me = me;
      response.body.scope = script.scope ?? granted.scope;
      if (script.profile) response.body.profile = script.profile;
    }
    if (response.statusCode === 200 && script.accessToken) response.body.access_token = script.accessToken;
    if (req.body.grant_type === 'refresh_token' && script.noExpiry) delete response.body.expires_in;
  });
  server.service.on('beforeRevoke', (_response, req) => {
    process.stdout.write(JSON.stringify({ revoke: { ...req.body } }) + '\n');
  });
  await server.start(0, '127.0.0.1');
  process.stdout.write(JSON.stringify({ port: server.address().port, issuer: server.issuer.url }) + '\n');
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    const changes = JSON.parse(line);
    if (changes.reset) for (const key of Object.keys(script)) delete script[key];
    delete changes.reset;
    Object.assign(script, changes);
    process.stdout.write(JSON.stringify({ scripted: ++scripted }) + '\n');
  });
  lines.on('close', () => server.stop().then(() => process.exit(0)));
})();
