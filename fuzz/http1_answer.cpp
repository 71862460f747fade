// HTTP/1.1 answers as a connection delivers them, in pieces. The first byte says where the answer is cut in
// two (and whether it answers a HEAD request): the reader reads the two pieces as it reads the whole, it
// never holds more of a head than its limit, and a body of announced length is never longer than announced.

#include "support/fuzz_support.h"

#include "http/http1_answer.h"

using namespace pelmora;
using fuzz::check;

namespace {

struct Read {
    bool ok;
    bool complete;
    int status;
    QByteArray body;
    QString error;
    bool operator==(const Read&) const = default;
};

Read readAll(QByteArrayView bytes, qsizetype cut, bool headRequest)
{
    Http1AnswerReader reader(headRequest);
    QByteArray body;
    bool ok = reader.feed(bytes.first(cut));
    body += reader.takeBody();
    if (ok)
        ok = reader.feed(bytes.sliced(cut));
    body += reader.takeBody();
    const bool complete = reader.isComplete();
    if (ok && !complete)
        ok = reader.finish();
    body += reader.takeBody();
    if (ok && reader.declaredLength())
        check(body.size() == *reader.declaredLength(), "a body is as long as its head says");
    check(body.size() == reader.bodyBytes(), "the body bytes counted are the bytes handed on");
    return Read { ok, complete, reader.status(), body, reader.error() };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const bool headRequest = data[0] & 0x80;
    const qsizetype cut = bytes.isEmpty() ? 0 : (data[0] & 0x7f) % (bytes.size() + 1);
    const Read whole = readAll(bytes, bytes.size(), headRequest);
    const Read halves = readAll(bytes, cut, headRequest);
    check(whole == halves, "an answer reads the same in two pieces as whole", QString::number(cut));
    if (whole.ok && whole.status != 0)
        check(whole.status >= 200 && whole.status <= 999, "an answer's status is a final one");
    return 0;
}
