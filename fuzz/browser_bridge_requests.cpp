// What a browser extension (or any program on this computer) sends the bridge's local server: the request
// head, the pairing request and the fill report, each read into its record or refused with a sentence.

#include "support/fuzz_support.h"

#include "platform/browser_bridge_protocol.h"

using namespace pelmora;
using fuzz::check;

// The same bytes go to three readers in turn, so a refusal by one does not keep the next from
// running. Each result carries an optional value and an error text, and the value's fields are
// checked only when it is present.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::bytesOf(data, size);
    // The length is passed explicitly because the bytes may hold a zero, which would otherwise end
    // the view early.
    const QByteArrayView input(bytes.data(), static_cast<qsizetype>(bytes.size()));

    const auto head = readBrowserRequestHead(input);
    // Exactly one of the two must be set: a value with an error gives true != true and fails, and
    // neither gives false != false and fails too.
    check(head.value.has_value() != !head.error.isEmpty(), "a head is read or refused with a sentence");
    if (head.value) {
        check(!head.value->method.isEmpty() && head.value->path.startsWith('/'), "a head has a method and a path");
        check(head.value->bodyLength >= 0, "a body length is not negative");
        for (auto it = head.value->headers.cbegin(); it != head.value->headers.cend(); ++it) {
            // The exact lookup of "transfer-encoding" below relies on this, since a key kept as
            // "Transfer-Encoding" would slip past it.
            check(it.key() == it.key().toLower(), "header names are in lower case", QString::fromLatin1(it.key()));
            check(!it.value().contains('\r') && !it.value().contains('\n'), "a header value is one line");
        }
        check(!head.value->headers.contains("transfer-encoding"), "chunked bodies are refused");
    }

    const auto pairing = readBrowserPairingRequest(input);
    check(pairing.value.has_value() != !pairing.error.isEmpty(), "a pairing request is read or refused");
    if (pairing.value) {
        // Only the ends matter here: " 12" fails, while "1 2" passes.
        check(!pairing.value->code.isEmpty() && pairing.value->code == pairing.value->code.trimmed(),
            "a pairing code is trimmed and not empty", pairing.value->code);
        check(!pairing.value->label.isEmpty() && pairing.value->label.size() <= 100, "a label is short and not empty");
    }

    const auto report = readBrowserFillReport(input);
    check(report.value.has_value() != !report.error.isEmpty(), "a report is read or refused");
    if (report.value) {
        check(!report.value->jobId.isEmpty(), "a report names its job");
        check(!report.value->host.isEmpty() && report.value->host == report.value->host.trimmed().toLower(),
            "a report's host is trimmed and in lower case", report.value->host);
        check(report.value->mediaFilled >= 0 && report.value->mediaFilled <= 1000, "a media count is sane");
        // The message is optional, so a report without one passes.
        check(!report.value->message || report.value->message->size() <= 2000, "a message is bounded");
    }

    // Either answer is acceptable for arbitrary bytes, so the result is dropped and the call only
    // has to return.
    isBrowserExtensionOrigin(input);
    return 0;
}
