// Reads {"document": "..."} on stdin: a DEV editor prefill. Prints what js-yaml (YAML 1.2) loads from its front
// matter, the text between the first two "---" lines, as JSON.
const yaml = require('js-yaml');

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const { document } = JSON.parse(input);
  const lines = document.split('\n');
  if (lines[0] !== '---') throw new Error('no front matter');
  const end = lines.indexOf('---', 1);
  if (end < 0) throw new Error('front matter does not end');
  process.stdout.write(JSON.stringify(yaml.load(lines.slice(1, end).join('\n'))));
});
