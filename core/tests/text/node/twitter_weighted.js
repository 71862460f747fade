// twitter-text's weighted length (parseTweet, default v3 configuration) of each text of a JSON list, with
// the links it found, so that a difference in counting can be told from a difference in link finding.
const twitter = require('twitter-text');
let input = '';
process.stdin.setEncoding('utf8'); // decode across chunk boundaries
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const texts = JSON.parse(input);
  process.stdout.write(JSON.stringify(texts.map((t) => ({
    weight: twitter.parseTweet(t).weightedLength,
    links: twitter.extractUrlsWithIndices(t.normalize('NFC')).map((u) => u.url),
  }))));
});
