// Counts the hashtags of each text of a JSON list with the pattern the checks use: a "#" not right after
// an ASCII word character, then one or more ASCII word characters (JavaScript's \w without the u flag).
const pattern = /(?<!\w)#\w+/g;

let input = '';
process.stdin.setEncoding('utf8'); // decode across chunk boundaries
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () =>
  process.stdout.write(JSON.stringify(JSON.parse(input).map((text) => (text.match(pattern) || []).length))));
