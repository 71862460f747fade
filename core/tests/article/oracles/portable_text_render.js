// Renders each list of Portable Text blocks with @portabletext/to-html (images, galleries, videos, code and
// breaks by small components of our own) and reports what it could not render.
const { toHTML, escapeHTML } = require('@portabletext/to-html');
const image = (value) => `<img src="${escapeHTML(value.asset.url)}" alt="${escapeHTML(value.alt || '')}"/>`;
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const out = JSON.parse(input).map((blocks) => {
    const missing = [];
    const html = toHTML(blocks, {
      components: {
        types: {
          image: ({ value }) => image(value),
          gallery: ({ value }) => value.images.map(image).join(''),
          video: ({ value }) => `<video src="${escapeHTML(value.asset.url)}"></video>`,
          code: ({ value }) => `<pre data-language="${escapeHTML(value.language || '')}">${escapeHTML(value.code)}</pre>`,
          break: () => '<hr/>',
        },
      },
      onMissingComponent: (message) => missing.push(message),
    });
    return { html, missing };
  });
  process.stdout.write(JSON.stringify(out));
});
