#pragma once

#include "model/connected_account.h"
#include "model/platform_tier.h"
#include "theme/pm_theme.h"
#include "util/enum_names.h"

#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace pelmora {

// The target picker's account grid: its order and labels, its geometry and the folded summary. Everything
// here is a pure decision over the entries; the views only bind to it.

/// One account as the target picker's grid, its geometry and its summary see it. Built by the picker for
/// every account in grid order.
struct AccountEntry {
    ConnectedAccount account;
    /// The network's display name, else its id.
    QString networkName;
    /// The cell's name: the network's short name, else its display name, else its id.
    QString label;
    /// Set only when the network has two or more accounts (`accountGridHandles`).
    std::optional<QString> handle;
    /// Set only when the network has two or more accounts (`accountGridIdentities`).
    std::optional<QString> identity;
    /// Among the composer's selected accounts.
    bool selected = false;
    /// What a tap does; none for an account switched off in Accounts.
    std::function<void()> onTap;
    /// On an art site while artwork mode is off: choosing it turns artwork mode on.
    bool turnsOnArtwork = false;
    /// Why "Automatic only" leaves this account out.
    std::optional<QString> skipReason;

    bool enabled() const { return static_cast<bool>(onTap); }
    /// Selected and tappable: the post goes to it.
    bool posting() const { return selected && enabled(); }
    /// Whether the network, the label, the handle, the account's handle or its display name holds the query
    /// (given trimmed and lower-cased).
    bool matches(const QString& query) const;
    /// The account's state as read out: "disabled in Accounts", "art site, ...", "posting" or "left out".
    QString stateWords() const;
    /// The cell's spoken label: network, identity, tier word and state.
    QString semanticLabel() const;
    QString tooltip() const;
};
using AccountEntries = QList<AccountEntry>;

// Order and labels.

/// The accounts grouped by network in the order their networks first occur; the accounts for which `last`
/// holds follow, grouped the same way. Order within a network is kept.
QList<ConnectedAccount> orderedForAccountGrid(
    const QList<ConnectedAccount>& accounts, const std::function<bool(const ConnectedAccount&)>& last);
/// For the accounts of one network in grid order: a text per account id that tells it apart from the
/// others (for tooltips and spoken labels). Empty with fewer than two accounts.
QMap<QString, QString> accountGridIdentities(const QList<ConnectedAccount>& accounts);
/// For the accounts of one network in grid order: the short distinct text a cell shows under the network.
/// Empty with fewer than two accounts.
QMap<QString, QString> accountGridHandles(const QList<ConnectedAccount>& accounts);

// Geometry.

/// How the grid shows its cells, roomiest first.
enum class AccountGridForm {
    names, ///< icons, network name, handle and skip reason; rows 4 apart
    tiles, ///< icons and picture (and the handle when there is one); rows 4 apart
    tilesNoGap, ///< as tiles, rows touching
};

template<>
inline constexpr std::array enumNames<AccountGridForm> = {
    EnumName<AccountGridForm> { AccountGridForm::names, "names" },
    EnumName<AccountGridForm> { AccountGridForm::tiles, "tiles" },
    EnumName<AccountGridForm> { AccountGridForm::tilesNoGap, "tilesNoGap" },
};

/// Limits of one text layout; none means unbounded.
struct TextBounds {
    std::optional<int> maxLines {};
    std::optional<double> maxWidth {};
};
/// Lays a text out left to right in a style (whose size already carries the window's text scale) and
/// answers its size. Production measures with the real fonts (`qtTextMeasurer`); tests give exact sizes.
using MeasureText = std::function<QSizeF(const QString& text, const PmTextStyle& style, const TextBounds& bounds)>;

/// What the geometry reads of the window: its text styles, its text scale and how texts are measured.
struct AccountGridContext {
    PmTypeScale text;
    /// The window's text scaler, applied to every font size (1 at the normal text size).
    double textScale = 1;
    MeasureText measure;
};

/// Measures with QTextLayout in the style's font, the way a QML Text item with `Text.Wrap`, a proportional
/// line height and the size rounded to whole pixels lays it out: wrapped at words (a word longer than the
/// line anywhere) inside the maximum width, each line its whole-pixel height times the style's line height.
/// Needs a QGuiApplication.
MeasureText qtTextMeasurer();

/// The grid's height in a form at width `width`: 0 without entries.
double accountGridHeight(
    const AccountGridContext& context, const AccountEntries& entries, AccountGridForm form, double width);
