// Reference for the emphasis runs: the marker pattern exactly as written for JavaScript, and the run
// building around it. Reads a JSON list of texts, prints for each its runs as [text, bold, italic].
const pattern = /(?<![\p{L}\p{N}_*])(\*{1,3})(?=[^\s*])((?:(?!\n[ \t]*\n)[\s\S])*?[^\s*])\1(?![\p{L}\p{N}_*])/gu;

function parse(text) {
  const runs = [];
  const add = (piece, bold, italic) => {
    if (piece === '') return;
    const last = runs[runs.length - 1];
    if (last && last[1] === bold && last[2] === italic) last[0] += piece;
    else runs.push([piece, bold, italic]);
  };
  const scan = (s, bold, italic) => {
    let last = 0;
    for (const m of s.matchAll(new RegExp(pattern.source, 'gu'))) {
      add(s.slice(last, m.index), bold, italic);
      const n = m[1].length;
      scan(m[2], bold || n >= 2, italic || n !== 2);
      last = m.index + m[0].length;
    }
    add(s.slice(last), bold, italic);
  };
  scan(text, false, false);
  return runs;
}

let input = '';
process.stdin.setEncoding('utf8'); // decodes characters split between chunks
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  process.stdout.write(JSON.stringify(JSON.parse(input).map(parse)));
});
