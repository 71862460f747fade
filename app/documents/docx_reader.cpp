/*
 * Turns the bytes of a Word package into an ordered list of headings, paragraphs and pictures,
 * plus warning sentences. The relationships, styles and numbering are loaded into lookup tables
 * before the body is walked, because the walk resolves picture ids, heading levels and list
 * markers against them. The walk appends blocks in document order and notes the index of each
 * paragraph with a caption style; captions are folded into neighbouring pictures only when the
 * list is complete. Without a parsable main document the read ends with an exception, while the
 * other three XML parts may be absent and then leave their tables empty. Blocks and counters pile
 * up in the members, so one reader object serves one read.
 */
#include "docx_reader.h"

#include "document_normalization.h"
#include "document_xml.h"
#include "zip_reader.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace pelmora {

namespace {

// What headingLevel() and isCaptionStyle() need to know of a style. The name is stored in lower
// case, outlineLevel counts from 0 as in the file, and basedOn holds the id of the parent style,
// not its name.
struct DocxStyle {
    QString name;
    std::optional<int> outlineLevel;
    std::optional<QString> basedOn;
};

// Absent text and text that is no whole number in the range of int both give none, so callers
// handle the two cases with one check or one value_or().
std::optional<int> integerOf(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Takes null so that the result of a child() lookup can be passed straight in; a missing element
// then reads the same as a missing attribute.
std::optional<QString> valOf(const XmlElement* element)
{
    return element ? element->attribute(u"val") : std::nullopt;
}

// Works on the text alone: "word/../media/a.png" becomes "media/a.png". Empty segments are
// skipped, so a leading slash and doubled slashes disappear as well.
QString normalizedPosixPath(const QString& path)
{
    QStringList segments;
    for (const QString& segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            // A ".." with no named segment left to cancel is kept, so "word/../../a.png" becomes
            // "../a.png" and does not turn into the name of another entry, "a.png".
            if (!segments.isEmpty() && segments.last() != QLatin1String(".."))
                segments.removeLast();
            else
                segments.append(segment);
            continue;
        }
        segments.append(segment);
    }
    return segments.join(u'/');
}

// The count is put directly before the chosen text, so both variants have to begin with a space.
QString countSentence(qsizetype count, const QString& one, const QString& more)
{
    return QString::number(count) + (count == 1 ? one : more);
}

class DocxReader {
public:
    explicit DocxReader(const QByteArray& bytes)
        : m_archive(opened(bytes))
    { }

    IngestedDocument read()
    {
        const std::optional<XmlElement> document = xml(QStringLiteral("word/document.xml"));
        if (!document)
            throw DocumentReadException(QStringLiteral("This Word file has no readable word/document.xml."));
        readRelationships();
        readStyles();
        readNumbering();
        // The root is tested first, then its descendants; a document with no body element is
        // walked from its root. The pointer leads into `document`, which has to stay alive until
        // container() returns.
        const XmlElement* body
            = document->localName == QLatin1String("body") ? &*document : document->firstDescendant(u"body");
        container(body ? *body : *document);
        // Has to wait for the whole walk, since a caption may stand before its picture as well as
        // after it.
        attachCaptions();
        return IngestedDocument { m_blocks, warnings(), std::nullopt };
    }

private:
    // Static because it runs while m_archive is still being constructed, when no member can be
    // used yet. The text of a limit exception is set after "it ", so it has to read as the rest of
    // that sentence.
    static ZipArchive opened(const QByteArray& bytes)
    {
        try {
            return ZipArchive(bytes);
        } catch (const ZipLimitException& limit) {
            throw DocumentReadException(
                QStringLiteral("This Word file is too large to read: it ") + limit.message() + u'.');
        } catch (const ZipFormatException&) {
            throw DocumentReadException(QStringLiteral("This Word file is damaged: it is not a ZIP package."));
        }
    }

    // A limit or a broken entry ends the whole read here, even if the entry is only a picture or
    // one of the lookup parts. An empty result from the archive is passed on for the caller to
    // judge.
    std::optional<QByteArray> file(const QString& name)
    {
        try {
            return m_archive.read(name);
        } catch (const ZipLimitException& limit) {
            throw DocumentReadException(
                QStringLiteral("This Word file is too large to read: it ") + limit.message() + u'.');
        } catch (const ZipFormatException& broken) {
            throw DocumentReadException(QStringLiteral("This Word file is damaged: ") + broken.message() + u'.');
        }
    }

