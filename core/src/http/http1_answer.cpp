/*
 * Decodes one HTTP/1.x answer from pieces of any size, as a state machine driven by m_phase. feed
 * gathers the head in m_pending and passes it to readHead, which parses the fields and lets
 * startBody choose how the body is framed. Later bytes then go to m_body directly or through
 * readChunks, and what follows the end goes to m_leftover. The caller feeds bytes as they come,
 * collects them with takeBody and calls finish when the connection ends. A failure is final: fail
 * sets a phase that no method leaves.
 */
#include "http/http1_answer.h"

#include <utility>

namespace pelmora {

namespace {

/// The most interim answers (100 Continue and the like) taken before the real one.
constexpr int interimLimit = 16;

/// Where the head in `bytes` ends (just past its empty line), or -1. A bare LF ends a line too.
qsizetype headEnd(const QByteArray& bytes)
{
    // The index returned is the first byte after the empty line. In "X\r\n\r\nB" the first LF is
    // at 2 and is followed by CR LF, so the result is 5, where B stands.
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1)) {
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
            return i + 2;
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // The punctuation HTTP allows in a field name. A space is not in it, so readHead refuses "Name
    // : value".
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isDigits(QByteArrayView text)
{
    // Empty text is not a number; this is what makes startBody refuse a Content-Length without a
    // value.
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

QByteArray trimmed(QByteArrayView text)
{
    return text.trimmed().toByteArray();
}

/// The comma-separated parts of a field's value, lower case.
QList<QByteArray> tokensOf(const QString& value)
{
    QList<QByteArray> out;
    // Empty parts are skipped: "gzip,, chunked" gives two tokens.
    for (const QByteArray& part : value.toLatin1().toLower().split(','))
        if (const QByteArray t = part.trimmed(); !t.isEmpty())
            out.append(t);
    return out;
}

} // namespace

Http1AnswerReader::Http1AnswerReader(bool headRequest)
    : m_headRequest(headRequest)
{ }

bool Http1AnswerReader::fail(const QString& text)
{
    // The false returned lets a caller write `return fail(...)`. Body bytes decoded before the
    // failure stay in m_body and can still be taken.
    m_phase = Phase::failed;
    m_error = text;
    m_pending.clear();
    return false;
}

QByteArray Http1AnswerReader::takeBody()
{
    // Leaves an empty buffer for the next bytes, while m_bodyBytes goes on counting the whole
    // body.
    return std::exchange(m_body, QByteArray());
}

std::optional<QByteArray> Http1AnswerReader::takeLine(QByteArrayView& bytes)
{
    // Only the new bytes are searched, because m_pending holds the start of an unfinished line and
    // so has no LF in it. A nullopt means either "wait for more" or "line too long"; callers tell
    // them apart with failed().
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0) {
        m_pending.append(bytes);
        bytes = {};
        if (m_pending.size() > lineLimit)
            fail(QStringLiteral("The answer has a line longer than %1 bytes").arg(lineLimit));
        return std::nullopt;
    }
    QByteArray line = std::exchange(m_pending, QByteArray());
    line.append(bytes.first(end));
    bytes = bytes.sliced(end + 1);
    // The CR is removed after joining, since CR and LF may arrive in different pieces.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > lineLimit) {
        fail(QStringLiteral("The answer has a line longer than %1 bytes").arg(lineLimit));
        return std::nullopt;
    }
    return line;
}

bool Http1AnswerReader::feed(QByteArrayView bytes)
{
    // One piece may hold the end of the head, the body and more, so the loop goes on until the
    // piece is used up. A pass that does not fail consumes at least one byte, which is why the
    // loop ends.
    while (!bytes.isEmpty()) {
        switch (m_phase) {
        case Phase::failed:
            return false;
        case Phase::head: {
            // Gathered to a little past the limit at most: a head that has not ended by then fails.
            const qsizetype take = std::min(bytes.size(), std::max<qsizetype>(0, headLimit + 4 - m_pending.size()));
            m_pending.append(bytes.first(take));
            const qsizetype end = headEnd(m_pending);
            if (end < 0 || end > headLimit) {
                if (end > headLimit || m_pending.size() > headLimit)
                    return fail(QStringLiteral("The answer's head is longer than %1 bytes").arg(headLimit));
                bytes = {};
                break;
            }
            // The head ended inside this piece: what follows it is the body's, or the next head's.
            const qsizetype usedOfPiece = take - (m_pending.size() - end);
            QByteArray head = std::exchange(m_pending, QByteArray());
            head.truncate(end);
            if (!readHead(head))
                return false;
            // After a successful readHead the phase is still head only when the answer was an
            // interim one. Sixteen of these are accepted and the seventeenth fails.
            if (m_phase == Phase::head && ++m_interim > interimLimit)
                return fail(QStringLiteral("The server sent more than %1 interim answers").arg(interimLimit));
            // With 10 bytes gathered earlier and a piece of 50 in which a 40-byte head ends, 30
            // bytes of the piece belong to the head and 20 stay for the next pass.
            bytes = bytes.sliced(usedOfPiece);
            break;
        }
        case Phase::fixed: {
            // The minimum is taken in 64 bits and narrowed afterwards: m_remaining may be larger
            // than a qsizetype can hold, but the result never exceeds the piece.
            const qsizetype n = qsizetype(std::min<qint64>(m_remaining, bytes.size()));
            m_body.append(bytes.first(n));
            m_bodyBytes += n;
            m_remaining -= n;
            bytes = bytes.sliced(n);
            if (m_remaining == 0)
                m_phase = Phase::done;
            break;
        }
        case Phase::untilClose:
            m_body.append(bytes);
            m_bodyBytes += bytes.size();
            bytes = {};
            break;
        case Phase::chunkSize:
        case Phase::chunkData:
        case Phase::chunkDataEnd:
        case Phase::trailer:
            if (!readChunks(bytes))
                return false;
            break;
        case Phase::done:
            m_leftover.append(bytes);
            bytes = {};
            break;
        }
    }
    return !failed();
}

