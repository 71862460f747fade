// A fake Dribbble on 127.0.0.1 for the publish race, shaped as Dribbble's API documentation
// (https://developer.dribbble.com/v2/) and the C++ fake of the adapter's own tests
// (core/tests/adapters/dribbble/dribbble_fixture.h) are, answering from the same recorded answers
// (tests/fixtures/dribbble, each named after the page of the documentation it follows). It outlives the
// processes the test kills. Every call carries the account's token as "Authorization: Bearer <token>"; another
// one is refused with 401.
//   POST /v2/shots       "Shots": a multipart form (read by busboy) of "title", "description", "tags[]" and the
//                        file as "image", a PNG or GIF of exactly 800 x 600 or 400 x 300 pixels; the shot is made
//                        and answered 202 with its address in Location and no body; a refused form is answered
//                        422 (client_errors_422.json)
//   GET  /v2/user/shots  "Shots": the account's shots, newest first, one page of per_page (shots_list.json)
// Prints one line {"ready": true, "servers": {"dribbble": {"url", "token"}}}; then each line on stdin is a JSON
// command answered by one line on stdout:
//   {"cmd": "holdShots", "server": "dribbble"}      creates are held from now on: never answered, nothing made
//   {"cmd": "holdShotsMade", "server": "dribbble"}  the same, but each held create makes its shot first
//   {"cmd": "releaseShots", ...}  the held creates' connections are closed; creates are answered again
//   {"cmd": "held", ...}          how many creates are held now
//   {"cmd": "shots", ...}         every shot made, in order: {id, title, description, tags, filename, width, height}
//   {"cmd": "creates", ...}       how many creates reached the fake (held and refused ones too)
//   {"cmd": "listings", ...}      how many listings of the account's shots were answered
//   {"cmd": "refusals", ...}      every call refused: "<method> <path> <why>"
// Closing stdin stops everything.
const { announceServers, answerCommands, recordedText, run, serveLocally, trace } = require('./race_fake_support.js');

const busboy = require('busboy');

const SIZES = ['800x600', '400x300'];

function sendJson(res, status, text) {
  const bytes = Buffer.from(text);
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': bytes.length });
  res.end(bytes);
}

// The width and height of a PNG (its IHDR) or a GIF (its logical screen); null for anything else.
function pixelSize(bytes) {
  const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (bytes.length >= 24 && bytes.subarray(0, 8).equals(png) && bytes.toString('latin1', 12, 16) === 'IHDR') {
    return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
  }
  const gif = bytes.toString('latin1', 0, 6);
  if (bytes.length >= 10 && (gif === 'GIF87a' || gif === 'GIF89a')) {
    return { width: bytes.readUInt16LE(6), height: bytes.readUInt16LE(8) };
  }
  return null;
}

