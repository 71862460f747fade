// A fake Flickr on 127.0.0.1 for the publish race, shaped as Flickr's API documentation describes it and as
// the C++ fake of the adapter's own tests is (core/tests/adapters/flickr/flickr_fixture.h), answering from the
// same recorded answers (tests/fixtures/flickr, each named after the page of the documentation it follows). It
// outlives the processes the test kills. Every call is signed with OAuth 1.0a (HMAC-SHA1) by the app's Key and
// Secret and the account's token; a call whose signature does not verify is refused with Flickr's code 96.
//   POST /services/upload/   "Uploading Photos": a multipart form (read by busboy) of the upload's fields, the
//                            OAuth fields and the file as "photo"; the file becomes a photo, answered as
//                            upload_api_ok.xml, a refusal as upload_api_fail.xml
//   GET  /services/rest/     method=flickr.photos.search with user_id=me: the account's photos uploaded from
//                            min_upload_date on, oldest first, with the date_upload extra (photos_search.xml)
// Prints one line {"ready": true, "servers": {"flickr": {"url", "token"}}}; then each line on stdin is a JSON
// command answered by one line on stdout:
//   {"cmd": "holdUploads", "server": "flickr"}      from the next photo but one on, uploads are held: never
//                                                   answered, nothing made
//   {"cmd": "holdUploadsMade", "server": "flickr"}  the same, but each held upload is made into a photo first
//   {"cmd": "releaseUploads", ...}  the held uploads' connections are closed; uploads are answered again
//   {"cmd": "held", ...}            how many uploads are held now
//   {"cmd": "photos", ...}          every photo made, in order: {id, title, filename, size}
//   {"cmd": "uploads", ...}         how many uploads reached the fake (held ones too)
//   {"cmd": "searches", ...}        how many searches were answered
//   {"cmd": "refusals", ...}        every call refused for its signature or its fields: "<method> <path> <why>"
// Closing stdin stops everything.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { announceServers, answerCommands, run, serveLocally, trace } = require('./race_fake_support.js');

const busboy = require('busboy');

const FIXTURES = path.join(__dirname, '..', '..', '..', 'tests', 'fixtures', 'flickr');
const CONSUMER_KEY = 'race-flickr-key';
const CONSUMER_SECRET = 'race-flickr-secret';
const TOKEN = '72157720000000001-race';
const TOKEN_SECRET = 'race-token-secret';
const OWNER = '21207597@N07';

function recordedXml(file, fields) {
  let text = fs.readFileSync(path.join(FIXTURES, file), 'utf8');
  for (const [name, value] of Object.entries(fields)) text = text.split(`{{${name}}}`).join(value);
  return text;
}

function escapeXml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function sendXml(res, status, text) {
  const bytes = Buffer.from(text);
  res.writeHead(status, { 'Content-Type': 'text/xml; charset=utf-8', 'Content-Length': bytes.length });
  res.end(bytes);
}

function refuse(res, code, msg) {
  sendXml(res, 200, recordedXml('upload_api_fail.xml', { code: String(code), msg: escapeXml(msg) }));
}

// RFC 5849 3.6: RFC 3986's unreserved characters stay, every other byte is %XX in upper case.
function oauthEncode(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

// Why the signed parameters `pairs` (every one the request carried but the file) do not verify for
// `method` at `url`; null when they do.
function signatureProblem(method, url, pairs) {
  const given = pairs.filter(([name]) => name === 'oauth_signature');
  if (given.length !== 1) return 'no single oauth_signature';
  const field = (name) => (pairs.find((p) => p[0] === name) || [])[1];
  if (field('oauth_consumer_key') !== CONSUMER_KEY) return 'another consumer key';
  if (field('oauth_token') !== TOKEN) return 'another token';
  if (field('oauth_signature_method') !== 'HMAC-SHA1') return 'not HMAC-SHA1';
  if (!field('oauth_nonce') || !/^\d+$/.test(field('oauth_timestamp') || '')) return 'no nonce or timestamp';
  const normalized = pairs
    .filter(([name]) => name !== 'oauth_signature')
    .map(([name, value]) => [oauthEncode(name), oauthEncode(value)])
    .sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0))
    .map(([name, value]) => `${name}=${value}`)
    .join('&');
  const base = `${method}&${oauthEncode(url)}&${oauthEncode(normalized)}`;
  const key = `${oauthEncode(CONSUMER_SECRET)}&${oauthEncode(TOKEN_SECRET)}`;
  const expected = crypto.createHmac('sha1', key).update(base).digest('base64');
  return expected === given[0][1] ? null : 'signature does not verify';
}

