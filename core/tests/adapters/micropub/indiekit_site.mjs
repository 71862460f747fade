// Run by hand for MicropubTest.AgainstAnotherServerWhenOneRuns: copied into a folder where
// @indiekit/endpoint-micropub 0.1.4 is installed (npm install --prefix /tmp/<folder> @indiekit/endpoint-micropub@0.1.4;
// an ES module resolves its imports from its own folder) and started there with node; the test is then given
// PELMORA_MICROPUB_REAL_SITE=http://127.0.0.1:<port>/ and PELMORA_MICROPUB_REAL_TOKEN=real-token.
// Indiekit's Micropub endpoint (@indiekit/endpoint-micropub 0.1.4) mounted on express with an in-memory
// store, plus a home page advertising it and a trivial media endpoint. Prints {"port": N}; logs every post made.
import express from 'express';
import { MicropubEndpoint } from '@indiekit/endpoint-micropub';

const app = express();
app.use(express.json());
app.use(express.urlencoded({ extended: true }));
const files = new Map();
let port = 0;
const publication = {
  me: '', timeZone: 'UTC', bearerToken: 'real-token', mediaEndpoint: '',
  accessToken: { scope: 'create media', me: '' },
  postTypes: ['note', 'article', 'photo'].map((type) => ({ type, name: type,
    post: { path: `src/${type}s/{yyyy}-{MM}-{dd}-{slug}.md`, url: `${type}s/{yyyy}/{MM}/{slug}` } })),
  postTemplate: (properties) => JSON.stringify(properties),
  storeMessageTemplate: (meta) => `${meta.action} ${meta.postType}`,
  store: { createFile: async (path, content) => { files.set(path, content);
    process.stdout.write(JSON.stringify({ created: path, content: JSON.parse(content) }) + '\n'); return true; } },
  syndicationTargets: [], categories: [],
};
const application = { hasDatabase: false, middleware: {
  authenticate: (req, res, next) => next(),
  indieauth: () => (req, res, next) => (req.headers.authorization === 'Bearer real-token' ? next()
    : res.status(401).json({ error: 'unauthorized' })) } };
const endpoint = new MicropubEndpoint();
app.get('/', (req, res) => res.set('Link', `<http://127.0.0.1:${port}/micropub>; rel="micropub"`)
  .type('html').send('<!doctype html><title>Indiekit</title>'));
let uploads = 0;
app.post('/media', (req, res) => { req.resume(); req.on('end', () =>
  res.status(201).location(`http://127.0.0.1:${port}/media/${++uploads}.jpg`).json({})); });
// This version's own q=config handler reads a configuration it is not given (and ends the process): answered here.
app.get('/micropub', (req, res, next) => (req.query.q === 'config' ? res.json({ 'syndicate-to': [] }) : next()));
app.use('/micropub', endpoint.routes(application, publication));
app.use((err, req, res, next) => res.status(err.status || 500).json({ error: 'invalid_request',
  error_description: String(err.message) }));
const server = app.listen(0, '127.0.0.1', () => {
  port = server.address().port;
  publication.me = `http://127.0.0.1:${port}/`;
  publication.mediaEndpoint = `http://127.0.0.1:${port}/media`;
  process.stdout.write(JSON.stringify({ port }) + '\n');
});
