// Fake Mastodon-API servers on 127.0.0.1 for the publish race test, one per name=mode argument, each with one
// account that keeps every status it creates. They outlive the processes the test kills.
//   honour   a status posted again with an Idempotency-Key it has seen is the status it has (Mastodon's
//            behaviour: the key is kept per account)
//   ignore   every POST makes a new status, whatever its headers say
// Arguments: name=mode[:token] ... [--delay=<ms>] [--seed=<n>]. Each answer to POST /api/v1/statuses is sent
// after a pseudo-random pause of up to <ms> milliseconds, taken after the status is made: the window in which a
// killed client leaves a status behind that it never heard of.
// Prints one line {"ready": true, "servers": {name: {"url", "token", "accountId"}}}; then each line on stdin is a
// JSON command answered by one line on stdout:
//   {"cmd": "statuses", "server": name}   every status of that server, oldest first
// Closing stdin stops everything.
// Routes, shaped after the Mastodon API documentation (docs.joinmastodon.org/methods/): instance (v2, v1),
// accounts/verify_credentials, statuses (POST), accounts/:id/statuses (GET, newest first, limit/max_id/since_id).
const http = require('node:http');
const { MAX_BODY, answerCommands, raceOptions, run } = require('./race_fake_support.js');


function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// Plain text as Mastodon renders it: paragraphs at blank lines, line breaks within them.
function renderContent(text) {
  return text.split(/\n{2,}/).map((p) => `<p>${escapeHtml(p).replace(/\n/g, '<br />')}</p>`).join('');
}

function parseForm(body) {
  const out = [];
  for (const pair of body.split('&')) {
    if (!pair) continue;
    const eq = pair.indexOf('=');
    const decode = (s) => decodeURIComponent(s.replace(/\+/g, ' '));
    out.push(eq < 0 ? [decode(pair), ''] : [decode(pair.slice(0, eq)), decode(pair.slice(eq + 1))]);
  }
  return out;
}

