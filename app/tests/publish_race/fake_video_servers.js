// Fake YouTube Data API and TikTok Content Posting API servers on 127.0.0.1 for the publish race test, one of
// each; they outlive the processes the test kills. Shaped as the C++ fakes of the adapters' own tests are
// (core/tests/adapters/youtube/youtube_fake.h, core/tests/adapters/tiktok/tiktok_fixture.h), answering from
// the same recorded answers (tests/fixtures/youtube, tests/fixtures/tiktok, each named after the reference
// page it follows).
//
// YouTube, the resumable upload of "Resumable uploads" (developers.google.com/youtube/v3/guides/
// using_resumable_upload_protocol) and "Videos: insert":
//   POST /upload/youtube/v3/videos?uploadType=resumable  opens a session (X-Upload-Content-Length, the
//        metadata as JSON) and answers its address in Location
//   PUT <session> with bytes from where the session stands (a Content-Range that does not continue it is
//        refused): the session keeps them; when whole it is a video, answered as videos_insert.json; else 308
//        with Range
//   PUT <session> "Content-Range: bytes */<total>", no body: the probe, 308 (with Range when it holds bytes)
//        or the finished video, taking nothing
//   a session never opened answers 404
// TikTok, "Query Creator Info", "Direct Post" (FILE_UPLOAD), the upload address and "Get Post Status":
//   POST /v2/post/publish/creator_info/query/  the creator's settings (query_creator_info.json)
//   POST /v2/post/publish/video/init/          a publish id and its upload address (direct_post_video_init.json)
//   PUT  /upload/?upload_id=<n>                one chunk, "Content-Range: bytes <first>-<last>/<total>" and a
//                                              video type, never a credential; 201 for the last, 206 before
//   POST /v2/post/publish/status/fetch/        PROCESSING_UPLOAD until the bytes are whole, then
//                                              PUBLISH_COMPLETE with the post id (get_post_status.json)
// Every API call needs "Authorization: Bearer <token>" (YouTube answers Google's 401, TikTok its envelope's).
//
// Arguments: [--delay=<ms>] [--seed=<n>]. Bytes that arrive are taken after a pseudo-random pause of up to
// <ms>; a client that goes away during it leaves only a pseudo-random part of them (YouTube; TikTok none of
// the chunk): the cut of a connection mid-upload. Once taken, the answer waits another such pause: the window
// in which a killed client leaves a finished video behind that it never heard of. Session opens and inits
// are answered after a pause too.
// Prints one line {"ready": true, "servers": {"youtube": {"url", "token"}, "tiktok": {"url", "token"}}}; then
// each line on stdin is a JSON command answered by one line on stdout:
//   {"cmd": "videos", "server": name}    every finished video, in the order finished: {id, title, text, session}
//   {"cmd": "sessions", "server": name}  YouTube: the sessions opened; TikTok: the publishes initialised
//   {"cmd": "probes", "server": name}    YouTube: the status requests; TikTok: the status fetches
// Closing stdin stops everything.
const {
  afterPause, announceServers, answerCommands, raceOptions, recordedText, run, serveLocally, trace,
} = require('./race_fake_support.js');

function recorded(network, file, fields) {
  return JSON.parse(recordedText(network, file, fields));
}

// A body is sent as JSON, or as it is when it is text already.
function send(res, status, body, headers = {}) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  const bytes = body === undefined ? Buffer.alloc(0) : Buffer.from(text);
  res.writeHead(status, { 'Content-Type': 'application/json; charset=UTF-8', 'Content-Length': bytes.length,
    ...headers });
  res.end(bytes);
}

