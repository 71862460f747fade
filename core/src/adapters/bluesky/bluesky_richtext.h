#pragma once

#include "util/enum_names.h"
#include "util/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace pelmora {

enum class BlueskySpanKind { link, mention, tag };

template<>
inline constexpr std::array enumNames<BlueskySpanKind> = {
    EnumName<BlueskySpanKind> { BlueskySpanKind::link, "link" },
    EnumName<BlueskySpanKind> { BlueskySpanKind::mention, "mention" },
    EnumName<BlueskySpanKind> { BlueskySpanKind::tag, "tag" },
};

/// One clickable stretch of a post text. Positions are UTF-16 code units, `end` exclusive.
struct BlueskySpan {
    BlueskySpanKind kind = BlueskySpanKind::link;
    qsizetype start = 0;
    qsizetype end = 0;
    /// The link's address, the lower-cased handle, or the tag without its number sign.
    QString value;

    /// "<kind>(<start>-<end>: <value>)"
    QString toString() const;
    bool operator==(const BlueskySpan&) const = default;
};

/// Links, mentions and hashtags of one post text, and the facets Bluesky needs to make them clickable:
/// byte ranges of the UTF-8 text. Pure; the patterns are built once and shared.
class BlueskyRichText {
public:
    /// Tags longer than this many grapheme clusters are not clickable.
    static constexpr qint64 maxTagGraphemes = 64;
    static constexpr qint64 maxTagBytes = 640;

    /// Links first, then mentions and tags that overlap nothing found before them; sorted by start.
    static QList<BlueskySpan> detect(QStringView text);
    /// The record's facets; a mention whose handle is not in `dids` stays plain text.
    static Json facets(QStringView text, const QHash<QString, QString>& dids);
    /// The lower-cased handles mentioned, each once, in order of first appearance.
    static QStringList mentionedHandles(QStringView text);
    /// Tag bodies, as written, whose cleaned form is longer than 64 grapheme clusters.
    static QStringList overlongTags(QStringView text);
};

} // namespace pelmora
