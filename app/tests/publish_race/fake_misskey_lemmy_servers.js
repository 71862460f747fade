// A fake Misskey server and a fake Lemmy instance on 127.0.0.1 for the publish race test, one per
// name=kind argument (kind "misskey" or "lemmy"), each with one account that keeps every note or post it
// creates. They outlive the processes the test kills. Neither knows an idempotency key: a request sent again
// makes a second copy, so only the client's look at its own latest posts keeps a retry from posting twice.
// Arguments: name=kind ... [--delay=<ms>] [--seed=<n>]. Each answer to a create is sent after a pseudo-random
// pause of up to <ms> milliseconds, taken after the copy is made: the window in which a killed client leaves a
// copy behind that it never heard of.
// Prints one line {"ready": true, "servers": {name: {"url", "token", "userId"}}}; then each line on stdin is a
// JSON command answered by one line on stdout:
//   {"cmd": "posts", "server": name}   every note or post of that server, oldest first: {id, text, replyId}
//                                      (a Lemmy post's text is its title and body on two lines)
//   {"cmd": "looks", "server": name}   how many times a client read the account's own latest posts
// Closing stdin stops everything.
// Routes, shaped after the public API documentation:
//   Misskey (misskey-hub.net/docs/api): POST /api/notes/create, /api/users/notes (newest first, limit, untilId,
//     sinceId), /api/i; the token in the body's "i"; errors as {"error": {"code", "message", "id", "kind"}}.
//   Lemmy (join-lemmy.org/api, v0.19): POST /api/v3/post, GET /api/v3/user (person_id or username, sort=New,
//     limit, page), GET /api/v3/site; the login token as a bearer token; errors as {"error": "<code>"}.
const { answerCommands, raceOptions, run, serveLocally } = require('./race_fake_support.js');


