#pragma once

#include "settings/caption_font.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace pelmora {

class AppServices;
class FontDownloadsNotifier;

/// What the font screens may ask of one workspace's fonts: the downloads (the list, previews, installs and
/// the consent), the folder the downloaded and imported fonts are kept under, and importing a font file.
/// This one is an empty workspace: no downloads, no folder, nothing imported.
class FontLibrary : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")

public:
    explicit FontLibrary(QObject* parent = nullptr);
    ~FontLibrary() override;

    /// The font downloads; none once the workspace is gone.
    virtual FontDownloadsNotifier* downloads() const;
    /// The folder the font files are kept under; empty once the workspace is gone.
    virtual QString folder() const;
    /// Reads the font file at `path` and keeps it among the imported fonts. Throws `FontImportException`
    /// for a file that is no usable font, `PelmoraException` for one that cannot be read, `std::logic_error`
    /// without a workspace.
    virtual QCoro::Task<CaptionFont> importFile(QString path);
};

/// The font library over one workspace's container; empty once it is gone.
FontLibrary* fontLibraryOver(std::weak_ptr<AppServices> workspace, QObject* parent);

} // namespace pelmora
