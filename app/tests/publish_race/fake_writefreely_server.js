// A fake WriteFreely server on 127.0.0.1 for the publish race test, one per name argument, each with one user
// and one blog ("race") that keep every post made. It outlives the processes the test kills. Shaped as the C++
// fake of the adapter's own tests (core/tests/adapters/writefreely/writefreely_fixture.h), answering from the
// same recorded answers (tests/fixtures/writefreely, each named after the section of WriteFreely's API
// documentation it follows). WriteFreely knows no idempotency key: a create sent again makes a second post, so
// only the client's look at the user's own posts before a retry keeps it from posting twice.
//
// Routes ("Authorization: Token <token>" unless said):
//   POST /api/auth/login              {alias: "racer", pass: "pass-<name>"} (no token): the token, answered as
//                                     api_authenticate-a-user.json
//   GET  /api/me/collections          the one blog, "race", with its address
//   DELETE /api/auth/me               204; the token stays usable (the test's accounts share it)
//   POST /api/collections/race/posts  {body, title, lang, rtl, font, slug}: 201, answered as
//                                     api_publish-a-collection-post.json
//   GET  /api/me/posts                every post of the user, newest first, as the listing shows them
//   POST /api/photos/upload           the image host's upload, the bare token as "Authorization": a multipart
//                                     form with the part "file", answered as snapas_upload-a-photo.json with an
//                                     address on this server, where GET /photos/<file> serves the bytes
//
// Arguments: name ... [--delay=<ms>] [--seed=<n>]. A create is answered after a pseudo-random pause of up to
// <ms>, taken after the post is made: the window in which a killed client leaves a post behind that it never
// heard of.
// Prints one line {"ready": true, "servers": {name: {"url", "token"}}}; then each line on stdin is a JSON command
// answered by one line on stdout:
//   {"cmd": "posts", "server": name}  every post, oldest first: {id, text} (the title and the body on two lines)
//   {"cmd": "looks", "server": name}  how many times a client listed the user's posts
//   {"cmd": "photos", "server": name} every photo taken, in order: {name, type, size}
//   {"cmd": "hold", "server": name}   from now on a create is made at once and answered only after a minute
//   {"cmd": "release", "server": name}  creates are answered after the usual pause again
// Closing stdin stops everything.
const { announceServers, answerCommands, raceOptions, recordedText, run, serveLocally } = require(
  './race_fake_support.js');

function send(res, status, body) {
  const bytes = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': bytes.length });
  res.end(bytes);
}

function refuse(res, status, message) {
  send(res, status, { code: status, error_msg: message });
}

// The file part of a multipart form: its name, type and bytes; none without one.
function filePart(req, body) {
  const found = /boundary="?([^";]+)"?/.exec(String(req.headers['content-type'] || ''));
  if (!found) return null;
  const boundary = Buffer.from(`--${found[1]}`);
  let at = body.indexOf(boundary);
  while (at >= 0) {
    const next = body.indexOf(boundary, at + boundary.length);
    if (next < 0) break;
    const part = body.subarray(at + boundary.length + 2, next - 2);
    const headEnd = part.indexOf('\r\n\r\n');
    const head = part.subarray(0, headEnd).toString('utf8');
    if (/name="file"/.test(head)) {
      const fileName = (/filename="([^"]*)"/.exec(head) || [])[1] || 'file';
      const type = (/content-type:\s*([^\r\n]+)/i.exec(head) || [])[1] || 'application/octet-stream';
      return { name: fileName, type, bytes: part.subarray(headEnd + 4) };
    }
    at = next;
  }
  return null;
}

