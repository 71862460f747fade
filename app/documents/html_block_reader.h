#pragma once

// Turns HTML into the flat block model: it walks the parsed tree once, collects inline text into a paragraph,
// starts a new block at block-level elements, makes headings, list items, figures and tables into blocks,
// reads pictures through an image loader and counts what it leaves out. One reader serves one document; an
// EPUB book feeds all its chapters to the same reader, so blocks and counts run on across them.

#include "document_model.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace pelmora {

/// The deepest nesting of elements the reader parses.
inline constexpr int htmlNestingLimit = 4096;

/// Markup nested deeper than htmlNestingLimit; the message is the reason alone, for the readers' sentences.
class HtmlNestingException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// An upper estimate of how deep the markup nests its elements: start tags count up, end tags down; void
/// elements, elements whose end tag may be left out (p, li, td and the like), comments and self-closed tags
/// do not count. Linear in the text.
int htmlNestingEstimate(QByteArrayView utf8);

class HtmlBlockReader {
public:
    HtmlBlockReader();
    ~HtmlBlockReader();
    HtmlBlockReader(const HtmlBlockReader&) = delete;
    HtmlBlockReader& operator=(const HtmlBlockReader&) = delete;

    /// Parses the text as HTML5 (malformed markup is repaired, never refused) and appends its blocks, with
    /// pictures found through `loader` (an exception of the loader counts as no picture). Markup that nests
    /// elements more than htmlNestingLimit deep is refused with HtmlNestingException before it is parsed:
    /// the parser's time grows with the square of the depth.
    void read(const QString& html, const ImageLoader& loader);

    /// The blocks so far.
    QList<DocumentBlock> blocks() const;
    /// One sentence for each kind of thing left out or changed: pictures, tables, video and sound clips.
    QStringList warnings() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace pelmora
