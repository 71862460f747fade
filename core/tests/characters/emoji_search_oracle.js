// Ranks emoji for queries straight from the npm package emoji-datasource and the Unicode emoji list, with
// JavaScript's own RegExp for the word-start rule. Input on stdin: {"datasource": dir, "emojiTest": file,
// "queries": [...]}; output: {"<query>": [code, ...]} best first.
'use strict';
const fs = require('fs');
const path = require('path');

const input = JSON.parse(fs.readFileSync(0, 'utf8'));
const data = JSON.parse(fs.readFileSync(path.join(input.datasource, 'emoji.json'), 'utf8'));
const names = new Map();
for (const line of fs.readFileSync(input.emojiTest, 'utf8').split('\n')) {
    const m = /^([0-9A-F ]+?)\s*;\s*(fully-qualified|minimally-qualified|unqualified|component)\s*#\s*\S+\s+E\d+\.\d+\s+(.*)$/.exec(line);
    if (m) {
        const code = m[1].replace(/ /g, '-');
        if (!names.has(code)) names.set(code, m[3].trim());
    }
}
const categories = ['Smileys & Emotion', 'People & Body', 'Animals & Nature', 'Food & Drink', 'Travel & Places',
    'Activities', 'Objects', 'Symbols', 'Flags'];
const emoji = data.filter(e => categories.includes(e.category) && !e.obsoleted_by)
    .sort((a, b) => a.sort_order - b.sort_order);

const escape = s => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
function fit(e, word) {
    const name = names.get(e.unified) || e.name.toLowerCase();
    const spaced = [name, ...e.short_names.map(s => s.replace(/_/g, ' '))];
    const start = new RegExp('(^|[ -])' + escape(word));
    if (e.short_names.includes(word)) return 0;
    if (e.text && e.text.toLowerCase() === word) return 0;
    if (spaced.includes(word)) return 0;
    if (spaced.some(n => start.test(n))) return 1;
    if (spaced.some(n => n.includes(word))) return 2;
    if (e.subcategory.toLowerCase().includes(word)) return 4;
    if (e.category.toLowerCase().includes(word)) return 4;
    return null;
}

const out = {};
for (const query of input.queries) {
    const words = query.toLowerCase().split(/\s+/).filter(w => w.length > 0);
    const kept = [];
    if (words.length > 0) {
        emoji.forEach((e, i) => {
            let score = 0;
            for (const w of words) {
                const f = fit(e, w);
                if (f === null) return;
                score += f;
            }
            kept.push({ score, i, code: e.unified });
        });
    }
    kept.sort((a, b) => a.score - b.score || a.i - b.i);
    out[query] = kept.map(k => k.code);
}
process.stdout.write(JSON.stringify(out));
