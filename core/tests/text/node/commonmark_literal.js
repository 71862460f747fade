// Parses each text of a JSON list as CommonMark and prints what a reader sees: the node types used and
// the literal text (soft and hard breaks as line feeds).
const commonmark = require('commonmark');

function read(text) {
  const walker = new commonmark.Parser().parse(text).walker();
  const types = new Set();
  let literal = '';
  for (let event = walker.next(); event; event = walker.next()) {
    if (!event.entering) continue;
    const node = event.node;
    types.add(node.type);
    if (node.type === 'text' || node.type === 'code') literal += node.literal;
    else if (node.type === 'softbreak' || node.type === 'linebreak') literal += '\n';
  }
  return { types: [...types].sort(), literal };
}

let input = '';
process.stdin.setEncoding('utf8'); // decodes characters split between chunks
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => process.stdout.write(JSON.stringify(JSON.parse(input).map(read))));
