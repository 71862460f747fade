#pragma once

// Which characters the fonts of this device map, read from fontconfig's character sets instead of drawing:
// the question "does some installed font have this character" answered on any thread, so that the character
// pickers can ask about a few hundred symbols without drawing them on the interface thread.

#include <QList>
#include <QString>

#include <memory>

namespace pelmora {

/// The character sets of the fonts the application registered with fontconfig (its bundled and downloaded
/// fonts), taken on the interface thread, where the toolkit adds them, and then read anywhere. The system's
/// fonts are read once per run, on the thread that first needs them.
class FontCoverage {
public:
    /// The fonts the application has registered so far. Interface thread only.
    static FontCoverage ofThisProcess();

    /// Whether the fonts draw each text: every character of it that needs a glyph of its own is mapped by some
    /// font of the system or of the application. A text of only white space, controls and marks that are
    /// never drawn (joiners, variation selectors) puts no ink anywhere and is not drawn. Any thread; the
    /// system's fonts are read at the first call of the run.
    QList<bool> covers(const QList<QString>& texts) const;

    /// Whether some font maps the character (any thread).
    bool maps(char32_t c) const;

    /// False when fontconfig could not be read: `covers` then answers true for everything.
    static bool available();

    /// The merged character sets of one font set of fontconfig's.
    struct Sets;

private:
    std::shared_ptr<const Sets> m_application;
};

} // namespace pelmora
