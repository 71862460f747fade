// A fake LBRY SDK daemon (`lbrynet`) on 127.0.0.1 for the publish race test, one per name argument, each with
// a wallet holding one channel and the stream claims published into it. They outlive the processes the test
// kills. Shaped after the LBRY SDK API documentation (lbry.tech/api/sdk) as the C++ fake
// (core/tests/adapters/video_sites/lbry_daemon_fake.h) and its recorded answers (tests/fixtures/odysee/) are:
// JSON-RPC 2.0 over HTTP, every call one POST of {"method", "params"} to the daemon's address, answered with
// {"jsonrpc", "result", "id"} or {"jsonrpc", "error": {"code", "message", "data"}, "id"}.
//   status        the daemon's components and the wallet's state
//   channel_list  one page of the wallet's channels
//   publish       needs a name, a deposit above zero and a file that exists (only its existence is checked);
//                 a name the wallet already holds is updated in place (same claim id), not claimed twice,
//                 as lbrynet does; answered with the transaction whose first output is the claim
//   claim_list    one page of the wallet's claims, filtered by "name" when given
// There is no idempotency key: only the name the client derives from its attempt, and its look at claim_list
// before a retry, keep a cut-off publish from being made twice under another name.
// Arguments: name ... [--delay=<ms>] [--seed=<n>]. Each answer to a publish is sent after a pseudo-random
// pause of up to <ms> milliseconds, taken after the claim is made: the window in which a killed client leaves
// a claim behind that it never heard of.
// Prints one line {"ready": true, "servers": {name: {"url", "token" (empty), "userId" (the channel's claim
// id)}}}; then each line on stdin is a JSON command answered by one line on stdout:
//   {"cmd": "claims", "server": name}  every stream claim of that wallet, in the order first made:
//                                      {id, name, title, description, updates}
//   {"cmd": "looks", "server": name}   how many times a client listed the wallet's claims by name
// Closing stdin stops everything.
const fs = require('node:fs');
const { answerCommands, raceOptions, run, serveLocally } = require('./race_fake_support.js');

const MAX_TEXT = 1 << 16;

function hex(n, width) {
  return n.toString(16).padStart(width, '0');
}

