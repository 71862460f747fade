// The reference the hand-off networks' tests compare with: JavaScript's own encodeURIComponent and RegExp.
// Reads {"encode": [text], "phone": [text], "community": [text]} on stdin and prints, for each text, the
// encoded component, whether it holds a phone number, and the community name (or null when refused).
'use strict';

const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));

const phoneRun = /(?<![\w/.])\+?\(?\d{1,4}\)?(?:[\s.-]?\d{2,4}){2,4}(?![\w/])/g;
function hasPhoneNumber(text) {
  for (const match of text.matchAll(phoneRun)) {
    if (match[0].replace(/\D/g, '').length >= 9) return true;
  }
  return false;
}

const host = 'locals.com';
const reserved = ['_', 'legacy', 'feed', 'login', 'signup', 'register', 'settings', 'search', 'www'];
function parseCommunity(text) {
  let rest = (text || '').trim().toLowerCase();
  if (rest === '') return '';
  rest = rest.replace(/^[a-z][a-z0-9+.-]*:\/\//, '');
  rest = rest.split(/[?#]/)[0];
  const segments = rest.split('/');
  const first = segments[0];
  let candidate;
  if (first === host || first === 'www.' + host) candidate = segments[1] || '';
  else if (first.endsWith('.' + host)) candidate = first.slice(0, -(host.length + 1)).replace(/^www\./, '');
  else candidate = first;
  if (/^[a-z0-9](?:[a-z0-9_-]{0,61}[a-z0-9])?$/.test(candidate) && !reserved.includes(candidate)) return candidate;
  return null;
}

process.stdout.write(JSON.stringify({
  encode: (input.encode || []).map(encodeURIComponent),
  phone: (input.phone || []).map(hasPhoneNumber),
  community: (input.community || []).map(parseCommunity),
}));
