#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pelmora {

/// One group of the built-in kaomoji, as the insert panel lists them.
struct KaomojiGroup {
    QString id; ///< lower-case, e.g. "joy"
    QString title; ///< e.g. "Joy"
    QStringList keywords;
    QStringList kaomoji; ///< in display order
};

/// The 25 built-in groups, in display order.
const QList<KaomojiGroup>& kaomojiGroups();

/// Every kaomoji of every group, in group and list order, each text once (a repeat keeps its first place).
const QStringList& allKaomoji();

/// The parts the kaomoji builder offers and the rule that puts them together.
class KaomojiBuilder {
public:
    /// A left and a right text; "none" is two empty texts.
    struct Pair {
        QString left;
        QString right;
        friend bool operator==(const Pair&, const Pair&) = default;
    };

    static const QList<Pair>& arms();
    static const QList<Pair>& faces();
    static const QList<Pair>& eyes();
    static const QStringList& mouths();

    /// arms left + face left + eyes left + mouth + eyes right + face right + arms right.
    static QString build(const Pair& arms, const Pair& face, const Pair& eyes, const QString& mouth);
};

} // namespace pelmora
