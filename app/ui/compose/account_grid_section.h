#pragma once

#include "state/keyed_list_model.h"
#include "ui/compose/account_grid_rules.h"
#include "ui/compose/account_selection_grid.h"
#include "ui/compose/target_picker.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

Q_MOC_INCLUDE("state/settings_notifier.h")

namespace pelmora {

class SettingsNotifier;

/// Whether the compact "Post to" section is folded. The remembered setting decides while the keyboard is
/// closed; while the person types the post the section folds itself, unless they opened it since the
/// keyboard opened, and typing in the search field never folds it.
class AccountGridFold {
public:
    bool folded(bool rememberedFolded) const;
    /// A change clears the opening made while typing.
    void setKeyboardOpen(bool open);
    void setSearchFocused(bool focused) { m_searchFocused = focused; }
    bool keyboardOpen() const { return m_keyboardOpen; }
    bool searchFocused() const { return m_searchFocused; }
    bool openedWhileTyping() const { return m_openedWhileTyping; }
    /// Folds (false) or unfolds (true). Answers the fold to remember, or none when the change only lasts
    /// while the keyboard is open.
    std::optional<bool> toggle(bool open);

private:
    bool m_keyboardOpen = false;
    bool m_searchFocused = false;
    bool m_openedWhileTyping = false;
};

/// The section's search and what the quick filters act on.
struct AccountGridSearch {
    /// From 25 entries on.
    bool offered = false;
    /// The text trimmed and lower-cased; empty while the search is not offered.
    QString query;
    AccountEntries shown;
    /// The shown entries that can be tapped and are no art sites while artwork is off: what "All" picks.
    QStringList pickableShown;
    /// The shown entries that are no art sites while artwork is off: what the filters act on.
    QStringList shownIds;

    bool active() const { return !query.isEmpty(); }
    /// Nothing matches an active search.
    bool noMatches() const { return active() && shown.isEmpty(); }
    /// "All, Automatic only and None act on the <n> shown" while a search is active.
    std::optional<QString> scopeLine() const;

    /// The selection the given ids make: with an active search they replace only the shown accounts.
    QStringList pick(const QStringList& selected, const QStringList& ids) const;
    QStringList all(const QStringList& selected) const { return pick(selected, pickableShown); }
    QStringList none(const QStringList& selected) const { return pick(selected, {}); }
    /// "Automatic only" chooses among the shown accounts while a search is active, else among all.
    std::optional<QSet<QString>> automaticAmong() const;

    static AccountGridSearch of(const AccountEntries& entries, const QString& text);
};

/// The open header's fold button read out: "Post to, <count>. Fold the accounts".
QString accountGridFoldLabel(const AccountEntries& entries);

/// The header's form and the cell form, chosen on all entries (not the shown ones, so that searching keeps
/// the form) at the laid-out width.
struct AccountGridSectionLayout {
    bool tight = false;
    AccountGridForm form = AccountGridForm::names;
};
AccountGridSectionLayout accountGridSectionLayout(const AccountGridContext& context, const AccountEntries& entries,
    bool artworkSwitchShown, double availableHeight, double width);

/// One account cell as QML draws it: the entry's texts, its look and its place.
struct AccountCellRow {
    Q_GADGET
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(QString platformId MEMBER platformId CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl CONSTANT)
    Q_PROPERTY(bool accountPicture READ accountPicture CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString handle MEMBER handle CONSTANT)
    Q_PROPERTY(QString skipReason MEMBER skipReason CONSTANT)
    Q_PROPERTY(bool tile MEMBER tile CONSTANT)
    Q_PROPERTY(bool tappable MEMBER enabled CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)
    Q_PROPERTY(bool posting MEMBER posting CONSTANT)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT)
    Q_PROPERTY(QString semanticLabel MEMBER semanticLabel CONSTANT)
    Q_PROPERTY(bool centred READ centred CONSTANT)
    Q_PROPERTY(double faceSize READ faceSize CONSTANT)
    Q_PROPERTY(bool dimmed READ dimmed CONSTANT)
    Q_PROPERTY(QString tierIcon READ tierIcon CONSTANT)
    Q_PROPERTY(QString tierInk READ tierInk CONSTANT)
    Q_PROPERTY(QString stateIcon READ stateIcon CONSTANT)
    Q_PROPERTY(QString stateInk READ stateInk CONSTANT)
    Q_PROPERTY(bool nameShown READ nameShown CONSTANT)
    Q_PROPERTY(QString nameInk READ nameInk CONSTANT)
    Q_PROPERTY(bool struck READ struck CONSTANT)
    Q_PROPERTY(QString handleInk READ handleInk CONSTANT)
    Q_PROPERTY(bool reasonShown READ reasonShown CONSTANT)
    Q_PROPERTY(double cellX READ cellX CONSTANT)
    Q_PROPERTY(double cellY READ cellY CONSTANT)
    Q_PROPERTY(double cellWidth READ cellWidth CONSTANT)
    Q_PROPERTY(double cellHeight READ cellHeight CONSTANT)

public:
    QString accountId;
    QString platformId;
    QString displayName;
    QString avatarUrl;
    QString label;
    QString handle;
    QString skipReason;
    bool tile = false;
    bool enabled = false;
    bool selected = false;
    bool posting = false;
    QString tooltip;
    QString semanticLabel;
    AccountCellLook look;
    QRectF box;

