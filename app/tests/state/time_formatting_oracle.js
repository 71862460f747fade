// Formats moments with Intl.DateTimeFormat: {"cases": [{"ms", "zone", "locale", "options"}]} on stdin,
// [{"text", "parts": {type: value}}] on stdout.
let input = '';
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const { cases } = JSON.parse(input);
  const out = cases.map(({ ms, zone, locale, options }) => {
    const format = new Intl.DateTimeFormat(locale, { ...options, timeZone: zone });
    const parts = {};
    for (const part of format.formatToParts(new Date(ms))) {
      if (part.type !== 'literal') parts[part.type] = part.value;
    }
    return { text: format.format(new Date(ms)), parts };
  });
  process.stdout.write(JSON.stringify(out));
});
