// A fake Hashnode GraphQL API and a fake Forem community (the DEV API) on 127.0.0.1 for the publish race test,
// one per name=kind argument (kind "hashnode" or "devto"), each with one account that keeps every post or
// article it creates. They outlive the processes the test kills. Neither knows an idempotency key: a request sent
// again makes a second copy, so only the client's look at its own latest posts keeps a retry from posting twice.
// Arguments: name=kind ... [--delay=<ms>] [--seed=<n>]. Each answer to a create is sent after a pseudo-random
// pause of up to <ms> milliseconds (or the pause a "hold" command set), taken after the copy is made: the window
// in which a killed client leaves a copy behind that it never heard of.
// Prints one line {"ready": true, "servers": {name: {"url", "token", "userId"}}}; then each line on stdin is a
// JSON command answered by one line on stdout:
//   {"cmd": "posts", "server": name}          every post of that server, oldest first: {id, text} (the title and
//                                             the body on two lines)
//   {"cmd": "looks", "server": name}          how many times a client read the account's own latest posts
//   {"cmd": "holdLong", "server": name}      every create's answer waits a minute from now on
//   {"cmd": "holdOff", "server": name}       creates are answered after the pseudo-random pause again
// Closing stdin stops everything.
// Routes, shaped after the public API documentation:
//   Hashnode (apidocs.hashnode.com): POST / with {"query", "variables"}; the operations PublishPost and
//     PelmoraOwnPosts (a publication's posts, newest first, paged by cursor); the token as the Authorization
//     header itself; errors as {"errors": [{"message", "extensions": {"code"}}]}.
//   Forem (developers.forem.com/api/v1): POST /api/articles, GET /api/articles/me/all (newest first, per_page,
//     page); the key in the "api-key" header; errors as {"error", "status"}.
// For a person trying the application against them, each also answers what a connect asks (Hashnode's PelmoraMe
// and PelmoraPublication, DEV's GET /api/users/me), Hashnode's presigned image upload (CreateImageUpload, the
// PUT to the address it names, ConfirmImageUpload, the image at its address), and GET /__posts: every post or
// article as it was sent, to read back.
const { answerCommands, raceOptions, run, serveLocally } = require('./race_fake_support.js');

const PUBLICATION = '65b2e1d3c8a0f4b6d7e9race';

