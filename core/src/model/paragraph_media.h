#pragma once

#include "model/media_attachment.h"
#include "util/enum_names.h"
#include "util/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>
#include <utility>

namespace pelmora {

/// Which media belong after which paragraph of a text: paragraph index (0 for the first paragraph as
/// `ParagraphMedia::split` cuts the text) to the ids of the media placed after it, in order. A normalised
/// map has no negative key, no empty list and no id twice anywhere.
using ParagraphMediaMap = std::map<int, QStringList>;

/// How a network shows media tied to paragraphs (held in its media rules).
enum class ParagraphMediaStyle {
    none, ///< it cannot; the links are ignored
    markers, ///< media in paragraph order, with position markers written into the text
    sections, ///< the post is cut into sections of text, each followed by its media
};

template<>
inline constexpr std::array enumNames<ParagraphMediaStyle> = {
    EnumName<ParagraphMediaStyle> { ParagraphMediaStyle::none, "none" },
    EnumName<ParagraphMediaStyle> { ParagraphMediaStyle::markers, "markers" },
    EnumName<ParagraphMediaStyle> { ParagraphMediaStyle::sections, "sections" },
};

/// One paragraph group of a text with the media shown after it.
struct ParagraphSection {
    QString text;
    MediaList media;

    /// "ParagraphSection(<n> chars, <m> files)", for diagnostics.
    QString toString() const;
};

/// Where one paragraph lies in its text, in UTF-16 code units: [start, end).
struct ParagraphRange {
    qsizetype start = 0;
    qsizetype end = 0;

    friend bool operator==(const ParagraphRange&, const ParagraphRange&) = default;
};

/// The operations on paragraph-media maps. All are pure: each returns a new map or list.
class ParagraphMedia {
public:
    ParagraphMedia() = delete;

    /// The paragraphs of a text: runs of non-blank lines, where blank lines inside a ``` fence do not cut
    /// a paragraph, without the leading whitespace of the first line and the trailing one of the last.
    static QList<ParagraphRange> find(const QString& text);
    /// The paragraph texts, in order.
    static QStringList split(const QString& text);

    /// The normalised map with decimal text keys in ascending order.
    static Json toJson(const ParagraphMediaMap& map);
    /// Never fails: anything that is not a map gives an empty map; entries whose key is not a decimal
    /// integer or whose value is not a list are skipped, and so are ids that are not non-empty texts.
    static ParagraphMediaMap fromJson(const Json& json);

    /// Keys ascending without negative ones (nor ones of `paragraphs` or more, when given); ids not in
    /// `mediaIds` (when given) or already taken at a lower paragraph dropped; empty lists dropped.
    static ParagraphMediaMap normalized(const ParagraphMediaMap& map,
        const std::optional<QSet<QString>>& mediaIds = std::nullopt,
        std::optional<qsizetype> paragraphs = std::nullopt);
    /// Whether the id names the attachment: its id, or the id it was derived from.
    static bool names(const QString& id, const MediaAttachment& attachment);
    /// The map reduced to ids that name some attachment of `media`, normalised.
    static ParagraphMediaMap present(const ParagraphMediaMap& map, const MediaList& media);
    /// The media with the ones placed at paragraphs first, in paragraph order.
    static MediaList ordered(const MediaList& media, const ParagraphMediaMap& map);
    /// The first paragraph whose list holds the id.
    static std::optional<int> paragraphOf(const ParagraphMediaMap& map, const QString& id);
    /// The ids at that paragraph and nowhere else; an empty list unlinks the paragraph.
    static ParagraphMediaMap link(const ParagraphMediaMap& map, int paragraph, const QStringList& ids);
    static ParagraphMediaMap withoutMedia(const ParagraphMediaMap& map, const QString& id);

    /// The text with " (<positions>/<count>)" after each paragraph that has media, the positions being
    /// where `ordered` puts them; unchanged with fewer than two media or when no paragraph gets a marker.
    static QString withMarkers(const QString& text, const ParagraphMediaMap& map, const MediaList& media);
    /// The text cut into sections after each linked paragraph, each with its media.
    static QList<ParagraphSection> sections(const QString& text, const ParagraphMediaMap& map, const MediaList& media);
    /// For each section with media: its first attachment's id to the section's text (the text of sections
    /// without media after it joined on), in the order the ids were first set; blank texts left out.
    static QList<std::pair<QString, QString>> wordsByMedia(
        const QString& text, const ParagraphMediaMap& map, const MediaList& media);

    /// The links moved to the paragraphs of the edited text: unchanged leading and trailing paragraphs
    /// keep their media, links of edited paragraphs go to the most alike new paragraph of the edited span.
    static ParagraphMediaMap remap(const QString& oldText, const QString& newText, const ParagraphMediaMap& map);

    /// Runs of consecutive numbers of an ascending list: 1, 2, 3, 5, 7, 8 gives "1-3, 5, 7-8".
    static QString rangeText(const QList<qsizetype>& positions);
    /// How alike two paragraphs are: the common prefix plus the common suffix beyond it, in code units.
    static qsizetype likeness(const QString& a, const QString& b);
};

} // namespace pelmora
