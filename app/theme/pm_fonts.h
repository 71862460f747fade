#pragma once

#include <QString>
#include <QStringList>

namespace pelmora {

/// The font files the application ships (Inter, JetBrains Mono, Bricolage Grotesque and the Font Awesome
/// icon fonts), registered with the font database from the App's resources under the family names the
/// design system uses: "Inter", "JetBrainsMono", "Bricolage", and the icon families below.
struct PmFonts {
    /// Registers the fonts once per process; later calls do nothing. Needs a QGuiApplication. After
    /// `preload`, waits until its registration is done.
    static void ensureLoaded();
    /// Starts the registration on a thread of its own, so that it runs while start-up does other work;
    /// nothing when the fonts are registered or on their way. Nothing may look the fonts up before
    /// `ensureLoaded` has returned.
    static void preload();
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
