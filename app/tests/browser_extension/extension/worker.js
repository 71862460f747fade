// The extension's side of the bridge: it alone talks to the app (the page's content script cannot, and a page
// never sees the token). Ports, pairing, the job and reports follow the README's protocol.

const candidatePorts = [52772, 52773, 52774, 52775, 52776, 52777, 52778, 52779,
  41772, 41773, 41774, 41775, 41776, 41777, 41778, 41779];

async function stored() {
  return (await chrome.storage.local.get(["port", "token"])) || {};
}

async function call(method, path, { body, token, port } = {}) {
  const headers = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  return fetch(`http://127.0.0.1:${port}${path}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
    cache: "no-store",
  });
}

async function pair(code, ports) {
  for (const port of ports && ports.length ? ports : candidatePorts) {
    let answer;
    try {
      answer = await call("POST", "/v1/pair", { body: { code, label: "Chromium" }, port });
    } catch (e) {
      continue; // nothing listens there
    }
    const json = await answer.json().catch(() => ({}));
    if (answer.status === 200 && json.token) {
      await chrome.storage.local.set({ port, token: json.token });
      return { ok: true, port };
    }
    return { ok: false, status: answer.status, error: json.error || "" };
  }
  return { ok: false, status: 0, error: "No PELMORA app answers on this computer." };
}

async function job() {
  const { port, token } = await stored();
  if (!token) return { job: null, status: 0 };
  const answer = await call("GET", "/v1/job", { token, port });
  if (answer.status !== 200) return { job: null, status: answer.status };
  return { job: await answer.json(), status: 200 };
}

function base64Of(buffer) {
  const bytes = new Uint8Array(buffer);
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function media(jobId, index) {
  const { port, token } = await stored();
  const answer = await call("GET", `/v1/job/${encodeURIComponent(jobId)}/media/${index}`, { token, port });
  if (answer.status !== 200) return { status: answer.status };
  return { status: 200, type: answer.headers.get("Content-Type") || "", data: base64Of(await answer.arrayBuffer()) };
}

async function report(result) {
  const { port, token } = await stored();
  const answer = await call("POST", "/v1/report", { body: result, token, port });
  return { status: answer.status, body: await answer.text() };
}

chrome.runtime.onMessage.addListener((message, _sender, reply) => {
  const work = {
    pair: () => pair(message.code, message.ports),
    job: () => job(),
    media: () => media(message.jobId, message.index),
    report: () => report(message.result),
  }[message.kind];
  if (!work) return false;
  work().then(reply, (e) => reply({ error: String(e) }));
  return true; // the answer comes later
});
