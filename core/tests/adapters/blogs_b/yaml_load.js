// Reads {"document": "..."} from stdin and prints what js-yaml loads from the document, as JSON.
const yaml = require('js-yaml');

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
    const { document } = JSON.parse(input);
    process.stdout.write(JSON.stringify(yaml.load(document)));
});
