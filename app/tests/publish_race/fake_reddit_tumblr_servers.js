// Fake Reddit and Tumblr API servers on 127.0.0.1 for the hosted publish race, one of each; they outlive the
// processes the test kills. Shaped as the C++ fakes of the adapters' own tests are
// (core/tests/adapters/reddit/reddit_fixture.h, core/tests/adapters/tumblr/tumblr_fixture.h), answering from
// the same recorded answers (tests/fixtures/reddit, tests/fixtures/tumblr, each named after the reference page
// it follows).
//
// Reddit, "POST /api/submit" and "POST /api/comment" of Reddit's API reference (a text or link post; the
// installed app's bearer token, "Authorization: bearer <token>"):
//   POST /api/submit   api_type=json, sr, title, kind=self|link, text or url: the new post, answered as
//                      POST_api_submit.json
//   POST /api/comment  api_type=json, thing_id=t3_<post>, text: a comment under a post it holds (a link
//                      post's words), answered as POST_api_comment.json
// Tumblr, "Create/Reblog a Post (Neue Post Format)" of Tumblr's API documentation ("Authorization: Bearer"):
//   POST /v2/blog/{blog}/posts  the post's NPF blocks as JSON: 201, answered as posts_create.json
// Neither network takes an idempotency key or offers a lookup the adapters use before a retry.
//
// Arguments: [--delay=<ms>] [--seed=<n>] [--trace=<file>]. A create is taken after a pseudo-random pause of up
// to <ms>, unless the client went away meanwhile (then nothing is made); once taken, the answer waits another
// such pause: the window in which a killed client leaves a post behind that it never heard of.
// Prints one line {"ready": true, "servers": {"reddit": {"url", "token"}, "tumblr": {"url", "token"}}}; then
// each line on stdin is a JSON command answered by one line on stdout:
//   {"cmd": "posts", "server": name}    every post made, in order: {id, title, text}
//   {"cmd": "creates", "server": name}  the create requests that reached the server (taken or not)
//   {"cmd": "comments", "server": "reddit"}  every comment made: {id, parent, text}
// Closing stdin stops everything.
const {
  afterPause, announceServers, answerCommands, raceOptions, recordedText, run, serveLocally, trace,
} = require('./race_fake_support.js');

function send(res, status, body, contentType = 'application/json; charset=UTF-8') {
  const bytes = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': contentType, 'Content-Length': bytes.length });
  res.end(bytes);
}

function startReddit(random, maxDelay) {
  const state = { token: 'rd-race-access', posts: [], comments: [], creates: 0, url: '' };
  const pause = () => Math.floor(random() * maxDelay);
  const handle = (req, res, address, body) => {
    trace('reddit', req.socket.remotePort, req.method, address.pathname, body.length);
    if (req.headers.authorization !== `bearer ${state.token}`) {
      send(res, 401, { message: 'Unauthorized', error: 401 });
      return;
    }
    const known = address.pathname === '/api/submit' || address.pathname === '/api/comment';
    if (req.method !== 'POST' || !known) {
      send(res, 404, { message: 'Not Found', error: 404 });
      return;
    }
    if (!String(req.headers['content-type'] || '').startsWith('application/x-www-form-urlencoded')) {
      send(res, 400, { message: 'Bad Request', error: 400 });
      return;
    }
    const form = new URLSearchParams(body.toString('utf8'));
    if (address.pathname === '/api/comment') {
      const parent = String(form.get('thing_id') || '');
      if (form.get('api_type') !== 'json' || !form.get('text')
          || !state.posts.some((p) => `t3_${p.id}` === parent)) {
        send(res, 200, { json: { errors: [['NO_THING_ID', 'that thing does not exist', 'thing_id']] } });
        return;
      }
      afterPause(req, pause(), () => {
        const id = `c${(state.comments.length + 1).toString(36)}`;
        state.comments.push({ id, parent: parent.slice(3), text: form.get('text') });
        setTimeout(() => send(res, 200, recordedText('reddit', 'POST_api_comment.json', { id: parent.slice(3) })),
          pause());
      }, () => trace('reddit cut before commenting'));
      return;
    }
    const kind = form.get('kind');
    if (form.get('api_type') !== 'json' || !form.get('sr') || !form.get('title')
        || (kind !== 'self' && kind !== 'link')) {
      send(res, 200, recordedText('reddit', 'POST_api_submit_no_subreddit.json', {}));
      return;
    }
    state.creates += 1;
    afterPause(req, pause(), () => {
      const id = `race${(state.posts.length + 1).toString(36)}`;
      state.posts.push({ id, title: form.get('title'), text: form.get(kind === 'self' ? 'text' : 'url') || '' });
      trace('reddit made', id, form.get('title'));
      setTimeout(() => send(res, 200, recordedText('reddit', 'POST_api_submit.json', { id })), pause());
    }, () => trace('reddit cut before making'));
  };
  return serveLocally(state, handle).then(() => state);
}

function startTumblr(random, maxDelay) {
  const state = { token: 'tb-race-access', posts: [], creates: 0, url: '' };
  const pause = () => Math.floor(random() * maxDelay);
  const contentType = 'application/json; charset=utf-8';
  const notFound = (res) => send(res, 404, recordedText('tumblr', 'errors_not_found.json', {}), contentType);
  const handle = (req, res, address, body) => {
    trace('tumblr', req.socket.remotePort, req.method, address.pathname, body.length);
    if (req.headers.authorization !== `Bearer ${state.token}`) {
      send(res, 401, { meta: { status: 401, msg: 'Unauthorized' }, response: [] }, contentType);
      return;
    }
    const match = /^\/v2\/blog\/([^/]+)\/posts$/.exec(address.pathname);
    if (req.method !== 'POST' || !match) {
      notFound(res);
      return;
    }
    let post;
    try {
      post = JSON.parse(body.toString('utf8'));
    } catch (e) {
      post = null;
    }
    if (!post || !Array.isArray(post.content) || post.content.length === 0) {
      send(res, 400, { meta: { status: 400, msg: 'Bad Request' }, response: [],
        errors: [{ title: 'Bad Request', code: 8001, detail: 'Posts need content' }] }, contentType);
      return;
    }
    state.creates += 1;
    afterPause(req, pause(), () => {
      const id = String(7100000000000000000n + BigInt(state.posts.length + 1));
      const texts = post.content.filter((b) => b && b.type === 'text' && !b.subtype).map((b) => String(b.text));
      const heading = post.content.find((b) => b && b.type === 'text' && b.subtype === 'heading1');
      state.posts.push({ id, blog: decodeURIComponent(match[1]), title: heading ? String(heading.text) : '',
        text: texts.join('\n') });
      trace('tumblr made', id);
      setTimeout(() => send(res, 201, recordedText('tumblr', 'posts_create.json',
        { id, state: String(post.state || 'published') }), contentType), pause());
    }, () => trace('tumblr cut before making'));
  };
  return serveLocally(state, handle).then(() => state);
}

async function main() {
  const { random, maxDelay } = raceOptions(process.argv.slice(2));
  const servers = { reddit: await startReddit(random, maxDelay), tumblr: await startTumblr(random, maxDelay) };
  const serverOf = announceServers(servers);
  answerCommands({
    posts({ server }) {
      return serverOf(server).posts.map((p) => ({ id: p.id, title: p.title, text: p.text }));
    },
    creates({ server }) {
      return serverOf(server).creates;
    },
    comments({ server }) {
      return serverOf(server).comments;
    },
  });
}

run('fake Reddit and Tumblr servers', main);
