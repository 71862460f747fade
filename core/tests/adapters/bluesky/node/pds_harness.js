// Runs the AT Protocol reference PDS on 127.0.0.1 with an in-memory PLC directory and a data folder of
// its own, makes the accounts asked for, and prints one line of JSON when ready:
//   {"ready": true, "url": "http://127.0.0.1:<port>", "accounts": [{handle, did, password, appPassword}]}
// Then each line on stdin is a JSON command answered by one line on stdout; closing stdin stops both
// servers and removes the data folder. Arguments: the account names, e.g. "alice bob".
// PELMORA_PDS_BLOB_LIMIT sets the PDS's blob limit in bytes (its own default is 5 MB). With
// PELMORA_PDS_VIDEO_SERVICE=on a stand-in for Bluesky's video service (app.bsky.video.uploadVideo) listens
// too, at "videoUrl" of the ready line: it takes the upload with the service token the PDS signed and stores
// the file as the account's blob on the PDS, as the real service does once it has processed it.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const events = require('node:events');
const readline = require('node:readline');
const crypto = require('node:crypto');

const { PDS, envToCfg, envToSecrets, readEnv } = require('@atproto/pds');
const { PlcServer, Database: PlcDatabase } = require('@did-plc/server');
const { Secp256k1Keypair } = require('@atproto/crypto');
const { AtpAgent } = require('@atproto/api');
const { createHttpTerminator } = require('http-terminator');

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.unref();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function listenLocal(app, port) {
  const server = app.listen(port, '127.0.0.1');
  await events.once(server, 'listening');
  return server;
}

async function main() {
  const names = process.argv.slice(2);
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelmora-pds-'));

  const plc = PlcServer.create({ db: PlcDatabase.mock() });
  const plcServer = await listenLocal(plc.app, 0);
  const plcUrl = `http://127.0.0.1:${plcServer.address().port}`;

  const port = await freePort();
  const rotationKey = await Secp256k1Keypair.create({ exportable: true });
  Object.assign(process.env, {
    PDS_PORT: String(port),
    PDS_HOSTNAME: 'localhost',
    PDS_DEV_MODE: 'true',
    PDS_DATA_DIRECTORY: dataDir,
    PDS_BLOBSTORE_DISK_LOCATION: path.join(dataDir, 'blobs'),
    PDS_DID_PLC_URL: plcUrl,
    PDS_SERVICE_HANDLE_DOMAINS: '.test',
    PDS_INVITE_REQUIRED: 'false',
    PDS_RATE_LIMITS_ENABLED: process.env.PELMORA_PDS_RATE_LIMITS === 'off' ? 'false' : 'true',
    PDS_JWT_SECRET: crypto.randomBytes(16).toString('hex'),
    PDS_ADMIN_PASSWORD: 'admin-pass',
    PDS_PLC_ROTATION_KEY_K256_PRIVATE_KEY_HEX: Buffer.from(await rotationKey.export()).toString('hex'),
    LOG_ENABLED: 'false',
  });
  if (process.env.PELMORA_PDS_BLOB_LIMIT) process.env.PDS_BLOB_UPLOAD_LIMIT = process.env.PELMORA_PDS_BLOB_LIMIT;
  const env = readEnv();
  const pds = await PDS.create(envToCfg(env), envToSecrets(env));
  // As PDS.start(), but on the loopback interface only.
  await pds.ctx.sequencer.start();
  const server = await listenLocal(pds.app, port);
  pds.server = server;
  pds.terminator = createHttpTerminator({ server });

  const url = `http://127.0.0.1:${port}`;
  const accounts = [];
  const agents = {};
  for (const name of names) {
    const agent = new AtpAgent({ service: url });
    const handle = `${name}.test`;
    const password = `${name}-main-password`;
    await agent.createAccount({ email: `${name}@mail.test`, handle, password });
    const app = await agent.com.atproto.server.createAppPassword({ name: 'pelmora' });
    agents[handle] = agent;
    accounts.push({ handle, did: agent.session.did, password, appPassword: app.data.password });
  }

  const commands = {
    // Every post record of a repository, oldest first, as the PDS stores them.
    async listRecords({ did }) {
      const agent = new AtpAgent({ service: url });
      const out = [];
      let cursor;
      do {
        const page = await agent.com.atproto.repo.listRecords({ repo: did, collection: 'app.bsky.feed.post', limit: 100, cursor });
        out.push(...page.data.records);
        cursor = page.data.cursor;
      } while (cursor);
      return out.reverse();
    },
    async revokeAppPassword({ handle }) {
      await agents[handle].com.atproto.server.revokeAppPassword({ name: 'pelmora' });
      return {};
    },
    async newAppPassword({ handle, name }) {
      const app = await agents[handle].com.atproto.server.createAppPassword({ name });
      return { appPassword: app.data.password };
    },
    async takedown({ did }) {
      const agent = new AtpAgent({ service: url });
      const auth = 'Basic ' + Buffer.from('admin:admin-pass').toString('base64');
      await agent.com.atproto.admin.updateSubjectStatus(
        { subject: { $type: 'com.atproto.admin.defs#repoRef', did }, takedown: { applied: true, ref: 'test' } },
        { headers: { authorization: auth }, encoding: 'application/json' });
      return {};
    },
  };

  const ready = { ready: true, url, accounts };
  let videoServer;
  if (process.env.PELMORA_PDS_VIDEO_SERVICE === 'on') {
    videoServer = await videoService(url, agents);
    ready.videoUrl = `http://127.0.0.1:${videoServer.address().port}`;
  }
  process.stdout.write(JSON.stringify(ready) + '\n');

  const stop = async () => {
    await pds.destroy().catch(() => {});
    await new Promise((resolve) => plcServer.close(resolve));
    if (videoServer) await new Promise((resolve) => videoServer.close(resolve));
    fs.rmSync(dataDir, { recursive: true, force: true });
    process.exit(0);
  };
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', async (line) => {
    let answer;
    try {
      const command = JSON.parse(line);
      answer = { ok: true, result: await commands[command.cmd](command) };
    } catch (e) {
      answer = { ok: false, error: String(e && e.message || e) };
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  });
  lines.on('close', stop);
}