    bool accountPicture() const { return look.accountPicture; }
    bool centred() const { return look.centred; }
    double faceSize() const { return look.faceSize; }
    bool dimmed() const { return look.dimmed; }
    QString tierIcon() const { return look.tierIcon; }
    QString tierInk() const { return look.tierInk; }
    QString stateIcon() const { return look.stateIcon; }
    QString stateInk() const { return look.stateInk; }
    bool nameShown() const { return look.nameShown; }
    QString nameInk() const { return look.nameInk; }
    bool struck() const { return look.struck; }
    QString handleInk() const { return look.handleInk; }
    bool reasonShown() const { return look.reasonShown; }
    double cellX() const { return box.x(); }
    double cellY() const { return box.y(); }
    double cellWidth() const { return box.width(); }
    double cellHeight() const { return box.height(); }
    friend bool operator==(const AccountCellRow&, const AccountCellRow&) = default;
};
AccountCellRow accountCellRow(const AccountEntry& entry, bool tile, const QRectF& box);

class AccountCellModel : public KeyedRows<AccountCellRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const AccountCellRow& row) const override { return row.accountId; }
    bool sameRow(const AccountCellRow& a, const AccountCellRow& b) const override { return a == b; }
};

/// One part of the folded summary's rows: a group label, an account, a tier count, or the left-out label.
struct AccountSummaryPart {
    Q_GADGET
    Q_PROPERTY(QString partKey MEMBER key CONSTANT)
    Q_PROPERTY(QString kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString platformId MEMBER platformId CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl CONSTANT)
    Q_PROPERTY(bool accountPicture MEMBER accountPicture CONSTANT)
    Q_PROPERTY(double faceSize MEMBER faceSize CONSTANT)
    Q_PROPERTY(bool dimmed MEMBER dimmed CONSTANT)
    Q_PROPERTY(QString tierIcon MEMBER tierIcon CONSTANT)
    Q_PROPERTY(QString tierInk MEMBER tierInk CONSTANT)
    Q_PROPERTY(bool blockSign MEMBER blockSign CONSTANT)
    Q_PROPERTY(int count MEMBER count CONSTANT)

public:
    QString key;
    /// "label", "account" or "tier".
    QString kind;
    QString text;
    QString platformId;
    QString displayName;
    QString avatarUrl;
    bool accountPicture = false;
    double faceSize = 15;
    bool dimmed = false;
    QString tierIcon;
    QString tierInk;
    bool blockSign = false;
    int count = 0;

    friend bool operator==(const AccountSummaryPart&, const AccountSummaryPart&) = default;
};

class AccountSummaryPartModel : public KeyedRows<AccountSummaryPart> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const AccountSummaryPart& row) const override { return row.key; }
    bool sameRow(const AccountSummaryPart& a, const AccountSummaryPart& b) const override { return a == b; }
};

/// The tier counts in tier order; the icons in the tiers' tones, or muted for the left-out ones.
QList<AccountSummaryPart> accountTierCountParts(const TierCounts& counts, bool leftOut);
/// The summary's wrapping line: each group's label and accounts, then the left-out label (whose counts
/// follow in their own row).
QList<AccountSummaryPart> accountSummaryLineParts(const AccountSelectionSummary& summary);

