// Reads X Article content states with draft-js's convertFromRaw and checks that every style and entity
// range lands on the UTF-16 units it names, with the entity's type. X counts in UTF-16 units while draft's
// raw form counts code points, so the offsets are turned into code points first. Prints problems per state.
const { convertFromRaw } = require('draft-js');
const points = (s) => Array.from(s).length;
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const out = JSON.parse(input).map((state) => {
    const problems = [];
    const entityMap = {};
    state.entities.forEach((e, i) => {
      if (e.key !== String(i)) problems.push(`entity ${i} has key ${e.key}`);
      entityMap[e.key] = e.value;
    });
    const toPoints = (text, offset, length) => {
      const start = points(text.slice(0, offset));
      return { offset: start, length: points(text.slice(0, offset + length)) - start };
    };
    const raw = {
      entityMap,
      blocks: state.blocks.map((b) => ({
        key: b.key,
        text: b.text,
        type: b.type,
        depth: 0,
        inlineStyleRanges: b.inline_style_ranges.map((r) => ({ ...toPoints(b.text, r.offset, r.length), style: r.style.toUpperCase() })),
        entityRanges: b.entity_ranges.map((r) => ({ ...toPoints(b.text, r.offset, r.length), key: r.key })),
      })),
    };
    let content;
    try {
      content = convertFromRaw(raw);
    } catch (e) {
      return [`convertFromRaw: ${e.message}`];
    }
    state.blocks.forEach((b) => {
      const block = content.getBlockForKey(b.key);
      if (!block || block.getText() !== b.text) return problems.push(`${b.key} lost its text`);
      for (const r of b.inline_style_ranges) {
        if (r.length <= 0 || r.offset + r.length > b.text.length) problems.push(`${b.key} style range out of text`);
        for (let i = r.offset; i < r.offset + r.length && i < b.text.length; ++i)
          if (!block.getInlineStyleAt(i).has(r.style.toUpperCase())) { problems.push(`${b.key} unit ${i} not ${r.style}`); break; }
      }
      for (const r of b.entity_ranges) {
        if (r.length <= 0 || r.offset + r.length > b.text.length) problems.push(`${b.key} entity range out of text`);
        for (let i = r.offset; i < r.offset + r.length && i < b.text.length; ++i) {
          const key = block.getEntityAt(i);
          if (!key || content.getEntity(key).getType() !== entityMap[r.key].type) { problems.push(`${b.key} unit ${i} lost entity ${r.key}`); break; }
        }
      }
      if (b.type === 'atomic' && (b.text !== ' ' || b.entity_ranges.length !== 1)) problems.push(`${b.key} is not a one-entity atomic block`);
    });
    return problems;
  });
  process.stdout.write(JSON.stringify(out));
});
