// Detects the facets of each text of a JSON list with the Bluesky app's own RichText and prints them as
// {kind, byteStart, byteEnd, value} objects (mentions unresolved: the value is the handle as written).
const { RichText } = require('@atproto/api');

function read(text) {
  const rt = new RichText({ text });
  rt.detectFacetsWithoutResolution();
  return (rt.facets || []).map((facet) => {
    const feature = facet.features[0];
    const kind = feature.$type.split('#')[1];
    const value = kind === 'link' ? feature.uri : kind === 'mention' ? feature.did : feature.tag;
    return { kind, byteStart: facet.index.byteStart, byteEnd: facet.index.byteEnd, value };
  });
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => process.stdout.write(JSON.stringify(JSON.parse(input).map(read))));
