// An independent reading of a multipart/form-data body (busboy 1.x, the parser s3rver takes uploads with): the
// content type is argv[2], the body comes on stdin. Prints {"fields": [[name, value]...], "files": [{"field",
// "filename", "mime", "bytes", "sha256"}...], "order": [name...]} in the order of the parts (order names every
// part, fields and files together, as they came), or {"error": text}.
const busboy = require('busboy');
const crypto = require('crypto');

const chunks = [];
process.stdin.on('data', (c) => chunks.push(c));
process.stdin.on('end', () => {
  const out = { fields: [], files: [], order: [] };
  let parser;
  try {
    parser = busboy({ headers: { 'content-type': process.argv[2] }, defParamCharset: 'utf8' });
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e) }) + '\n');
    return;
  }
  parser.on('field', (name, value) => {
    out.fields.push([name, value]);
    out.order.push(name);
  });
  parser.on('file', (field, stream, info) => {
    const file = { field, filename: info.filename, mime: info.mimeType, bytes: 0 };
    const hash = crypto.createHash('sha256');
    out.files.push(file);
    out.order.push(field);
    stream.on('data', (d) => {
      file.bytes += d.length;
      hash.update(d);
    });
    stream.on('end', () => { file.sha256 = hash.digest('hex'); });
  });
  parser.on('error', (e) => process.stdout.write(JSON.stringify({ error: String(e) }) + '\n'));
  parser.on('close', () => process.stdout.write(JSON.stringify(out) + '\n'));
  parser.end(Buffer.concat(chunks));
});
