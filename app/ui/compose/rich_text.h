#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>

#include <optional>

namespace pelmora {

struct PmColors;

/// What a marked piece of a post's text is. The first kind is the underlined one: links are drawn in the
/// info colour and underlined, hashtags and mentions in the accent colour at weight 600.
enum class EntityKind { link, hashtag, mention };

/// One marked piece of a text, in UTF-16 code units, `end` exclusive.
struct TextEntity {
    int start = 0;
    int end = 0;
    EntityKind kind = EntityKind::link;

    friend bool operator==(const TextEntity&, const TextEntity&) = default;
};

/// The links, hashtags and mentions of a text, sorted by start, never two overlapping. Links come from the
/// URL detector and win over hashtags, which win over mentions. A hashtag is "#" and letters, digits (any
/// script) and underscores, holding at least one letter or underscore, not right after an ASCII word
/// character, "#" or "&"; a mention is "@" and an ASCII name (with dots and hyphens, taken greedily) and
/// an optional "@domain", not right after an ASCII word character, "@" or "/". None of them crosses a line
/// break, so each line can be searched on its own and gives the same entities.
QList<TextEntity> findEntities(QStringView text);

/// One piece of a highlighted text, without any style: plain text, emoji set apart from plain text (to be
/// drawn with an emoji font), or an entity. Offsets in UTF-16 code units, `end` exclusive.
struct HighlightRun {
    int start = 0;
    int end = 0;
    /// The kind of entity this run spells; none for plain text and emoji.
    std::optional<EntityKind> entity;
    /// Emoji in plain text. Entities are never split for their emoji.
    bool emoji = false;

    friend bool operator==(const HighlightRun&, const HighlightRun&) = default;
};

/// The runs of a text: they spell the whole text exactly once, in order; none for the empty text, one
/// plain run for a text without entities or emoji. Plain text between emoji is one run per piece.
QList<HighlightRun> highlightRuns(QStringView text);

/// The family emoji are drawn with.
QString emojiFontFamily();

/// The colours of highlighted text.
struct HighlightColors {
    /// Links, and their underline at half opacity.
    QColor info;
    /// Hashtags and mentions.
    QColor accent;

    static HighlightColors of(const PmColors& colors);
};

/// The extra formats of each kind of run, to be merged over the text's own style (a syntax highlighter
/// sets these alone). Plain runs have none of their own.
QTextCharFormat entityFormat(EntityKind kind, const HighlightColors& colors);
QTextCharFormat emojiFormat(const QString& family = emojiFontFamily());

/// One styled run of a highlighted text.
struct HighlightSpan {
    QString text;
    /// Entity and emoji runs: the base style with their own over it. Plain runs without emoji: an empty
    /// format, so that they take the style of the text around them.
    QTextCharFormat format;
};

/// The text as styled runs for display, spelling it exactly once in order (none for the empty text). The
/// marking is for the eye only: runs carry no pointer shape and no tap action.
QList<HighlightSpan> highlightSpans(QStringView text, const QTextCharFormat& base, const HighlightColors& colors);
QList<HighlightSpan> highlightSpans(QStringView text, const QTextCharFormat& base, const PmColors& colors);

} // namespace pelmora