function startYouTube(random, maxDelay) {
  const state = { token: 'ya29.race-token', sessions: new Map(), videos: [], opened: 0, probes: 0, url: '' };
  const pause = () => Math.floor(random() * maxDelay);
  const googleError = (res, status, reason, message) => send(res, status,
    { error: { code: status, message, errors: [{ message, domain: 'global', reason }] } });
  const video = (s) => recorded('youtube', 'videos_insert.json',
    { id: s.videoId, privacyStatus: s.privacy, publishAt: '' });
  const incomplete = (res, s) => {
    const headers = s.received > 0 ? { Range: `bytes=0-${s.received - 1}` } : {};
    send(res, 308, undefined, headers);
  };

  const open = (req, res, address, body) => {
    const total = Number(req.headers['x-upload-content-length']);
    if (address.searchParams.get('uploadType') !== 'resumable' || !Number.isInteger(total) || total <= 0
        || !req.headers['x-upload-content-type']
        || !String(req.headers['content-type'] || '').startsWith('application/json')) {
      googleError(res, 400, 'badRequest', 'Bad resumable session request');
      return;
    }
    let metadata;
    try {
      metadata = JSON.parse(body.toString('utf8'));
    } catch (e) {
      googleError(res, 400, 'parseError', 'Parse Error');
      return;
    }
    const snippet = (metadata && metadata.snippet) || {};
    const status = (metadata && metadata.status) || {};
    state.opened += 1;
    const id = `session${state.opened}`;
    trace('youtube opened', id, String(snippet.title || ''));
    state.sessions.set(id, { id, total, received: 0, finished: false, videoId: '',
      title: String(snippet.title || ''), text: String(snippet.description || ''),
      privacy: String(status.privacyStatus || 'public') });
    const location = `${state.url}/upload/youtube/v3/videos?uploadType=resumable&upload_id=${id}`;
    setTimeout(() => send(res, 200, undefined, { Location: location }), pause());
  };

  const put = (req, res, address, body) => {
    const s = state.sessions.get(address.searchParams.get('upload_id') || '');
    if (!s) {
      googleError(res, 404, 'notFound', 'Upload session not found');
      return;
    }
    const range = String(req.headers['content-range'] || '');
    if (range.startsWith('bytes */')) {
      state.probes += 1;
      if (body.length !== 0 || Number(range.slice(8)) !== s.total) {
        googleError(res, 400, 'badRequest', 'A status request carries no bytes and names the total');
        return;
      }
      if (s.finished) send(res, 200, video(s));
      else incomplete(res, s);
      return;
    }
    if (s.finished) {
      send(res, 200, video(s));
      return;
    }
    const match = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(range);
    const start = range === '' ? 0 : match ? Number(match[1]) : -1;
    const continues = (range === '' && start === 0)
      || (match && Number(match[2]) === s.total - 1 && Number(match[3]) === s.total);
    if (start !== s.received || !continues || start + body.length !== s.total) {
      googleError(res, 400, 'badRequest', 'The Content-Range does not continue the upload');
      return;
    }
    const take = () => {
      s.received = s.total;
      s.finished = true;
      s.videoId = `vid${String(state.videos.length + 1).padStart(8, '0')}`;
      state.videos.push(s);
      trace('youtube finished', s.id, s.videoId, s.title);
      setTimeout(() => send(res, 200, video(s)), pause());
    };
    // Cut mid-stream: the session holds what had arrived by then.
    const cut = () => {
      s.received += Math.floor(random() * body.length);
      trace('youtube cut', s.id, s.received);
    };
    afterPause(req, pause(), take, cut);
  };

  const handle = (req, res, address, body) => {
    trace('youtube', req.socket.remotePort, req.method, address.searchParams.get('upload_id') || '-',
      req.headers['content-range'] || '-', body.length);
    if (address.pathname !== '/upload/youtube/v3/videos') {
      send(res, 404, { error: { code: 404, message: 'Not Found' } });
      return;
    }
    if (req.headers.authorization !== `Bearer ${state.token}`) {
      googleError(res, 401, 'authError', 'Invalid Credentials');
      return;
    }
    if (req.method === 'POST') open(req, res, address, body);
    else if (req.method === 'PUT') put(req, res, address, body);
    else googleError(res, 405, 'methodNotAllowed', 'Method not allowed');
  };
  return serveLocally(state, handle).then(() => state);
}

