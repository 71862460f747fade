// Real Nostr relays on 127.0.0.1 for the tests: @nostr-relay/core with its validator over ws, an in-memory
// event store, and a plugin per relay that refuses the way real relays do. Arguments name=mode; prints one
// line {"ports": {name: port}} when every relay listens, then serves until stdin closes.
//   accept   stores what it is sent; an event it already holds is answered OK true "duplicate: ..."
//   blocked  refuses every event with "blocked: ..."
//   rate     refuses every event with "rate-limited: ..."
//   dup      answers OK false "duplicate: ..." (a relay that already holds the event)
//   auth     asks for NIP-42 sign-in: "auth-required: ..." and an AUTH challenge until the client signed in
//   silent   completes the WebSocket handshake and never answers
const { WebSocketServer } = require('ws');
const { NostrRelay } = require('@nostr-relay/core');
const { EventRepository } = require('@nostr-relay/common');
const { Validator } = require('@nostr-relay/validator');
const { matchFilter } = require('nostr-tools');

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