/// What the compact section reads and calls beside its settings, which remember the fold.
struct AccountGridSectionSeams {
    std::function<AccountGridContext()> context;
    std::function<void(const QStringList& accountIds)> select;
    std::function<void(const std::optional<QSet<QString>>& among)> automatic;
};

/// The compact "Post to" section for QML: the fold, the search, the filters, the cell form, the placed
/// cells and the folded summary, over the target picker's entries.
class AccountGridSectionState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The settings, which keep the section folded or open.
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY settingsChanged REQUIRED)
    Q_PROPERTY(pelmora::TargetPickerState* picker READ picker WRITE setPicker NOTIFY pickerChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY inputsChanged)
    Q_PROPERTY(double availableHeight READ availableHeight WRITE setAvailableHeight NOTIFY inputsChanged)
    Q_PROPERTY(bool keyboardOpen READ keyboardOpen WRITE setKeyboardOpen NOTIFY inputsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool searchFocused READ searchFocused WRITE setSearchFocused NOTIFY inputsChanged)

    Q_PROPERTY(bool folded READ folded NOTIFY changed)
    /// Folded while the keyboard is open: the artwork rows hide as well.
    Q_PROPERTY(bool foldedWhileTyping READ foldedWhileTyping NOTIFY changed)
    Q_PROPERTY(bool tight READ tight NOTIFY changed)
    Q_PROPERTY(QString form READ form NOTIFY changed)
    Q_PROPERTY(bool tile READ tile NOTIFY changed)
    Q_PROPERTY(bool searchOffered READ searchOffered NOTIFY changed)
    Q_PROPERTY(bool searchActive READ searchActive NOTIFY changed)
    Q_PROPERTY(QString scopeLine READ scopeLine NOTIFY changed)
    Q_PROPERTY(bool noMatches READ noMatches NOTIFY changed)
    Q_PROPERTY(QString foldLabel READ foldLabel NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool countTitle READ countTitle NOTIFY changed)
    Q_PROPERTY(double chevronSize READ chevronSize NOTIFY changed)
    Q_PROPERTY(bool artworkSwitchShown READ artworkSwitchShown NOTIFY changed)
    Q_PROPERTY(pelmora::AccountCellModel* cells READ cells CONSTANT)
    Q_PROPERTY(double gridHeight READ gridHeight NOTIFY changed)
    Q_PROPERTY(bool artHeadingShown READ artHeadingShown NOTIFY changed)
    Q_PROPERTY(double artHeadingY READ artHeadingY NOTIFY changed)
    Q_PROPERTY(double artHeadingHeight READ artHeadingHeight NOTIFY changed)
    // The folded summary.
    Q_PROPERTY(QString summaryLabel READ summaryLabel NOTIFY changed)
    Q_PROPERTY(QString summaryCount READ summaryCount NOTIFY changed)
    Q_PROPERTY(QString summaryNotice READ summaryNotice NOTIFY changed)
    Q_PROPERTY(bool summarySmall READ summarySmall NOTIFY changed)
    Q_PROPERTY(bool summaryLineShown READ summaryLineShown NOTIFY changed)
    Q_PROPERTY(pelmora::AccountSummaryPartModel* summaryPicked READ summaryPicked CONSTANT)
    Q_PROPERTY(pelmora::AccountSummaryPartModel* summaryLine READ summaryLine CONSTANT)
    Q_PROPERTY(pelmora::AccountSummaryPartModel* summaryLeftOut READ summaryLeftOut CONSTANT)

