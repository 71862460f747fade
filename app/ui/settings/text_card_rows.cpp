/*
 * Turns a stored list of exceptions into chips and a tapped chip back into that list. The key
 * picks one of two lists in the settings; chips() marks a network selected when the list lacks it,
 * and setChip writes the list that exceptionListAfter returns. A new store or key goes through
 * follow, which renews the watch on the settings and has the properties read again. No chip state
 * is kept here, so the settings remain the single source.
 */
#include "text_card_rows.h"

#include "adapters/adapter_registry.h"
#include "model/platform_descriptor.h"
#include "state/settings_notifier.h"
#include "state/settings_operations/settings_operations.h"

#include <QVariantMap>

namespace pelmora {

namespace {

const QString plainKey = QStringLiteral("textCardPlainPlatforms");
const QString hiddenHandleKey = QStringLiteral("textCardHandleHiddenPlatforms");

} // namespace

const QStringList& textCardChipNetworks()
{
    static const QStringList ids = { QStringLiteral("instagram"), QStringLiteral("tiktok"), QStringLiteral("pinterest"),
        QStringLiteral("snapchat") };
    return ids;
}

// The id is filtered out in both cases, so clearing never leaves it twice. With tiktok, instagram,
// tiktok stored, selecting tiktok gives instagram, and clearing it gives instagram, tiktok.
QStringList exceptionListAfter(const QStringList& list, const QString& networkId, bool selected)
{
    QStringList next;
    for (const QString& id : list) {
        if (id != networkId)
            next.append(id);
    }
    if (!selected)
        next.append(networkId);
    return next;
}

TextCardChipsController::TextCardChipsController(QObject* parent)
    : QObject(parent)
{ }

SettingsNotifier* TextCardChipsController::settings() const
{
    return m_settings;
}

SettingsOperations* TextCardChipsController::operations() const
{
    return m_operations;
}

void TextCardChipsController::setSettings(SettingsNotifier* settings)
{
    if (holdStore(m_settings, settings))
        follow();
}

void TextCardChipsController::setOperations(SettingsOperations* operations)
{
    if (holdStore(m_operations, operations))
        follow();
}

void TextCardChipsController::setKey(const QString& key)
{
    if (m_key == key)
        return;
    m_key = key;
    follow();
}

void TextCardChipsController::follow()
{
    // The old watch goes first, so that a replaced notifier no longer raises changed here.
    m_watches.drop();
    if (m_settings)
        m_watches.add(connect(m_settings, &SettingsNotifier::settingsChanged, this, &TextCardChipsController::changed));
    Q_EMIT storesChanged();
    Q_EMIT changed();
}

QStringList TextCardChipsController::listOf() const
{
    if (!m_settings)
        return {};
    const AppSettings& s = m_settings->settings();
    // An unknown or still unset key reads as no exceptions: the chips then show as selected, and
    // setChip refuses to write.
    return m_key == plainKey       ? s.textCardPlainPlatforms
        : m_key == hiddenHandleKey ? s.textCardHandleHiddenPlatforms
                                   : QStringList();
}

QVariantList TextCardChipsController::chips() const
{
    const std::shared_ptr<AdapterRegistry> registry = m_operations ? m_operations->registry() : nullptr;
    const QStringList exceptions = listOf();
    QVariantList out;
    for (const QString& id : textCardChipNetworks()) {
        const std::optional<PlatformDescriptor> descriptor = registry ? registry->descriptor(id) : std::nullopt;
        // A network this build does not reach gets no chip; its stored choice stays.
        if (!descriptor)
            continue;
        out.append(
            QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("label"), descriptor ? descriptor->name : id },
                { QStringLiteral("selected"), !exceptions.contains(id) } });
    }
    return out;
}

bool TextCardChipsController::active() const
{
    return m_settings && m_settings->settings().textCards;
}

bool TextCardChipsController::setChip(const QString& networkId, bool selected)
{
    // The key must be one of the two known ones, because the choice of list below treats anything
    // but plainKey as the hidden handle list.
    if (!active() || !textCardChipNetworks().contains(networkId) || (m_key != plainKey && m_key != hiddenHandleKey))
        return false;
    const bool plain = m_key == plainKey;
    // The list is taken from the settings handed to the lambda, not from what chips() showed, so
    // the edit builds on the state at the time of the update.
    auto saving = m_settings->update([plain, networkId, selected](const AppSettings& current) {
        AppSettings next = current;
        QStringList& list = plain ? next.textCardPlainPlatforms : next.textCardHandleHiddenPlatforms;
        list = exceptionListAfter(list, networkId, selected);
        return next;
    });
    Q_UNUSED(saving);
    return true;
}

} // namespace pelmora

#include "moc_text_card_rows.cpp"
