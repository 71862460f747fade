// Reddit's media storage for the upload tests: an S3-compatible server (s3rver) on 127.0.0.1 with the bucket
// "reddit-uploaded-media", taking browser-form POST uploads. argv[2] is its data folder. Prints the port once
// it listens and runs until stdin closes.
const S3rver = require('s3rver');

const server = new S3rver({
  address: '127.0.0.1', port: 0, silent: true, directory: process.argv[2],
  configureBuckets: [{ name: 'reddit-uploaded-media' }],
});
server.run().then((address) => {
  process.stdout.write(`${address.port}\n`);
});
process.stdin.on('end', () => server.close().then(() => process.exit(0)));
process.stdin.resume();
