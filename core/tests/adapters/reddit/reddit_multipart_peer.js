// An independent reading of a multipart/form-data body (busboy, the parser s3rver takes uploads with): the
// content type is argv[2], the body comes on stdin. Prints {"fields": [[name, value]...], "files": [{"field",
// "filename", "mime", "bytes"}...]} in the order of the parts, or {"error": text}.
const Busboy = require('busboy');

const chunks = [];
process.stdin.on('data', (c) => chunks.push(c));
process.stdin.on('end', () => {
  const out = { fields: [], files: [] };
  let parser;
  try {
    parser = new Busboy({ headers: { 'content-type': process.argv[2] } });
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e) }) + '\n');
    return;
  }
  parser.on('field', (name, value) => out.fields.push([name, value]));
  parser.on('file', (field, stream, filename, encoding, mime) => {
    const file = { field, filename, mime, bytes: 0 };
    out.files.push(file);
    stream.on('data', (d) => { file.bytes += d.length; });
  });
  parser.on('error', (e) => process.stdout.write(JSON.stringify({ error: String(e) }) + '\n'));
  parser.on('finish', () => process.stdout.write(JSON.stringify(out) + '\n'));
  parser.end(Buffer.concat(chunks));
});
