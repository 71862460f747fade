#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace pelmora {

/// A stretch of text with the emphasis it is marked with, its asterisks removed.
struct EmphasisRun {
    QString text;
    bool bold = false; ///< inside two or three asterisks
    bool italic = false; ///< inside one or three asterisks

    /// "EmphasisRun(bold italic \"text\")"; the flags appear only when set.
    QString toString() const;

    friend bool operator==(const EmphasisRun&, const EmphasisRun&) = default;
};

size_t qHash(const EmphasisRun& run, size_t seed = 0) noexcept;

/// Cuts the text into runs by its asterisk emphasis (one asterisk italic, two bold, three both; nested
/// markers combine), in text order. Neighbouring pieces with the same flags come out as one run.
QList<EmphasisRun> parseEmphasis(const QString& text);

/// The text without its emphasis markers; asterisks that mark nothing stay. A text without any asterisk
/// is returned as it is.
QString stripEmphasis(const QString& text);

/// True when some part of the text is marked bold or italic.
bool hasEmphasis(const QString& text);

} // namespace pelmora
