#pragma once

#include "media/text_card_enums.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <QString>
#include <optional>

namespace pelmora {

/// How this device draws an emoji cluster.
enum class EmojiDraw { whole, parts, missing };

/// One stretch of a text: either plain clusters or emoji clusters.
struct EmojiRun {
    qsizetype start = 0;
    qsizetype length = 0;
    bool emoji = false;
    friend bool operator==(const EmojiRun&, const EmojiRun&) = default;
};

/// The colour-emoji families, in the order they are asked for.
const QStringList& colourEmojiFamilies();
/// The style emoji clusters are drawn in: the colour-emoji families, weight 400, upright, no variations.
CardTextStyle emojiStyleOf(const CardTextStyle& style);
/// The text cut into alternating plain and emoji stretches; empty when it has no emoji cluster (texts
/// without a code unit from U+00A9 up are never segmented).
QList<EmojiRun> emojiRuns(const QString& text);
/// The text's emoji clusters, in order, repeats included.
QStringList emojiClustersOf(const QString& text);

/// What this process has learnt of how the device draws emoji; kept for the run of the process, never stored.
/// Main thread only, except that `known` and `withoutMissing` may run on a thread with a `LayoutSnapshotScope`,
/// where they read its snapshot.
class EmojiSupport {
public:
    /// The text without the clusters known as missing.
    static QString withoutMissing(const QString& text);
    /// The answer remembered for a cluster, if any.
    static std::optional<EmojiDraw> known(const QString& cluster);
    /// Remembers an answer.
    static void remember(const QString& cluster, EmojiDraw draw);
    /// How this device draws the cluster, from the answer remembered or by drawing it (then remembered).
    static EmojiDraw probe(const QString& cluster);
    /// Draws the cluster and judges the drawing, remembering nothing.
    static EmojiDraw classify(const QString& cluster);
    /// Learns how the device draws every emoji of `text` before a picture of it is drawn, and gives the
    /// warnings about those the picture shows differently from the text: each cluster once per `usage` (such
    /// as "the text card") for the run of the process.
    static QStringList prepare(const QString& text, const QString& usage);
    /// A cluster as the warnings name it: its Unicode name in lower case and double quotation marks when it
    /// is one character (U+FE0F aside), else "U+" and its first code point in hexadecimal.
    static QString nameOf(const QString& cluster);

private:
    static QHash<QString, EmojiDraw>& knownDraws();
    /// The records lookups read: this thread's snapshot, else the main thread's.
    static const QHash<QString, EmojiDraw>& readDraws();
    static QSet<QString>& reported();
};

} // namespace pelmora
