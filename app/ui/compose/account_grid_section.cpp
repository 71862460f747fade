#include "account_grid_section.h"

#include "state/settings_notifier.h"
#include "theme/pm_theme_state.h"
#include "ui/compose/target_picker.h"

#include <algorithm>

namespace pelmora {

namespace {

bool accountPictureOf(const AccountEntry& entry)
{
    return entry.handle && entry.account.avatarUrl && entry.account.avatarUrl->startsWith(u"http");
}

AccountGridSectionSeams applicationSectionSeams()
{
    AccountGridSectionSeams seams;
    seams.context = [] {
        const PmThemeState* theme = PmThemeState::instance();
        return AccountGridContext { theme->theme().text, theme->textFactor(), qtTextMeasurer() };
    };
    return seams;
}

} // namespace

bool AccountGridFold::folded(bool rememberedFolded) const
{
    if (!m_keyboardOpen)
        return rememberedFolded;
    if (m_searchFocused)
        return rememberedFolded && !m_openedWhileTyping;
    return !m_openedWhileTyping;
}

void AccountGridFold::setKeyboardOpen(bool open)
{
    if (open == m_keyboardOpen)
        return;
    m_keyboardOpen = open;
    m_openedWhileTyping = false;
}

std::optional<bool> AccountGridFold::toggle(bool open)
{
    if (m_keyboardOpen && !m_searchFocused) {
        m_openedWhileTyping = open;
        return std::nullopt;
    }
    m_openedWhileTyping = false;
    return !open;
}

std::optional<QString> AccountGridSearch::scopeLine() const
{
    if (!active())
        return std::nullopt;
    return QStringLiteral("All, Automatic only and None act on the %1 shown").arg(shown.size());
}

QStringList AccountGridSearch::pick(const QStringList& selected, const QStringList& ids) const
{
    if (!active())
        return ids;
    QStringList result;
    for (const QString& id : selected) {
        if (!shownIds.contains(id))
            result.append(id);
    }
    for (const QString& id : ids) {
        if (!result.contains(id))
            result.append(id);
    }
    return result;
}

std::optional<QSet<QString>> AccountGridSearch::automaticAmong() const
{
    if (!active())
        return std::nullopt;
    return QSet<QString>(shownIds.cbegin(), shownIds.cend());
}

AccountGridSearch AccountGridSearch::of(const AccountEntries& entries, const QString& text)
{
    AccountGridSearch search;
    search.offered = entries.size() >= 25;
    if (search.offered)
        search.query = text.trimmed().toLower();
    for (const AccountEntry& entry : entries) {
        if (search.active() && !entry.matches(search.query))
            continue;
        search.shown.append(entry);
        if (entry.turnsOnArtwork)
            continue;
        search.shownIds.append(entry.account.id);
        if (entry.enabled())
            search.pickableShown.append(entry.account.id);
    }
    return search;
}

QString accountGridFoldLabel(const AccountEntries& entries)
{
    const std::optional<QString> count = accountCountLabel(entries);
    return QStringLiteral("Post to") + (count ? QStringLiteral(", ") + *count : QString())
        + QStringLiteral(". Fold the accounts");
}

AccountGridSectionLayout accountGridSectionLayout(const AccountGridContext& context, const AccountEntries& entries,
    bool artworkSwitchShown, double availableHeight, double width)
{
    AccountGridSectionLayout layout;
    layout.tight = accountGridHeaderIsTight(context, entries, width);
    const bool searchShown = AccountGridSearch::of(entries, {}).offered;
    const double other = accountGridOtherHeight(context, entries, artworkSwitchShown, searchShown, width);
    layout.form = accountGridFormFor(context, entries, other, availableHeight, width);
    return layout;
}

AccountCellRow accountCellRow(const AccountEntry& entry, bool tile, const QRectF& box)
{
    AccountCellRow row;
    row.accountId = entry.account.id;
    row.platformId = entry.account.platformId;
    row.displayName = entry.account.displayName;
    row.avatarUrl = entry.account.avatarUrl.value_or(QString());
    row.label = entry.label;
    row.handle = entry.handle.value_or(QString());
    row.skipReason = entry.skipReason.value_or(QString());
    row.tile = tile;
    row.enabled = entry.enabled();
    row.selected = entry.selected;
    row.posting = entry.posting();
    row.tooltip = entry.tooltip();
    row.semanticLabel = entry.semanticLabel();
    row.look = accountCellLook(entry, tile);
    row.box = box;
    return row;
}

QList<AccountSummaryPart> accountTierCountParts(const TierCounts& counts, bool leftOut)
{
    QList<AccountSummaryPart> parts;
    for (const auto& [tier, count] : counts) {
        const TierWords words = tierWords(tier);
        AccountSummaryPart part;
        part.key = enumName(tier);
        part.kind = QStringLiteral("tier");
        part.tierIcon = words.icon;
        part.tierInk = leftOut ? QStringLiteral("inkMuted") : words.tone;
        part.count = count;
        parts.append(part);
    }
    return parts;
}

QList<AccountSummaryPart> accountSummaryLineParts(const AccountSelectionSummary& summary)
{
    QList<AccountSummaryPart> parts;
    for (const AccountSummaryGroup& group : summary.shownGroups) {
        AccountSummaryPart label;
        label.key = QStringLiteral("group:") + group.label;
        label.kind = QStringLiteral("label");
        label.text = group.label + QLatin1Char(':');
        parts.append(label);
        for (const AccountEntry& entry : group.entries) {
            const AccountSummaryItem item = AccountSelectionSummary::item(entry, summary.smallItems);
            AccountSummaryPart part;
            part.key = group.label + QLatin1Char(':') + entry.account.id;
            part.kind = QStringLiteral("account");
            part.text = item.text.value_or(QString());
            part.platformId = entry.account.platformId;
            part.displayName = entry.account.displayName;
            part.avatarUrl = entry.account.avatarUrl.value_or(QString());
            part.accountPicture = accountPictureOf(entry);
            part.faceSize = item.faceSize;
            part.dimmed = item.dimmed;
            part.tierIcon = tierWords(item.tier).icon;
            part.tierInk = QStringLiteral("inkMuted");
            part.blockSign = item.blockSign;
            parts.append(part);
        }
    }
    if (summary.showsLeftOutLine) {
        AccountSummaryPart label;
        label.key = QStringLiteral("left-out");
        label.kind = QStringLiteral("label");
        label.text = QStringLiteral("Left out %1:").arg(summary.leftOutTotal);
        parts.append(label);
    }
    return parts;
}

AccountGridSectionState::AccountGridSectionState(QObject* parent)
    : AccountGridSectionState(applicationSectionSeams(), parent)
{
    connect(PmThemeState::instance(), &PmThemeState::themeChanged, this, &AccountGridSectionState::rebuild);
    connect(PmThemeState::instance(), &PmThemeState::textFactorChanged, this, &AccountGridSectionState::rebuild);
}

SettingsNotifier* AccountGridSectionState::settings() const
{
    return m_settings;
}

void AccountGridSectionState::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    if (m_settings)
        disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    if (settings)
        connect(settings, &SettingsNotifier::settingsChanged, this, &AccountGridSectionState::rebuild);
    rebuild();
    Q_EMIT settingsChanged();
}

