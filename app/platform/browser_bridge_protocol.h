#pragma once

// What a browser extension sends the bridge's local server: the head of an HTTP request, the pairing
// request and the fill report. Every reader gives either its record or the sentence that says what is wrong.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

namespace pelmora {

/// The largest request head and body the server reads; a longer one is refused unread.
inline constexpr qsizetype browserRequestHeadLimit = 8 * 1024;
inline constexpr qsizetype browserRequestBodyLimit = 64 * 1024;

/// The head of one HTTP/1.1 request. Header names are in lower case; a header given twice is refused.
struct BrowserRequestHead {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;
    /// The body's length from Content-Length; 0 without it.
    qsizetype bodyLength = 0;

    QByteArray header(const QByteArray& name) const { return headers.value(name); }
};

template<typename T> struct BrowserRead {
    std::optional<T> value;
    /// Empty when `value` is present.
    QString error;
};

/// Reads a request head: its lines, each ending in CR LF, without the blank line that ends the head. Chunked bodies are
/// refused.
BrowserRead<BrowserRequestHead> readBrowserRequestHead(QByteArrayView head);

struct BrowserPairingRequest {
    QString code;
    /// The browser's name as the extension gives it; "Browser" when missing or empty.
    QString label;
};

/// Reads {"code": text, "label": text (optional)}.
BrowserRead<BrowserPairingRequest> readBrowserPairingRequest(QByteArrayView body);

enum class BrowserFillStatus { filled, partial, failed };
enum class BrowserPostState { none, pressed, confirmed, user };
/// What the extension says of pressing Post by itself: it does not (an extension without automatic posting sends
/// nothing), it presses Post in 3 seconds unless stopped, the person stopped it, it decided not to post (the
/// message says why), or the report is about another page.
enum class BrowserAutomaticState { notSupported, countdown, stopped, notPosted, otherPage };

/// A report of the extension on how filling one job's page went.
struct BrowserFillResult {
    QString jobId;
    /// The host of the page it filled, in lower case.
    QString host;
    BrowserFillStatus status = BrowserFillStatus::failed;
    bool textFilled = false;
    int mediaFilled = 0;
    std::optional<QString> message;
    BrowserPostState post = BrowserPostState::none;
    BrowserAutomaticState automatic = BrowserAutomaticState::notSupported;

    friend bool operator==(const BrowserFillResult&, const BrowserFillResult&) = default;
};

/// Reads {"jobId", "host", "status", "textFilled", "mediaFilled", "message", "post", "automatic"}: the first
/// three are required, the others default to false, 0, none, "none" and "notSupported".
BrowserRead<BrowserFillResult> readBrowserFillReport(QByteArrayView body);

/// Whether an Origin header names a browser extension ("chrome-extension://<id>" or "moz-extension://<id>").
bool isBrowserExtensionOrigin(QByteArrayView origin);

/// Compares two secrets in time that depends only on their lengths, never on where they differ.
bool secretsEqual(QByteArrayView a, QByteArrayView b);

} // namespace pelmora
