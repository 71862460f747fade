#include "state/fonts/font_library.h"

#include "media/custom_fonts.h"
#include "platform/app_storage.h"
#include "state/app_services.h"
#include "state/font_downloads.h"
#include "util/exceptions.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <utility>

namespace pelmora {

FontLibrary::FontLibrary(QObject* parent)
    : QObject(parent)
{ }

FontLibrary::~FontLibrary() = default;

FontDownloadsNotifier* FontLibrary::downloads() const
{
    return nullptr;
}

QString FontLibrary::folder() const
{
    return {};
}

QCoro::Task<CaptionFont> FontLibrary::importFile(QString path)
{
    const QString dataDir = folder();
    if (dataDir.isEmpty())
        throw std::logic_error("No workspace to import the font into");
    // Refused by its name before a byte is read: a large file of another kind is never read whole.
    requireFontFileName(path);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw PelmoraException(QStringLiteral("Could not read %1").arg(QFileInfo(path).fileName()));
    auto importing = importCaptionFont(dataDir, QFileInfo(path).fileName(), in.readAll());
    CaptionFont font = co_await std::move(importing);
    co_return font;
}

namespace {

class WorkspaceFontLibrary final : public FontLibrary {
public:
    WorkspaceFontLibrary(std::weak_ptr<AppServices> workspace, QObject* parent)
        : FontLibrary(parent)
        , m_workspace(std::move(workspace))
    { }

    FontDownloadsNotifier* downloads() const override
    {
        const auto workspace = m_workspace.lock();
        return workspace ? workspace->fontDownloads().get() : nullptr;
    }

    QString folder() const override
    {
        const auto workspace = m_workspace.lock();
        const auto storage = workspace ? workspace->storage() : nullptr;
        return storage ? storage->root() : QString();
    }

private:
    std::weak_ptr<AppServices> m_workspace;
};

} // namespace

FontLibrary* fontLibraryOver(std::weak_ptr<AppServices> workspace, QObject* parent)
{
    return new WorkspaceFontLibrary(std::move(workspace), parent);
}

} // namespace pelmora

#include "moc_font_library.cpp"