    // Missing bytes and malformed XML give the same empty result: read() treats that as fatal for
    // the main document, while the three table readers just return. Exceptions from file() are not
    // caught here and still end the read.
    std::optional<XmlElement> xml(const QString& name)
    {
        const std::optional<QByteArray> bytes = file(name);
        if (!bytes)
            return std::nullopt;
        try {
            return parseXml(*bytes);
        } catch (const XmlSyntaxError&) {
            return std::nullopt;
        }
    }

    // Maps each relationship id to the package path that image() later opens. Entries without an
    // id or a target are skipped, and when an id occurs twice the later entry replaces the earlier
    // one.
    void readRelationships()
    {
        const std::optional<XmlElement> part = xml(QStringLiteral("word/_rels/document.xml.rels"));
        if (!part)
            return;
        std::vector<const XmlElement*> relationships = part->descendants(u"Relationship");
        // A part whose root is itself a Relationship is covered by putting the root in front of
        // the list. The pointers refer into `part`, so it must outlive the loop.
        if (part->localName == QLatin1String("Relationship"))
            relationships.insert(relationships.begin(), &*part);
        for (const XmlElement* relationship : relationships) {
            const std::optional<QString> id = relationship->attributeNamed(u"Id");
            const std::optional<QString> target = relationship->attributeNamed(u"Target");
            if (!id || !target)
                continue;
            // The empty string marks a target outside the package, and image() counts such a
            // picture as linked. Other targets are relative to the word folder unless they start
            // with a slash: "media/a.png" gives "word/media/a.png", "../media/a.png" gives
            // "media/a.png", and "/media/a.png" loses only its slash.
            if (relationship->attributeNamed(u"TargetMode") == QStringLiteral("External"))
                m_relationships.insert(*id, QString());
            else if (target->startsWith(u'/'))
                m_relationships.insert(*id, target->mid(1));
            else
                m_relationships.insert(*id, normalizedPosixPath(QStringLiteral("word/") + *target));
        }
    }

    // Fills m_styles by style id. A style without a name is kept with an empty one, because
    // headingLevel() can still recognise it by its id or through its base style.
    void readStyles()
    {
        const std::optional<XmlElement> part = xml(QStringLiteral("word/styles.xml"));
        if (!part)
            return;
        for (const XmlElement* style : part->descendants(u"style")) {
            const std::optional<QString> id = style->attribute(u"styleId");
            if (!id)
                continue;
            const XmlElement* properties = style->child(u"pPr");
            // Lower case lets "Heading 1" and "heading 1" meet the same comparison later. A style
            // without paragraph properties passes a null pointer down and ends up with no outline
            // level.
            m_styles.insert(*id,
                DocxStyle { valOf(style->child(u"name")).value_or(QString()).toLower(),
                    integerOf(valOf(properties ? properties->child(u"outlineLvl") : nullptr)),
                    valOf(style->child(u"basedOn")) });
        }
    }

    // A list instance (num) only points to a definition (abstractNum) that holds the format of
    // each level. Both steps are resolved here, so that listMarker() gets from a list id and a
    // level to a format directly. An instance whose definition is unknown is left out, and its
    // items later get bullets.
    void readNumbering()
    {
        const std::optional<XmlElement> part = xml(QStringLiteral("word/numbering.xml"));
        if (!part)
            return;
        // The definitions are gathered completely before any instance is looked at, so their order
        // in the part does not matter.
        QHash<QString, QHash<int, QString>> abstracts;
        for (const XmlElement* abstract : part->descendants(u"abstractNum")) {
            const std::optional<QString> id = abstract->attribute(u"abstractNumId");
            if (!id)
                continue;
            QHash<int, QString> levels;
            for (const XmlElement& level : abstract->children) {
                if (level.localName != QLatin1String("lvl"))
                    continue;
                // A level without a number counts as level 0, and one without a format as a
                // bullet.
                levels.insert(integerOf(level.attribute(u"ilvl")).value_or(0),
                    valOf(level.child(u"numFmt")).value_or(QStringLiteral("bullet")));
            }
            abstracts.insert(*id, levels);
        }
        for (const XmlElement* num : part->descendants(u"num")) {
            const std::optional<QString> id = num->attribute(u"numId");
            const std::optional<QString> abstractId = valOf(num->child(u"abstractNumId"));
            if (id && abstractId && abstracts.contains(*abstractId))
                m_numbering.insert(*id, abstracts.value(*abstractId));
        }
    }