function send(res, status, body) {
  const bytes = Buffer.from(JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': bytes.length });
  res.end(bytes);
}

function rpcError(res, message, command, status = 200) {
  send(res, status, { jsonrpc: '2.0', id: 0, error: { code: -32500, message,
    data: { args: [], command, kwargs: {}, name: 'Exception', traceback: ['Traceback (most recent call last):'] } } });
}

function rpcResult(res, result) {
  send(res, 200, { jsonrpc: '2.0', result, id: 0 });
}

function startDaemon(name, random, maxDelay) {
  const channel = { name: `@${name}`, claimId: `c0ffee${hex(name.length, 2)}${'a3c2b1d4e5f60718293a4b5c6d7e8f90'}` };
  const state = { name, channel, claims: [], byName: new Map(), nextClaim: 7000, nextTx: 1, balance: 1000000,
    looks: 0, url: '' };

  const streamOutput = (c) => ({ address: 'bUW9bBj8jYB2kDb6qbGYaCoGgy8VgKRXDn', amount: c.bid, claim_id: c.id,
    claim_op: c.updates ? 'update' : 'create', confirmations: 0, height: -2, is_my_output: true, is_spent: false,
    meta: {}, name: c.name, normalized_name: c.name.toLowerCase(), nout: 0,
    permanent_url: `lbry://${c.name}#${c.id}`, signing_channel: c.channelId ? { claim_id: c.channelId } : undefined,
    timestamp: null, txid: c.txid, type: 'claim',
    value: { source: { media_type: c.mediaType }, stream_type: 'video', title: c.title, description: c.description,
      tags: c.tags },
    value_type: 'stream' });

  const channelOutput = () => ({ address: 'bJ7zCCvHbVGCh9HBH5jKP7xvZGuZnfT3dc', amount: '0.1',
    claim_id: channel.claimId, claim_op: 'create', confirmations: 1204, has_signing_key: true, height: 1455030,
    is_internal_transfer: false, is_my_output: true, is_spent: false, meta: {}, name: channel.name,
    normalized_name: channel.name.toLowerCase(), nout: 0, permanent_url: `lbry://${channel.name}#${channel.claimId}`,
    timestamp: 1735500000, txid: 'f0a3c2b1d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f', type: 'claim',
    value: { public_key: '3056301006072a8648ce3d020106052b8104000a034200', title: 'Channel' },
    value_type: 'channel' });

  const page = (items, params) => {
    const size = Math.max(1, Math.min(50, Number(params.page_size || 20) || 20));
    const number = Math.max(1, Number(params.page || 1) || 1);
    return { items: items.slice((number - 1) * size, number * size), page: number, page_size: size,
      total_items: items.length, total_pages: Math.max(1, Math.ceil(items.length / size)) };
  };

  const text = (v) => (typeof v === 'string' ? v.slice(0, MAX_TEXT) : undefined);

  const publish = (res, params) => {
    const claimName = text(params.name);
    if (!claimName) {
      rpcError(res, "'name' is a required argument.", 'publish');
      return;
    }
    const bid = typeof params.bid === 'string' ? Number(params.bid) : NaN;
    if (!Number.isFinite(bid) || bid <= 0) {
      rpcError(res, 'Invalid bid amount.', 'publish');
      return;
    }
    const file = text(params.file_path) || '';
    let isFile = false;
    try {
      isFile = file !== '' && fs.statSync(file).isFile();
    } catch (e) {
      isFile = false;
    }
    if (!isFile) {
      rpcError(res, `File does not exist: ${file}`, 'publish');
      return;
    }
    const channelId = params.channel_id === undefined ? null : text(params.channel_id);
    if (channelId !== null && channelId !== channel.claimId) {
      rpcError(res, `Couldn't find channel with channel_id '${channelId}'.`, 'publish');
      return;
    }
    if (bid + 0.0003 > state.balance) {
      rpcError(res, 'Not enough funds to cover this transaction.', 'publish');
      return;
    }
    state.balance -= bid;
    const txid = hex(state.nextTx++, 64);
    const fields = { bid: params.bid, title: text(params.title) || '', description: text(params.description) || '',
      tags: Array.isArray(params.tags) ? params.tags.filter((t) => typeof t === 'string').slice(0, 20) : [],
      channelId, mediaType: 'video/mp4', txid };
    let claim = state.byName.get(claimName);
    if (claim) {
      Object.assign(claim, fields);
      claim.updates += 1;
    } else {
      claim = { id: hex(state.nextClaim++, 40), name: claimName, updates: 0, ...fields };
      state.claims.push(claim);
      state.byName.set(claimName, claim);
    }
    const transaction = { height: -2, hex: '0100000001', inputs: [{ address: 'bHn5bnEBT9eBYXmexzz3Jr5ZDvjLGjvrzz',
      amount: '4.98', confirmations: 40, height: 1456190, nout: 1, timestamp: 1735510000, txid: 'c1b2a3',
      type: 'payment' }], outputs: [streamOutput(claim)], total_fee: '0.000229', total_input: '4.98',
      total_output: '4.978771', txid };
    const pause = Math.floor(random() * maxDelay);
    setTimeout(() => rpcResult(res, transaction), pause);
  };

  const answer = (req, res, path, body) => {
    if (req.method !== 'POST' || path !== '/') {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('404: Not Found');
      return;
    }
    if (!String(req.headers['content-type'] || '').startsWith('application/json')) {
      rpcError(res, 'Invalid JSON request.', null, 400);
      return;
    }
    let json;
    try {
      json = JSON.parse(body.toString('utf8'));
    } catch (e) {
      rpcError(res, 'Invalid JSON request.', null, 400);
      return;
    }
    if (!json || typeof json !== 'object' || typeof json.method !== 'string') {
      rpcError(res, 'Invalid JSON request.', null, 400);
      return;
    }
    const params = json.params === undefined ? {} : json.params;
    if (!params || typeof params !== 'object' || Array.isArray(params)) {
      rpcError(res, 'Invalid params.', json.method);
      return;
    }
    switch (json.method) {
    case 'status':
      rpcResult(res, { blob_manager: { connections: {}, finished_blobs: 412 },
        connection_status: { code: 'connected', message: 'No connection problems detected' },
        installation_id: '8b1jgvJ7dd8z3Ww1C5sPHMmNfF9ESmQvQt3Bc4yA9V1hhTJpDxwRYmxgaqGwP7Dm3W', is_running: true,
        skipped_components: [],
        startup_status: { blob_manager: true, database: true, wallet: true, stream_manager: true },
        wallet: { blocks: 1456234, blocks_behind: 0, connected: 'spv17.lbry.com:50001', best_blockhash: '6f0e' } });
      return;
    case 'channel_list':
      rpcResult(res, page([channelOutput()], params));
      return;
    case 'claim_list': {
      const wanted = typeof params.name === 'string' ? params.name : null;
      if (wanted !== null)
        state.looks += 1;
      const items = state.claims.filter((c) => wanted === null || c.name === wanted).reverse().map(streamOutput);
      rpcResult(res, page(items, params));
      return;
    }
    case 'publish':
      publish(res, params);
      return;
    default:
      rpcError(res, `Invalid method requested: ${json.method}.`, json.method);
    }
  };

  const handle = (req, res, address, body) => answer(req, res, address.pathname, body);
  return serveLocally(state, handle).then((server) => ({ state, server }));
}

async function main() {
  const { names, random, maxDelay } = raceOptions(process.argv.slice(2));
  const daemons = {};
  for (const name of names) {
    if (!/^[A-Za-z0-9_-]+$/.test(name)) throw new Error(`bad daemon name ${name}`);
    daemons[name] = await startDaemon(name, random, maxDelay);
  }
  const ready = {};
  for (const [name, { state }] of Object.entries(daemons))
    ready[name] = { url: state.url, token: '', userId: state.channel.claimId };
  process.stdout.write(JSON.stringify({ ready: true, servers: ready }) + '\n');

  const daemonOf = (server) => {
    const found = daemons[server];
    if (!found) throw new Error(`no daemon ${server}`);
    return found.state;
  };
  const commands = {
    claims({ server }) {
      return daemonOf(server).claims.map((c) => ({ id: c.id, name: c.name, title: c.title,
        description: c.description, updates: c.updates }));
    },
    looks({ server }) {
      return daemonOf(server).looks;
    },
  };
  answerCommands(commands);
}

run('fake LBRY daemon', main);
