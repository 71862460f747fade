// Runs on the pages of the test's loopback server and on the network pages the real extension fills (the
// tests serve them on loopback too). On the driver page it passes pairing requests on to the
// worker; on a composer page it fills the fields from the job when the page's host is one the job lists,
// presses Post when the job allows it, and reports.

const ask = (message) => chrome.runtime.sendMessage(message);
document.documentElement.dataset.pelmoraExtension = "1";

window.addEventListener("message", async (event) => {
  if (event.source !== window || !event.data || event.data.pelmoraTest !== "pair") return;
  const answer = await ask({ kind: "pair", code: event.data.code, ports: event.data.ports });
  window.postMessage({ pelmoraTest: "paired", answer }, "*");
});

function setValue(element, value) {
  const proto = Object.getPrototypeOf(element);
  Object.getOwnPropertyDescriptor(proto, "value").set.call(element, value);
  element.dispatchEvent(new Event("input", { bubbles: true }));
  element.dispatchEvent(new Event("change", { bubbles: true }));
}

function bytesOf(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

async function fill(job) {
  const host = location.hostname.toLowerCase();
  const result = { jobId: job.id, host, status: "filled", textFilled: false, mediaFilled: 0, post: "none" };
  const text = document.querySelector("[data-pelmora=text]");
  if (text) {
    setValue(text, job.text);
    result.textFilled = text.value === job.text;
  }
  const title = document.querySelector("[data-pelmora=title]");
  if (title && job.title) setValue(title, job.title);
  const tags = document.querySelector("[data-pelmora=tags]");
  if (tags && job.tags) setValue(tags, job.tags.join(", "));
  const input = document.querySelector("[data-pelmora=media]");
  const files = new DataTransfer();
  for (const item of job.media) {
    const answer = await ask({ kind: "media", jobId: job.id, index: item.index });
    if (answer.status !== 200) continue;
    files.items.add(new File([bytesOf(answer.data)], item.name, { type: item.mimeType }));
  }
  if (input && files.files.length) {
    input.files = files.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    result.mediaFilled = input.files.length;
  }
  const complete = result.textFilled && result.mediaFilled === job.media.length;
  result.status = complete ? "filled" : result.textFilled || result.mediaFilled ? "partial" : "failed";
  if (!job.autoPost) return result;
  if (!complete) {
    result.automatic = "notPosted";
    result.message = "Not everything went in";
    return result;
  }
  // Posting by itself: the countdown first, then Post, then whether the composer closed.
  await ask({ kind: "report", result: { ...result, automatic: "countdown" } });
  await new Promise((done) => setTimeout(done, 3000));
  const post = document.querySelector("[data-pelmora=post]");
  if (!post) return { ...result, automatic: "notPosted", message: "The page has no Post button" };
  post.click();
  const closed = await new Promise((done) => {
    const started = Date.now();
    const look = () => {
      if (document.body.dataset.posted === "true") return done(true);
      if (Date.now() - started > 10000) return done(false);
      setTimeout(look, 100);
    };
    look();
  });
  return { ...result, post: closed ? "confirmed" : "pressed", automatic: "countdown" };
}

async function fillWhenAsked() {
  if (!document.querySelector("[data-pelmora=text]")) return;
  const { job } = await ask({ kind: "job" });
  if (!job) {
    document.body.dataset.pelmoraFill = "no-job";
    return;
  }
  if (!job.hosts.map((h) => h.toLowerCase()).includes(location.hostname.toLowerCase())) {
    // A page outside the job's hosts is never filled, and nothing is reported for it.
    document.body.dataset.pelmoraFill = "not-my-host";
    return;
  }
  const result = await fill(job);
  const answer = await ask({ kind: "report", result });
  document.body.dataset.pelmoraFill = `reported-${answer.status}`;
}

fillWhenAsked();
