#pragma once

#include <QStringView>

namespace pelmora {

/// The emoji questions of text counting and display, answered from constant sorted tables.
class EmojiClusters {
public:
    /// The cluster is an emoji made of several code points (keycap, flag, ZWJ sequence, modifier, tags, VS16).
    static bool isSequence(QStringView cluster);
    /// The code point can start an emoji sequence.
    static bool isBase(char32_t codePoint);
    /// The cluster is drawn as a colour emoji by default.
    static bool showsAsEmoji(QStringView cluster);
};

} // namespace pelmora