    // Walks block-level elements in order. Content controls, customXml and smartTag are only
    // wrappers, so their contents are handled as if they stood directly in the parent; any other
    // element is skipped with all it holds.
    void container(const XmlElement& element)
    {
        for (const XmlElement& child : element.children) {
            if (child.localName == QLatin1String("p")) {
                paragraph(child);
            } else if (child.localName == QLatin1String("tbl")) {
                table(child);
            } else if (child.localName == QLatin1String("sdt")) {
                if (const XmlElement* content = child.child(u"sdtContent"))
                    container(*content);
            } else if (child.localName == QLatin1String("customXml") || child.localName == QLatin1String("smartTag")) {
                container(child);
            }
        }
    }

    // Emits at most one text block and then the pictures of the paragraph, wherever in the text
    // they stood. A paragraph that holds only a picture adds no text block.
    void paragraph(const XmlElement& element)
    {
        const XmlElement* properties = element.child(u"pPr");
        const std::optional<QString> styleId = valOf(properties ? properties->child(u"pStyle") : nullptr);
        const std::optional<int> outline = integerOf(valOf(properties ? properties->child(u"outlineLvl") : nullptr));
        const XmlElement* numbering = properties ? properties->child(u"numPr") : nullptr;
        // The style decides first and the paragraph's own outline level only if the style gives
        // none. Outline levels count from 0, so 0 becomes heading level 1 and 8 becomes level 9;
        // values outside 0 to 8 leave an ordinary paragraph.
        std::optional<int> level = headingLevel(styleId, 0);
        if (!level && outline && *outline >= 0 && *outline <= 8)
            level = *outline + 1;
        QString buffer;
        QList<DocumentImage> pictures;
        runs(element, buffer, pictures);
        QString text = normalizeParagraph(buffer);
        if (!text.isEmpty()) {
            // A heading gets no list marker even if it is numbered, and as listMarker() is not
            // called for it, the counters stay as they are.
            if (level) {
                m_blocks.append(DocumentHeading { singleLine(text), *level });
            } else {
                // listMarker() advances the counter of the list, so it is called once per item and
                // only when there is text; an empty list paragraph uses up no number.
                if (numbering)
                    text = listMarker(*numbering) + u' ' + text;
                // The current size is the index the paragraph is about to get, so this has to come
                // before the append.
                if (isCaptionStyle(styleId))
                    m_captionIndices.insert(m_blocks.size());
                m_blocks.append(DocumentParagraph { text, numbering != nullptr });
            }
        }
        for (DocumentImage& picture : pictures)
            m_blocks.append(std::move(picture));
    }

