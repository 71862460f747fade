#pragma once

#include <QList>
#include <QRegularExpression>
#include <QStringView>

namespace pelmora {

/// A stretch of a text in UTF-16 offsets, `start` inclusive, `end` exclusive.
struct TextSpan {
    qsizetype start = 0;
    qsizetype end = 0;

    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

/// The links, mentions and hashtags the text engine recognises, as one definition for counting, the
/// hashtag check and splitting.
class TextEntities {
public:
    /// "@user@host.tld" not after a word character or "/"; group 1 is the user name. The counting rules
    /// shorten such a mention to "@user".
    static const QRegularExpression& remoteMentionPattern();

    static QList<TextSpan> remoteMentions(QStringView text);
    /// "#" not after a word character, then one or more word characters.
    static QList<TextSpan> hashtags(QStringView text);
    /// Links, remote mentions and hashtags, sorted by start: the stretches a thread is not cut inside. They
    /// may overlap (a hashtag in a link's path); none holds white space.
    static QList<TextSpan> find(QStringView text);
};

} // namespace pelmora
