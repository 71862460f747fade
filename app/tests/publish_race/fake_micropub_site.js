// A fake Micropub site on 127.0.0.1 for the publish race test (after the W3C Micropub Recommendation,
// micropub.spec.indieweb.org): one account whose posts are kept. A create (a form-encoded h-entry, POST
// /micropub) makes the post and answers 201 with its Location after a pseudo-random pause of up to --delay
// milliseconds: the window in which a killed client leaves a post behind that it never heard of. Micropub
// knows no idempotency key, so only the client's look at the site's post list ("q=source", newest first,
// "limit" and "offset") keeps a retry from posting twice.
// Arguments: name [--delay=<ms>] [--seed=<n>]. Prints one line {"ready": true, "servers": {name: {"url",
// "token"}}}; then each line on stdin is a JSON command answered by one line on stdout:
//   {"cmd": "posts", "server": name}  every post, oldest first: {id, text}, its id its address (a Micropub
//                                     post is known by its URL)
//   {"cmd": "looks", "server": name}  how many times a client read the site's post list
//   {"cmd": "hold", "server": name}   from now on a create's answer waits (the post is made at once)
//   {"cmd": "release", "server": name} answers every create held, and stops holding
// Closing stdin stops everything.
const { announceServers, answerCommands, raceOptions, run, serveLocally } = require('./race_fake_support.js');

function send(res, status, body, headers = {}) {
  const bytes = Buffer.from(body === undefined ? '' : JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': bytes.length,
    ...headers });
  res.end(bytes);
}

function startSite(name, random, maxDelay) {
  const state = { name, token: `token-${name}`, posts: [], looks: 0, url: '', holding: false, held: [] };
  const handle = (req, res, address, body) => {
    if (address.pathname !== '/micropub') {
      send(res, 404, { error: 'not_found' });
      return;
    }
    if (req.headers.authorization !== `Bearer ${state.token}`) {
      send(res, 401, { error: 'unauthorized', error_description: 'No valid access token' });
      return;
    }
    if (req.method === 'GET' && address.searchParams.get('q') === 'config') {
      send(res, 200, { 'syndicate-to': [] });
      return;
    }
    if (req.method === 'GET' && address.searchParams.get('q') === 'source') {
      state.looks += 1;
      const limit = Math.max(1, Math.min(100, Number(address.searchParams.get('limit') || 20) || 20));
      const offset = Math.max(0, Number(address.searchParams.get('offset') || 0) || 0);
      const items = [...state.posts].reverse().slice(offset, offset + limit).map((p) => ({
        type: ['h-entry'], properties: { content: [p.content], published: [p.published], url: [p.url] } }));
      send(res, 200, { items });
      return;
    }
    if (req.method === 'POST') {
      const form = new URLSearchParams(body.toString('utf8'));
      if (form.get('h') !== 'entry' || !form.get('content')) {
        send(res, 400, { error: 'invalid_request', error_description: 'An entry needs content' });
        return;
      }
      const id = state.posts.length + 1;
      const post = { id: String(id), content: form.get('content'), url: `${state.url}/posts/${id}`,
        published: new Date().toISOString() };
      state.posts.push(post);
      const answer = () => send(res, 201, undefined, { Location: post.url });
      if (state.holding) state.held.push(answer);
      else setTimeout(answer, Math.floor(random() * maxDelay));
      return;
    }
    send(res, 400, { error: 'invalid_request' });
  };
  return serveLocally(state, handle).then(() => state);
}

async function main() {
  const { names, random, maxDelay } = raceOptions(process.argv.slice(2));
  const sites = {};
  for (const name of names) sites[name] = await startSite(name, random, maxDelay);
  const siteOf = announceServers(sites);
  answerCommands({
    posts({ server }) {
      return siteOf(server).posts.map((p) => ({ id: p.url, text: p.content }));
    },
    looks({ server }) {
      return siteOf(server).looks;
    },
    hold({ server }) {
      siteOf(server).holding = true;
      return true;
    },
    release({ server }) {
      const site = siteOf(server);
      site.holding = false;
      for (const answer of site.held.splice(0)) answer();
      return true;
    },
  });
}

run('fake Micropub site', main);