    // Appends to buffer and pictures, which the caller owns and may already have filled. Elements
    // not named here, such as runs, hyperlinks and insertions, are looked through, so their text
    // is kept.
    void runs(const XmlElement& element, QString& buffer, QList<DocumentImage>& pictures)
    {
        // These are cut off with everything below them: deleted text, field instructions,
        // formatting, note and comment marks, and text boxes.
        static const QSet<QString> ignored { QStringLiteral("del"), QStringLiteral("delText"),
            QStringLiteral("instrText"), QStringLiteral("pPr"), QStringLiteral("rPr"),
            QStringLiteral("footnoteReference"), QStringLiteral("endnoteReference"), QStringLiteral("commentReference"),
            QStringLiteral("txbxContent") };
        for (const XmlElement& child : element.children) {
            const QString& name = child.localName;
            if (name == QLatin1String("t")) {
                buffer.append(child.textContent());
            } else if (name == QLatin1String("tab") && element.localName == QLatin1String("r")) {
                // Only a tab directly inside a run is a character of the text; an element of the
                // same name also defines tab stops in paragraph properties.
                buffer.append(u' ');
            } else if (name == QLatin1String("br") || name == QLatin1String("cr")) {
                const std::optional<QString> type = child.attribute(u"type");
                // A break without a type is a line break, since an absent attribute differs from
                // both strings. Page and column breaks add nothing to the text.
                if (type != QStringLiteral("page") && type != QStringLiteral("column"))
                    buffer.append(u'\n');
            } else if (name == QLatin1String("noBreakHyphen")) {
                buffer.append(u'-');
            } else if (ignored.contains(name)) {
                continue;
            } else if (name == QLatin1String("drawing")) {
                drawing(child, pictures);
            } else if (name == QLatin1String("pict") || name == QLatin1String("object")) {
                // Older VML pictures name their relationship in the id of imagedata, and the title
                // there serves as the alternative text.
                for (const XmlElement* data : child.descendants(u"imagedata"))
                    image(data->attribute(u"id"), data->attribute(u"title"), pictures);
            } else if (name == QLatin1String("AlternateContent")) {
                // The branches are alternative forms of the same content, so just one is read;
                // reading both would double its text and pictures.
                if (const XmlElement* choice = child.child(u"Choice"))
                    runs(*choice, buffer, pictures);
                else if (const XmlElement* fallback = child.child(u"Fallback"))
                    runs(*fallback, buffer, pictures);
            } else {
                runs(child, buffer, pictures);
            }
        }
    }

    // The description is found once and given to each blip in the drawing. A description of
    // nothing but white space counts as empty and gives way to the title.
    void drawing(const XmlElement& element, QList<DocumentImage>& pictures)
    {
        std::optional<QString> alt;
        if (const XmlElement* properties = element.firstDescendant(u"docPr")) {
            const QString description = properties->attribute(u"descr").value_or(QString()).trimmed();
            alt = description.isEmpty() ? properties->attribute(u"title").value_or(QString()).trimmed() : description;
        }
        for (const XmlElement* blip : element.descendants(u"blip")) {
            // An embedded picture is preferred to a linked one. If neither attribute is there,
            // image() gets no id and returns without counting anything.
            std::optional<QString> id = blip->attribute(u"embed");
            if (!id)
                id = blip->attribute(u"link");
            image(id, alt, pictures);
        }
    }

    // An unknown id is ignored without a trace, an external target is counted as linked, and a
    // missing entry or bytes that postableImage() refuses are counted as unsupported. Only what
    // passes all three steps reaches `pictures`.
    void image(const std::optional<QString>& id, const std::optional<QString>& alt, QList<DocumentImage>& pictures)
    {
        if (!id || !m_relationships.contains(*id))
            return;
        const QString target = m_relationships.value(*id);
        if (target.isEmpty()) {
            ++m_linkedPictures;
            return;
        }
        const std::optional<QByteArray> bytes = file(target);
        const std::optional<PostableImage> postable = bytes ? postableImage(*bytes) : std::nullopt;
        if (!postable) {
            ++m_unsupportedPictures;
            return;
        }
        // An empty description becomes none, because attachCaptions() fills in a caption only
        // where alt is unset.
        const QString altLine = singleLine(alt.value_or(QString()));
        pictures.append(DocumentImage { postable->bytes, postable->mimeType,
            altLine.isEmpty() ? std::nullopt : std::optional<QString>(altLine),
            target.mid(target.lastIndexOf(u'/') + 1) });
    }

    // Each row becomes one plain paragraph followed by the pictures of its cells. Empty cells are
    // dropped, so a row of "A", "" and "C" reads "A | C".
    void table(const XmlElement& element)
    {
        ++m_tables;
        for (const XmlElement& row : element.children) {
            if (row.localName != QLatin1String("tr"))
                continue;
            QStringList cells;
            QList<DocumentImage> pictures;
            for (const XmlElement& cell : row.children) {
                if (cell.localName != QLatin1String("tc"))
                    continue;
                QString buffer;
                bool first = true;
                // The search goes to any depth, so paragraphs of a table nested in the cell become
                // part of this cell's text. They go straight to runs(): heading styles and list
                // numbering have no effect in cells, and no list counter moves.
                for (const XmlElement* paragraph : cell.descendants(u"p")) {
                    if (!first)
                        buffer.append(u' ');
                    first = false;
                    runs(*paragraph, buffer, pictures);
                }
                QString text = normalizeParagraph(buffer);
                text.replace(u'\n', u' ');
                if (!text.isEmpty())
                    cells.append(text);
            }
            if (!cells.isEmpty())
                m_blocks.append(DocumentParagraph { cells.join(QStringLiteral(" | ")), false });
            for (DocumentImage& picture : pictures)
                m_blocks.append(std::move(picture));
        }
    }

