// The same work as the Bluesky benchmark's adapter side, done with the app's own library (@atproto/api):
// sign in with an app password, then publish `count` threads of five posts, an image on the second post,
// facets detected and mentions resolved by RichText. Prints {"threads": [seconds per thread, ...]}.
//   node bluesky_agent_thread.js URL HANDLE APP_PASSWORD IMAGE_PATH COUNT
const fs = require('node:fs');
const { AtpAgent, RichText } = require('@atproto/api');

const texts = [
  'Benchmark thread, part one, for @bob.test #bench https://example.com/page',
  'Part two carries the image #bench',
  'Part three, plain text with an emoji \u{1F600}',
  'Part four mentions @bob.test again',
  'Part five ends it #done',
];

async function thread(agent, image) {
  let root;
  let parent;
  const start = process.hrtime.bigint();
  for (let i = 0; i < texts.length; i++) {
    const rt = new RichText({ text: texts[i] });
    await rt.detectFacets(agent);
    const record = { $type: 'app.bsky.feed.post', text: rt.text, createdAt: new Date().toISOString(), langs: ['en'] };
    if (rt.facets && rt.facets.length) record.facets = rt.facets;
    if (i === 1) {
      const up = await agent.uploadBlob(image, { encoding: 'image/png' });
      record.embed = { $type: 'app.bsky.embed.images', images: [{ alt: 'two dots', image: up.data.blob, aspectRatio: { width: 2, height: 1 } }] };
    }
    if (root) record.reply = { root, parent };
    const res = await agent.com.atproto.repo.createRecord({ repo: agent.session.did, collection: 'app.bsky.feed.post', record });
    const ref = { uri: res.data.uri, cid: res.data.cid };
    if (!root) root = ref;
    parent = ref;
  }
  return Number(process.hrtime.bigint() - start) / 1e9;
}

async function main() {
  const [url, handle, appPassword, imagePath, count] = process.argv.slice(2);
  const image = fs.readFileSync(imagePath);
  const agent = new AtpAgent({ service: url });
  await agent.login({ identifier: handle, password: appPassword });
  const threads = [];
  for (let n = 0; n < Number(count); n++) threads.push(await thread(agent, image));
  process.stdout.write(JSON.stringify({ threads }) + '\n');
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
