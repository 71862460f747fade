#pragma once

// Custom fonts with the toolkit's text engine: the faces of a font the person chose are registered under a
// family name of ours, "PELMORA font: <family>", so that painters can name that family whatever the file
// calls itself. Qt 6.4 registers a font under the family its `name` table gives, so every face is handed
// over with its `name` table rewritten to that family (its style, weight and italic kept, so the engine
// still picks the regular or the bold face by weight). Reading and cutting font files run on workers;
// the registrations are process-wide and belong to the main thread.

#include "media/font_files.h"
#include "media/font_installer.h"
#include "settings/caption_font.h"
#include "util/delay.h"
#include "util/exceptions.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <QMap>

#include <chrono>
#include <functional>
#include <optional>

namespace pelmora {

/// A font file the person tried to import that cannot be used; the message is shown as it stands.
class FontImportException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// One face of a font file on the device.
struct InstalledFontFace {
    QString path;
    FontFace face;
};

/// The faces of the fonts installed on the device, by family name.
struct InstalledFontCatalog {
    QMap<QString, QList<InstalledFontFace>> faces;

    /// The faces stored under exactly that family, else those of the first family equal to it ignoring
    /// case, else none.
    QList<InstalledFontFace> facesOf(const QString& family) const;
};

/// An imported font file as the font picker lists it.
struct ImportedFont {
    CaptionFont font;
    friend bool operator==(const ImportedFont&, const ImportedFont&) = default;
};

/// The custom font of a downloaded catalog font: its family and its source.
CaptionFont captionFontOf(const DownloadedFont& font);

/// Drops the registration records of a downloaded font that was removed or is about to be replaced, so
/// that its next use loads it afresh.
void forgetDownloadedFont(const QString& family);

/// Forgets every downloaded font of the data folder, then deletes them, their previews and the saved font
/// list. Imported fonts stay.
void forgetAndDeleteDownloadedFonts(const QString& dataDir);

/// The engine family of a custom font's family: "PELMORA font: <family>" (case kept).
QString captionFontEngineFamily(const QString& family);
/// The engine family of a further subset of a downloaded font: "PELMORA font: <family>/<subset>".
QString captionFontSubsetFamily(const QString& family, const QString& subset);

/// What an import checks before anything is stored: a font file name (else "Choose a TrueType or OpenType
/// font file (.ttf or .otf)") whose bytes hold a readable regular face (else "That file has no font PELMORA
/// can read"). Gives that face. Run it on a worker: it reads the file's tables.
FontFace checkImportedFont(const QString& fileName, const QByteArray& bytes);
/// Throws FontImportException unless the name is a font file's (.ttf, .otf or their collections).
void requireFontFileName(const QString& fileName);

/// The stored name of an imported font file: "<new UUID version 7>.<extension, in lower case>".
QString importedFontFileName(const QString& fileName);

/// Whether the font's engine family is registered, loading and registering it first when it is not: from
/// its downloaded catalog font, else from its file on the device, its imported file or the installed
/// fonts, else from a downloaded font of the same family. Requests for the same font while it loads share
/// one load. False when the font cannot be had (printed to the debug console); never throws.
QCoro::Task<bool> prepareCaptionFont(QString dataDir, CaptionFont font);

/// A custom font a render wanted and could not have.
struct MissingCaptionFont {
    CaptionFont font;
    QString usage;
};

/// How a render waits for its custom font and tells the person when it cannot have it.
struct CaptionFontRenderWait {
    /// The wait, measured by this delay (tests) or by a platform timer.
    Delay delay {};
    std::chrono::milliseconds limit { 20000 };
    /// Where the warning about an imported or device font goes.
    std::function<void(const QString&)> renderWarning {};
};

/// `prepareCaptionFont` within the wait's limit (the load goes on after it and may still register the
/// font). When the font cannot be had, the person is told once per family and usage in this process: a
/// render warning for an imported or device font, a missing-font offer for a downloaded one.
QCoro::Task<bool> prepareCaptionFontForRender(QString dataDir, CaptionFont font,
    QString usage = QStringLiteral("the caption on the photo"), CaptionFontRenderWait wait = {});

/// Calls `listener` in a later turn of the event loop with each downloaded font a render could not have,
/// until removed by the id given back.
int onMissingCaptionFont(std::function<void(const MissingCaptionFont&)> listener);
void removeMissingCaptionFontListener(int id);

/// Registers the files just added to a downloaded font (its manifest already lists them) with its
/// registered families, read and checked from the data folder; a font not registered is left alone.
QCoro::Task<void> registerAddedFontWeights(QString dataDir, DownloadedFont font, QList<DownloadedFontFile> added);

/// Checks a font file the person chose and copies it into the imported fonts; the font refers to the copy.
/// Throws FontImportException with the sentence to show. Nothing is registered yet.
QCoro::Task<CaptionFont> importCaptionFont(QString dataDir, QString fileName, QByteArray bytes);

/// The imported font files with a readable regular face, read on a worker, by family ignoring case.
QCoro::Task<QList<ImportedFont>> loadImportedFonts(QString dataDir);

/// The fonts installed on the device that custom fonts may use: none on this platform, so no device font is
/// offered, but every lookup goes through it.
QCoro::Task<InstalledFontCatalog> loadInstalledFonts(QString dataDir);

/// The engine families registered by this process, their subset aliases and the revision painters
/// repaint on. Main thread only, except that `registeredAlias` and `subsetAliases` may run on a thread with a
/// `LayoutSnapshotScope`, where they read its snapshot.
class CustomFontRegistry {
public:
    /// Registers the font buffers (one face each) under `engineFamily`: each is renamed on a worker and
    /// handed to the text engine; faces registered later under the same family join it. True when at least
    /// one face was registered; then the family counts as registered and the revision rises by one.
    static QCoro::Task<bool> registerFaces(QString engineFamily, QList<QByteArray> buffers);

    /// Registers a font found in files on the device (imported or installed): the faces of the files whose
    /// family equals `family` ignoring case (all faces when none does), its regular face and, when there is
    /// another, its bold face, cut out on a worker. False when no regular face can be had.
    static QCoro::Task<bool> registerFontFiles(QString family, QStringList paths);

    static bool isRegistered(const QString& engineFamily);
    /// "PELMORA font: <family>" when registered, else nothing.
    static std::optional<QString> registeredAlias(const QString& family);
    /// The registered subset families of a font, in subset order.
    static QStringList subsetAliases(const QString& family);
    /// Sets the subset families of a downloaded font (whether or not they are registered).
    static void setSubsetAliases(const QString& family, const QStringList& subsetFamilies);
    /// Drops the registration records of a downloaded font; nothing is removed from the text engine, so the
    /// next load registers it afresh. The revision rises by one.
    static void forget(const QString& family);

    /// Rises by one whenever an engine family is registered or a font is forgotten.
    static int revision();
    /// Calls `listener` after every rise of the revision, until removed by the id given back.
    static int onRevision(std::function<void(int)> listener);
    static void removeRevisionListener(int id);

private:
    static void raiseRevision();
};

} // namespace pelmora
