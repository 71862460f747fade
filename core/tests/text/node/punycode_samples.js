// Decodes each Punycode text with npm punycode and encodes it again: the input and output of the encoder.
const punycode = require('punycode/');
let input = '';
process.stdin.setEncoding('utf8'); // decode across chunk boundaries
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const out = JSON.parse(input).map((s) => {
    const decoded = punycode.decode(s);
    const encoded = punycode.encode(decoded);
    return { decoded, encoded, encodedLength: encoded.length };
  });
  process.stdout.write(JSON.stringify(out));
});
