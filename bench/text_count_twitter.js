// Times twitter-text's parseTweet over a corpus read as a JSON list on stdin: prints the nanoseconds of one
// pass (the fastest of several, after warming up) and the weighted length of each text.
const twitter = require('twitter-text');
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const texts = JSON.parse(input);
  let weights = [];
  for (let i = 0; i < 3; i++) weights = texts.map((t) => twitter.parseTweet(t).weightedLength);
  let best = Infinity;
  for (let pass = 0; pass < 5; pass++) {
    const start = process.hrtime.bigint();
    for (const t of texts) twitter.parseTweet(t);
    best = Math.min(best, Number(process.hrtime.bigint() - start));
  }
  process.stdout.write(JSON.stringify({ nsPerPass: best, weights }));
});
