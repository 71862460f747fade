// What each network's reader makes of a rendered article. stdin: [{"kind", "body"}, ...] where kind is
// "markdown" (CommonMark text, rendered to HTML by commonmark.js), "portableText" (blocks, rendered to HTML by
// @portabletext/to-html) or "draft" (an X Article content state, read by draft-js's convertFromRaw, code
// point offsets taken from UTF-16 ones). stdout: per input {"html"} for the first two, or for "draft"
// {"problems", "blocks": [{"type", "runs": [[text, [marks], href or null], ...]}]}.
const commonmark = require('commonmark');
const { toHTML } = require('@portabletext/to-html');
const { convertFromRaw } = require('draft-js');

const points = (s) => Array.from(s).length;

function readDraft(state) {
  const entityMap = {};
  state.entities.forEach((e) => (entityMap[e.key] = e.value));
  const toPoints = (text, offset, length) => {
    const start = points(text.slice(0, offset));
    return { offset: start, length: points(text.slice(0, offset + length)) - start };
  };
  let content;
  try {
    content = convertFromRaw({
      entityMap,
      blocks: state.blocks.map((b) => ({
        key: b.key, text: b.text, type: b.type, depth: 0,
        inlineStyleRanges: b.inline_style_ranges.map((r) => ({ ...toPoints(b.text, r.offset, r.length), style: r.style.toUpperCase() })),
        entityRanges: b.entity_ranges.map((r) => ({ ...toPoints(b.text, r.offset, r.length), key: r.key })),
      })),
    });
  } catch (e) {
    return { problems: [`convertFromRaw: ${e.message}`], blocks: [] };
  }
  const blocks = content.getBlocksAsArray().map((block) => {
    const runs = [];
    const chars = block.getCharacterList();
    const text = block.getText();
    for (let i = 0; i < text.length; ++i) {
      const meta = chars.get(i);
      const marks = [];
      if (meta.getStyle().has('BOLD')) marks.push('bold');
      if (meta.getStyle().has('CODE')) marks.push('code');
      if (meta.getStyle().has('ITALIC')) marks.push('italic');
      const key = meta.getEntity();
      const entity = key ? content.getEntity(key) : null;
      const href = entity && entity.getType().toLowerCase() === 'link' ? entity.getData().url : null;
      const last = runs[runs.length - 1];
      if (last && JSON.stringify(last[1]) === JSON.stringify(marks) && last[2] === href) last[0] += text[i];
      else runs.push([text[i], marks, href]);
    }
    return { type: block.getType(), runs };
  });
  return { problems: [], blocks };
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const out = JSON.parse(input).map(({ kind, body }) => {
    if (kind === 'markdown') return { html: new commonmark.HtmlRenderer().render(new commonmark.Parser().parse(body)) };
    if (kind === 'portableText') return { html: toHTML(body, { components: { types: { code: ({ value }) => `<pre>${value.code.replace(/&/g, '&amp;').replace(/</g, '&lt;')}</pre>`, break: () => '<hr/>' } } }) };
    return readDraft(body);
  });
  process.stdout.write(JSON.stringify(out));
});