// The claims of a JSON web token, unchecked: the PDS that signed it checks the session behind the upload.
function claimsOf(token) {
  try {
    return JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8'));
  } catch (e) {
    return null;
  }
}

// app.bsky.video.uploadVideo?did=&name= with "Authorization: Bearer <service token>" and the MP4 as the
// body; answers {jobStatus} completed with the blob, or an XRPC error.
async function videoService(pdsUrl, agents) {
  const http = require('node:http');
  const server = http.createServer((req, res) => {
    const fail = (status, error, message) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ error, message }));
    };
    const address = new URL(req.url, 'http://127.0.0.1');
    if (req.method !== 'POST' || address.pathname !== '/xrpc/app.bsky.video.uploadVideo')
      return fail(404, 'MethodNotImplemented', 'not here');
    const did = address.searchParams.get('did');
    const claims = claimsOf(String(req.headers.authorization || '').replace(/^Bearer /, ''));
    if (!claims || claims.iss !== did || claims.lxm !== 'com.atproto.repo.uploadBlob')
      return fail(401, 'AuthRequired', 'a service token of the account for uploadBlob is needed');
    const agent = Object.values(agents).find((a) => a.session.did === did);
    if (!agent) return fail(400, 'InvalidRequest', 'unknown account');
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', async () => {
      try {
        const answer = await fetch(`${pdsUrl}/xrpc/com.atproto.repo.uploadBlob`, {
          method: 'POST',
          headers: { authorization: `Bearer ${agent.session.accessJwt}`, 'content-type': 'video/mp4' },
          body: Buffer.concat(chunks),
        });
        const body = await answer.json();
        if (!answer.ok) return fail(answer.status, body.error, body.message);
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ jobStatus: { jobId: crypto.randomUUID(), did, state: 'JOB_STATE_COMPLETED', blob: body.blob } }));
      } catch (e) {
        fail(500, 'InternalServerError', String(e && e.message || e));
      }
    });
  });
  await events.once(server.listen(0, '127.0.0.1'), 'listening');
  return server;
}

main().catch((e) => {
  process.stderr.write(`pds harness failed: ${e && e.stack || e}\n`);
  process.exit(1);
});
