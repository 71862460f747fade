// An S3-compatible server (s3rver) on 127.0.0.1 for the sync tests, with the bucket "sync"; keys S3RVER /
// S3RVER. s3rver stores objects and knows the access key ids (it does not recompute version 4
// signatures), but takes a PUT whatever its if-match or if-none-match says. The mode (argv[3]) decides what a conditional PUT meets:
//   conditional  the preconditions decided as Amazon S3 does: 412 PreconditionFailed when if-match does
//                not name the object's current entity tag or if-none-match "*" finds an object; one
//                conditional write per key at a time, so none slips between a precondition and its write;
//   refusing     501 NotImplemented, as a store that takes no conditional writes answers;
//   stock        s3rver as it is (the other two also let each request on a key wait for the one before it).
// argv[2] is the data folder. Prints the port once it listens and runs until stdin closes.
const S3rver = require('s3rver');

const mode = process.argv[3] || 'stock';
const server = new S3rver({
  address: '127.0.0.1', port: 0, silent: true, directory: process.argv[2],
  configureBuckets: [{ name: 'sync' }],
});

function s3Error(ctx, status, code, message) {
  ctx.status = status;
  ctx.type = 'application/xml';
  ctx.body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${message}</Message></Error>`;
}

const locks = new Map();
async function conditional(ctx, next) {
  const ifMatch = ctx.get('if-match');
  const ifNoneMatch = ctx.get('if-none-match');
  const conditionalPut = ctx.method === 'PUT' && (ifMatch || ifNoneMatch);
  if (conditionalPut && mode === 'refusing')
    return s3Error(ctx, 501, 'NotImplemented', 'A header you provided implies functionality that is not implemented');
  const parts = ctx.path.split('/').slice(1).map(decodeURIComponent);
  const bucket = parts[0];
  const key = parts.slice(1).join('/');
  if (!key)
    return next();
  // Amazon S3 shows an object whole or not at all, but s3rver writes a PUT's object in place: every request
  // on a key waits until the one before it has been answered in full, so that no read meets a write half
  // done (a read's body streams out after the handlers return).
  const lockKey = `${bucket}/${key}`;
  const before = locks.get(lockKey) || Promise.resolve();
  let release;
  const mine = new Promise((r) => { release = r; });
  locks.set(lockKey, before.then(() => mine));
  await before;
  try {
    if (conditionalPut) {
      let current = null;
      try {
        const metadata = await server.store.getMetadata(bucket, key);
        current = metadata.etag;
      } catch (err) {
        if (err.code !== 'ENOENT')
          throw err;
      }
      if ((ifNoneMatch === '*' && current !== null)
          || (ifMatch && (current === null || (ifMatch !== '*' && ifMatch !== current))))
        return s3Error(ctx, 412, 'PreconditionFailed', 'At least one of the pre-conditions you specified did not hold');
    }
    await next();
  } catch (err) {
    release();
    throw err;
  } finally {
    ctx.res.once('finish', release);
    ctx.res.once('close', release);
  }
}
if (mode !== 'stock')
  server.middleware.unshift(conditional);

server.run().then((address) => {
  process.stdout.write(`${address.port}\n`);
});
process.stdin.on('end', () => server.close().then(() => process.exit(0)));
process.stdin.resume();
