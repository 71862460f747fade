// Reddit's media status socket: each line is one text frame as the socket hands it over, read into the
// status the publish waits for.

#include "adapters/reddit/reddit_media.h"
#include "support/fuzz_support.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& frame : input.split('\n')) {
        const QString text = QString::fromUtf8(frame);
        const auto status = RedditMediaStatus::parse(text);
        if (!status)
            continue;
        if (const auto id = status->postId()) {
            check(!id->isEmpty() && status->redirect && status->redirect->contains(*id, Qt::CaseInsensitive),
                "a post id comes from the redirect", text.left(120));
            check(redditPostIdFromUrl(*status->redirect) == id, "the id reads the same again", text.left(120));
        }
        check(!status->redirect || !status->redirect->isEmpty(), "a redirect is not empty", text.left(120));
    }
    return 0;
}
