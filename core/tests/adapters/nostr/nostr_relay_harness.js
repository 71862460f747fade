// Real Nostr relays on 127.0.0.1 for the tests: @nostr-relay/core with its validator over ws, an in-memory
// event store, and a plugin per relay that refuses the way real relays do. Arguments name=mode; prints one
// line {"ports": {name: port}} when every relay listens, then serves until stdin closes.
//   accept   stores what it is sent; an event it already holds is answered OK true "duplicate: ..."
//   blocked  refuses every event with "blocked: ..."
//   rate     refuses every event with "rate-limited: ..."
//   dup      answers OK false "duplicate: ..." (a relay that already holds the event)
//   auth     asks for NIP-42 sign-in: "auth-required: ..." and an AUTH challenge until the client signed in
//   silent   completes the WebSocket handshake and never answers
// Hostile relays, which answer every EVENT with something other than its OK:
//   bigframe   one NOTICE frame of 1 MiB + 1 bytes
//   fragments  one NOTICE of 1.2 MiB in two frames of 600 KiB
//   header     a frame header that announces 2 GiB - 2 bytes, a few bytes of it, then nothing more
//   deaf       the frame header of "header", then reads nothing more (no answer to a closing frame)
//   long       a NOTICE of exactly 1 MiB, then OK false "blocked: " and 100,000 more characters
//   flood      (any REQ) 60 valid events under the subscription, then EOSE
const { WebSocketServer } = require('ws');
const { NostrRelay } = require('@nostr-relay/core');
const { EventRepository } = require('@nostr-relay/common');
const { Validator } = require('@nostr-relay/validator');
const { matchFilter, finalizeEvent } = require('nostr-tools');

const MiB = 1024 * 1024;

// A NOTICE frame of exactly `bytes` bytes.
function noticeOf(bytes) {
  const shell = JSON.stringify(['NOTICE', '']);
  return '["NOTICE","' + 'x'.repeat(bytes - shell.length) + '"]';
}

const hostile = {
  bigframe: (ws) => ws.send(noticeOf(MiB + 1)),
  fragments: (ws) => {
    const text = noticeOf(MiB + 200 * 1024);
    const half = 600 * 1024;
    ws.send(text.slice(0, half), { fin: false });
    ws.send(text.slice(half), { fin: true });
  },
  header: (ws) => {
    const head = Buffer.alloc(10);
    head[0] = 0x81; // FIN, text
    head[1] = 127; // a 64-bit length follows; server frames are not masked
    head.writeBigUInt64BE(0x7ffffffen, 2);
    ws._socket.write(head);
    ws._socket.write('["NOTICE","');
  },
  deaf: (ws) => {
    const head = Buffer.alloc(10);
    head[0] = 0x81;
    head[1] = 127;
    head.writeBigUInt64BE(0x7ffffffen, 2);
    ws._socket.write(head);
    // Reads nothing more: the client's closing frame is never answered, and the connection stays.
    ws._socket.removeAllListeners('data');
    ws._socket.pause();
  },
  long: (ws, event) => {
    ws.send(noticeOf(MiB));
    ws.send(JSON.stringify(['OK', event.id, false, 'blocked: ' + 'y'.repeat(100000)]));
  },
};

let floodEvents;
function flood(ws, subscription) {
  if (!floodEvents) {
    const secret = Uint8Array.from(Buffer.from('11'.repeat(32), 'hex'));
    floodEvents = [];
    for (let i = 0; i < 60; i++) floodEvents.push(finalizeEvent({ kind: 1, created_at: 1700000000 - i, tags: [], content: 'flood ' + i }, secret));
  }
  for (const event of floodEvents) ws.send(JSON.stringify(['EVENT', subscription, event]));
  ws.send(JSON.stringify(['EOSE', subscription]));
}

function startHostile(mode) {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  server.on('connection', (ws) => {
    ws.on('message', (data) => {
      let message;
      try {
        message = JSON.parse(data.toString());
      } catch (e) {
        return;
      }
      if (mode === 'flood' && message[0] === 'REQ') flood(ws, message[1]);
      else if (hostile[mode] && message[0] === 'EVENT') hostile[mode](ws, message[1]);
    });
  });
  return server;
}

class MemoryRepository extends EventRepository {
  constructor() {
    super();
    this.events = new Map();
  }
  isSearchSupported() {
    return false;
  }
  upsert(event) {
    const isDuplicate = this.events.has(event.id);
    this.events.set(event.id, event);
    return { isDuplicate };
  }
  find(filter) {
    const found = [...this.events.values()].filter((e) => matchFilter(filter, e));
    found.sort((a, b) => b.created_at - a.created_at);
    return filter.limit ? found.slice(0, filter.limit) : found;
  }
  async destroy() {}
}

function refusing(message) {
  return { beforeHandleEvent: (event) => (event.kind === 22242 ? { canHandle: true } : { canHandle: false, message }) };
}

const authPlugin = {
  async handleMessage(ctx, message, next) {
    if (!ctx.pubkey && (message[0] === 'EVENT' || message[0] === 'REQ')) {
      if (message[0] === 'EVENT') {
        ctx.sendMessage(['OK', message[1].id, false, 'auth-required: sign in to publish here']);
      } else {
        ctx.sendMessage(['CLOSED', message[1], 'auth-required: sign in to read here']);
      }
      ctx.sendMessage(['AUTH', ctx.id]);
      return { messageType: message[0], success: false };
    }
    return next();
  },
};

function startRelay(mode) {
  if (hostile[mode] || mode === 'flood') return startHostile(mode);
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  if (mode === 'silent') {
    server.on('connection', () => {});
    return server;
  }
  // No cache of handling results: an event sent again is answered "duplicate: ..." as strfry and
  // nostr-rs-relay do, not with a copy of the first answer.
  const relay = new NostrRelay(new MemoryRepository(), { hostname: '127.0.0.1', logLevel: 4, eventHandlingResultCacheTtl: 0 });
  if (mode === 'blocked') relay.register(refusing('blocked: this key may not post here'));
  if (mode === 'rate') relay.register(refusing('rate-limited: slow down'));
  if (mode === 'dup') relay.register(refusing('duplicate: already have this event'));
  if (mode === 'auth') relay.register(authPlugin);
  const validator = new Validator();
  server.on('connection', (ws) => {
    relay.handleConnection(ws, '127.0.0.1');
    ws.on('message', async (data) => {
      try {
        const message = await validator.validateIncomingMessage(data);
        await relay.handleMessage(ws, message);
      } catch (error) {
        ws.send(JSON.stringify(['NOTICE', 'invalid: ' + error.message]));
      }
    });
    ws.on('close', () => relay.handleDisconnect(ws));
  });
  return server;
}

const servers = {};
for (const arg of process.argv.slice(2)) {
  const [name, mode] = arg.split('=');
  servers[name] = startRelay(mode || name);
}
Promise.all(Object.values(servers).map((s) => new Promise((resolve) => s.on('listening', resolve)))).then(() => {
  const ports = {};
  for (const [name, server] of Object.entries(servers)) ports[name] = server.address().port;
  process.stdout.write(JSON.stringify({ ports }) + '\n');
});
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
