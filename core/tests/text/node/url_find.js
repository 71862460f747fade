// Reference link finder: the original JavaScript patterns, verbatim, and the same trimming and host rules.
// Reads a JSON list of texts on stdin, writes a JSON list of link lists.
const punycode = require('punycode/');

const tlds = ['com', 'org', 'net', 'edu', 'gov', 'mil', 'int', 'io', 'co', 'ai', 'app', 'dev', 'me', 'info',
  'biz', 'xyz', 'tv', 'fm', 'gg', 'social', 'blog', 'news', 'art', 'design', 'page', 'site', 'online', 'store',
  'shop', 'tech', 'cloud', 'live', 'video', 'studio', 'world', 'zone', 'club', 'us', 'uk', 'ca', 'au', 'nz',
  'de', 'fr', 'es', 'it', 'nl', 'be', 'ch', 'at', 'se', 'no', 'dk', 'fi', 'pl', 'cz', 'ie', 'pt', 'br', 'mx',
  'ar', 'cl', 'jp', 'kr', 'cn', 'tw', 'hk', 'sg', 'in', 'id', 'ph', 'th', 'vn', 'my', 'ru', 'ua', 'tr', 'il',
  'za', 'ng', 'ke', 'eg', 'eu', 'asia', 'ly', 'to', 'sh', 'is', 'be', 'cc', 'ws', 'st', 'link', 'click', 'lol',
  'wtf', 'fyi', 'pub', 'bsky', 'moe', 'cafe', 'space', 'network', 'systems', 'tools', 'codes', 'run', 'town',
  'city', 'one', 'two', 'red', 'blue', 'pink', 'black', 'rocks', 'wiki', 'science', 'pro', 'name', 'mobi'];

const scheme = /(?<![\w@/])https?:\/\/[^\s<>"'`\u200E\u200F\u202A-\u202E\u2066-\u2069]+/gi;
const bare = new RegExp('(?<![\\w@./-])(?:www\\.)?(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+(?:' +
  tlds.join('|') + ')(?::\\d{2,5})?(?:/[^\\s<>"\'`]*)?(?![\\w.-]*@)', 'gi');

function trimEnd(text, start, end) {
  while (end > start) {
    const c = text[end - 1];
    if (!').,;:!?"\']}>*_'.includes(c)) break;
    if (c === ')') {
      const r = text.slice(start, end);
      if ((r.match(/\(/g) || []).length >= (r.match(/\)/g) || []).length) break;
    }
    end--;
  }
  return end;
}

function asciiLength(label) {
  if ([...label].every((c) => c.codePointAt(0) < 128)) return label.length;
  return 4 + punycode.encode(label.toLowerCase()).length;
}

function hostFits(link) {
  let host = link.slice(link.indexOf('://') + 3);
  const cut = host.search(/[/?#]/);
  if (cut >= 0) host = host.slice(0, cut);
  if (host.lastIndexOf('@') >= 0) host = host.slice(host.lastIndexOf('@') + 1);
  if (host.lastIndexOf(':') >= 0) host = host.slice(0, host.lastIndexOf(':'));
  return host.split('.').every((l) => asciiLength(l) < 64);
}

function find(text) {
  const found = [];
  for (const m of text.matchAll(scheme)) {
    const end = trimEnd(text, m.index, m.index + m[0].length);
    const link = text.slice(m.index, end);
    if (hostFits(link)) found.push({ start: m.index, end, text: link, hasScheme: true });
  }
  for (const m of text.matchAll(bare)) {
    const rawEnd = m.index + m[0].length;
    if (found.some((o) => m.index < o.end && rawEnd > o.start)) continue;
    const end = trimEnd(text, m.index, rawEnd);
    const link = text.slice(m.index, end);
    if (link.includes('.')) found.push({ start: m.index, end, text: link, hasScheme: false });
  }
  return found.sort((a, b) => a.start - b.start);
}

let input = '';
process.stdin.setEncoding('utf8'); // decode across chunk boundaries
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => process.stdout.write(JSON.stringify(JSON.parse(input).map(find))));