bool Http1AnswerReader::readChunks(QByteArrayView& bytes)
{
    switch (m_phase) {
    case Phase::chunkSize: {
        const auto line = takeLine(bytes);
        // An incomplete line is no error: true tells feed to wait, and the part received is kept
        // in m_pending.
        if (!line)
            return !failed();
        QByteArrayView size = *line;
        // A chunk extension after the semicolon is ignored: "1A;name=x" is a chunk of 26 bytes.
        if (const qsizetype semicolon = size.indexOf(';'); semicolon >= 0)
            size = size.first(semicolon);
        size = size.trimmed();
        // 15 hex digits: more would overflow the count, and no answer is that long.
        if (size.isEmpty() || size.size() > 15)
            return fail(QStringLiteral("The answer has a malformed chunk size"));
        bool ok = false;
        const qint64 length = size.toLongLong(&ok, 16);
        if (!ok || length < 0)
            return fail(QStringLiteral("The answer has a malformed chunk size"));
        m_remaining = length;
        // A size of 0 marks the last chunk. The trailer phase then uses m_remaining, now 0, to add
        // up the length of the trailer lines.
        m_phase = length == 0 ? Phase::trailer : Phase::chunkData;
        return true;
    }
    case Phase::chunkData: {
        const qsizetype n = qsizetype(std::min<qint64>(m_remaining, bytes.size()));
        m_body.append(bytes.first(n));
        m_bodyBytes += n;
        m_remaining -= n;
        bytes = bytes.sliced(n);
        // The line break after the data is not part of the chunk's size, so it has a phase of its
        // own.
        if (m_remaining == 0)
            m_phase = Phase::chunkDataEnd;
        return true;
    }
    case Phase::chunkDataEnd: {
        const auto line = takeLine(bytes);
        if (!line)
            return !failed();
        if (!line->isEmpty())
            return fail(QStringLiteral("The answer has a chunk longer than its size"));
        m_phase = Phase::chunkSize;
        return true;
    }
    case Phase::trailer: {
        const auto line = takeLine(bytes);
        if (!line)
            return !failed();
        if (line->isEmpty()) {
            m_phase = Phase::done;
            return true;
        }
        // Trailer fields are read over and dropped: nothing here relies on them.
        m_remaining += line->size();
        if (m_remaining > headLimit)
            return fail(QStringLiteral("The answer's trailer is longer than %1 bytes").arg(headLimit));
        return true;
    }
    default:
        return true;
    }
}

