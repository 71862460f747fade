#include "tier_picker.h"

#include "adapters/adapter_registry.h"
#include "state/accounts/account_operations.h"
#include "state/accounts/tier_texts.h"
#include "util/enum_names.h"

namespace pelmora {

namespace {

constexpr std::array pickerTierOrder
    = { PlatformTier::openApi, PlatformTier::byokApi, PlatformTier::handoff, PlatformTier::webSession };

QVariantList factList(const QList<TierFact>& facts)
{
    QVariantList list;
    for (const TierFact& fact : facts)
        list.append(QVariantMap { { QStringLiteral("icon"), fact.icon }, { QStringLiteral("text"), fact.text } });
    return list;
}

} // namespace

QString quotaRuleWindow(std::chrono::microseconds window)
{
    using namespace std::chrono;
    const auto days = duration_cast<hours>(window).count() / 24;
    if (days >= 28)
        return QStringLiteral("month");
    if (days >= 2)
        return QString::number(days) + QStringLiteral(" days");
    if (days == 1)
        return QStringLiteral("day");
    const auto wholeHours = duration_cast<hours>(window).count();
    if (wholeHours >= 2)
        return QString::number(wholeHours) + QStringLiteral(" hours");
    if (wholeHours == 1)
        return QStringLiteral("hour");
    const auto wholeMinutes = duration_cast<minutes>(window).count();
    if (wholeMinutes >= 1)
        return QString::number(wholeMinutes) + QStringLiteral(" min");
    return QString::number(duration_cast<seconds>(window).count()) + QStringLiteral(" seconds");
}

QString tierPickerTitle(PlatformTier tier)
{
    switch (tier) {
    case PlatformTier::openApi:
        return QStringLiteral("Post automatically");
    case PlatformTier::byokApi:
        return QStringLiteral("Use your own developer keys");
    case PlatformTier::handoff:
        return QStringLiteral("Hand off to the app");
    case PlatformTier::webSession:
        return QStringLiteral("Drive the website (experimental)");
    }
    return {};
}

QList<TierFact> tierFacts(const PlatformDescriptor& descriptor, PlatformTier tier)
{
    if (tier == PlatformTier::handoff) {
        return { { QStringLiteral("verified_user"),
                     QStringLiteral("No keys, no business account, no review. Works with your normal account.") },
            { QStringLiteral("touch_app"),
                QStringLiteral("Each post needs one click from you in the app, so it cannot be fully automatic.") } };
    }
    QList<TierFact> facts
        = { { QStringLiteral("person"), descriptor.accountHelp }, { QStringLiteral("payments"), descriptor.costNote } };
    int rules = 0;
    for (const QuotaRule& rule : descriptor.quotaRules) {
        if (rules == 3)
            break;
        if (rule.tier && *rule.tier != tier)
            continue;
        facts.append({ QStringLiteral("speed"),
            QString::number(rule.limit) + QStringLiteral(" per ") + quotaRuleWindow(rule.window) + QStringLiteral(": ")
                + rule.description });
        ++rules;
    }
    return facts;
}

QList<TierCardView> tierCards(const PlatformDescriptor& descriptor)
{
    QList<TierCardView> cards;
    for (const PlatformTier tier : pickerTierOrder) {
        if (!descriptor.supportsTier(tier))
            continue;
        cards.append({ tier, tierPickerTitle(tier), tierDescription(tier), tier == descriptor.defaultTier,
            tierFacts(descriptor, tier) });
    }
    return cards;
}

QString TierCardModel::keyOf(const TierCardView& row) const
{
    return enumName(row.tier);
}

namespace {

// The workspace's registry; none without operations or once the workspace is gone.
std::function<std::shared_ptr<AdapterRegistry>()> registryOf(AccountOperations* operations)
{
    return [operations = QPointer<AccountOperations>(operations)]() -> std::shared_ptr<AdapterRegistry> {
        return operations ? operations->registry() : nullptr;
    };
}

} // namespace

TierPickerState::TierPickerState(QObject* parent)
    : TierPickerState(nullptr, parent)
{ }

void TierPickerState::setOperations(AccountOperations* operations)
{
    if (operations == m_operations)
        return;
    m_operations = operations;
    m_registry = registryOf(operations);
    Q_EMIT operationsChanged();
    // A network named before the operations arrived is described now; the one described keeps its choice.
    if (!m_platformId.isEmpty() && !m_descriptor) {
        describePlatform();
        Q_EMIT tierChanged();
    }
}

TierPickerState::TierPickerState(std::function<std::shared_ptr<AdapterRegistry>()> registry, QObject* parent)
    : QObject(parent)
    , m_registry(std::move(registry))
    , m_cards(new TierCardModel(this))
{ }

void TierPickerState::setPlatformId(const QString& id)
{
    if (id == m_platformId)
        return;
    m_platformId = id;
    describePlatform();
    Q_EMIT platformIdChanged();
    Q_EMIT tierChanged();
}

void TierPickerState::describePlatform()
{
    const auto registry = m_registry ? m_registry() : nullptr;
    m_descriptor = registry ? registry->descriptor(m_platformId) : std::nullopt;
    // Another network starts from its own default.
    m_tier = m_descriptor ? std::optional<PlatformTier>(m_descriptor->defaultTier) : std::nullopt;
    m_cards->take(m_descriptor ? tierCards(*m_descriptor) : QList<TierCardView>());
}

QString TierPickerState::tier() const
{
    return m_tier ? enumName(*m_tier) : QString();
}

QAbstractItemModel* TierPickerState::cards() const
{
    return m_cards;
}

void TierPickerState::select(const QString& tierName)
{
    const auto tier = enumFromName<PlatformTier>(tierName);
    if (!tier || !m_descriptor || !m_descriptor->supportsTier(*tier) || tier == m_tier)
        return;
    m_tier = tier;
    Q_EMIT tierChanged();
}

QList<TierExplainerCard> tierExplainerCards(const AdapterRegistry& registry)
{
    struct Row {
        PlatformTier tier;
        QString title;
        QStringList examples;
    };
    static const QList<Row> table = {
        { PlatformTier::openApi, QStringLiteral("Posts automatically"),
            { QStringLiteral("mastodon"), QStringLiteral("bluesky"), QStringLiteral("nostr"),
                QStringLiteral("telegram"), QStringLiteral("discord"), QStringLiteral("misskey") } },
        { PlatformTier::byokApi, QStringLiteral("Uses your own keys"),
            { QStringLiteral("x"), QStringLiteral("linkedin"), QStringLiteral("youtube"), QStringLiteral("threads"),
                QStringLiteral("pinterest"), QStringLiteral("tumblr") } },
        { PlatformTier::handoff, QStringLiteral("You click Post"),
            { QStringLiteral("instagram"), QStringLiteral("tiktok"), QStringLiteral("facebook"),
                QStringLiteral("snapchat"), QStringLiteral("whatsapp"), QStringLiteral("substack") } },
    };
    QList<TierExplainerCard> cards;
    for (const Row& row : table) {
        TierExplainerCard card { row.tier, row.title, tierDescription(row.tier), {} };
        for (const QString& id : row.examples) {
            if (const auto descriptor = registry.descriptor(id))
                card.examples.append({ id, descriptor->name });
        }
        cards.append(card);
    }
    return cards;
}

TierExplainerModel::TierExplainerModel(QObject* parent)
    : TierExplainerModel(nullptr, parent)
{ }

void TierExplainerModel::setOperations(AccountOperations* operations)
{
    if (operations == m_operations)
        return;
    m_operations = operations;
    m_registry = registryOf(operations);
    refresh();
    Q_EMIT operationsChanged();
}

TierExplainerModel::TierExplainerModel(std::function<std::shared_ptr<AdapterRegistry>()> registry, QObject* parent)
    : KeyedRows(parent)
    , m_registry(std::move(registry))
{
    refresh();
}

void TierExplainerModel::refresh()
{
    const auto registry = m_registry ? m_registry() : nullptr;
    setRows(tierExplainerCards(registry ? *registry : AdapterRegistry()));
    setLoaded(true);
}

QString TierExplainerModel::keyOf(const TierExplainerCard& row) const
{
    return enumName(row.tier);
}

QString TierTexts::description(const QString& tierName) const
{
    const auto tier = enumFromName<PlatformTier>(tierName);
    return tier ? tierDescription(*tier) : QString();
}

QString TierCardView::tierName() const
{
    return enumName(tier);
}

QVariantList TierCardView::factItems() const
{
    return factList(facts);
}

QString TierExplainerCard::tierName() const
{
    return enumName(tier);
}

QVariantList TierExplainerCard::exampleList() const
{
    QVariantList list;
    for (const auto& [id, name] : examples)
        list.append(QVariantMap { { QStringLiteral("platformId"), id }, { QStringLiteral("name"), name } });
    return list;
}

AccountOperations* TierPickerState::operations() const
{
    return m_operations;
}

AccountOperations* TierExplainerModel::operations() const
{
    return m_operations;
}

} // namespace pelmora

#include "moc_tier_picker.cpp"
