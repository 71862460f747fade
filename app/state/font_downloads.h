#pragma once

#include "media/font_catalog.h"
#include "media/font_installer.h"
#include "settings/setting_enums.h"
#include "util/completion.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppStorage;
class PelmoraHttp;
class SettingsNotifier;

/// At most `most` preview downloads start within any `window`, on the given clock.
class FontPreviewLimiter {
public:
    explicit FontPreviewLimiter(
        Clock clock, int most = 20, std::chrono::microseconds window = std::chrono::seconds(60));
    /// Records a start and allows it, or refuses it when `most` starts lie within the window before now.
    bool tryStart();

private:
    Clock m_clock;
    int m_most;
    std::chrono::microseconds m_window;
    std::deque<std::int64_t> m_starts;
};

/// A network access of the font downloads while the person has not allowed them.
class FontDownloadsNotAllowed : public PelmoraException {
public:
    FontDownloadsNotAllowed()
        : PelmoraException(QStringLiteral("Font downloads are not allowed on this device"))
    { }
};

struct FontDownloadsState {
    std::optional<FontCatalog> catalog;
    bool loadingCatalog = false;
    std::optional<QString> catalogProblem;
    QMap<QString, FontInstallProgress> installs;
    /// Font id → the family its preview font is registered under.
    QMap<QString, QString> previews;
};

/// The application-wide state of the font downloads: the list, the installs in progress with their cancel
/// flags, the preview fonts and the person's consent. Every network access first checks the consent.
class FontDownloadsNotifier : public QObject {
    Q_OBJECT

public:
    /// Registers preview font bytes with the text engine under a family name.
    using PreviewRegistration = std::function<QCoro::Task<void>(QByteArray bytes, QString family)>;

    struct Services {
        std::shared_ptr<AppStorage> storage;
        std::shared_ptr<PelmoraHttp> client;
        /// The font service's addresses: the standard ones unless the application is set to another host.
        FontEndpoints endpoints = FontEndpoints::standard();
        Clock clock;
        WholeFontCheck wholeFontCheck = isWholeFontFile;
        FontDrawCheck drawCheck = fontFileDraws;
        PreviewRegistration registerPreview;
        FontFetchWaits waits {};
        /// Told of each family installed, once it is registered: the pictures drawn without it are drawn
        /// again. Awaited before the install counts as ended.
        std::function<QCoro::Task<void>(QString family)> fontArrived;
    };

    /// How the notifier reads and stores the setting "fontDownloads".
    struct ModeAccess {
        std::function<FontDownloadMode()> read;
        std::function<QCoro::Task<void>(FontDownloadMode)> write;
    };

    FontDownloadsNotifier(Services services, SettingsNotifier* settings, QObject* parent = nullptr);
    FontDownloadsNotifier(Services services, ModeAccess mode, QObject* parent = nullptr);
    ~FontDownloadsNotifier() override;

    const FontDownloadsState& state() const { return m_state; }
    /// The font service's addresses the downloads reach.
    const FontEndpoints& endpoints() const { return m_services.endpoints; }
    /// True only when the setting "fontDownloads" is on.
    bool allowed() const;
    QCoro::Task<void> setMode(FontDownloadMode mode);

    /// Reads the list into the state; does nothing when not allowed or while a read runs.
    QCoro::Task<void> openCatalog(bool refresh = false);
    /// Loads a family's preview font once; does nothing when not allowed.
    QCoro::Task<void> requestPreview(FontCatalogEntry entry);
    QCoro::Task<FontInstallPlan> plan(QString id);
    QCoro::Task<FontFamilyDetail> detail(QString id);
    /// The stored family; none when cancelled, already running, or while everything is being deleted.
    QCoro::Task<std::optional<DownloadedFont>> install(FontInstallPlan plan);
    QCoro::Task<std::optional<DownloadedFont>> addWeights(
        DownloadedFont font, FontFamilyDetail detail, QList<int> weights);
    void cancelInstall(const QString& id);
    void remove(const DownloadedFont& font);
    std::optional<QString> licenseOf(const DownloadedFont& font) const;
    /// Cancels every running download and waits until each has stopped, then deletes every downloaded
    /// font, the previews and the saved list, and sets the consent back to ask.
    QCoro::Task<void> deleteAll();

Q_SIGNALS:
    void stateChanged();
    /// The stored fonts changed (installed, weights added, removed, all deleted).
    void fontsChanged();

private:
    struct Running {
        FontInstallCancelPtr cancel = std::make_shared<FontInstallCancel>();
        std::shared_ptr<Completion> ended = std::make_shared<Completion>();
    };

    void requireConsent() const;
    FontInstaller installer() const;
    QString dataDir() const;
    void setState(FontDownloadsState state);
    void progress(const QString& id, const FontInstallProgress& p);
    void finished(const QString& id);
    /// Starts a download of `id`; none when one runs or everything is being deleted.
    std::optional<Running> begin(const QString& id, int files);

    Services m_services;
    ModeAccess m_mode;
    FontDownloadsState m_state;
    QMap<QString, Running> m_running;
    QSet<QString> m_askedPreviews;
    std::unique_ptr<FontPreviewLimiter> m_previewLimiter;
    bool m_deleting = false;
};

} // namespace pelmora