function startDribbble() {
  const state = {
    token: 'race-dribbble-token', url: '', shots: [], creates: 0, listings: 0, refusals: [], holding: null,
    held: [],
  };
  let nextShot = 24712000;
  const refuse = (res, route, status, why, text) => {
    state.refusals.push(`${route} ${why}`);
    sendJson(res, status, text);
  };
  const unauthorized = (req) => req.headers.authorization !== `Bearer ${state.token}`;
  const create = (req, res, body) => {
    const route = 'POST /v2/shots';
    state.creates += 1;
    if (unauthorized(req)) return refuse(res, route, 401, 'another token', '{"message":"Bad credentials."}');
    const fields = { tags: [] };
    const files = [];
    let bb;
    try {
      bb = busboy({ headers: req.headers });
    } catch (e) {
      return refuse(res, route, 422, 'not multipart',
        recordedText('dribbble', 'client_errors_422.json', { message: 'is not a multipart form' }));
    }
    bb.on('field', (name, value) => {
      if (name === 'tags[]') fields.tags.push(value);
      else fields[name] = value;
    });
    bb.on('file', (name, stream, info) => {
      const chunks = [];
      files.push({ name, filename: info.filename, chunks });
      stream.on('data', (d) => chunks.push(d));
    });
    bb.on('error', () => refuse(res, route, 422, 'unreadable form',
      recordedText('dribbble', 'client_errors_422.json', { message: 'could not be read' })));
    bb.on('close', () => {
      const image = files.length === 1 && files[0].name === 'image' ? Buffer.concat(files[0].chunks) : null;
      const size = image && pixelSize(image);
      let problem = null;
      if (!image || image.length === 0) problem = "can't be blank";
      else if (!size) problem = 'must be a PNG or GIF';
      else if (!SIZES.includes(`${size.width}x${size.height}`)) problem = 'must be exactly 800x600 or 400x300';
      if (problem) {
        return refuse(res, route, 422, `image ${problem}`,
          recordedText('dribbble', 'client_errors_422.json', { message: problem }));
      }
      if (!fields.title) {
        return refuse(res, route, 422, 'no title', JSON.stringify({
          message: 'Validation failed', errors: [{ attribute: 'title', message: "can't be blank" }] }));
      }
      const make = () => {
        nextShot += 1;
        const shot = { id: String(nextShot), title: fields.title, description: fields.description || '',
          tags: fields.tags, filename: files[0].filename, width: size.width, height: size.height,
          publishedAt: new Date().toISOString().replace(/\.\d{3}Z$/, 'Z') };
        state.shots.push(shot);
        trace('dribbble made', shot.id, shot.title, shot.filename);
        return shot;
      };
      if (state.holding) {
        if (state.holding === 'made') make();
        state.held.push(req);
        trace('dribbble held', fields.title);
        return undefined;
      }
      const shot = make();
      res.writeHead(202, { Location: `${state.url}/v2/shots/${shot.id}`, 'Content-Length': 0 });
      return res.end();
    });
    bb.end(body);
    return undefined;
  };
  const list = (req, res, address) => {
    const route = 'GET /v2/user/shots';
    if (unauthorized(req)) return refuse(res, route, 401, 'another token', '{"message":"Bad credentials."}');
    state.listings += 1;
    const perPage = Math.min(Number(address.searchParams.get('per_page') || 30), 100);
    const rows = state.shots.slice().reverse().slice(0, perPage).map((s) => JSON.stringify({
      id: Number(s.id), title: s.title, description: s.description, tags: s.tags, width: s.width, height: s.height,
      published_at: s.publishedAt, updated_at: s.publishedAt, html_url: `${state.url}/shots/${s.id}`,
      images: { normal: `${state.url}/images/${s.id}.png` } }));
    return sendJson(res, 200, recordedText('dribbble', 'shots_list.json', { shots: rows.join(',') }));
  };
  const handle = (req, res, address, body) => {
    trace('dribbble', req.socket.remotePort, req.method, address.pathname, body.length);
    const route = `${req.method} ${address.pathname}`;
    if (route === 'POST /v2/shots') create(req, res, body);
    else if (route === 'GET /v2/user/shots') list(req, res, address);
    else sendJson(res, 404, '{"message":"Not Found"}');
  };
  return serveLocally(state, handle).then(() => state);
}

async function main() {
  const servers = { dribbble: await startDribbble() };
  const serverOf = announceServers(servers);
  answerCommands({
    holdShots({ server }) {
      serverOf(server).holding = 'cut';
      return true;
    },
    holdShotsMade({ server }) {
      serverOf(server).holding = 'made';
      return true;
    },
    releaseShots({ server }) {
      const state = serverOf(server);
      state.holding = null;
      for (const req of state.held.splice(0)) req.socket.destroy();
      return true;
    },
    held({ server }) {
      return serverOf(server).held.length;
    },
    shots({ server }) {
      return serverOf(server).shots.map(({ publishedAt, ...shot }) => shot);
    },
    creates({ server }) {
      return serverOf(server).creates;
    },
    listings({ server }) {
      return serverOf(server).listings;
    },
    refusals({ server }) {
      return serverOf(server).refusals;
    },
  });
}

run('fake Dribbble server', main);
