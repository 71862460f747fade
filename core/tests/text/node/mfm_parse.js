// Parses each text of a JSON list with mfm-js and prints its top-level nodes as [type, text]: the text of
// a text node, the joined text of a plain node's children, or the node as JSON for anything else.
const mfm = require('mfm-js');

function flatten(node) {
  if (node.type === 'text') return ['text', node.props.text];
  if (node.type === 'plain') return ['plain', node.children.map((c) => c.props.text).join('')];
  return [node.type, JSON.stringify(node)];
}

let input = '';
process.stdin.setEncoding('utf8'); // decodes characters split between chunks
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () =>
  process.stdout.write(JSON.stringify(JSON.parse(input).map((t) => mfm.parse(t).map(flatten)))));
