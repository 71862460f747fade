#include "theme/pm_fonts.h"

#include "theme/pm_theme.h"

#include "pm_font_origins.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QResource>

#include <future>
#include <mutex>

namespace pelmora {

namespace {

const QString fontRoot = QStringLiteral(":/pelmora/fonts");

// The font database's id of each registered file, kept by the thread that registers and read by any.
class RegisteredFonts {
public:
    void insert(const QString& file, int id)
    {
        const std::lock_guard lock(m_mutex);
        m_ids.insert(file, id);
    }

    int id(const QString& file) const
    {
        const std::lock_guard lock(m_mutex);
        return m_ids.value(file, -1);
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, int> m_ids;
};

RegisteredFonts& registeredFonts()
{
    static RegisteredFonts ids;
    return ids;
}

QString familyOf(const QString& file)
{
    PmFonts::ensureLoaded();
    const QStringList families = QFontDatabase::applicationFontFamilies(registeredFonts().id(file));
    return families.isEmpty() ? QString() : families.front();
}

} // namespace

QStringList PmFonts::fontFiles()
{
    // From the build's own list rather than by listing the folder: a listing opens every entry as a resource,
    // which reads the head of each file in the library, the copies of system fonts that are never registered
    // among them.
    QStringList files;
    for (const char16_t* name : pmBundledFontFiles)
        files.append(fontRoot + QLatin1Char('/') + QString::fromUtf16(name));
    return files;
}

namespace {

std::once_flag& registration()
{
    static std::once_flag flag;
    return flag;
}

// The registration started by `preload`, when it was.
std::shared_future<void>& preloading()
{
    static std::shared_future<void> pending;
    return pending;
}

// Registers one bundled file. A file stored uncompressed in the resources is handed over where it lies in
// the library, so that the font database keeps no copy of its own; a compressed one is read out.
int registerFont(const QString& file)
{
    const QResource resource(file);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data()) {
        const auto* bytes = reinterpret_cast<const char*>(resource.data());
        return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(bytes, resource.size()));
    }
    return QFontDatabase::addApplicationFont(file);
}

// Whether the bundled `file` is a copy of a system font file that is still where it was copied from, of the
// same size, in a family the system's font database already lists (`systemFamilies`, their names without
// spaces as the file names write them: "JetBrainsMono-Bold.ttf" is of "JetBrains Mono"). The database then
// holds the same face from the system's file and draws from that, so the copy is not read out of the
// library as well.
bool systemHasCopy(const QString& file, const QStringList& systemFamilies)
{
    // By the path's text: a QFileInfo of a resource path would open it as a resource.
    const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    for (const PmFontOrigin& origin : pmFontOrigins) {
        if (name != QStringView(origin.file))
            continue;
        const QFileInfo system(QString::fromUtf16(origin.origin));
        const QString family = name.section(QLatin1Char('-'), 0, 0);
        return system.isFile() && system.size() == origin.size && systemFamilies.contains(family);
    }
    return false;
}

void registerFonts()
{
    const QStringList files = PmFonts::fontFiles();
    // Asked before any bundled file is registered, so that only the system's families answer.
    QStringList systemFamilies;
    for (const QString& family : QFontDatabase::families())
        systemFamilies.append(QString(family).remove(QLatin1Char(' ')));
    for (const QString& file : files) {
        // The brand marks' font waits for the first mark (see brandIconFamily).
        if (file != PmFonts::brandIconFile() && !systemHasCopy(file, systemFamilies))
            registeredFonts().insert(file, registerFont(file));
    }
}

} // namespace

namespace {

// The font database goes with the application: a registration still running on its thread when the
// application ends would reach a database that is gone and abort the process.
void finishPreloading()
{
    if (preloading().valid())
        preloading().wait();
}

} // namespace

void PmFonts::preload()
{
    std::call_once(registration(), [] {
        preloading() = std::async(std::launch::async, [] { registerFonts(); }).share();
        // The application's own clean-up runs while its font database still stands.
        qAddPostRoutine(finishPreloading);
    });
}

void PmFonts::ensureLoaded()
{
    std::call_once(registration(), [] { registerFonts(); });
    if (preloading().valid())
        preloading().wait();
    // On the thread that asks, as the font lookups that read them run there.
    static std::once_flag substitutions;
    std::call_once(substitutions, [] {
        // The files name their families in full; the design system asks for them by short names.
        QFont::insertSubstitution(pmMonoFamily, QStringLiteral("JetBrains Mono"));
        QFont::insertSubstitution(pmDisplayFamily, QStringLiteral("Bricolage Grotesque"));
    });
}

QString PmFonts::brandIconFile()
{
    return fontRoot + QStringLiteral("/fa-brands-400.ttf");
}

QString PmFonts::solidIconFile()
{
    return fontRoot + QStringLiteral("/fa-solid-900.ttf");
}

QString PmFonts::brandIconFamily()
{
    PmFonts::ensureLoaded();
    // Registered when it is first asked for: only the networks' marks are drawn in it, and every mark asks
    // for its family here first, so nothing draws in it before it is there. A start shows no mark before
    // its first frame, and the file stays unread until one does.
    static std::once_flag brands;
    std::call_once(brands, [] { registeredFonts().insert(brandIconFile(), registerFont(brandIconFile())); });
    return familyOf(brandIconFile());
}

QString PmFonts::solidIconFamily()
{
    return familyOf(solidIconFile());
}

} // namespace pelmora