AccountGridSectionState::AccountGridSectionState(AccountGridSectionSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
    , m_cells(new AccountCellModel(this))
    , m_summaryPicked(new AccountSummaryPartModel(this))
    , m_summaryLine(new AccountSummaryPartModel(this))
    , m_summaryLeftOut(new AccountSummaryPartModel(this))
{
    rebuild();
}

void AccountGridSectionState::setEntries(
    const AccountEntries& entries, const QStringList& selected, bool artworkSwitchShown)
{
    m_entries = entries;
    m_selected = selected;
    m_artworkSwitchShown = artworkSwitchShown;
    rebuild();
}

void AccountGridSectionState::setPicker(TargetPickerState* picker)
{
    if (m_picker == picker)
        return;
    disconnect(m_pickerConnection);
    m_picker = picker;
    if (picker) {
        m_pickerConnection
            = connect(picker, &TargetPickerState::changed, this, &AccountGridSectionState::pullFromPicker);
        QPointer<TargetPickerState> target(picker);
        m_seams.select = [target](const QStringList& ids) {
            if (target)
                target->selectAccounts(ids);
        };
        m_seams.automatic = [target](const std::optional<QSet<QString>>& among) {
            if (target)
                target->selectAutomatic(among);
        };
    }
    Q_EMIT pickerChanged();
    pullFromPicker();
}

void AccountGridSectionState::pullFromPicker()
{
    if (!m_picker) {
        setEntries({}, {}, false);
        return;
    }
    setEntries(m_picker->entries(), m_picker->selected(), m_picker->artworkSwitchShown());
}

void AccountGridSectionState::setWidth(double width)
{
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    Q_EMIT inputsChanged();
    rebuild();
}

void AccountGridSectionState::setAvailableHeight(double height)
{
    if (qFuzzyCompare(height + 1, m_availableHeight + 1))
        return;
    m_availableHeight = height;
    Q_EMIT inputsChanged();
    rebuild();
}

void AccountGridSectionState::setKeyboardOpen(bool open)
{
    if (open == m_fold.keyboardOpen())
        return;
    m_fold.setKeyboardOpen(open);
    Q_EMIT inputsChanged();
    rebuild();
}

void AccountGridSectionState::setSearchText(const QString& text)
{
    QString plain = text;
    plain.remove(QLatin1Char('\r'));
    plain.remove(QLatin1Char('\n'));
    plain.remove(QChar(0x2028));
    plain.remove(QChar(0x2029));
    if (plain == m_searchText) {
        // The field may still hold the line break it was given.
        if (plain != text)
            Q_EMIT searchTextChanged();
        return;
    }
    m_searchText = plain;
    Q_EMIT searchTextChanged();
    rebuild();
}

void AccountGridSectionState::setSearchFocused(bool focused)
{
    if (focused == m_fold.searchFocused())
        return;
    m_fold.setSearchFocused(focused);
    Q_EMIT inputsChanged();
    rebuild();
}

bool AccountGridSectionState::folded() const
{
    // Without settings the section remembers nothing.
    return m_fold.folded(m_settings && m_settings->settings().targetPickerFolded);
}

void AccountGridSectionState::rebuild()
{
    m_search = AccountGridSearch::of(m_entries, m_searchText);
    m_placement = {};
    m_layout = {};
    m_header = accountCountLabelParts(m_entries, false, true);
    if (m_seams.context && m_width > 0) {
        const AccountGridContext context = m_seams.context();
        m_layout = accountGridSectionLayout(context, m_entries, m_artworkSwitchShown, m_availableHeight, m_width);
        m_header = accountCountLabelParts(m_entries, false, !m_layout.tight);
        if (!m_search.noMatches())
            m_placement = AccountSelectionGrid::place(context, m_search.shown, m_layout.form, m_width);
    }
    const bool tile = m_layout.form != AccountGridForm::names;
    QList<AccountCellRow> rows;
    for (const AccountEntry& entry : m_search.shown) {
        if (const std::optional<QRectF> box = m_placement.boxOf(entry.account.id))
            rows.append(accountCellRow(entry, tile, *box));
    }
    m_cells->setRows(rows);

    m_summary = AccountSelectionSummary::of(m_entries, m_fold.keyboardOpen());
    m_summaryPicked->setRows(accountTierCountParts(m_summary.pickedCounts, false));
    m_summaryLine->setRows(accountSummaryLineParts(m_summary));
    m_summaryLeftOut->setRows(m_summary.showsLeftOutLine ? accountTierCountParts(m_summary.leftOutCounts, true)
                                                         : QList<AccountSummaryPart> {});
    Q_EMIT changed();
}

void AccountGridSectionState::toggle(bool open)
{
    const std::optional<bool> remember = m_fold.toggle(open);
    if (remember && m_settings) {
        // The record changes at once; a failed save is reported by the notifier itself.
        auto saving = m_settings->update([folded = *remember](const AppSettings& current) {
            AppSettings next = current;
            next.targetPickerFolded = folded;
            return next;
        });
        Q_UNUSED(saving);
    }
    rebuild();
}

void AccountGridSectionState::tap(const QString& accountId)
{
    for (const AccountEntry& entry : m_entries) {
        if (entry.account.id == accountId) {
            if (entry.onTap)
                entry.onTap();
            return;
        }
    }
}

void AccountGridSectionState::selectAll()
{
    if (m_seams.select)
        m_seams.select(m_search.all(m_selected));
}

void AccountGridSectionState::selectAutomaticOnly()
{
    if (m_seams.automatic)
        m_seams.automatic(m_search.automaticAmong());
}

void AccountGridSectionState::selectNone()
{
    if (m_seams.select)
        m_seams.select(m_search.none(m_selected));
}

QString AccountGridSectionState::cellFill(bool enabled, bool posting, bool hovered) const
{
    return accountCellFill(enabled, posting, hovered);
}

QString AccountGridSectionState::cellBorder(bool enabled, bool posting, bool hovered, bool seamless) const
{
    return accountCellBorder(enabled, posting, hovered, seamless).ink;
}

double AccountGridSectionState::cellBorderOpacity(bool enabled, bool posting, bool hovered, bool seamless) const
{
    return accountCellBorder(enabled, posting, hovered, seamless).opacity;
}

} // namespace pelmora

#include "moc_account_grid_section.cpp"
