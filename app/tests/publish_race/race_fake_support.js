// What the publish race's fake servers share: the seeded pseudo-random source of their pauses, their
// --delay and --seed options, an HTTP server on 127.0.0.1 that hands a handler each request's whole body
// (capped), the command loop on stdin the test reads them through, and the way a fake that cannot start says so;
// for the fakes that answer from the adapters' recorded answers, those answers, the pause a request waits
// unless its client goes away, and a request trace.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const readline = require('node:readline');

const FIXTURES = path.join(__dirname, '..', '..', '..', 'tests', 'fixtures');

const MAX_BODY = 1 << 20;

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The arguments that are not options, the seeded random source (--seed) and the longest pause (--delay).
function raceOptions(args) {
  const option = (name, fallback) => {
    const found = args.find((a) => a.startsWith(`--${name}=`));
    return found ? Number(found.slice(name.length + 3)) : fallback;
  };
  return {
    names: args.filter((a) => !a.startsWith('--')),
    random: mulberry32(option('seed', 1)),
    maxDelay: option('delay', 0),
  };
}

// Serves handle(req, res, address, body) on a free port of 127.0.0.1; a body over MAX_BODY ends the request.
// Resolves to the server once it listens, with state.url set to its address.
function serveLocally(state, handle) {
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
    req.on('end', () => handle(req, res, new URL(req.url, state.url), Buffer.concat(chunks)));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      state.url = `http://127.0.0.1:${server.address().port}`;
      resolve(server);
    });
  });
}

// Answers each JSON command line on stdin, {"cmd": name, ...}, with one line on stdout: {"ok": true, "result"}
// from commands[name], or {"ok": false, "error"}. Closing stdin stops the process.
function answerCommands(commands) {
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    let answer;
    try {
      const command = JSON.parse(line);
      answer = { ok: true, result: commands[command.cmd](command) };
    } catch (e) {
      answer = { ok: false, error: String((e && e.message) || e) };
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  });
  lines.on('close', () => process.exit(0));
}

// Runs main; a failure is written to stderr under the fake's name, and the process exits with 1.
function run(label, main) {
  main().catch((e) => {
    process.stderr.write(`${label} failed: ${(e && e.stack) || e}\n`);
    process.exit(1);
  });
}

// --trace=<file>: a line for every request, for a look at a failed race.
const TRACE = (process.argv.find((a) => a.startsWith('--trace=')) || '').slice(8);
function trace(...parts) {
  if (TRACE) fs.appendFileSync(TRACE, `${new Date().toISOString()} ${parts.join(' ')}\n`);
}

// The recorded answer with its placeholders filled, checked to be JSON and kept as text: some networks' ids
// are numbers past 2^53, which a round trip through a JavaScript number would change.
function recordedText(network, file, fields) {
  let text = fs.readFileSync(path.join(FIXTURES, network, file), 'utf8');
  for (const [name, value] of Object.entries(fields)) text = text.split(`{{${name}}}`).join(value);
  JSON.parse(text);
  return text;
}

// Runs `taken` after a pause unless the client went away meanwhile, then `cut`.
function afterPause(req, pause, taken, cut) {
  let gone = false;
  const onClose = () => {
    gone = true;
  };
  req.socket.on('close', onClose);
  setTimeout(() => {
    req.socket.removeListener('close', onClose);
    if (gone || req.socket.destroyed) cut();
    else taken();
  }, pause);
}

// Prints the one line {"ready": true, "servers": {name: {url, token}}} the test waits for, and gives the
// lookup of a server by the name a command names (throwing for another name).
function announceServers(servers) {
  const ready = {};
  for (const [name, state] of Object.entries(servers)) ready[name] = { url: state.url, token: state.token };
  process.stdout.write(JSON.stringify({ ready: true, servers: ready }) + '\n');
  return (name) => {
    const found = servers[name];
    if (!found) throw new Error(`no server ${name}`);
    return found;
  };
}

module.exports = {
  MAX_BODY, mulberry32, raceOptions, serveLocally, answerCommands, run, trace, recordedText, afterPause,
  announceServers,
};