    // Tries the style's name, then its id, then its outline level, and at last its base style in
    // the same way. The base chain comes from the file and could form a loop; the depth limit
    // stops it after nine styles, depths 0 to 8.
    std::optional<int> headingLevel(const std::optional<QString>& styleId, int depth) const
    {
        if (!styleId || depth > 8)
            return std::nullopt;
        const auto found = m_styles.constFind(*styleId);
        const QString name = found != m_styles.constEnd() ? found->name : QString();
        // One digit has to end the text: "heading 2" gives 2, while "heading 10" and "heading 2
        // char" do not match. The name was stored in lower case, but the id is compared as
        // written.
        static const QRegularExpression byName(QStringLiteral("^heading\\s*([0-9])\\z"));
        static const QRegularExpression byId(QStringLiteral("^Heading([0-9])\\z"));
        QRegularExpressionMatch match = byName.match(name);
        if (!match.hasMatch())
            match = byId.match(*styleId);
        if (match.hasMatch())
            return match.captured(1).toInt();
        if (name == QLatin1String("title") || *styleId == QLatin1String("Title"))
            return 1;
        if (name == QLatin1String("subtitle") || *styleId == QLatin1String("Subtitle"))
            return 2;
        // A style that styles.xml does not define can be recognised only by its id, which the
        // checks above have done.
        if (found == m_styles.constEnd())
            return std::nullopt;
        if (found->outlineLevel && *found->outlineLevel < 9)
            return *found->outlineLevel + 1;
        return headingLevel(found->basedOn, depth + 1);
    }

    // For an unknown id, value() returns a default style with an empty name, so only the id itself
    // can match then. Base styles are not followed.
    bool isCaptionStyle(const std::optional<QString>& styleId) const
    {
        if (!styleId)
            return false;
        return m_styles.value(*styleId).name == QLatin1String("caption") || *styleId == QLatin1String("Caption");
    }

    // Returns the marker for the next item and moves the counters on, so the calls must follow
    // document order. In a decimal list, items at levels 0, 1, 1, 0, 1 get "1.", "1.", "2.", "2.",
    // "1.".
    QString listMarker(const XmlElement& numbering)
    {
        const QString list = valOf(numbering.child(u"numId")).value_or(QString());
        const int level = integerOf(valOf(numbering.child(u"ilvl"))).value_or(0);
        // An unknown list or level falls back to a bullet.
        const QString format = m_numbering.value(list).value(level, QStringLiteral("bullet"));
        if (format == QLatin1String("bullet") || format == QLatin1String("none"))
            return QStringLiteral("\u2022");
        const QString key = list + u'/' + QString::number(level);
        const int n = m_counters.value(key, 0);
        m_counters.insert(key, n + 1);
        // A sub-list starts again after each item above it.
        const QString prefix = list + u'/';
        // The prefix ends in a slash, so list "1" does not touch the counters of list "10". Keys
        // of other lists leave ok false and stay. erase() returns the next position, which is why
        // the iterator is advanced only in the other branch.
        for (auto it = m_counters.begin(); it != m_counters.end();) {
            bool ok = false;
            const int other = it.key().startsWith(prefix) ? it.key().mid(prefix.size()).toInt(&ok) : 0;
            if (ok && other > level)
                it = m_counters.erase(it);
            else
                ++it;
        }
        // n is the count before this item, so 0 gives "a." and 2 gives "c.".
        if (format == QLatin1String("lowerLetter"))
            return QChar(u'a' + n % 26) + QStringLiteral(".");
        if (format == QLatin1String("upperLetter"))
            return QChar(u'A' + n % 26) + QStringLiteral(".");
        // Any remaining format, Roman numerals included, is written as a decimal number.
        return QString::number(n + 1) + u'.';
    }