function startFlickr() {
  const state = {
    token: TOKEN, url: '', photos: [], uploads: 0, searches: 0, refusals: [], holdAfter: null, holdMade: false,
    held: [],
  };
  let nextPhoto = 53560000000;
  const makePhoto = (fields, file) => {
    nextPhoto += 1;
    const photo = { id: String(nextPhoto), title: fields.title || '', filename: file.filename, size: file.size,
      uploaded: Math.floor(Date.now() / 1000) };
    state.photos.push(photo);
    trace('flickr made', photo.id, photo.title, photo.filename);
    return photo;
  };
  const upload = (req, res, body) => {
    state.uploads += 1;
    const pairs = [];
    const file = { name: null, filename: null, size: 0 };
    let files = 0;
    const bb = busboy({ headers: req.headers });
    bb.on('field', (name, value) => pairs.push([name, value]));
    bb.on('file', (name, stream, info) => {
      files += 1;
      file.name = name;
      file.filename = info.filename;
      stream.on('data', (d) => (file.size += d.length));
    });
    bb.on('error', () => refuse(res, 5, 'Filetype was not recognised'));
    bb.on('close', () => {
      const problem = signatureProblem('POST', `${state.url}/services/upload/`, pairs);
      if (problem) {
        state.refusals.push(`POST /services/upload/ ${problem}`);
        refuse(res, 96, 'Invalid signature');
        return;
      }
      if (files !== 1 || file.name !== 'photo' || file.size === 0) {
        state.refusals.push('POST /services/upload/ no photo');
        refuse(res, 2, 'No photo specified');
        return;
      }
      const fields = Object.fromEntries(pairs);
      if (state.holdAfter !== null && state.photos.length >= state.holdAfter) {
        if (state.holdMade) makePhoto(fields, file);
        state.held.push(req);
        trace('flickr held', file.filename);
        return;
      }
      const photo = makePhoto(fields, file);
      sendXml(res, 200, recordedXml('upload_api_ok.xml', { id: photo.id }));
    });
    bb.end(body);
  };
  const search = (res, address) => {
    const pairs = [...address.searchParams.entries()];
    const problem = signatureProblem('GET', `${state.url}/services/rest/`, pairs);
    if (problem) {
      state.refusals.push(`GET /services/rest/ ${problem}`);
      refuse(res, 96, 'Invalid signature');
      return;
    }
    const params = address.searchParams;
    if (params.get('method') !== 'flickr.photos.search') {
      refuse(res, 112, `Method "${params.get('method')}" not found`);
      return;
    }
    if (params.get('user_id') !== 'me' || params.get('sort') !== 'date-posted-asc') {
      state.refusals.push(`GET /services/rest/ user_id=${params.get('user_id')} sort=${params.get('sort')}`);
      refuse(res, 3, 'Parameterless searches have been disabled. Please use flickr.photos.getRecent instead.');
      return;
    }
    state.searches += 1;
    const since = Number(params.get('min_upload_date') || 0);
    const perPage = Math.min(Number(params.get('per_page') || 100), 500);
    const listed = state.photos.filter((p) => p.uploaded >= since);
    const rows = listed.slice(0, perPage).map((p) => `<photo id="${p.id}" owner="${OWNER}" secret="a1b2c3" `
      + `server="65535" farm="66" title="${escapeXml(p.title)}" ispublic="1" isfriend="0" isfamily="0" `
      + `dateupload="${p.uploaded}" />`);
    sendXml(res, 200, recordedXml('photos_search.xml', { total: String(listed.length), photos: rows.join('\n') }));
  };
  const handle = (req, res, address, body) => {
    trace('flickr', req.socket.remotePort, req.method, address.pathname, body.length);
    const route = `${req.method} ${address.pathname}`;
    if (route === 'POST /services/upload/') upload(req, res, body);
    else if (route === 'GET /services/rest/') search(res, address);
    else {
      res.writeHead(404, { 'Content-Type': 'text/html' });
      res.end('<html><body>Page not found</body></html>');
    }
  };
  return serveLocally(state, handle).then(() => state);
}

async function main() {
  const servers = { flickr: await startFlickr() };
  const serverOf = announceServers(servers);
  answerCommands({
    holdUploads({ server }) {
      const state = serverOf(server);
      state.holdAfter = state.photos.length + 1;
      state.holdMade = false;
      return true;
    },
    holdUploadsMade({ server }) {
      const state = serverOf(server);
      state.holdAfter = state.photos.length + 1;
      state.holdMade = true;
      return true;
    },
    releaseUploads({ server }) {
      const state = serverOf(server);
      state.holdAfter = null;
      for (const req of state.held.splice(0)) req.socket.destroy();
      return true;
    },
    held({ server }) {
      return serverOf(server).held.length;
    },
    photos({ server }) {
      return serverOf(server).photos.map((p) => ({ id: p.id, title: p.title, filename: p.filename, size: p.size }));
    },
    uploads({ server }) {
      return serverOf(server).uploads;
    },
    searches({ server }) {
      return serverOf(server).searches;
    },
    refusals({ server }) {
      return serverOf(server).refusals;
    },
    credentials() {
      return { consumerKey: CONSUMER_KEY, consumerSecret: CONSUMER_SECRET, token: TOKEN, tokenSecret: TOKEN_SECRET,
        owner: OWNER };
    },
  });
}

run('fake Flickr server', main);