function startTikTok(random, maxDelay) {
  const state = { token: 'act.race1d1021d2aee3d41fee2d2add43456badMFZnrhFhfWotu3Ecuiuka27L56lr', publishes: new Map(),
    videos: [], inits: 0, probes: 0, url: '' };
  const pause = () => Math.floor(random() * maxDelay);
  const refusal = (res, status, code, message) => send(res, status,
    { data: {}, error: { code, message, log_id: '202212081823340102231031450000FAKE' } });

  const upload = (req, res, address, body) => {
    // The upload address is authorised by itself: a credential sent there is a leak.
    if (req.headers.authorization) {
      refusal(res, 400, 'invalid_params', 'credential sent to the upload address');
      return;
    }
    const p = state.publishes.get(address.searchParams.get('upload_id') || '');
    if (!p) {
      refusal(res, 404, 'invalid_params', 'Unknown upload');
      return;
    }
    const match = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(String(req.headers['content-range'] || ''));
    if (!match || !String(req.headers['content-type'] || '').startsWith('video/') || Number(match[3]) !== p.size
        || Number(match[1]) !== p.received || Number(match[2]) - Number(match[1]) + 1 !== body.length) {
      refusal(res, 400, 'invalid_params', 'The chunk does not continue the upload');
      return;
    }
    const last = Number(match[2]) + 1 === p.size;
    const take = () => {
      p.received += body.length;
      if (last) {
        p.postId = String(7212345678900000000n + BigInt(state.videos.length + 1));
        state.videos.push(p);
      }
      setTimeout(() => send(res, last ? 201 : 206, undefined), pause());
    };
    afterPause(req, pause(), take, () => {});
  };

  const api = (req, res, address, body) => {
    if (req.headers.authorization !== `Bearer ${state.token}`) {
      refusal(res, 401, 'access_token_invalid', 'The access token is invalid or not found in the request.');
      return;
    }
    if (req.method !== 'POST' || req.headers['content-type'] !== 'application/json; charset=UTF-8') {
      refusal(res, 400, 'invalid_param', 'Content-Type must be application/json; charset=UTF-8');
      return;
    }
    let json;
    try {
      json = JSON.parse(body.toString('utf8') || '{}');
    } catch (e) {
      refusal(res, 400, 'invalid_params', 'The request body is not JSON');
      return;
    }
    switch (address.pathname) {
    case '/v2/post/publish/creator_info/query/':
      send(res, 200, recorded('tiktok', 'query_creator_info.json', {
        levels: '["PUBLIC_TO_EVERYONE","MUTUAL_FOLLOW_FRIENDS","SELF_ONLY"]', max_seconds: '600',
        comments_off: 'false', username: 'racer' }));
      return;
    case '/v2/post/publish/video/init/': {
      const source = (json && json.source_info) || {};
      const size = Number(source.video_size);
      if (source.source !== 'FILE_UPLOAD' || !Number.isInteger(size) || size <= 0
          || Number(source.total_chunk_count) !== 1 || Number(source.chunk_size) !== size) {
        refusal(res, 400, 'invalid_params', 'The source info does not describe the video');
        return;
      }
      state.inits += 1;
      const id = String(67890 + state.inits);
      const publishId = `v_pub_file~v2-1.71736139315801${id}`;
      const p = { id, publishId, size, received: 0, postId: '',
        title: String((json.post_info && json.post_info.title) || '') };
      state.publishes.set(id, p);
      state.publishes.set(publishId, p);
      const answer = recorded('tiktok', 'direct_post_video_init.json',
        { upload_url: `${state.url}/upload/?upload_id=${id}` });
      answer.data.publish_id = publishId;
      setTimeout(() => send(res, 200, answer), pause());
      return;
    }
    case '/v2/post/publish/status/fetch/': {
      state.probes += 1;
      const p = state.publishes.get(String((json && json.publish_id) || ''));
      if (!p) {
        refusal(res, 400, 'invalid_publish_id', 'The publish id is not valid');
        return;
      }
      const whole = p.received === p.size;
      send(res, 200, recordedText('tiktok', 'get_post_status.json', {
        status: whole ? 'PUBLISH_COMPLETE' : 'PROCESSING_UPLOAD', reason: '', post_ids: whole ? `[${p.postId}]` : '[]' }));
      return;
    }
    default:
      refusal(res, 404, 'not_found', 'Not Found');
    }
  };

  const handle = (req, res, address, body) => {
    trace('tiktok', req.socket.remotePort, req.method, address.pathname, address.searchParams.get('upload_id') || '-',
      body.length <= 200 ? body.toString('utf8') : body.length);
    if (address.pathname === '/upload/') upload(req, res, address, body);
    else api(req, res, address, body);
  };
  return serveLocally(state, handle).then(() => state);
}

async function main() {
  const { random, maxDelay } = raceOptions(process.argv.slice(2));
  const servers = { youtube: await startYouTube(random, maxDelay), tiktok: await startTikTok(random, maxDelay) };
  const serverOf = announceServers(servers);
  answerCommands({
    videos({ server }) {
      return serverOf(server).videos.map((v) => ({ id: v.videoId || v.postId, title: v.title, text: v.text || '',
        session: v.id }));
    },
    sessions({ server }) {
      const s = serverOf(server);
      return s.opened === undefined ? s.inits : s.opened;
    },
    probes({ server }) {
      return serverOf(server).probes;
    },
  });
}

run('fake video servers', main);
