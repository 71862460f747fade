#include "state/handoff/handoff_operations.h"

#include "platform/clipboard_media.h"
#include "platform/folder_save.h"
#include "platform/host_channels.h"
#include "platform/url_opener.h"
#include "state/posts/post_reading.h"
#include "state/settings_notifier.h"
#include "util/exceptions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace pelmora {

HandoffOperations::~HandoffOperations() = default;

std::shared_ptr<HandoffExtensionOperation> HandoffOperations::browserExtension() const
{
    return nullptr;
}

bool HandoffOperations::automaticPostingApplies(const ConnectedAccount&) const
{
    return false;
}

bool HandoffOperations::browserQuickPost() const
{
    return true;
}

bool HandoffOperations::browserOpenInFirst() const
{
    return true;
}

bool HandoffOperations::showToast(const QString&, const QString&)
{
    return false;
}

namespace {

class ApplicationHandoffOperations final : public HandoffOperations {
public:
    ApplicationHandoffOperations(std::shared_ptr<PostReading> reading, SettingsNotifier* settings,
        std::shared_ptr<HandoffExtensionOperation> extension, std::function<bool()> extensionFills,
        std::function<bool(const ConnectedAccount&)> automaticApplies)
        : m_reading(std::move(reading))
        , m_settings(settings)
        , m_extension(std::move(extension))
        , m_extensionFills(std::move(extensionFills))
        , m_automaticApplies(std::move(automaticApplies))
        // Pictures reach the clipboard only through the host's clipboard channel.
        , m_imageClipboard(hostChannels().clipboard() != nullptr)
        , m_shareSheet(platformShareSheet())
    { }

    void copyPlainText(const QString& text) override
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::clipboard()->setText(text);
    }

    // Read back as another program would: on X11 the clipboard holds the text only while this program owns
    // the selection, and another program copying takes it away.
    bool clipboardHolds(const QString& text) const override
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        return app && QGuiApplication::clipboard()->text() == text;
    }

    void watchClipboard(QObject* context, std::function<void()> listener) override
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, context, std::move(listener));
    }

    QCoro::Task<bool> copyHtml(QString html, QString text) override
    {
        ClipboardMedia clipboard(hostChannels());
        co_return co_await clipboard.copyHtml(std::move(html), std::move(text));
    }

    QCoro::Task<bool> copyImage(QByteArray bytes) override
    {
        ClipboardMedia clipboard(hostChannels());
        co_return co_await clipboard.copyImage(std::move(bytes));
    }

    bool imageClipboard() const override { return m_imageClipboard; }

    QCoro::Task<QByteArray> readMedia(MediaAttachment attachment) override
    {
        const std::shared_ptr<PostReading> reading = m_reading;
        if (!reading)
            throw PelmoraException(QStringLiteral("The media library is not open."));
        auto loading = reading->readMedia(std::move(attachment));
        co_return co_await std::move(loading);
    }

    // The plan's media paths are relative to the open workspace's media folder.
    QUrl mediaFolder() const override { return m_reading ? m_reading->mediaFolder() : QUrl(); }

    std::optional<QString> networkName(const QString& platformId) const override
    {
        return m_reading ? m_reading->networkName(platformId) : std::nullopt;
    }

    QCoro::Task<bool> openUrl(QUrl address) override { return openUrlChecked(std::move(address)); }

    std::shared_ptr<ShareSheet> shareSheet() const override { return m_shareSheet; }

    QString downloadsFolder() const override { return pelmora::downloadsFolder(); }

    void watchLifecycle(QObject* context, std::function<void(Qt::ApplicationState)> listener) override
    {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(app, &QGuiApplication::applicationStateChanged, context, std::move(listener));
    }

    bool extensionFillsHandoffs() const override { return m_extension && m_extensionFills && m_extensionFills(); }

    std::shared_ptr<HandoffExtensionOperation> browserExtension() const override { return m_extension; }

    bool automaticPostingApplies(const ConnectedAccount& account) const override
    {
        return extensionFillsHandoffs() && m_automaticApplies && m_automaticApplies(account);
    }

    bool browserQuickPost() const override { return m_settings ? m_settings->settings().browserQuickPost : true; }

    bool browserOpenInFirst() const override { return m_settings ? m_settings->settings().browserOpenInFirst : true; }

    bool advanceOnReturn() const override { return m_settings ? m_settings->settings().advanceHandoffOnReturn : true; }

    QCoro::Task<void> setAdvanceOnReturn(bool on) override
    {
        QPointer<SettingsNotifier> held = m_settings;
        if (!held)
            co_return;
        SettingsNotifier::Change change = [on](const AppSettings& current) {
            AppSettings next = current;
            next.advanceHandoffOnReturn = on;
            return next;
        };
        co_await held->update(std::move(change));
    }

private:
    std::shared_ptr<PostReading> m_reading;
    QPointer<SettingsNotifier> m_settings;
    std::shared_ptr<HandoffExtensionOperation> m_extension;
    std::function<bool()> m_extensionFills;
    std::function<bool(const ConnectedAccount&)> m_automaticApplies;
    bool m_imageClipboard = false;
    std::shared_ptr<ShareSheet> m_shareSheet;
};

} // namespace

std::shared_ptr<HandoffOperations> applicationHandoffOperations(PostReading* reading, SettingsNotifier* settings,
    std::shared_ptr<HandoffExtensionOperation> extension, std::function<bool()> extensionFills,
    std::function<bool(const ConnectedAccount&)> automaticApplies)
{
    return std::make_shared<ApplicationHandoffOperations>(PostReading::held(reading), settings, std::move(extension),
        std::move(extensionFills), std::move(automaticApplies));
}

} // namespace pelmora
