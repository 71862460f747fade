#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

namespace pelmora {

/// One web link found in a text. Offsets are UTF-16 code units.
struct UrlMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    /// The link as written, after the trailing punctuation of the sentence was trimmed.
    QString text;
    /// Written with "http://" or "https://".
    bool hasScheme = false;

    /// The link with a scheme: as written, or "https://" put in front of a bare domain.
    QString normalized() const { return hasScheme ? text : QStringLiteral("https://") + text; }

    bool operator==(const UrlMatch&) const = default;
};

/// Where one link lies, without a copy of its text: what a count needs of a link.
struct UrlSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    bool hasScheme = false;
};

/// On the stack: a post holds a few links.
using UrlSpans = QVarLengthArray<UrlSpan, 8>;

/// Finds links the way the networks that weigh links find them: "http(s)://" links, and bare domains
/// ending in a well-known top-level domain. Stateless; the two patterns are built once and shared.
class UrlDetector {
public:
    /// The links of the text, sorted by start; e-mail addresses and mention hosts are not links.
    static QList<UrlMatch> find(QStringView text);
    /// As above; while a `TextMemo` is in use, a long string searched before (the text networks writing
    /// alike share) is not read again.
    static QList<UrlMatch> find(const QString& text);
    /// Where the links of `find` lie, in the same order; for counting, which runs for every keystroke.
    static UrlSpans findSpans(QStringView text);

    /// The length of a host label's Punycode encoding (RFC 3492), counting only, never failing.
    static qint64 punycodeLength(QStringView label);
};

} // namespace pelmora