function send(res, status, body) {
  const bytes = Buffer.from(JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': bytes.length });
  res.end(bytes);
}

function misskeyError(res, status, code, message) {
  send(res, status, { error: { code, message, id: '00000000-0000-0000-0000-000000000000',
    kind: status >= 500 ? 'server' : 'client' } });
}

// Misskey: one user; note ids sort as their creation times do (as Misskey's "aid" ids do).
function misskeyRoutes(state, random, maxDelay) {
  const user = { id: '9x8y7z6w5v', username: state.name, host: null, name: `Race ${state.name}`,
    avatarUrl: null, isBot: false, isCat: false, onlineStatus: 'unknown' };
  const noteJson = (n) => ({ id: n.id, createdAt: n.createdAt, userId: user.id, user, text: n.text, cw: n.cw,
    visibility: n.visibility, localOnly: false, reactionAcceptance: null, renoteCount: 0, repliesCount: 0,
    reactionCount: 0, reactions: {}, reactionEmojis: {}, emojis: {}, fileIds: [], files: [], replyId: n.replyId,
    renoteId: null });
  return (req, res, path, body) => {
    if (req.method !== 'POST' || !path.startsWith('/api/')) {
      misskeyError(res, 404, 'NO_SUCH_ENDPOINT', 'No such endpoint.');
      return;
    }
    let json;
    try {
      json = body.length ? JSON.parse(body.toString('utf8')) : {};
    } catch (e) {
      misskeyError(res, 400, 'INVALID_PARAM', 'Invalid param.');
      return;
    }
    const endpoint = path.slice('/api/'.length);
    if (endpoint === 'meta') {
      send(res, 200, { name: `Race ${state.name}`, version: '2024.11.0', uri: state.url, maxNoteTextLength: 3000 });
      return;
    }
    if (!json.i) {
      misskeyError(res, 401, 'CREDENTIAL_REQUIRED', 'Credential required.');
      return;
    }
    if (json.i !== state.token) {
      misskeyError(res, 401, 'AUTHENTICATION_FAILED', 'Authentication failed. Please ensure your token is correct.');
      return;
    }
    if (endpoint === 'i') {
      send(res, 200, { ...user, policies: { canPublicNote: true } });
      return;
    }
    if (endpoint === 'users/notes') {
      state.looks += 1;
      if (json.userId !== user.id) {
        misskeyError(res, 400, 'NO_SUCH_USER', 'No such user.');
        return;
      }
      const limit = Math.max(1, Math.min(100, Number(json.limit || 10) || 10));
      const newestFirst = [...state.posts].reverse()
        .filter((n) => (!json.untilId || n.id < json.untilId) && (!json.sinceId || n.id > json.sinceId))
        .filter((n) => json.withReplies !== false || !n.replyId);
      send(res, 200, newestFirst.slice(0, limit).map(noteJson));
      return;
    }
    if (endpoint === 'notes/create') {
      const text = typeof json.text === 'string' ? json.text : null;
      if (!text) {
        misskeyError(res, 400, 'INVALID_PARAM', 'Invalid param.');
        return;
      }
      const replyId = json.replyId || null;
      if (replyId && !state.posts.some((n) => n.id === replyId)) {
        misskeyError(res, 400, 'NO_SUCH_REPLY_TARGET', 'No such reply target.');
        return;
      }
      const note = { id: `9t${String(state.nextId++).padStart(8, '0')}`, createdAt: new Date().toISOString(), text,
        cw: json.cw || null, visibility: json.visibility || 'public', replyId };
      state.posts.push(note);
      const pause = Math.floor(random() * maxDelay);
      setTimeout(() => send(res, 200, { createdNote: noteJson(note) }), pause);
      return;
    }
    misskeyError(res, 400, 'NO_SUCH_ENDPOINT', 'No such endpoint.');
  };
}

// Lemmy: one person posting in one community.
function lemmyRoutes(state, random, maxDelay) {
  const person = { id: 42, name: state.name, display_name: `Race ${state.name}`, banned: false, local: true,
    instance_id: 1, actor_id: `${state.url}/u/${state.name}` };
  const community = { id: 15, name: 'race', title: 'Race', local: true, instance_id: 1 };
  const postView = (p) => ({
    post: { id: p.id, name: p.name, body: p.body, url: p.url, creator_id: person.id, community_id: p.communityId,
      removed: false, locked: false, published: p.published, deleted: false, nsfw: p.nsfw,
      ap_id: `${state.url}/post/${p.id}`, local: true, language_id: p.languageId || 0, featured_community: false,
      featured_local: false },
    creator: person, community, creator_banned_from_community: false, banned_from_community: false,
    creator_is_moderator: false, creator_is_admin: false,
    counts: { post_id: p.id, comments: 0, score: 1, upvotes: 1, downvotes: 0 },
    subscribed: 'NotSubscribed', saved: false, read: false, hidden: false, creator_blocked: false, my_vote: 1,
    unread_comments: 0,
  });
  const authorised = (req) => req.headers.authorization === `Bearer ${state.token}`;
  return (req, res, path, body, address) => {
    if (req.method === 'GET' && path === '/api/v3/site') {
      send(res, 200, { site_view: { site: { id: 1, name: `Race ${state.name}` } }, version: '0.19.5',
        my_user: authorised(req) ? { local_user_view: { person } } : undefined });
      return;
    }
    if (!authorised(req)) {
      send(res, 401, { error: 'not_logged_in' });
      return;
    }
    if (req.method === 'GET' && path === '/api/v3/user') {
      state.looks += 1;
      const byId = address.searchParams.get('person_id');
      const byName = address.searchParams.get('username');
      if ((byId && Number(byId) !== person.id) || (!byId && byName !== person.name)) {
        send(res, 404, { error: 'couldnt_find_person' });
        return;
      }
      const limit = Math.max(1, Math.min(50, Number(address.searchParams.get('limit') || 10) || 10));
      const page = Math.max(1, Number(address.searchParams.get('page') || 1) || 1);
      const newestFirst = [...state.posts].reverse();
      send(res, 200, { person_view: { person, counts: { post_count: state.posts.length } }, comments: [],
        posts: newestFirst.slice((page - 1) * limit, page * limit).map(postView), moderates: [] });
      return;
    }
    if (req.method === 'POST' && path === '/api/v3/post') {
      let json;
      try {
        json = JSON.parse(body.toString('utf8'));
      } catch (e) {
        send(res, 400, { error: 'couldnt_parse' });
        return;
      }
      if (typeof json.name !== 'string' || json.name.trim().length < 3) {
        send(res, 400, { error: 'invalid_post_title' });
        return;
      }
      if (json.community_id !== community.id) {
        send(res, 404, { error: 'couldnt_find_community' });
        return;
      }
      const post = { id: 1000 + state.nextId++, name: json.name, body: json.body || null, url: json.url || null,
        communityId: json.community_id, nsfw: json.nsfw === true, languageId: json.language_id,
        // Lemmy writes its times with microseconds and a zone.
        published: new Date().toISOString().replace(/\.(\d{3})Z$/, '.$1000Z') };
      state.posts.push(post);
      const pause = Math.floor(random() * maxDelay);
      setTimeout(() => send(res, 200, { post_view: postView(post) }), pause);
      return;
    }
    send(res, 404, { error: 'unknown' });
  };
}

function startServer(name, kind, random, maxDelay) {
  const state = { name, kind, token: `token-${name}`, posts: [], nextId: 1, looks: 0, url: '' };
  const routes = kind === 'misskey' ? misskeyRoutes(state, random, maxDelay) : lemmyRoutes(state, random, maxDelay);
  const handle = (req, res, address, body) => routes(req, res, address.pathname, body, address);
  return serveLocally(state, handle).then((server) => ({ state, server }));
}

async function main() {
  const { names, random, maxDelay } = raceOptions(process.argv.slice(2));
  const servers = {};
  for (const arg of names) {
    const [name, kind] = arg.split('=');
    if (kind !== 'misskey' && kind !== 'lemmy') throw new Error(`unknown kind ${kind}`);
    servers[name] = await startServer(name, kind, random, maxDelay);
  }
  const ready = {};
  for (const [name, { state }] of Object.entries(servers))
    ready[name] = { url: state.url, token: state.token, userId: state.kind === 'misskey' ? '9x8y7z6w5v' : '42' };
  process.stdout.write(JSON.stringify({ ready: true, servers: ready }) + '\n');

  const commands = {
    looks({ server }) {
      const found = servers[server];
      if (!found) throw new Error(`no server ${server}`);
      return found.state.looks;
    },
    posts({ server }) {
      const found = servers[server];
      if (!found) throw new Error(`no server ${server}`);
      const { state } = found;
      return state.posts.map((p) => ({ id: String(p.id),
        text: state.kind === 'misskey' ? p.text : `${p.name}\n${p.body || ''}`, replyId: p.replyId || null }));
    },
  };
  answerCommands(commands);
}

run('fake Misskey and Lemmy servers', main);
