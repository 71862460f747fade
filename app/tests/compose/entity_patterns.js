// The hashtag and mention patterns as JavaScript runs them: reads {"texts": [...]} on stdin and prints,
// per text, every match of each pattern over the whole text as [start, end] in UTF-16 code units.
'use strict';

const hashtag = /(?<![\w#&])#[\p{L}\p{N}_]*[\p{L}_][\p{L}\p{N}_]*/gu;
const mention = /(?<![\w@/])@[A-Za-z0-9_][A-Za-z0-9_.-]*(?:@[A-Za-z0-9.-]+\.[A-Za-z]{2,})?/g;

function matches(pattern, text) {
  const found = [];
  for (const m of text.matchAll(pattern))
    found.push([m.index, m.index + m[0].length]);
  return found;
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const { texts } = JSON.parse(input);
  const out = texts.map((text) => ({ hashtags: matches(hashtag, text), mentions: matches(mention, text) }));
  process.stdout.write(JSON.stringify(out));
});
