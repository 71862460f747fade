// Any text as HTML through the block reader, with a loader that finds one picture and throws for another:
// the blocks keep the model's promises, two readers give the same blocks, and a second read on the same
// reader adds the first read's blocks again.

#include "support/fuzz_documents.h"

#include "documents/html_block_reader.h"

#include <stdexcept>

using namespace pelmora;
using fuzz::check;

namespace {

std::optional<QByteArray> loader(const QString& source)
{
    static const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAAAAACw=");
    if (source.endsWith(QLatin1String(".gif")))
        return gif;
    if (source.endsWith(QLatin1String(".throw")))
        throw std::runtime_error("a loader that fails");
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::application();
    const QString html = fuzz::textOf(data, size);
    HtmlBlockReader reader;
    try {
        reader.read(html, loader);
    } catch (const HtmlNestingException&) {
        check(htmlNestingEstimate(html.toUtf8()) > htmlNestingLimit, "only deep markup is refused");
        return 0;
    }
    const IngestedDocument document { reader.blocks(), reader.warnings(), std::nullopt };
    fuzz::checkBlocks(document, 6);

    HtmlBlockReader again;
    again.read(html, loader);
    check(again.blocks() == document.blocks, "a read gives the same blocks each time");
    reader.read(html, loader);
    check(reader.blocks().size() == 2 * document.blocks.size(), "a second read appends the same blocks");
    return 0;
}