function send(res, status, body) {
  const bytes = Buffer.from(JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': bytes.length });
  res.end(bytes);
}

function parsed(body) {
  try {
    return body.length ? JSON.parse(body.toString('utf8')) : {};
  } catch (e) {
    return null;
  }
}

function pauseOf(state, random, maxDelay) {
  return state.hold > 0 ? state.hold : Math.floor(random() * maxDelay);
}

function hashnodeRoutes(state, random, maxDelay) {
  const graphqlError = (res, status, code, message) =>
    send(res, status, { errors: [{ message, extensions: { code } }], data: null });
  return (req, res, path, body) => {
    if (req.method === 'GET' && path === '/__posts') {
      send(res, 200, state.posts);
      return;
    }
    if (req.method === 'PUT' && path.startsWith('/upload/')) {
      state.images[path.slice('/upload/'.length)] = { type: req.headers['content-type'], bytes: body };
      send(res, 200, {});
      return;
    }
    if (req.method === 'GET' && path.startsWith('/cdn/')) {
      const image = state.images[path.slice('/cdn/'.length)];
      if (!image) {
        send(res, 404, {});
        return;
      }
      res.writeHead(200, { 'Content-Type': image.type || 'application/octet-stream', 'Content-Length': image.bytes.length });
      res.end(image.bytes);
      return;
    }
    if (req.method !== 'POST' || path !== '/') {
      send(res, 404, { errors: [{ message: 'Not found' }] });
      return;
    }
    if (req.headers.authorization !== state.token) {
      graphqlError(res, 200, 'UNAUTHENTICATED', 'Invalid token provided');
      return;
    }
    const json = parsed(body);
    const match = json && typeof json.query === 'string' && /^\s*(?:query|mutation)\s+(\w+)/.exec(json.query);
    const variables = (json && json.variables) || {};
    const operation = match ? match[1] : '';
    const blog = { id: PUBLICATION, title: `${state.name} notes`, url: 'https://race.hashnode.dev' };
    if (operation === 'PelmoraMe') {
      send(res, 200, { data: { me: { id: '64a1f0c2b7d9e3a5c6f8race', username: 'race', name: 'Race Writer',
        profilePicture: null, publications: { edges: [{ node: blog }] } } } });
      return;
    }
    if (operation === 'PelmoraPublication') {
      const found = variables.id === PUBLICATION || variables.host === 'race.hashnode.dev';
      send(res, 200, { data: { publication: found ? blog : null } });
      return;
    }
    if (operation === 'CreateImageUpload') {
      const key = `img${state.nextImage++}`;
      send(res, 200, { data: { createImageUploadURL: { presignedPut: { url: `${state.url}/upload/${key}`,
        cdnUrl: `${state.url}/cdn/${key}`, key } } } });
      return;
    }
    if (operation === 'ConfirmImageUpload') {
      const key = (variables.input || {}).key;
      const ok = Boolean(key && state.images[key]);
      send(res, 200, { data: { confirmImageUpload: { ok, cdnUrl: ok ? `${state.url}/cdn/${key}` : null } } });
      return;
    }
    if (operation === 'PelmoraOwnPosts') {
      state.looks += 1;
      if (variables.id !== PUBLICATION) {
        graphqlError(res, 200, 'NOT_FOUND', 'Publication not found');
        return;
      }
      const first = Math.max(1, Math.min(50, Number(variables.first) || 20));
      const offset = Number(variables.after || 0) || 0;
      const newestFirst = [...state.posts].reverse();
      const page = newestFirst.slice(offset, offset + first);
      send(res, 200, { data: { publication: { posts: {
        edges: page.map((p, i) => ({ cursor: String(offset + i + 1),
          node: { id: p.id, title: p.title, url: p.url, publishedAt: p.publishedAt } })),
        pageInfo: { hasNextPage: offset + first < newestFirst.length, endCursor: String(offset + first) } } } } });
      return;
    }
    if (operation === 'PublishPost') {
      const input = variables.input || {};
      if (input.publicationId !== PUBLICATION || typeof input.title !== 'string' || !input.title.trim()) {
        graphqlError(res, 400, 'BAD_USER_INPUT', 'Invalid input');
        return;
      }
      const id = `66c3f2e4d9b1a5c7e8${String(state.nextId++).padStart(6, '0')}`;
      const slug = input.title.toLowerCase().replace(/[^a-z0-9]+/g, '-');
      const post = { id, title: input.title, body: input.contentMarkdown || '', slug, input,
        url: `https://race.hashnode.dev/${slug}`, publishedAt: new Date().toISOString() };
      state.posts.push(post);
      setTimeout(() => send(res, 200, { data: { publishPost: { post: { id, slug, url: post.url } } } }),
        pauseOf(state, random, maxDelay));
      return;
    }
    graphqlError(res, 400, 'GRAPHQL_VALIDATION_FAILED', `Unknown operation ${operation}`);
  };
}

function devtoRoutes(state, random, maxDelay) {
  return (req, res, path, body, address) => {
    if (req.method === 'GET' && path === '/__posts') {
      send(res, 200, state.posts);
      return;
    }
    if (req.headers['api-key'] !== state.token) {
      send(res, 401, { error: 'unauthorized', status: 401 });
      return;
    }
    if (req.method === 'GET' && path === '/api/users/me') {
      send(res, 200, { type_of: 'user', id: 4242, username: 'race', name: 'Race Writer', profile_image: null });
      return;
    }
    if (req.method === 'GET' && path === '/api/articles/me/all') {
      state.looks += 1;
      const perPage = Math.max(1, Math.min(1000, Number(address.searchParams.get('per_page') || 30) || 30));
      const page = Math.max(1, Number(address.searchParams.get('page') || 1) || 1);
      const newestFirst = [...state.posts].reverse();
      send(res, 200, newestFirst.slice((page - 1) * perPage, page * perPage).map((a) => ({ type_of: 'article',
        id: a.id, title: a.title, body_markdown: a.body, published: a.published, published_at: a.publishedAt,
        path: a.path, url: `${state.url}${a.path}` })));
      return;
    }
    if (req.method === 'POST' && path === '/api/articles') {
      const json = parsed(body);
      const article = (json && json.article) || {};
      if (typeof article.title !== 'string' || !article.title.trim()) {
        send(res, 422, { error: "Title can't be blank", status: 422 });
        return;
      }
      const id = 1900000 + state.nextId++;
      const published = article.published === true;
      const made = { id, title: article.title, body: article.body_markdown || '', published, article,
        publishedAt: published ? new Date().toISOString() : null,
        path: `/race/${article.title.toLowerCase().replace(/[^a-z0-9]+/g, '-')}-${id.toString(36)}` };
      state.posts.push(made);
      setTimeout(() => send(res, 201, { type_of: 'article', id, title: made.title, path: made.path,
        url: `${state.url}${made.path}`, published, published_at: made.publishedAt }), pauseOf(state, random, maxDelay));
      return;
    }
    send(res, 404, { error: 'not found', status: 404 });
  };
}

function startServer(name, kind, random, maxDelay) {
  const state = { name, kind, token: `token-${name}`, posts: [], nextId: 1, nextImage: 1, images: {}, looks: 0,
    hold: 0, url: '' };
  const routes = kind === 'hashnode' ? hashnodeRoutes(state, random, maxDelay) : devtoRoutes(state, random, maxDelay);
  const handle = (req, res, address, body) => routes(req, res, address.pathname, body, address);
  return serveLocally(state, handle).then((server) => ({ state, server }));
}

async function main() {
  const { names, random, maxDelay } = raceOptions(process.argv.slice(2));
  const servers = {};
  for (const arg of names) {
    const [name, kind] = arg.split('=');
    if (kind !== 'hashnode' && kind !== 'devto') throw new Error(`unknown kind ${kind}`);
    servers[name] = await startServer(name, kind, random, maxDelay);
  }
  const ready = {};
  for (const [name, { state }] of Object.entries(servers))
    ready[name] = { url: state.url, token: state.token, userId: state.kind === 'hashnode' ? PUBLICATION : '4242' };
  process.stdout.write(JSON.stringify({ ready: true, servers: ready }) + '\n');

  const find = (server) => {
    const found = servers[server];
    if (!found) throw new Error(`no server ${server}`);
    return found.state;
  };
  answerCommands({
    looks: ({ server }) => find(server).looks,
    posts: ({ server }) => find(server).posts.map((p) => ({ id: String(p.id), text: `${p.title}\n${p.body}` })),
    holdLong: ({ server }) => {
      find(server).hold = 60000;
      return true;
    },
    holdOff: ({ server }) => {
      find(server).hold = 0;
      return true;
    },
  });
}

run('fake Hashnode and DEV servers', main);
