/*
 * Walks the blocks once and gathers text and pictures into an open part until a rule closes it. A
 * heading closes the part before it, and a paragraph does so when the budget would be passed; a
 * picture never does. The pieces, pictures, length and flags describe the open part and are reset
 * together in close(). finish() has to be called last, because it stores the part that is still
 * open.
 */
#include "document_thread.h"

namespace pelmora {

namespace {

// The builder's state for one call.
class ThreadBuilder {
public:
    explicit ThreadBuilder(int partLength)
        : m_partLength(partLength)
    { }

    void heading(const DocumentHeading& heading)
    {
        if (heading.text.trimmed().isEmpty())
            return;
        // Pictures alone do not close the part, so a cover picture before the first heading shares
        // that heading's part.
        if (!m_pieces.isEmpty())
            close();
        add(heading.text, false);
        // Set after close(), which clears it. A picture leaves it set, so a paragraph behind a
        // heading and its picture still stays with them.
        m_afterHeading = true;
    }

    void paragraph(const DocumentParagraph& paragraph)
    {
        if (paragraph.text.trimmed().isEmpty())
            return;
        // The separator counts towards the budget. With a limit of 300 and 200 used, an ordinary
        // paragraph of 98 just fits (200 + 2 + 98), while one of 99 opens a new part. add() works
        // the separator out again, since it is empty after a close.
        const qsizetype separator = separatorFor(paragraph.listItem).size();
        if (!m_pieces.isEmpty() && !m_afterHeading && m_length + separator + paragraph.text.size() > m_partLength)
            close();
        add(paragraph.text, paragraph.listItem);
        m_afterHeading = false;
    }

    void image(const DocumentImage& image)
    {
        // Once one picture waits, later ones must wait behind it, or they would overtake it.
        if (m_images.size() < maxImagesPerPart && m_carried.isEmpty())
            m_images.append(image);
        else
            m_carried.append(image);
    }

    DocumentThread finish()
    {
        close();
        // Each round moves at least one picture and close() empties m_images, so the loop ends.
        while (!m_carried.isEmpty()) {
            takeCarried();
            QStringList alts;
            for (const DocumentImage& image : std::as_const(m_images)) {
                const QString alt = image.alt.value_or(QString()).trimmed();
                if (!alt.isEmpty())
                    alts.append(alt);
            }
            m_pieces.append(alts.isEmpty() ? QStringLiteral("(continued)") : alts.join(u'\n'));
            close();
        }
        return DocumentThread { m_parts };
    }

private:
    // Pictures in one part; so large that nothing is ever carried in practice.
    static constexpr qsizetype maxImagesPerPart = qsizetype(1) << 30;

    QString separatorFor(bool listItem) const
    {
        if (m_pieces.isEmpty())
            return {};
        return listItem && m_lastWasListItem ? QStringLiteral("\n") : QStringLiteral("\n\n");
    }

    void add(const QString& text, bool listItem)
    {
        const QString separator = separatorFor(listItem);
        // The separator is stored with the text, so close() can join the pieces with nothing
        // between them and m_length equals the length of the part's text.
        m_pieces.append(separator + text);
        m_length += separator.size() + text.size();
        m_lastWasListItem = listItem;
        takeCarried();
    }

    void takeCarried()
    {
        while (!m_carried.isEmpty() && m_images.size() < maxImagesPerPart)
            m_images.append(m_carried.takeFirst());
    }

    // Does nothing when the part is empty, so no blank part arises. m_carried is left alone, as
    // its pictures belong to a later part.
    void close()
    {
        if (m_pieces.isEmpty() && m_images.isEmpty())
            return;
        m_parts.append(DocumentThreadPart { m_pieces.join(QString()), m_images });
        m_pieces.clear();
        m_images.clear();
        m_length = 0;
        m_afterHeading = false;
        m_lastWasListItem = false;
    }

    const int m_partLength;
    QList<DocumentThreadPart> m_parts;
    QStringList m_pieces;
    QList<DocumentImage> m_images;
    // Pictures waiting for a part with room, oldest first.
    QList<DocumentImage> m_carried;
    qsizetype m_length = 0;
    bool m_afterHeading = false;
    bool m_lastWasListItem = false;
};

} // namespace

qsizetype DocumentThread::imageCount() const
{
    qsizetype count = 0;
    for (const DocumentThreadPart& part : parts)
        count += part.images.size();
    return count;
}

DocumentThread buildDocumentThread(const IngestedDocument& document, int partLength)
{
    ThreadBuilder builder(partLength);
    for (const DocumentBlock& block : document.blocks) {
        std::visit(
            [&builder](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                // The final else takes whatever is neither heading nor paragraph, so a new kind of
                // block needs its own branch here.
                if constexpr (std::is_same_v<Kind, DocumentHeading>)
                    builder.heading(kind);
                else if constexpr (std::is_same_v<Kind, DocumentParagraph>)
                    builder.paragraph(kind);
                else
                    builder.image(kind);
            },
            block);
    }
    return builder.finish();
}

} // namespace pelmora
