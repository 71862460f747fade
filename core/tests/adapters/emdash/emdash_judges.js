// Judges of what the EmDash adapter sends, run by the tests with node:
//   {"do": "render", "bodies": [[blocks...], ...]}  -> [{html, text, missing}]: @portabletext/to-html renders
//       each body (images and videos by small components of ours, as a site's theme does); `missing` lists
//       every block, mark, style or type it found no component for, `text` the words it shows.
//   {"do": "multipart", "requests": [{contentType, body (base64)}]} -> [{fields: [[name, value]], files:
//       [{name, filename, mimeType, size}], order: [names]}] as busboy parses each upload.
const { toHTML, escapeHTML } = require('@portabletext/to-html');
const busboy = require('busboy');

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', async () => {
  const job = JSON.parse(input);
  if (job.do === 'render') {
    const out = job.bodies.map((blocks) => {
      const missing = [];
      const html = toHTML(blocks, {
        components: {
          types: {
            image: ({ value }) => `<img src="${escapeHTML(value.asset.url)}" alt="${escapeHTML(value.alt || '')}"/>`,
            video: ({ value }) => `<video src="${escapeHTML(value.asset.url)}"></video>`,
            code: ({ value }) => `<pre>${escapeHTML(value.code)}</pre>`,
            break: () => '<hr/>',
          },
        },
        onMissingComponent: (message) => missing.push(message),
      });
      const text = html.replace(/<[^>]*>/g, ' ').replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>')
        .replace(/&quot;/g, '"').replace(/&#x27;|&#39;/g, "'").replace(/\s+/g, ' ').trim();
      return { html, text, missing };
    });
    process.stdout.write(JSON.stringify(out));
    return;
  }
  if (job.do === 'multipart') {
    const out = [];
    for (const request of job.requests) {
      out.push(await new Promise((resolve, reject) => {
        const parsed = { fields: [], files: [], order: [] };
        const bb = busboy({ headers: { 'content-type': request.contentType } });
        bb.on('field', (name, value) => { parsed.fields.push([name, value]); parsed.order.push(name); });
        bb.on('file', (name, stream, info) => {
          let size = 0;
          stream.on('data', (d) => (size += d.length));
          stream.on('end', () => parsed.files.push({ name, filename: info.filename, mimeType: info.mimeType, size }));
          parsed.order.push(name);
        });
        bb.on('close', () => resolve(parsed));
        bb.on('error', reject);
        bb.end(Buffer.from(request.body, 'base64'));
      }));
    }
    process.stdout.write(JSON.stringify(out));
    return;
  }
  throw new Error('unknown job ' + job.do);
});