    // `index` must be the position in the list as collected, because m_captionIndices was filled
    // with those. A caption style is enough by itself; without one, a short text has to open like
    // "Figure 3: Sales". "Figure 3 shows sales" fails, as no punctuation follows the number.
    bool isCaption(qsizetype index, const DocumentParagraph& paragraph) const
    {
        static const QRegularExpression pattern(
            QStringLiteral(
                "^(figure|fig\\.?|image|picture|photo|chart|diagram|illustration)\\s*[0-9]+\\s*[:.\\-\u2013\u2014]"),
            QRegularExpression::CaseInsensitiveOption);
        return m_captionIndices.contains(index)
            || (paragraph.text.size() <= 300 && pattern.match(paragraph.text).hasMatch());
    }

    // Merges each caption paragraph into the picture directly before it or, failing that, directly
    // after it. A caption with no picture beside it stays as a paragraph, and a description the
    // picture already has is not overwritten.
    void attachCaptions()
    {
        // Caption indices are those of the collected blocks; kept blocks are renumbered as captions go.
        QList<DocumentBlock> blocks = m_blocks;
        // Gives the collected index for each current position. With picture, caption, picture,
        // caption, removing the first caption moves the second from position 3 to 2, but its
        // recorded index is still 3.
        QList<qsizetype> originalIndex;
        for (qsizetype i = 0; i < blocks.size(); ++i)
            originalIndex.append(i);
        for (qsizetype i = 0; i < blocks.size();) {
            const auto* paragraph = std::get_if<DocumentParagraph>(&blocks[i]);
            if (!paragraph || !isCaption(originalIndex[i], *paragraph)) {
                ++i;
                continue;
            }
            bool removed = false;
            for (qsizetype neighbour : { i - 1, i + 1 }) {
                if (neighbour < 0 || neighbour >= blocks.size())
                    continue;
                auto* picture = std::get_if<DocumentImage>(&blocks[neighbour]);
                if (!picture)
                    continue;
                // The text must be copied before removeAt(), which leaves `paragraph` and
                // `picture` pointing at shifted or freed elements.
                if (!picture->alt)
                    picture->alt = paragraph->text;
                // Both lists have to shrink together to stay aligned. The index i is not advanced
                // after a removal, because the next block has moved into its place.
                blocks.removeAt(i);
                originalIndex.removeAt(i);
                removed = true;
                break;
            }
            if (!removed)
                ++i;
        }
        m_blocks = blocks;
    }

    QStringList warnings() const
    {
        QStringList sentences;
        if (m_unsupportedPictures > 0)
            sentences.append(countSentence(m_unsupportedPictures,
                QStringLiteral(
                    " picture is in a format that cannot be posted (such as a Word drawing) and was left out"),
                QStringLiteral(
                    " pictures are in a format that cannot be posted (such as a Word drawing) and were left out")));
        if (m_linkedPictures > 0)
            sentences.append(countSentence(m_linkedPictures,
                QStringLiteral(" linked picture was left out: they are not inside the file"),
                QStringLiteral(" linked pictures were left out: they are not inside the file")));
        if (m_tables > 0)
            sentences.append(countSentence(m_tables, QStringLiteral(" table was turned into plain text"),
                QStringLiteral(" tables were turned into plain text")));
        return sentences;
    }

    ZipArchive m_archive;
    // Relationship id to entry name; an empty name marks a target outside the package.
    QHash<QString, QString> m_relationships;
    QHash<QString, DocxStyle> m_styles;
    // List id to level to the name of its number format.
    QHash<QString, QHash<int, QString>> m_numbering;
    // The key is list id and level, such as "3/1"; the value is how many items that level has had
    // since it last restarted.
    QHash<QString, int> m_counters;
    QList<DocumentBlock> m_blocks;
    // Positions in m_blocks as the walk left it; they no longer fit once attachCaptions() has
    // replaced the list.
    QSet<qsizetype> m_captionIndices;
    qsizetype m_unsupportedPictures = 0;
    qsizetype m_linkedPictures = 0;
    qsizetype m_tables = 0;
};

} // namespace

IngestedDocument readDocx(const QByteArray& bytes)
{
    return DocxReader(bytes).read();
}

} // namespace pelmora