bool Http1AnswerReader::readHead(const QByteArray& head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // The empty line that ends the head leaves empty entries after the split; kept, they would be
    // refused as malformed fields.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return fail(QStringLiteral("The answer has no status line"));

    // HTTP/1.x SP 3DIGIT [SP reason]
    const QByteArray& statusLine = lines.first();
    // In "HTTP/1.1 200 OK" the minor version is at 7, a space at 8, the status at 9 to 11 and
    // another space at 12. The length test comes first because the later ones index into the line.
    // "HTTP/1.1 200" without a reason is accepted.
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' '
        || !isDigits(QByteArrayView(statusLine).sliced(9, 3)) || (statusLine.size() > 12 && statusLine[12] != ' '))
        return fail(QStringLiteral("The answer is not HTTP/1.1"));
    const char minor = statusLine[7];
    if (minor != '0' && minor != '1')
        return fail(QStringLiteral("The answer is not HTTP/1.1"));
    const int status = QByteArrayView(statusLine).sliced(9, 3).toInt();
    if (status < 100)
        return fail(QStringLiteral("The answer has a malformed status"));

    TextPairs headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.startsWith(' ') || line.startsWith('\t')) {
            // An old-style continuation line: part of the field before it.
            if (headers.isEmpty())
                return fail(QStringLiteral("The answer's head starts with a continuation line"));
            headers.last().second += u' ' + QString::fromUtf8(trimmed(line));
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Covers both a line without a colon (-1) and an empty name (0).
        if (colon <= 0)
            return fail(QStringLiteral("The answer has a malformed header field"));
        const QByteArrayView name = QByteArrayView(line).first(colon);
        for (const char c : name)
            if (!isTokenChar(c))
                return fail(QStringLiteral("The answer has a malformed header field"));
        if (headers.size() >= fieldLimit)
            return fail(QStringLiteral("The answer has more than %1 header fields").arg(fieldLimit));
        headers.append(
            { QString::fromLatin1(name), QString::fromUtf8(trimmed(QByteArrayView(line).sliced(colon + 1))) });
    }

    if (status < 200) {
        // An interim answer (100 Continue, 103 Early Hints): the real one follows. Nothing here asks to
        // switch protocols.
        if (status == 101)
            return fail(QStringLiteral("The server switched protocols unasked"));
        // The phase stays head and the fields parsed here are dropped, so status() and headers()
        // show nothing of an interim answer.
        return true;
    }
    m_status = status;
    m_http10 = minor == '0';
    m_headers = std::move(headers);
    return startBody();
}

bool Http1AnswerReader::startBody()
{
    bool chunked = false;
    bool otherCoding = false;
    std::optional<QByteArray> length;
    bool close = false;
    bool keepAlive = false;
    for (const auto& [name, value] : m_headers) {
        if (name.compare(u"transfer-encoding", Qt::CaseInsensitive) == 0) {
            for (const QByteArray& coding : tokensOf(value)) {
                // Each coding overwrites the one before, across repeated fields too, so the last
                // decides: "gzip, chunked" is read as chunks, "chunked, gzip" until the connection
                // closes. Only the chunk framing is removed; the gzip data reaches m_body as it
                // came.
                chunked = coding == "chunked";
                otherCoding = !chunked;
            }
        } else if (name.compare(u"content-length", Qt::CaseInsensitive) == 0) {
            for (const QByteArray& part : value.toLatin1().split(',')) {
                const QByteArray number = part.trimmed();
                // Repeated equal lengths pass, so "5, 5" means 5 while "5, 6" fails. Eighteen
                // digits still fit a qint64, so the later conversion cannot overflow.
                if (!isDigits(number) || number.size() > 18 || (length && *length != number))
                    return fail(QStringLiteral("The answer has a malformed or conflicting Content-Length"));
                length = number;
            }
        } else if (name.compare(u"connection", Qt::CaseInsensitive) == 0) {
            for (const QByteArray& option : tokensOf(value)) {
                close = close || option == "close";
                keepAlive = keepAlive || option == "keep-alive";
            }
        }
    }
    // HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 closes it unless keep-alive was
    // sent. With both options present, close wins.
    m_keepAlive = !close && (!m_http10 || keepAlive);

    // Must precede the framing tests: such answers may carry a Content-Length but no body, and
    // waiting for one would never end properly.
    if (m_headRequest || m_status == 204 || m_status == 304) {
        m_phase = Phase::done;
        return true;
    }
    // Transfer-Encoding is looked at before the length, so a Content-Length sent beside it is
    // checked above but not used.
    if (chunked && !otherCoding) {
        m_phase = Phase::chunkSize;
        return true;
    }
    if (chunked || otherCoding) {
        // A coding other than chunked last: the body runs to the end of the connection.
        m_keepAlive = false;
        m_phase = Phase::untilClose;
        return true;
    }
    if (length) {
        m_declared = length->toLongLong();
        m_remaining = *m_declared;
        // A length of 0 is complete at once; in the fixed phase, finish would report it as cut
        // short.
        m_phase = m_remaining == 0 ? Phase::done : Phase::fixed;
        return true;
    }
    // Without a length or chunks only the closing of the connection ends the body, so the
    // connection cannot serve another request.
    m_keepAlive = false;
    m_phase = Phase::untilClose;
    return true;
}

bool Http1AnswerReader::finish()
{
    switch (m_phase) {
    case Phase::done:
        return true;
    case Phase::untilClose:
        // Here the close is the regular end, so a body cut short by a broken connection cannot be
        // told from a whole one.
        m_phase = Phase::done;
        return true;
    case Phase::failed:
        return false;
    case Phase::head:
        return fail(QStringLiteral("The connection closed before an answer came"));
    case Phase::fixed:
        return fail(QStringLiteral("The answer ended after %1 of %2 bytes")
                        .arg(QString::number(m_bodyBytes), QString::number(m_declared.value_or(0))));
    default:
        // Left are the chunk phases, the trailer among them: the answer is complete only after the
        // empty line that follows the last chunk.
        return fail(QStringLiteral("The answer ended inside a chunk"));
    }
}

} // namespace pelmora