/// The room kept for the composer's text field when the names form is chosen.
double composerTextRoom(const AccountGridContext& context);
/// The header drops "Post to", uses the small chevron and the compact filters below its one-line width.
bool accountGridHeaderIsTight(const AccountGridContext& context, const AccountEntries& entries, double width);
/// 96 when even the tight header wraps onto two lines, else 48.
double accountGridHeaderHeight(const AccountGridContext& context, const AccountEntries& entries, double width);
/// The height of the picker's rows other than the grid: the header, the artwork switch and the search field.
double accountGridOtherHeight(const AccountGridContext& context, const AccountEntries& entries, bool artworkSwitchShown,
    bool searchShown, double width);
/// The roomiest form that leaves the composer its room: names only with the text room to spare, tiles when
/// the tiles fit, else tiles without row gaps.
AccountGridForm accountGridFormFor(const AccountGridContext& context, const AccountEntries& entries, double otherHeight,
    double availableHeight, double width);

/// The packing the grid draws, computed with the same rules its height is measured with. Only the grid
/// itself reads it, so that what is measured is what is drawn.
class AccountGridRows {
    friend class AccountSelectionGrid;

    static int columnsFor(
        const AccountGridContext& context, const AccountEntries& entries, AccountGridForm form, double width);
    static double cellWidth(int columns, double width);
    static QList<AccountEntries> rowsOf(const AccountEntries& entries, int columns, AccountGridForm form);
    static int spanOf(const AccountEntry& entry, int columns, AccountGridForm form);
    static double cellHeight(
        const AccountGridContext& context, const AccountEntry& entry, AccountGridForm form, double columnWidth);
    static double rowGap(AccountGridForm form);
    /// The height of the art sites' heading text in the names form.
    static double artHeadingHeight(const AccountGridContext& context, double width);
};

// Selection summary and counts.

/// "<n> of <m>": the posting accounts among those that are not art sites while artwork is off, and their
/// number; none when there are no such accounts.
std::optional<QString> accountCountLabel(const AccountEntries& entries);

/// What the count row shows, in its order: "Post to", a gap of 8, the count, a gap of 2 and the chevron.
struct AccountCountLabelParts {
    bool title = false;
    bool gapAfterTitle = false;
    std::optional<QString> count;
    bool gapBeforeChevron = false;
    /// Down (expand) when folded, up (collapse) otherwise.
    bool chevronDown = false;
    double chevronSize = 16;

    friend bool operator==(const AccountCountLabelParts&, const AccountCountLabelParts&) = default;
};
/// The count row of the header and of the folded summary.
AccountCountLabelParts accountCountLabelParts(const AccountEntries& entries, bool folded, bool withTitle);

using TierCounts = std::map<PlatformTier, int>;

struct AccountTierCounts {
    /// Per tier, the enabled accounts that are not art sites while artwork is off and that are picked (with
    /// `leftOut`: not picked). Tiers without such accounts are absent; the map is in tier order.
    static TierCounts of(const AccountEntries& entries, bool leftOut = false);
};

/// One group of the folded summary: its label ("Only", "Left out", "Disabled", "Art sites") and entries.
struct AccountSummaryGroup {
    QString label;
    AccountEntries entries;
};

/// One account in a summary group.
struct AccountSummaryItem {
    /// The handle when small (may be none), else the network with the handle.
    std::optional<QString> text;
    double faceSize = 15;
    bool dimmed = true;
    PlatformTier tier = PlatformTier::openApi;
    /// Switched off in Accounts: the block sign follows the tier icon.
    bool blockSign = false;
};

/// The folded grid's one block: counts, groups, notice and the spoken label.
struct AccountSelectionSummary {
    std::optional<QString> count;
    TierCounts pickedCounts;
    TierCounts leftOutCounts;
    int leftOutTotal = 0;
    /// "Only art sites connected" or "No art sites connected" when there is no count.
    std::optional<QString> notice;
    /// `groups` of the entries.
    QList<AccountSummaryGroup> shownGroups;
    /// "Left out <total>:" with the left-out tier counts, unless the named group already lists them.
    bool showsLeftOutLine = false;
    /// Compact and at least 5 accounts in the groups.
    bool smallItems = false;
    /// The block is one collapsed button read out with this label.
    QString semanticLabel;

    /// The summary of all entries; `compact` while the on-screen keyboard is open.
    static AccountSelectionSummary of(const AccountEntries& entries, bool compact);
    /// ("Only", picked) when fewer are picked than left out, else ("Left out", left out); none unless both
    /// exist. Art sites while artwork is off and switched-off accounts take no part.
    static std::optional<AccountSummaryGroup> named(const AccountEntries& entries);
    /// The named group, then "Disabled" and "Art sites", each only when it has entries.
    static QList<AccountSummaryGroup> groups(const AccountEntries& entries);
    static AccountSummaryItem item(const AccountEntry& entry, bool small);
};

} // namespace pelmora