public:
    /// Over the theme alone until its settings are set.
    explicit AccountGridSectionState(QObject* parent = nullptr);

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    /// Over given seams, without the application (tests).
    AccountGridSectionState(AccountGridSectionSeams seams, QObject* parent = nullptr);

    /// The entries, the selection and whether the artwork switch is given; the picker sets them in the app.
    void setEntries(const AccountEntries& entries, const QStringList& selected, bool artworkSwitchShown);

    TargetPickerState* picker() const { return m_picker; }
    void setPicker(TargetPickerState* picker);
    double width() const { return m_width; }
    void setWidth(double width);
    double availableHeight() const { return m_availableHeight; }
    void setAvailableHeight(double height);
    bool keyboardOpen() const { return m_fold.keyboardOpen(); }
    void setKeyboardOpen(bool open);
    QString searchText() const { return m_searchText; }
    /// Line breaks typed or pasted are dropped.
    void setSearchText(const QString& text);
    bool searchFocused() const { return m_fold.searchFocused(); }
    void setSearchFocused(bool focused);

    bool folded() const;
    bool foldedWhileTyping() const { return folded() && keyboardOpen(); }
    bool tight() const { return m_layout.tight; }
    QString form() const { return enumName(m_layout.form); }
    bool tile() const { return m_layout.form != AccountGridForm::names; }
    bool searchOffered() const { return m_search.offered; }
    bool searchActive() const { return m_search.active(); }
    QString scopeLine() const { return m_search.scopeLine().value_or(QString()); }
    bool noMatches() const { return m_search.noMatches(); }
    QString foldLabel() const { return accountGridFoldLabel(m_entries); }
    QString countText() const { return accountCountLabel(m_entries).value_or(QString()); }
    bool countTitle() const { return m_header.title; }
    double chevronSize() const { return m_header.chevronSize; }
    bool artworkSwitchShown() const { return m_artworkSwitchShown; }
    AccountCellModel* cells() const { return m_cells; }
    double gridHeight() const { return m_placement.height; }
    bool artHeadingShown() const { return m_placement.artHeading.has_value(); }
    double artHeadingY() const { return m_placement.artHeading ? m_placement.artHeading->y() : 0; }
    double artHeadingHeight() const { return m_placement.artHeading ? m_placement.artHeading->height() : 0; }
    QString summaryLabel() const { return m_summary.semanticLabel; }
    QString summaryCount() const { return m_summary.count.value_or(QString()); }
    QString summaryNotice() const { return m_summary.notice.value_or(QString()); }
    bool summarySmall() const { return m_summary.smallItems; }
    bool summaryLineShown() const { return !m_summary.shownGroups.isEmpty() || m_summary.showsLeftOutLine; }
    AccountSummaryPartModel* summaryPicked() const { return m_summaryPicked; }
    AccountSummaryPartModel* summaryLine() const { return m_summaryLine; }
    AccountSummaryPartModel* summaryLeftOut() const { return m_summaryLeftOut; }
    const AccountGridSearch& search() const { return m_search; }
    const AccountGridPlacement& placement() const { return m_placement; }

    Q_INVOKABLE void toggle(bool open);
    Q_INVOKABLE void tap(const QString& accountId);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void selectAutomaticOnly();
    Q_INVOKABLE void selectNone();
    Q_INVOKABLE void clearSearch() { setSearchText(QString()); }
    /// The cell's fill and border colour names under the pointer.
    Q_INVOKABLE QString cellFill(bool enabled, bool posting, bool hovered) const;
    Q_INVOKABLE QString cellBorder(bool enabled, bool posting, bool hovered, bool seamless) const;
    Q_INVOKABLE double cellBorderOpacity(bool enabled, bool posting, bool hovered, bool seamless) const;
    /// Recomputes everything from the inputs (the settings or the theme changed).
    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    void settingsChanged();
    void pickerChanged();
    void inputsChanged();
    void searchTextChanged();
    void changed();

private:
    void pullFromPicker();

    QPointer<SettingsNotifier> m_settings;
    AccountGridSectionSeams m_seams;
    QPointer<TargetPickerState> m_picker;
    QMetaObject::Connection m_pickerConnection;
    AccountEntries m_entries;
    QStringList m_selected;
    bool m_artworkSwitchShown = false;
    double m_width = 0;
    double m_availableHeight = 0;
    QString m_searchText;
    AccountGridFold m_fold;
    AccountGridSearch m_search;
    AccountGridSectionLayout m_layout;
    AccountCountLabelParts m_header;
    AccountGridPlacement m_placement;
    AccountSelectionSummary m_summary;
    AccountCellModel* m_cells = nullptr;
    AccountSummaryPartModel* m_summaryPicked = nullptr;
    AccountSummaryPartModel* m_summaryLine = nullptr;
    AccountSummaryPartModel* m_summaryLeftOut = nullptr;
};

} // namespace pelmora
