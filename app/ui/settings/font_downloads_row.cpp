#include "font_downloads_row.h"

#include "state/settings_notifier.h"
#include "state/settings_operations/settings_operations.h"

#include <numeric>

namespace pelmora {

QString fontDownloadsDescription(const QStringList& hosts, const QList<std::int64_t>& sizes)
{
    QString summary;
    if (sizes.isEmpty()) {
        summary = QStringLiteral("No fonts downloaded.");
    } else {
        const std::int64_t total = std::accumulate(sizes.begin(), sizes.end(), std::int64_t { 0 });
        summary
            = (sizes.size() == 1 ? QStringLiteral("1 font") : QString::number(sizes.size()) + QStringLiteral(" fonts"))
            + QStringLiteral(" downloaded, ") + SettingsOperations::formatBytes(total) + u'.';
    }
    return QStringLiteral("PELMORA can find free fonts in a public list and download them to this device. To do that "
                          "it contacts ")
        + hosts.join(QStringLiteral(" and "))
        + QStringLiteral(". They see your IP address and the font names you look up, never your posts, accounts or "
                         "keys. No key or account is needed. A font stays on this device with its licence, and works "
                         "with no network from then on.")
        + u'\n' + summary + QStringLiteral(" Fonts already downloaded keep working with this off.");
}

FontDownloadsRowState::FontDownloadsRowState(QObject* parent)
    : QObject(parent)
{ }

FontDownloadsRowState::~FontDownloadsRowState() = default;

SettingsNotifier* FontDownloadsRowState::settings() const
{
    return m_settings;
}

void FontDownloadsRowState::setSettings(SettingsNotifier* settings)
{
    if (!holdStore(m_settings, settings))
        return;
    m_watches.drop();
    if (m_settings)
        m_watches.add(connect(m_settings, &SettingsNotifier::settingsChanged, this, &FontDownloadsRowState::changed));
    Q_EMIT storesChanged();
    Q_EMIT changed();
}

SettingsOperations* FontDownloadsRowState::operations() const
{
    return m_operations;
}

void FontDownloadsRowState::setOperations(SettingsOperations* operations)
{
    if (!holdStore(m_operations, operations))
        return;
    m_sizes.clear();
    Q_EMIT storesChanged();
    Q_EMIT changed();
    measure();
}

bool FontDownloadsRowState::on() const
{
    return m_settings && m_settings->settings().fontDownloads == FontDownloadMode::on;
}

QString FontDownloadsRowState::description() const
{
    return fontDownloadsDescription(m_operations ? m_operations->fontHosts() : QStringList(), m_sizes);
}

void FontDownloadsRowState::setOn(bool on)
{
    if (!m_settings)
        return;
    const FontDownloadMode mode = on ? FontDownloadMode::on : FontDownloadMode::off;
    auto saving = m_settings->update([mode](const AppSettings& current) {
        AppSettings next = current;
        next.fontDownloads = mode;
        return next;
    });
    Q_UNUSED(saving);
}

QCoro::Task<void> FontDownloadsRowState::measure()
{
    QPointer<FontDownloadsRowState> self(this);
    const QPointer<SettingsOperations> operations = m_operations;
    if (!operations)
        co_return;
    try {
        QList<std::int64_t> sizes = co_await operations->downloadedFontSizes();
        // Another workspace may have come in the meantime: its own measurement tells.
        if (!self || self->m_operations != operations)
            co_return;
        self->m_sizes = std::move(sizes);
        Q_EMIT self->changed();
    } catch (...) {
        // Shown as none downloaded, as while the list loads.
    }
}

} // namespace pelmora

#include "moc_font_downloads_row.cpp"
