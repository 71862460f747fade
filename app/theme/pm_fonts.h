#pragma once

#include <QString>
#include <QStringList>

namespace pelmora {

/// The font files the application ships (Inter, JetBrains Mono, Bricolage Grotesque and the Font Awesome
/// icon fonts), registered with the font database from the App's resources under the family names the
/// design system uses: "Inter", "JetBrainsMono", "Bricolage", and the icon families below.
struct PmFonts {
    /// Registers the fonts once per process; later calls do nothing. Needs a QGuiApplication.
    static void ensureLoaded();
    /// The resource paths of every bundled font file.
    static QStringList fontFiles();
    /// The family of the Font Awesome brands style, as the font file names it.
    static QString brandIconFamily();
    /// The family of the Font Awesome solid style.
    static QString solidIconFamily();
    /// The resource paths of the two icon font files.
    static QString brandIconFile();
    static QString solidIconFile();
};

} // namespace pelmora
