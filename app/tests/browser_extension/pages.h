#pragma once

// The loopback pages the test browser visits: the driver, which the test steers to the next page, and a
// network's composer, whose Post button sends what its fields hold back to the test.

#include <QByteArray>

namespace pelmora::testing {

/// Asks the test for its next step every 100 ms: pairing (passed to the extension), opening a page, pressing
/// Post as the person would. Every ask carries what the page's fields hold, so the test sees a page that was
/// never filled.
inline const QByteArray driverScript = R"JS(
window.addEventListener("message", (event) => {
  if (event.source === window && event.data && event.data.pelmoraTest === "paired")
    fetch("/driver/paired", { method: "POST", body: JSON.stringify(event.data.answer) });
});
async function post() {
  const field = (name) => document.querySelector(`[data-pelmora=${name}]`);
  const files = Array.from(field("media").files);
  const form = { text: field("text").value, title: field("title").value, tags: field("tags").value,
    files: files.map((f) => ({ name: f.name, type: f.type, size: f.size })) };
  for (let i = 0; i < files.length; ++i)
    await fetch(`/composer/file/${i}`, { method: "POST", body: files[i] });
  await fetch("/composer/posted", { method: "POST", body: JSON.stringify(form) });
  document.body.dataset.posted = "true";
}
const loadedAt = Date.now();
async function next() {
  const text = document.querySelector("[data-pelmora=text]");
  const extension = document.documentElement.dataset.pelmoraExtension === "1";
  // A fresh profile may show its first page before the extension has loaded: load the page again then.
  if (!extension && location.pathname === "/driver" && Date.now() - loadedAt > 2000) { location.reload(); return; }
  const state = new URLSearchParams({ host: location.host, page: location.pathname + location.search,
    extension: extension ? "1" : "",
    fill: document.body.dataset.pelmoraFill || "", text: text ? String(text.value.length) : "" });
  try {
    const step = await (await fetch(`/driver/next?${state}`, { cache: "no-store" })).json();
    if (step.pair) window.postMessage({ pelmoraTest: "pair", code: step.pair.code, ports: step.pair.ports }, "*");
    if (step.open) { location.href = step.open; return; }
    if (step.press) await post();
  } catch (e) {}
  setTimeout(next, 100);
}
document.querySelector("[data-pelmora=post]")?.addEventListener("click", () => post());
next();
)JS";

inline QByteArray driverPage()
{
    return QByteArray("<!doctype html><html><head><meta charset=utf-8><title>Driver</title></head><body>"
                      "<p>Waiting for the test.</p><script>")
        .append(driverScript)
        .append("</script></body></html>");
}

inline QByteArray composerPage()
{
    return QByteArray("<!doctype html><html><head><meta charset=utf-8><title>Composer</title></head><body>"
                      "<form onsubmit='return false'>"
                      "<input data-pelmora=title placeholder=Title>"
                      "<textarea data-pelmora=text placeholder='What is new?'></textarea>"
                      "<input data-pelmora=tags placeholder=Tags>"
                      "<input data-pelmora=media type=file multiple>"
                      "<button type=button data-pelmora=post>Post</button>"
                      "</form><script>")
        .append(driverScript)
        .append("</script></body></html>");
}

} // namespace pelmora::testing
