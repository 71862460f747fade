// Checks NPF bodies against the content schema written from Tumblr's NPF documentation (ajv), and what a
// schema cannot say: formatting ranges inside their block's text counted in code points, every block in
// exactly one row of the layout. Prints one list of problems per body.
const Ajv = require('ajv');
const fs = require('fs');
const path = require('path');
const schemaFile = path.join(__dirname, '../../../../tests/fixtures/articles/npf_content_schema.json');
const schema = JSON.parse(fs.readFileSync(schemaFile, 'utf8'));
const validate = new Ajv({ allErrors: true, strict: false }).compile(schema);
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const out = JSON.parse(input).map((body) => {
    const problems = [];
    if (!validate(body)) for (const e of validate.errors) problems.push(`${e.instancePath} ${e.message}`);
    (body.content || []).forEach((block, i) => {
      if (block.type !== 'text') return;
      const points = Array.from(block.text).length;
      if (points > 4096) problems.push(`/content/${i} has ${points} code points`);
      for (const r of block.formatting || [])
        if (!(r.start < r.end && r.end <= points)) problems.push(`/content/${i} range ${r.start}-${r.end} of ${points}`);
    });
    if (body.layout) {
      const seen = [];
      for (const row of body.layout[0].display) for (const b of row.blocks) seen.push(b);
      const want = (body.content || []).map((_, i) => i);
      if (JSON.stringify(seen) !== JSON.stringify(want)) problems.push(`rows ${JSON.stringify(seen)}`);
    }
    return problems;
  });
  process.stdout.write(JSON.stringify(out));
});
