// Renders Markdown with commonmark.js, the CommonMark reference parser, and reads every link and image of
// it the way a browser reads the href or src the HTML renderer writes: with the WHATWG URL parser against a
// web base. stdin: {"documents": [...]}. stdout: {"documents": [[{"kind", "destination", "protocol", "text"},
// ...], ...]}: for each document its links and images in order, "protocol" the scheme the browser would
// follow ("" when the address does not parse), "text" the link's or image's literal text (an image's is its
// alternative text).
const commonmark = require('commonmark');

function literalOf(node) {
  const walker = node.walker();
  let literal = '';
  for (let event = walker.next(); event; event = walker.next()) {
    if (!event.entering || event.node === node) continue;
    const n = event.node;
    if (n.type === 'text' || n.type === 'code') literal += n.literal;
    else if (n.type === 'softbreak' || n.type === 'linebreak') literal += '\n';
  }
  return literal;
}

function protocolOf(destination) {
  try {
    return new URL(destination, 'https://base.example/').protocol;
  } catch (e) {
    return '';
  }
}

function links(text) {
  const out = [];
  const walker = new commonmark.Parser().parse(text).walker();
  for (let event = walker.next(); event; event = walker.next()) {
    const n = event.node;
    if (!event.entering || (n.type !== 'link' && n.type !== 'image')) continue;
    out.push({ kind: n.type, destination: n.destination, protocol: protocolOf(n.destination), text: literalOf(n) });
  }
  return out;
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const { documents } = JSON.parse(input);
  process.stdout.write(JSON.stringify({ documents: documents.map(links) }));
});
