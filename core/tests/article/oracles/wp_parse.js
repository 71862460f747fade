// Parses WordPress block markup with WordPress's own parser (@wordpress/block-serialization-default-parser).
// stdin: {"documents": [markup, ...]}; stdout: one list of blocks per document, each block
// {"name", "attrs", "inner": [...]}, freeform HTML between blocks left out when it is only white space.
const { parse } = require('@wordpress/block-serialization-default-parser');

function simplify(blocks) {
    return blocks
        .filter((b) => b.blockName !== null || b.innerHTML.trim() !== '')
        .map((b) => ({ name: b.blockName, attrs: b.attrs, inner: simplify(b.innerBlocks) }));
}

let input = '';
process.stdin.on('data', (chunk) => (input += chunk));
process.stdin.on('end', () => {
    const { documents } = JSON.parse(input);
    process.stdout.write(JSON.stringify(documents.map((d) => simplify(parse(d)))));
});
