// Runs the Bot API emulator of npm telegram-test-api on 127.0.0.1 and prints one line of JSON when ready:
//   {"ready": true, "url": "http://127.0.0.1:<port>"}
// The emulator answers getMe, sendMessage and the update methods itself and keeps every message a bot sent.
// This harness adds, after the Bot API documentation (core.telegram.org/bots/api), what the emulator lacks:
// getMe's "is_bot", getChat, getChatMember, pinChatMessage, the media methods (sendPhoto, sendVideo,
// sendAnimation, sendAudio, sendDocument) and sendMediaGroup over multipart/form-data with attach://
// references, the 1024-character caption limit (counted on the text the HTML leaves), and refusals in the Bot
// API's envelope ({"ok": false, "error_code", "description", "parameters"}). Media messages go into the
// emulator's own store, so the test reads back every message, text or media, in one list.
// Each line on stdin is a JSON command answered by one line on stdout; closing stdin stops the server:
//   {"cmd": "chat", "ref": "@name", "chat": {...}, "member": {...}}  a chat getChat and getChatMember know
//   {"cmd": "fault", "method": "sendMessage", "status": 429, "body": {...}, "times": 1}  the next answers
//     (after the first "after" calls);
//     with "drop": true the message is kept and the connection broken before the answer
//   {"cmd": "messages"}  every message kept, in order: {messageId, method, message}
//   {"cmd": "calls"}  the methods called, in order
const http = require('node:http');
const readline = require('node:readline');
const TelegramServer = require('telegram-test-api');

const emulator = new TelegramServer({ port: 1, host: '127.0.0.1' });
const chats = new Map();
const faults = [];
const calls = [];
const mediaMethods = {
  sendPhoto: 'photo', sendVideo: 'video', sendAnimation: 'animation', sendAudio: 'audio', sendDocument: 'document',
};

function refusal(code, description, parameters) {
  const body = { ok: false, error_code: code, description };
  if (parameters) body.parameters = parameters;
  return { status: code, body };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// multipart/form-data as RFC 7578 lays it out: text fields and files.
function parseMultipart(buffer, contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType || '');
  if (!m) return null;
  const boundary = Buffer.from(`--${m[1] || m[2]}`);
  const fields = {};
  const files = {};
  let at = buffer.indexOf(boundary);
  while (at >= 0) {
    const start = at + boundary.length;
    if (buffer.slice(start, start + 2).toString() === '--') break;
    const next = buffer.indexOf(boundary, start);
    if (next < 0) break;
    const part = buffer.slice(start + 2, next - 2); // after CRLF, before CRLF
    const split = part.indexOf('\r\n\r\n');
    const head = part.slice(0, split).toString();
    const content = part.slice(split + 4);
    const name = /name="([^"]*)"/i.exec(head);
    const filename = /filename="([^"]*)"/i.exec(head);
    const type = /content-type:\s*([^\r\n]+)/i.exec(head);
    if (name) {
      if (filename) {
        files[name[1]] = { filename: filename[1], type: type ? type[1].trim() : null, size: content.length,
          ...jpegSize(content) };
      }
      else fields[name[1]] = content.toString('utf8');
    }
    at = next;
  }
  return { fields, files };
}

