// Times nostr-tools' finalizeEvent (id, BIP-340 signature) in node: reads {"count", "secret"} on stdin and
// prints the nanoseconds of the fastest of several passes over that many notes, after warming up.
const { finalizeEvent } = require('nostr-tools');
let input = '';
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const { count, secret } = JSON.parse(input);
  const sk = Uint8Array.from(Buffer.from(secret, 'hex'));
  const note = (i) => ({ kind: 1, created_at: 1700000000 + i, tags: [['t', 'bench']], content: 'A note to sign, number ' + i });
  for (let i = 0; i < 200; i++) finalizeEvent(note(i), sk);
  let best = Infinity;
  for (let pass = 0; pass < 5; pass++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < count; i++) finalizeEvent(note(i), sk);
    best = Math.min(best, Number(process.hrtime.bigint() - start));
  }
  process.stdout.write(JSON.stringify({ nsPerPass: best }));
});
