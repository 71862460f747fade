// Answers questions about Nostr events with nostr-tools, the reference client library: reads one JSON
// request on stdin and prints one JSON answer.
//   {"op": "ids", "events": [{pubkey, created_at, kind, tags, content}]}  -> {"ids": [...], "serialized": [...]}
//   {"op": "verify", "events": [event]}                                   -> {"valid": [bool...]}
//   {"op": "sign", "secret": hex, "events": [template]}                    -> {"events": [signed...]}
//   {"op": "nip19", "items": [{"prefix", "hex"}]}                          -> {"encoded": [...]}
//   {"op": "nip10", "events": [event]}                                     -> {"threads": [parsed...]}
const nt = require('nostr-tools');

let input = '';
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const request = JSON.parse(input);
  const hex = (h) => Uint8Array.from(Buffer.from(h, 'hex'));
  let answer;
  switch (request.op) {
    case 'ids':
      answer = {
        ids: request.events.map((e) => nt.getEventHash(e)),
        serialized: request.events.map((e) => nt.serializeEvent(e)),
      };
      break;
    case 'verify':
      answer = { valid: request.events.map((e) => nt.verifyEvent({ ...e })) };
      break;
    case 'sign':
      answer = { events: request.events.map((e) => nt.finalizeEvent(e, hex(request.secret))) };
      break;
    case 'nip19':
      answer = {
        encoded: request.items.map((i) =>
          i.prefix === 'npub' ? nt.nip19.npubEncode(i.hex)
            : i.prefix === 'nsec' ? nt.nip19.nsecEncode(hex(i.hex))
              : nt.nip19.noteEncode(i.hex)),
      };
      break;
    case 'nip10':
      answer = {
        threads: request.events.map((e) => {
          const t = nt.nip10.parse(e);
          const pointer = (p) => (p ? { id: p.id, relays: p.relays || [], author: p.author || null } : null);
          return { root: pointer(t.root), reply: pointer(t.reply), profiles: t.profiles.map((p) => p.pubkey) };
        }),
      };
      break;
    default:
      throw new Error('unknown op ' + request.op);
  }
  process.stdout.write(JSON.stringify(answer));
});
