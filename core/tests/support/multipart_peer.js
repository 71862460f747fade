// An independent reading of a multipart/form-data body (busboy 1.x, the parser s3rver takes uploads with): the
// content type is argv[2], the body comes on stdin. Prints {"fields": [[name, value]...], "files": [{"field",
// "filename", "mime", "bytes"}...]} in the order of the parts, or {"error": text}.
const busboy = require('busboy');

const chunks = [];
process.stdin.on('data', (c) => chunks.push(c));
process.stdin.on('end', () => {
  const out = { fields: [], files: [] };
  let parser;
  try {
    parser = busboy({ headers: { 'content-type': process.argv[2] }, defParamCharset: 'utf8' });
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e) }) + '\n');
    return;
  }
  parser.on('field', (name, value) => out.fields.push([name, value]));
  parser.on('file', (field, stream, info) => {
    const file = { field, filename: info.filename, mime: info.mimeType, bytes: 0 };
    out.files.push(file);
    stream.on('data', (d) => { file.bytes += d.length; });
  });
  parser.on('error', (e) => process.stdout.write(JSON.stringify({ error: String(e) }) + '\n'));
  parser.on('close', () => process.stdout.write(JSON.stringify(out) + '\n'));
  parser.end(Buffer.concat(chunks));
});
