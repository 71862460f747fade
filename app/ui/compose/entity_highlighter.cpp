#include "ui/compose/entity_highlighter.h"

#include "theme/pm_colors.h"

#include <QTextDocument>

namespace pelmora {

EntityHighlighter::EntityHighlighter(QObject* parent)
    : QSyntaxHighlighter(parent)
    // the light palette's tokens until the screen binds the theme's
    , m_colors(HighlightColors::of(PmColors::light(AccentChoice::pelmora)))
    , m_emojiFontFamily(pelmora::emojiFontFamily())
{
    rebuildFormats();
}

void EntityHighlighter::setTextDocument(QQuickTextDocument* document)
{
    if (document == m_textDocument)
        return;
    m_textDocument = document;
    setDocument(document ? document->textDocument() : nullptr);
    Q_EMIT textDocumentChanged();
}

void EntityHighlighter::setComposing(bool composing)
{
    if (composing == m_composing)
        return;
    m_composing = composing;
    // formats drawn before the composition began would otherwise stay on screen while it lasts
    rehighlight();
    Q_EMIT composingChanged();
}

void EntityHighlighter::setInfoColor(const QColor& color)
{
    if (color == m_colors.info)
        return;
    m_colors.info = color;
    rebuildFormats();
    Q_EMIT colorsChanged();
}

void EntityHighlighter::setAccentColor(const QColor& color)
{
    if (color == m_colors.accent)
        return;
    m_colors.accent = color;
    rebuildFormats();
    Q_EMIT colorsChanged();
}

void EntityHighlighter::setEmojiFontFamily(const QString& family)
{
    if (family == m_emojiFontFamily)
        return;
    m_emojiFontFamily = family;
    rebuildFormats();
    Q_EMIT emojiFontFamilyChanged();
}

void EntityHighlighter::rebuildFormats()
{
    m_linkFormat = entityFormat(EntityKind::link, m_colors);
    m_hashtagFormat = entityFormat(EntityKind::hashtag, m_colors);
    m_mentionFormat = entityFormat(EntityKind::mention, m_colors);
    m_emojiFormat = emojiFormat(m_emojiFontFamily);
    if (document())
        rehighlight();
}

void EntityHighlighter::highlightBlock(const QString& text)
{
    // Setting no format leaves the block drawn the ordinary way: the highlighter starts every block afresh.
    if (m_composing)
        return;
    for (const HighlightRun& run : highlightRuns(text)) {
        const QTextCharFormat* format = nullptr;
        if (run.entity) {
            switch (*run.entity) {
            case EntityKind::link:
                format = &m_linkFormat;
                break;
            case EntityKind::hashtag:
                format = &m_hashtagFormat;
                break;
            case EntityKind::mention:
                format = &m_mentionFormat;
                break;
            }
        } else if (run.emoji) {
            format = &m_emojiFormat;
        }
        if (format)
            setFormat(run.start, run.end - run.start, *format);
    }
}

} // namespace pelmora

#include "moc_entity_highlighter.cpp"
