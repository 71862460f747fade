// Ghost's own pieces as the tests' judges, one command (JSON on stdin) per run:
//   {"do": "modules", "names": [...]}                the names of the modules that cannot be loaded
//   {"do": "requests", "url", "key", "files": {...}}  what Ghost's Admin API client (@tryghost/admin-api)
//                                                    sends for each call, captured instead of sent
//   {"do": "verify", "tokens": [{token, secret}]}    each token checked by jose as Ghost checks it (HS256,
//                                                    audience "/admin/", at most five minutes old at its iat)
//   {"do": "lexical", "html"}                        the HTML as Ghost's editor takes it in
//                                                    (@tryghost/kg-html-to-lexical): its top-level cards
'use strict';

const fs = require('fs');

function read() {
    return JSON.parse(fs.readFileSync(0, 'utf8'));
}

function missing(names) {
    return names.filter((name) => {
        try {
            require.resolve(name);
            return false;
        } catch (e) {
            return true;
        }
    });
}

async function requests(input) {
    const GhostAdminAPI = require('@tryghost/admin-api');
    const captured = [];
    const api = new GhostAdminAPI({
        url: input.url,
        key: input.key,
        version: 'v5.0',
        makeRequest({url, method, params, headers, data}) {
            const fields = [];
            if (data && typeof data.getBuffer === 'function') {
                // The form's parts in order: their names, as the client writes them.
                for (const part of data._streams || []) {
                    const m = typeof part === 'string' && /name="([^"]+)"/.exec(part);
                    if (m) {
                        fields.push(m[1]);
                    }
                }
            }
            captured.push({
                method,
                url,
                params: params || {},
                acceptVersion: headers['Accept-Version'] || null,
                authorization: headers.Authorization || null,
                fields
            });
            if (url.includes('/images/upload/')) {
                return Promise.resolve({images: [{url: 'https://x.invalid/a.png', ref: null}]});
            }
            if (url.includes('/media/upload/')) {
                return Promise.resolve({media: [{url: 'https://x.invalid/a.mp3', ref: null}]});
            }
            if (url.includes('/site/')) {
                return Promise.resolve({site: {title: 'T'}});
            }
            return Promise.resolve({posts: [{id: '1'}], meta: {}});
        }
    });
    await api.site.read();
    await api.posts.browse({limit: 1});
    await api.posts.add({title: 'T', html: '<p>x</p>'}, {source: 'html'});
    await api.posts.delete({id: '5ddc9141c35e7700383b2937'});
    await api.images.upload({file: input.files.image, ref: 'a.png'});
    await api.media.upload({file: input.files.sound, ref: 'a.mp3', thumbnail: input.files.image});
    return captured;
}

async function verify(input) {
    const jose = require('jose');
    const out = [];
    for (const {token, secret} of input.tokens) {
        try {
            const header = jose.decodeProtectedHeader(token);
            const claims = jose.decodeJwt(token);
            const {payload, protectedHeader} = await jose.jwtVerify(token, Buffer.from(secret, 'hex'), {
                algorithms: ['HS256'],
                audience: '/admin/',
                maxTokenAge: '5m',
                currentDate: new Date(claims.iat * 1000)
            });
            out.push({ok: true, header: protectedHeader, payload, raw: header});
        } catch (e) {
            out.push({ok: false, error: String(e && e.message)});
        }
    }
    return out;
}

function lexical(input) {
    const {htmlToLexical} = require('@tryghost/kg-html-to-lexical');
    const doc = htmlToLexical(input.html);
    return doc.root.children.map((node) => {
        const card = {type: node.type};
        if (node.type === 'image') {
            card.src = node.src;
            card.alt = node.alt;
        }
        if (node.type === 'gallery') {
            card.images = (node.images || []).map((image) => image.src);
        }
        if (node.type === 'html') {
            card.html = node.html;
        }
        return card;
    });
}

(async () => {
    const input = read();
    let result;
    if (input.do === 'modules') {
        result = missing(input.names);
    } else if (input.do === 'requests') {
        result = await requests(input);
    } else if (input.do === 'verify') {
        result = await verify(input);
    } else if (input.do === 'lexical') {
        result = lexical(input);
    } else {
        throw new Error('unknown command ' + input.do);
    }
    process.stdout.write(JSON.stringify(result));
})().catch((e) => {
    process.stderr.write(String(e && e.stack));
    process.exit(1);
});
