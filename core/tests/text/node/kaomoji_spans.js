// Reference for the kaomoji spans: the search and the code patterns exactly as written for JavaScript.
// Reads {"kaomoji": [marked kaomoji, longest first], "texts": [...]}, prints for each text
// {"all": spans, "outsideCode": spans}, each span [start, end] in UTF-16 offsets.
const overlaps = (a, b) => a[0] < b[1] && b[0] < a[1];

function codeRanges(text) {
  const ranges = [];
  for (const m of text.matchAll(/```[\s\S]*?(?:```|$)/g)) ranges.push([m.index, m.index + m[0].length]);
  for (const m of text.matchAll(/`[^`\n]+`/g)) {
    const span = [m.index, m.index + m[0].length];
    if (!ranges.some((r) => overlaps(r, span))) ranges.push(span);
  }
  return ranges;
}

function spans(text, kaomoji, skipCode) {
  const found = [];
  for (const k of kaomoji) {
    for (let j = text.indexOf(k, 0); j >= 0; j = text.indexOf(k, j + 1)) {
      const span = [j, j + k.length];
      if (!found.some((s) => overlaps(s, span))) found.push(span);
    }
  }
  found.sort((a, b) => a[0] - b[0]);
  if (!skipCode || found.length === 0) return found;
  let masked = text;
  for (const [s, e] of found) masked = masked.slice(0, s) + 'x'.repeat(e - s) + masked.slice(e);
  const code = codeRanges(masked);
  return found.filter((s) => !code.some((c) => overlaps(c, s)));
}

let input = '';
process.stdin.setEncoding('utf8'); // decodes characters split between chunks
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const { kaomoji, texts } = JSON.parse(input);
  process.stdout.write(JSON.stringify(texts.map((t) => ({ all: spans(t, kaomoji, false), outsideCode: spans(t, kaomoji, true), length: t.length }))));
});
