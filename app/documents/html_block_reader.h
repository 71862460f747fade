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

class HtmlBlockReader {
public:
    HtmlBlockReader();
    ~HtmlBlockReader();
    HtmlBlockReader(const HtmlBlockReader&) = delete;
    HtmlBlockReader& operator=(const HtmlBlockReader&) = delete;

    /// Parses the text as HTML5 (malformed markup is repaired, never refused) and appends its blocks, with
    /// pictures found through `loader` (an exception of the loader counts as no picture).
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
