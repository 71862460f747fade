// Reads Markdown with commonmark.js, the CommonMark reference parser. stdin: {"texts": [...], "documents": [...]}.
// stdout: {"texts": [literal, ...], "documents": [[{"tag", "text"}, ...], ...]}: for each text what a reader
// sees (the literal text, breaks as line feeds, any markup node named), for each document its top-level blocks
// as the HTML tag they render to, with their literal text.
const commonmark = require('commonmark');

function literalOf(node) {
  const walker = node.walker();
  let literal = '';
  const markup = new Set();
  for (let event = walker.next(); event; event = walker.next()) {
    if (!event.entering) continue;
    const n = event.node;
    if (n.type === 'text' || n.type === 'code') literal += n.literal;
    else if (n.type === 'softbreak' || n.type === 'linebreak') literal += '\n';
    else if (n.type === 'code_block') literal += n.literal.replace(/\n$/, '');
    else if (!['document', 'paragraph'].includes(n.type)) markup.add(n.type);
  }
  return { literal, markup: [...markup].sort() };
}

function tagOf(node) {
  switch (node.type) {
    case 'heading': return 'h' + node.level;
    case 'block_quote': return 'blockquote';
    case 'list': return node.listType === 'ordered' ? 'ol' : 'ul';
    case 'code_block': return 'pre';
    case 'thematic_break': return 'hr';
    case 'paragraph': return 'p';
    default: return node.type;
  }
}

function blocks(text) {
  const out = [];
  for (let child = new commonmark.Parser().parse(text).firstChild; child; child = child.next)
    out.push({ tag: tagOf(child), text: literalOf(child).literal });
  return out;
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const { texts, documents } = JSON.parse(input);
  const parser = new commonmark.Parser();
  process.stdout.write(JSON.stringify({
    texts: texts.map((t) => literalOf(parser.parse(t))),
    documents: documents.map(blocks),
  }));
});