function startServer(name, random, maxDelay) {
  const state = { name, token: `wf-race-${name}`, posts: [], photos: [], nextId: 1, looks: 0, url: '' };
  const handle = (req, res, address, body) => {
    if (req.method === 'POST' && address.pathname === '/api/auth/login') {
      let json = {};
      try {
        json = JSON.parse(body.toString('utf8'));
      } catch (e) {
        refuse(res, 400, 'Expected valid JSON.');
        return;
      }
      if (json.alias !== 'racer') refuse(res, 404, "User doesn't exist.");
      else if (json.pass !== `pass-${name}`) refuse(res, 401, 'Incorrect password.');
      else send(res, 200, recordedText('writefreely', 'api_authenticate-a-user.json',
        { token: state.token, username: 'racer' }));
      return;
    }
    if (req.method === 'GET' && address.pathname.startsWith('/photos/')) {
      const photo = state.photos.find((p) => `/photos/${p.file}` === address.pathname);
      if (!photo) {
        refuse(res, 404, 'Not found.');
        return;
      }
      res.writeHead(200, { 'Content-Type': photo.type, 'Content-Length': photo.bytes.length });
      res.end(photo.bytes);
      return;
    }
    if (req.method === 'POST' && address.pathname === '/api/photos/upload') {
      if (req.headers.authorization !== state.token) {
        refuse(res, 401, 'Invalid access token.');
        return;
      }
      const part = filePart(req, body);
      if (!part || !part.bytes.length) {
        refuse(res, 400, 'Expected a file.');
        return;
      }
      const id = `p${state.photos.length + 1}`;
      const ext = part.name.includes('.') ? part.name.split('.').pop() : 'bin';
      state.photos.push({ file: `${id}.${ext}`, name: part.name, type: part.type, bytes: part.bytes });
      const answer = JSON.parse(recordedText('writefreely', 'snapas_upload-a-photo.json',
        { id, filename: part.name, size: String(part.bytes.length), ext }));
      answer.data.url = `${state.url}/photos/${id}.${ext}`;
      send(res, 201, answer);
      return;
    }
    if (req.headers.authorization !== `Token ${state.token}`) {
      refuse(res, 401, 'Invalid access token.');
      return;
    }
    if (req.method === 'GET' && address.pathname === '/api/me/collections') {
      send(res, 200, { code: 200, data: [{ alias: 'race', title: 'Race', description: '', style_sheet: '',
        private: false, total_posts: state.posts.length, url: `${state.url}/race/` }] });
      return;
    }
    if (req.method === 'DELETE' && address.pathname === '/api/auth/me') {
      res.writeHead(204);
      res.end();
      return;
    }
    if (req.method === 'GET' && address.pathname === '/api/me/posts') {
      state.looks += 1;
      send(res, 200, { code: 200, data: [...state.posts].reverse() });
      return;
    }
    if (req.method !== 'POST' || address.pathname !== '/api/collections/race/posts') {
      refuse(res, 404, 'Page not found.');
      return;
    }
    let json;
    try {
      json = JSON.parse(body.toString('utf8'));
    } catch (e) {
      refuse(res, 400, 'Expected valid JSON.');
      return;
    }
    if (typeof json.body !== 'string' || !json.body.trim()) {
      refuse(res, 400, 'Post body is required.');
      return;
    }
    const id = `rf3t35${String(state.nextId++).padStart(6, '0')}`;
    const title = typeof json.title === 'string' ? json.title : '';
    const slug = json.slug || (title ? title.toLowerCase().replace(/[^a-z0-9]+/g, '-') : id);
    // WriteFreely writes its times in whole seconds.
    const created = new Date().toISOString().replace(/\.\d{3}Z$/, 'Z');
    const post = JSON.parse(recordedText('writefreely', 'api_publish-a-collection-post.json',
      { id, slug, created, alias: 'race', base: state.url })).data;
    post.title = title;
    post.body = json.body;
    post.language = json.lang || '';
    post.rtl = json.rtl === true;
    state.posts.push(post);
    const pause = state.held ? 60000 : Math.floor(random() * maxDelay);
    setTimeout(() => send(res, 201, { code: 201, data: post }), pause);
  };
  return serveLocally(state, handle).then(() => state);
}

async function main() {
  const { names, random, maxDelay } = raceOptions(process.argv.slice(2));
  const servers = {};
  for (const name of names) servers[name] = await startServer(name, random, maxDelay);
  const server = announceServers(servers);
  answerCommands({
    looks: ({ server: name }) => server(name).looks,
    hold: ({ server: name }) => {
      server(name).held = true;
      return true;
    },
    release: ({ server: name }) => {
      server(name).held = false;
      return true;
    },
    posts: ({ server: name }) => server(name).posts.map((p) => ({ id: p.id, text: `${p.title}\n${p.body}` })),
    photos: ({ server: name }) => server(name).photos.map((p) => ({ name: p.name, type: p.type,
      size: p.bytes.length })),
  });
}

run('fake WriteFreely server', main);
