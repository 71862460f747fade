// A Micropub site and its IndieAuth server on 127.0.0.1 for a walk through the installed application (run by
// hand with NODE_PATH=tools/node_modules): the site advertises its IndieAuth metadata; the sign-in server is
// oauth2-mock-server with IndieAuth's "me", "scope" and "iss" added through its hooks (PKCE checked by it); the
// Micropub endpoint answers q=config with its media endpoint, keeps every post it is sent and serves it back at
// its address as the JSON it received; the media endpoint keeps every file. Prints {"site": url, "issuer": url};
// each post and file made is logged on stdout.
const http = require('http');
const { OAuth2Server } = require('oauth2-mock-server');

const token = 'walk-token';
const posts = [];
const files = [];

(async () => {
  const auth = new OAuth2Server();
  await auth.issuer.keys.generate('RS256');
  const codes = new Map();
  auth.service.on('beforeAuthorizeRedirect', (redirect, req) => {
    codes.set(redirect.url.searchParams.get('code'), req.query);
    redirect.url.searchParams.set('iss', auth.issuer.url);
  });
  auth.service.on('beforeResponse', (response, req) => {
    if (req.body.grant_type !== 'authorization_code' || response.statusCode !== 200) return;
    const asked = codes.get(req.body.code) || {};
    Object.assign(response.body, { access_token: token, me: asked.me, scope: asked.scope,
      profile: { name: 'Walk Person', photo: null } });
  });
  await auth.start(0, '127.0.0.1');

  let site = '';
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const url = new URL(req.url, site);
      const body = Buffer.concat(chunks);
      const json = (status, value, headers = {}) => {
        res.writeHead(status, { 'Content-Type': 'application/json', ...headers });
        res.end(JSON.stringify(value));
      };
      if (url.pathname === '/') {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end('<!doctype html><html><head><title>Walk site</title>'
          + '<link rel="indieauth-metadata" href="/.well-known/oauth-authorization-server">'
          + '<link rel="micropub" href="/micropub"></head><body>A site</body></html>');
      } else if (url.pathname === '/.well-known/oauth-authorization-server') {
        json(200, { issuer: auth.issuer.url, authorization_endpoint: `${auth.issuer.url}/authorize`,
          token_endpoint: `${auth.issuer.url}/token`, revocation_endpoint: `${auth.issuer.url}/revoke`,
          code_challenge_methods_supported: ['S256'], authorization_response_iss_parameter_supported: true });
      } else if (url.pathname.startsWith('/posts/')) {
        const post = posts[Number(url.pathname.slice(7)) - 1];
        if (post) json(200, post); else json(404, { error: 'not_found' });
      } else if (req.headers.authorization !== `Bearer ${token}`) {
        json(401, { error: 'unauthorized' });
      } else if (url.pathname === '/micropub' && req.method === 'GET') {
        json(200, { 'media-endpoint': `${site}/media`, 'syndicate-to': [] });
      } else if (url.pathname === '/micropub') {
        const type = req.headers['content-type'] || '';
        const received = type.startsWith('application/json') ? JSON.parse(body.toString('utf8'))
          : Object.fromEntries(new URLSearchParams(body.toString('utf8')));
        posts.push(received);
        process.stdout.write(JSON.stringify({ post: posts.length, received }) + '\n');
        json(201, {}, { Location: `${site}/posts/${posts.length}` });
      } else if (url.pathname === '/media') {
        files.push(body.length);
        process.stdout.write(JSON.stringify({ file: files.length, bytes: body.length }) + '\n');
        json(201, {}, { Location: `${site}/files/${files.length}.jpg` });
      } else {
        json(404, { error: 'not_found' });
      }
    });
  });
  server.listen(0, '127.0.0.1', () => {
    site = `http://127.0.0.1:${server.address().port}`;
    process.stdout.write(JSON.stringify({ site: `${site}/`, issuer: auth.issuer.url }) + '\n');
  });
})();
