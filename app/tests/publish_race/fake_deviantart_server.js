// A fake DeviantArt on 127.0.0.1 for the publish race, shaped as the C++ fake of the adapter's own tests is
// (core/tests/adapters/deviantart/deviantart_fixture.h) and answering from the same recorded answers
// (tests/fixtures/deviantart, each named after the page of DeviantArt's API documentation it follows). It
// outlives the processes the test kills. Every call carries "Authorization: Bearer <token>":
//   POST /api/v1/oauth2/stash/submit   a multipart form (title, ..., file): the file becomes a Sta.sh item,
//                                      answered as stash_submit.json
//   POST /api/v1/oauth2/stash/publish  itemid=<item>: the item leaves Sta.sh as a deviation, answered as
//                                      stash_publish.json; an item not in Sta.sh is refused with error_code 9
//   GET  /api/v1/oauth2/stash/delta    the items in Sta.sh (stash_delta.json)
//   GET  /api/v1/oauth2/gallery/all    the deviations published (gallery_all.json)
// Prints one line {"ready": true, "servers": {"deviantart": {"url", "token"}}}; then each line on stdin is a JSON
// command answered by one line on stdout:
//   {"cmd": "holdPublishes", "server": "deviantart"}     publish calls are held from now on: neither taken nor
//                                                         answered
//   {"cmd": "releasePublishes", "server": "deviantart"}  the held calls' connections are closed, nothing made;
//                                                         publish calls are taken again
//   {"cmd": "held", ...}         how many publish calls are held now
//   {"cmd": "stash", ...}        the items in Sta.sh: {itemid, title}
//   {"cmd": "deviations", ...}   every deviation made, in order: {id, itemid, title}
//   {"cmd": "submits", ...}      how many files reached Sta.sh
// Closing stdin stops everything.
const { announceServers, answerCommands, recordedText, run, serveLocally, trace } = require('./race_fake_support.js');

function send(res, status, body) {
  const bytes = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': bytes.length });
  res.end(bytes);
}

function refusal(code, description) {
  return recordedText('deviantart', 'errors.json', { error: 'invalid_request', description, code: String(code) });
}

// The value of the text part `name` of a multipart body, as the client lays it out.
function partValue(body, contentType, name) {
  const boundary = /boundary=([^;]+)/.exec(contentType || '');
  if (!boundary) return null;
  for (const part of body.toString('utf8').split(`--${boundary[1]}`)) {
    const head = part.indexOf('\r\n\r\n');
    if (head < 0) continue;
    if (part.slice(0, head).includes(`name="${name}"`) && !part.slice(0, head).includes('filename=')) {
      return part.slice(head + 4).replace(/\r\n$/, '');
    }
  }
  return null;
}

function startDeviantArt() {
  const state = { token: 'da-race-access', url: '', items: [], deviations: [], submits: 0, holding: false, held: [] };
  let nextItem = 74823517019457n;
  const handle = (req, res, address, body) => {
    trace('deviantart', req.socket.remotePort, req.method, address.pathname, body.length);
    if (req.headers.authorization !== `Bearer ${state.token}`) {
      send(res, 401, { error: 'invalid_token', error_description: 'Expired oAuth2 user token.', status: 'error' });
      return;
    }
    const route = `${req.method} ${address.pathname}`;
    const now = Math.floor(Date.now() / 1000);
    if (route === 'POST /api/v1/oauth2/stash/submit') {
      const title = partValue(body, req.headers['content-type'], 'title');
      if (title === null) {
        send(res, 400, refusal(0, 'No title.'));
        return;
      }
      state.submits += 1;
      nextItem += 1n;
      const itemid = nextItem.toString();
      state.items.push({ itemid, title, created: now });
      trace('deviantart stashed', itemid, title);
      send(res, 200, recordedText('deviantart', 'stash_submit.json', { itemid }));
    } else if (route === 'POST /api/v1/oauth2/stash/publish') {
      if (state.holding) {
        state.held.push(req);
        return;
      }
      const itemid = new URLSearchParams(body.toString('utf8')).get('itemid');
      const index = state.items.findIndex((i) => i.itemid === itemid);
      if (index < 0) {
        send(res, 400, refusal(9, 'This item is not in your Sta.sh.'));
        return;
      }
      const [item] = state.items.splice(index, 1);
      const id = `5C2B7A9E-${(state.deviations.length + 1).toString(16).padStart(4, '0')}`;
      state.deviations.push({ id, itemid, title: item.title, published: now });
      trace('deviantart published', id, item.title);
      send(res, 200, recordedText('deviantart', 'stash_publish.json',
        { uuid: id, slug: 'race', deviationid: String(1000 + state.deviations.length) }));
    } else if (route === 'GET /api/v1/oauth2/stash/delta') {
      const entries = state.items.map((i) => JSON.stringify(
        { itemid: Number(i.itemid), stackid: 1, metadata: { title: i.title, creation_time: i.created } }));
      send(res, 200, recordedText('deviantart', 'stash_delta.json', { entries: entries.join(',') }));
    } else if (route === 'GET /api/v1/oauth2/gallery/all') {
      const results = state.deviations.map((d) => JSON.stringify({ deviationid: d.id,
        url: `https://www.deviantart.com/pelmora-race/art/race-${d.id}`, title: d.title,
        published_time: String(d.published) }));
      send(res, 200, recordedText('deviantart', 'gallery_all.json', { results: results.join(',') }));
    } else {
      send(res, 404, { error: 'invalid_request', error_description: 'Unknown endpoint.', status: 'error' });
    }
  };
  return serveLocally(state, handle).then(() => state);
}

async function main() {
  const servers = { deviantart: await startDeviantArt() };
  const serverOf = announceServers(servers);
  answerCommands({
    holdPublishes({ server }) {
      serverOf(server).holding = true;
      return true;
    },
    releasePublishes({ server }) {
      const state = serverOf(server);
      state.holding = false;
      for (const req of state.held.splice(0)) req.socket.destroy();
      return true;
    },
    held({ server }) {
      return serverOf(server).held.length;
    },
    stash({ server }) {
      return serverOf(server).items.map((i) => ({ itemid: i.itemid, title: i.title }));
    },
    deviations({ server }) {
      return serverOf(server).deviations.map((d) => ({ id: d.id, itemid: d.itemid, title: d.title }));
    },
    submits({ server }) {
      return serverOf(server).submits;
    },
  });
}

run('fake DeviantArt server', main);