function startServer(name, mode, token, random, maxDelay) {
  const state = { name, mode, token, statuses: [], keys: new Map(), nextId: 1, url: '' };
  const accountId = '110000000000000001';
  let host = '127.0.0.1';
  const account = () => ({
    id: accountId,
    username: name,
    acct: name,
    display_name: `Race ${name}`,
    locked: false,
    bot: false,
    created_at: '2026-01-01T00:00:00.000Z',
    note: '',
    url: `${state.url}/@${name}`,
    avatar: `${state.url}/avatars/original/missing.png`,
    header: `${state.url}/headers/original/missing.png`,
    followers_count: 0,
    following_count: 0,
    statuses_count: state.statuses.length,
    source: { privacy: 'public', sensitive: false, language: null, note: '', fields: [] },
  });
  const statusJson = (s) => ({
    id: s.id,
    created_at: s.createdAt,
    in_reply_to_id: s.inReplyToId,
    in_reply_to_account_id: s.inReplyToId ? accountId : null,
    sensitive: s.sensitive,
    spoiler_text: s.spoilerText,
    visibility: s.visibility,
    language: s.language,
    uri: `${state.url}/users/${name}/statuses/${s.id}`,
    url: `${state.url}/@${name}/${s.id}`,
    replies_count: 0,
    reblogs_count: 0,
    favourites_count: 0,
    content: renderContent(s.text),
    reblog: null,
    account: account(),
    media_attachments: [],
    mentions: [],
    tags: [],
    emojis: [],
    card: null,
    poll: null,
  });
  const instance = () => ({
    domain: host,
    title: `Race ${name}`,
    version: mode === 'honour' ? '4.2.10' : '0.17.3 git-1',
    source_url: mode === 'honour' ? 'https://github.com/mastodon/mastodon'
      : 'https://github.com/superseriousbusiness/gotosocial',
    description: 'A fake server of the publish race test',
    configuration: {
      statuses: { max_characters: 500, max_media_attachments: 4, characters_reserved_per_url: 23 },
      media_attachments: { supported_mime_types: ['image/png', 'image/jpeg'], image_size_limit: 16777216 },
    },
    registrations: { enabled: false },
  });

  const send = (res, status, body) => {
    const bytes = Buffer.from(JSON.stringify(body));
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': bytes.length });
    res.end(bytes);
  };
  const authorised = (req) => req.headers.authorization === `Bearer ${token}`;

  const server = http.createServer((req, res) => {
    let size = 0;
    const chunks = [];
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('error', () => {});
    res.on('error', () => {});
    req.on('end', () => {
      const address = new URL(req.url, state.url);
      const path = address.pathname;
      if (req.method === 'GET' && (path === '/api/v2/instance' || path === '/api/v1/instance')) {
        send(res, 200, instance());
        return;
      }
      if (!authorised(req)) {
        send(res, 401, { error: 'The access token is invalid' });
        return;
      }
      if (req.method === 'GET' && path === '/api/v1/accounts/verify_credentials') {
        send(res, 200, account());
        return;
      }
      const own = path.match(/^\/api\/v1\/accounts\/([^/]+)\/statuses$/);
      if (req.method === 'GET' && own) {
        if (own[1] !== accountId) {
          send(res, 404, { error: 'Record not found' });
          return;
        }
        const limit = Math.max(1, Math.min(40, Number(address.searchParams.get('limit') || 20) || 20));
        const maxId = address.searchParams.get('max_id');
        const sinceId = address.searchParams.get('since_id');
        const newestFirst = [...state.statuses].reverse()
          .filter((s) => (!maxId || BigInt(s.id) < BigInt(maxId)) && (!sinceId || BigInt(s.id) > BigInt(sinceId)));
        send(res, 200, newestFirst.slice(0, limit).map(statusJson));
        return;
      }
      if (req.method === 'POST' && path === '/api/v1/statuses') {
        const form = parseForm(Buffer.concat(chunks).toString('utf8'));
        const value = (key) => {
          const found = form.find(([k]) => k === key);
          return found ? found[1] : null;
        };
        const text = value('status');
        if (!text) {
          send(res, 422, { error: "Validation failed: Text can't be blank" });
          return;
        }
        const key = req.headers['idempotency-key'];
        if (mode === 'honour' && key && state.keys.has(key)) {
          send(res, 200, statusJson(state.keys.get(key)));
          return;
        }
        const inReplyToId = value('in_reply_to_id');
        if (inReplyToId && !state.statuses.some((s) => s.id === inReplyToId)) {
          send(res, 404, { error: 'Record not found' });
          return;
        }
        const status = {
          id: String(109000000000000000n + BigInt(state.nextId++)),
          createdAt: new Date().toISOString(),
          text,
          inReplyToId,
          visibility: value('visibility') || 'public',
          spoilerText: value('spoiler_text') || '',
          sensitive: value('sensitive') === 'true',
          language: value('language'),
          idempotencyKey: key || null,
        };
        state.statuses.push(status);
        if (mode === 'honour' && key) state.keys.set(key, status);
        const pause = Math.floor(random() * maxDelay);
        setTimeout(() => send(res, 200, statusJson(status)), pause);
        return;
      }
      send(res, 404, { error: 'Record not found' });
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      state.url = `http://127.0.0.1:${server.address().port}`;
      host = '127.0.0.1';
      state.accountId = accountId;
      resolve({ state, server });
    });
  });
}

async function main() {
  const { names, random, maxDelay } = raceOptions(process.argv.slice(2));
  const servers = {};
  for (const arg of names) {
    const [name, rest] = arg.split('=');
    const [mode, token] = (rest || 'honour').split(':');
    if (mode !== 'honour' && mode !== 'ignore') throw new Error(`unknown mode ${mode}`);
    servers[name] = await startServer(name, mode, token || `token-${name}`, random, maxDelay);
  }
  const ready = {};
  for (const [name, { state }] of Object.entries(servers))
    ready[name] = { url: state.url, token: state.token, accountId: state.accountId };
  process.stdout.write(JSON.stringify({ ready: true, servers: ready }) + '\n');

  const commands = {
    statuses({ server }) {
      const found = servers[server];
      if (!found) throw new Error(`no server ${server}`);
      return found.state.statuses.map((s) => ({ id: s.id, text: s.text, inReplyToId: s.inReplyToId,
        createdAt: s.createdAt, idempotencyKey: s.idempotencyKey }));
    },
  };
  answerCommands(commands);
}

run('fake Mastodon servers', main);
