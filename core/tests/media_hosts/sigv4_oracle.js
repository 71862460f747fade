// Signs a table of requests with @smithy/signature-v4, the AWS SDK's own signer, so the tests can compare.
// Input on stdin: {credentials, region, requests: [{method, protocol, hostname, port, path, query, headers,
// time, presign}]}; prints one Authorization header or one presigned query per request.
const crypto = require('crypto');
const { SignatureV4 } = require('@smithy/signature-v4');

class Sha256 {
  constructor(secret) {
    this.hash = secret ? crypto.createHmac('sha256', Buffer.from(secret)) : crypto.createHash('sha256');
  }
  update(data) { this.hash.update(Buffer.from(data)); }
  async digest() { return new Uint8Array(this.hash.digest()); }
}

async function main() {
  const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
  const out = [];
  for (const r of input.requests) {
    const signer = new SignatureV4({
      credentials: input.credentials,
      region: input.region,
      service: 's3',
      sha256: Sha256,
      uriEscapePath: false,
      applyChecksum: false,
    });
    const request = {
      method: r.method, protocol: r.protocol, hostname: r.hostname, port: r.port || undefined,
      path: r.path, query: r.query, headers: r.headers,
    };
    const date = new Date(r.time);
    if (r.presign) {
      const signed = await signer.presign(request, {
        signingDate: date, expiresIn: r.presign,
        // The payload is unsigned in a link: the header only tells the signer so, and stays out of the query.
        unsignableHeaders: new Set(['x-amz-content-sha256']),
        unhoistableHeaders: new Set(['x-amz-content-sha256']),
      });
      out.push({ signature: signed.query['X-Amz-Signature'] });
    } else {
      const signed = await signer.sign(request, { signingDate: date });
      // The SDK writes ", " between the parts; only the parts themselves are compared.
      out.push({ authorization: signed.headers['authorization'].replace(/, /g, ',') });
    }
  }
  process.stdout.write(JSON.stringify(out));
}

main().catch((e) => { console.error(e); process.exit(1); });