// A JPEG's pixel size from its start-of-frame segment; nothing for anything else.
function jpegSize(bytes) {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return {};
  let at = 2;
  while (at + 9 < bytes.length && bytes[at] === 0xff) {
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
      return { jpeg: true, height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    at += 2 + length;
  }
  return { jpeg: true };
}

// The text Telegram counts: the HTML's tags dropped and its entities decoded.
function visibleLength(text, parseMode) {
  if (parseMode !== 'HTML') return text.length;
  return text.replace(/<[^>]*>/g, '').replace(/&(lt|gt|amp|quot);/g, '_').replace(/&#x?[0-9a-fA-F]+;/g, '_').length;
}

function keep(method, message, token) {
  const stored = emulator.addBotMessage({ ...message, method }, token);
  return { message_id: stored.message_id, date: Math.floor(stored.date / 1000),
    chat: { id: Number(message.chat_id), type: 'channel' } };
}

function sendMedia(method, form, token) {
  const field = mediaMethods[method];
  const file = form.files[field];
  if (!file) return refusal(400, `Bad Request: there is no ${field} in the request`);
  const caption = form.fields.caption || '';
  if (visibleLength(caption, form.fields.parse_mode) > 1024) return refusal(400, 'Bad Request: message caption is too long');
  const message = { ...form.fields, [field]: file };
  // A thumbnail is a file of the same request named by "attach://<name>"; any other value names nothing.
  const thumb = /^attach:\/\/(.+)$/.exec(form.fields.thumbnail || '');
  delete message.thumbnail;
  if (thumb) {
    if (!form.files[thumb[1]]) return refusal(400, 'Bad Request: wrong file identifier/HTTP URL specified');
    message.thumbnail = form.files[thumb[1]];
  }
  const sent = keep(method, message, token);
  if (caption) sent.caption = caption;
  sent[field] = method === 'sendPhoto' ? [{ file_id: `f${sent.message_id}`, file_size: file.size }]
    : { file_id: `f${sent.message_id}`, file_name: file.filename, file_size: file.size };
  return { status: 200, body: { ok: true, result: sent } };
}

function sendMediaGroup(form, token) {
  let media;
  try {
    media = JSON.parse(form.fields.media || '');
  } catch (e) {
    return refusal(400, "Bad Request: can't parse media JSON object");
  }
  if (!Array.isArray(media) || media.length < 2 || media.length > 10)
    return refusal(400, 'Bad Request: wrong number of media in the group');
  const group = String(Date.now());
  const result = [];
  for (const entry of media) {
    const ref = /^attach:\/\/(.+)$/.exec(entry.media || '');
    const file = ref && form.files[ref[1]];
    if (!file) return refusal(400, 'Bad Request: wrong file identifier/HTTP URL specified');
    if (visibleLength(entry.caption || '', entry.parse_mode) > 1024)
      return refusal(400, 'Bad Request: message caption is too long');
  }
  media.forEach((entry, i) => {
    const file = form.files[/^attach:\/\/(.+)$/.exec(entry.media)[1]];
    const message = { chat_id: form.fields.chat_id, ...entry, file, media_group_id: group, album_index: i };
    for (const key of ['disable_notification', 'protect_content', 'message_thread_id'])
      if (form.fields[key] !== undefined) message[key] = form.fields[key];
    const sent = keep('sendMediaGroup', message, token);
    sent.media_group_id = group;
    if (entry.caption) sent.caption = entry.caption;
    result.push(sent);
  });
  return { status: 200, body: { ok: true, result } };
}

async function answer(req, token, method) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const raw = await readBody(req);
  const type = req.headers['content-type'] || '';
  let form = { fields: Object.fromEntries(url.searchParams), files: {} };
  if (type.startsWith('multipart/form-data')) form = parseMultipart(raw, type) || form;
  else if (type.startsWith('application/json') && raw.length) form.fields = { ...form.fields, ...JSON.parse(raw.toString()) };
  if (method === 'getMe') {
    const me = { id: 666, is_bot: true, first_name: 'Test First name', username: 'TestNameBot' };
    return { status: 200, body: { ok: true, result: me } };
  }
  if (method === 'getChat') {
    const known = chats.get(String(form.fields.chat_id));
    return known ? { status: 200, body: { ok: true, result: known.chat } } : refusal(400, 'Bad Request: chat not found');
  }
  if (method === 'getChatMember') {
    const known = chats.get(String(form.fields.chat_id));
    if (!known) return refusal(400, 'Bad Request: chat not found');
    return { status: 200, body: { ok: true, result: { user: { id: Number(form.fields.user_id), is_bot: true }, ...known.member } } };
  }
  if (method === 'pinChatMessage') {
    const id = Number(form.fields.message_id);
    const found = emulator.storage.botMessages.some((m) => m.messageId === id);
    if (!found) return refusal(400, 'Bad Request: message to pin not found');
    emulator.storage.botMessages.find((m) => m.messageId === id).pinned = true;
    return { status: 200, body: { ok: true, result: true } };
  }
  if (mediaMethods[method]) return sendMedia(method, form, token);
  if (method === 'sendMediaGroup') return sendMediaGroup(form, token);
  return null;
}

const server = http.createServer((req, res) => {
  const m = /^\/bot([^/]+)\/([A-Za-z]+)/.exec(req.url);
  if (!m) return emulator.webServer(req, res);
  const [, token, method] = m;
  calls.push(method);
  let fault = faults.findIndex((f) => f.method === method);
  if (fault >= 0 && faults[fault].after > 0) {
    faults[fault].after -= 1;
    fault = -1;
  }
  if (fault >= 0) {
    const f = faults[fault];
    if (--f.times <= 0) faults.splice(fault, 1);
    if (f.drop) {
      // The message reaches the chat, then the connection breaks before the answer.
      readBody(req).then((raw) => {
        emulator.addBotMessage(JSON.parse(raw.toString() || '{}'), token);
        req.socket.destroy();
      });
      return undefined;
    }
    req.resume();
    res.writeHead(f.status, { 'Content-Type': f.contentType || 'application/json', ...(f.headers || {}) });
    return res.end(typeof f.body === 'string' ? f.body : JSON.stringify(f.body));
  }
  if (method === 'sendMessage') return emulator.webServer(req, res);
  answer(req, token, method).then((a) => {
    if (!a) return emulator.webServer(req, res);
    res.writeHead(a.status, { 'Content-Type': 'application/json' });
    return res.end(JSON.stringify(a.body));
  }).catch((e) => {
    res.writeHead(500, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ ok: false, error_code: 500, description: `Internal Server Error: ${e}` }));
  });
  return undefined;
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ ready: true, url: `http://127.0.0.1:${server.address().port}` })}\n`);
});

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  let result = null;
  try {
    const c = JSON.parse(line);
    if (c.cmd === 'chat') {
      const entry = { chat: c.chat, member: c.member || { status: 'administrator', can_post_messages: true } };
      chats.set(String(c.ref), entry);
      chats.set(String(c.chat.id), entry);
    } else if (c.cmd === 'fault') {
      faults.push({ times: 1, ...c });
    } else if (c.cmd === 'messages') {
      result = emulator.storage.botMessages.map((m) => ({
        messageId: m.messageId, method: m.message.method || 'sendMessage', pinned: !!m.pinned, message: m.message,
      }));
    } else if (c.cmd === 'calls') {
      result = calls.slice();
    }
    process.stdout.write(`${JSON.stringify({ ok: true, result })}\n`);
  } catch (e) {
    process.stdout.write(`${JSON.stringify({ ok: false, error: String(e) })}\n`);
  }
});
lines.on('close', () => server.close(() => process.exit(0)));
