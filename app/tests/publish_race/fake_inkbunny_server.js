// A fake Inkbunny on 127.0.0.1 for the publish race, shaped as Inkbunny's API documentation
// (https://wiki.inkbunny.net/wiki/API) and the C++ fake of the adapter's own tests
// (core/tests/adapters/inkbunny/inkbunny_fixture.h) are, answering from the same recorded answers
// (tests/fixtures/inkbunny, each named after the section of the documentation it follows). It outlives the
// processes the test kills. Every call carries the session id "sid" of a finished login; another one is refused
// as Inkbunny refuses it, in a body with status 200.
//   POST /api_upload.php          a multipart form (read by busboy): "sid" and the files as "uploadedfile[]";
//                                 the files become a new submission, hidden until its details are in
//                                 (api_upload_ok.json)
//   POST /api_editsubmission.php  a form: "sid", "submission_id" and the details; with "visibility" "yes" the
//                                 submission is published (api_editsubmission_ok.json)
// Prints one line {"ready": true, "servers": {"inkbunny": {"url", "token"}}} (the token is the session id); then
// each line on stdin is a JSON command answered by one line on stdout:
//   {"cmd": "holdEdits", "server": "inkbunny"}      edits are held from now on: never answered, nothing changed
//   {"cmd": "holdEditsMade", "server": "inkbunny"}  the same, but each held edit is applied first
//   {"cmd": "releaseEdits", ...}   the held edits' connections are closed; edits are answered again
//   {"cmd": "held", ...}           how many edits are held now
//   {"cmd": "submissions", ...}    every submission made, in order: {id, files, title, visibility, edits}
//   {"cmd": "uploads", ...}        how many uploads reached the fake
// Closing stdin stops everything.
const { announceServers, answerCommands, recordedText, run, serveLocally, trace } = require('./race_fake_support.js');

const busboy = require('busboy');

function send(res, body) {
  const bytes = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': bytes.length });
  res.end(bytes);
}

function refusal(code, message) {
  return recordedText('inkbunny', 'api_error.json', { code: String(code), message });
}

function startInkbunny() {
  const state = { token: 'race9ab4c3e2f1', url: '', submissions: [], uploads: 0, holding: null, held: [] };
  let nextId = 2801900;
  const upload = (req, res, body) => {
    state.uploads += 1;
    const fields = {};
    const files = [];
    const bb = busboy({ headers: req.headers });
    bb.on('field', (name, value) => (fields[name] = value));
    bb.on('file', (name, stream, info) => {
      const file = { name, filename: info.filename, size: 0 };
      files.push(file);
      stream.on('data', (d) => (file.size += d.length));
    });
    bb.on('error', () => send(res, refusal(4, 'Upload failed.')));
    bb.on('close', () => {
      if (fields.sid !== state.token) return send(res, refusal(2, "Invalid Session ID sent as variable 'sid'."));
      const uploaded = files.filter((f) => f.name === 'uploadedfile[]' && f.size > 0);
      if (uploaded.length === 0 || uploaded.length !== files.length) {
        return send(res, refusal(4, 'No files were uploaded.'));
      }
      nextId += 1;
      const submission = { id: String(nextId), files: uploaded.map((f) => f.filename), title: '', visibility: 'no',
        edits: 0 };
      state.submissions.push(submission);
      trace('inkbunny uploaded', submission.id, submission.files.join(' '));
      send(res, recordedText('inkbunny', 'api_upload_ok.json', { sid: state.token, id: submission.id }));
    });
    bb.end(body);
  };
  const edit = (req, res, body) => {
    const form = new URLSearchParams(body.toString('utf8'));
    if (form.get('sid') !== state.token) return send(res, refusal(2, "Invalid Session ID sent as variable 'sid'."));
    const submission = state.submissions.find((s) => s.id === form.get('submission_id'));
    if (!submission) return send(res, refusal(7, 'Submission ID not found.'));
    const apply = () => {
      submission.edits += 1;
      submission.title = form.get('title') || submission.title;
      submission.visibility = form.get('visibility') || submission.visibility;
      trace('inkbunny edited', submission.id, submission.title, submission.visibility);
    };
    if (state.holding) {
      if (state.holding === 'made') apply();
      state.held.push(req);
      return undefined;
    }
    apply();
    return send(res, recordedText('inkbunny', 'api_editsubmission_ok.json', { sid: state.token, id: submission.id }));
  };
  const handle = (req, res, address, body) => {
    trace('inkbunny', req.socket.remotePort, req.method, address.pathname, body.length);
    const route = `${req.method} ${address.pathname}`;
    if (route === 'POST /api_upload.php') upload(req, res, body);
    else if (route === 'POST /api_editsubmission.php') edit(req, res, body);
    else {
      res.writeHead(404, { 'Content-Type': 'text/html' });
      res.end('<html><body>Not Found</body></html>');
    }
  };
  return serveLocally(state, handle).then(() => state);
}

async function main() {
  const servers = { inkbunny: await startInkbunny() };
  const serverOf = announceServers(servers);
  answerCommands({
    holdEdits({ server }) {
      serverOf(server).holding = 'cut';
      return true;
    },
    holdEditsMade({ server }) {
      serverOf(server).holding = 'made';
      return true;
    },
    releaseEdits({ server }) {
      const state = serverOf(server);
      state.holding = null;
      for (const req of state.held.splice(0)) req.socket.destroy();
      return true;
    },
    held({ server }) {
      return serverOf(server).held.length;
    },
    submissions({ server }) {
      return serverOf(server).submissions;
    },
    uploads({ server }) {
      return serverOf(server).uploads;
    },
  });
}

run('fake Inkbunny server', main);
