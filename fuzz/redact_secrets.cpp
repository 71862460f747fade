// redactSecrets over any text (error bodies, server sentences, addresses): redacting twice gives what
// redacting once gave, and the path redaction agrees with the segment rule.

#include "support/fuzz_support.h"

#include "util/redaction.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzz::textOf(data, size);
    const QString once = redactSecrets(text);
    const QString twice = redactSecrets(once);
    check(twice == once, "redacting twice gives what redacting once gave",
        text + u"\n---- once:\n" + once + u"\n---- twice:\n" + twice);
    const QString path = redactPath(text);
    for (const QStringView segment : QStringView(path).split(u'/'))
        check(!mayBeCredentialSegment(segment) || segment == redactedMark,
            "no redacted path keeps a credential segment", path);
    check(redactPath(path) == path, "redacting a path twice gives what redacting once gave", path);
    return 0;
}
