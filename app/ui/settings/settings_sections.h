#pragma once

#include "media/text_card_enums.h"
#include "state/built_features.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace pelmora {

/// What a row of the settings page is made of.
enum class SettingRowKind {
    /// An on/off switch over a boolean setting.
    toggle,
    /// A list of radio options, one line each, with an optional detail under the label.
    choice,
    /// A few values side by side; exactly one is selected.
    segmented,
    /// A slider over a number setting that snaps to its step, with a reset to its default.
    scale,
    /// Texts without a control.
    note,
    /// The application data folder's path with a copy button.
    dataFolder,
    /// The demo workspace switch: swaps the service container instead of writing a setting.
    demoWorkspace,
    /// The accent presets as swatches, the custom colour's swatch and the colour dialog's button.
    accent,
    /// The navigation bar's own colour (its dot and the colour dialog's button).
    navigationColor,
    /// The see-through navigation bar: opacity, blur (with a picture) and tint.
    seeThrough,
    /// The background picture: none or a picture of the person's own, its blur and dim.
    background,
    /// The size of the stored media, measured once the page opens.
    mediaSize,
    /// Saves the readable export of the posts where the person chooses.
    exportPosts,
    /// Deletes everything from this device once confirmed.
    deleteEverything,
    /// The rows for moving to another device, drawn by MoveDeviceRows.
    moveDevice,
    /// The media hosts with their editors, drawn by MediaHostSection.
    mediaHosts,
    /// The publishing order with its summary and "Change order", drawn by PublishingOrderRow.
    publishingOrder,
    /// A list of networks as chips, drawn by NetworkChipsRow.
    networkChips,
    /// Whether the platform lets PELMORA notify, with the button that turns it on, drawn by
    /// NotificationAccessRow.
    notificationAccess,
    /// The update check's switch and the version row with "Check now", drawn by UpdateRows.
    updateRows,
    /// Setting sync up, or the storage this device syncs with and the other devices, drawn by SyncSection.
    syncRows,
    /// The wordmark, the version line, the licence, the buttons and the credits, drawn by AboutBlock.
    about,
    /// What new posts' text cards and sound pictures start with, and the buttons that open the card
    /// designer on them, drawn by CardDesignerRow.
    cardDesigner,
    /// The font downloads' switch with who they contact and what is downloaded, drawn by FontDownloadsRow.
    fontDownloads,
    /// The default style of captions on photos: "Edit style" and a sample, drawn by CaptionStyleRow.
    captionStyle,
    /// The cards' custom font under the built-in ones: "More fonts…" or its family, drawn by TextCardFontRow.
    cardCustomFont,
    /// The browser extension's pairing code, paired browsers and "Forget all browsers", drawn by
    /// BrowserExtensionRow.
    browserExtension,
};

struct SettingOption {
    QString value; ///< the stored name
    QString label;
    QString detail;
};

/// One row: the setting it shows (its key in "settings.json") and how.
struct SettingRowSpec {
    SettingRowKind kind = SettingRowKind::note;
    QString key;
    QString title;
    QString description;
    QList<SettingOption> options;
    /// The control moves under the texts on compact windows.
    bool stackOnCompact = false;
    /// Scale rows: the range, the step and the value "Reset" writes.
    double from = 0;
    double to = 1;
    double step = 0;
    double resetValue = 0;
    /// Shown only while the setting `onlyWhileKey` has the stored name `onlyWhileValue` (empty: always).
    QString onlyWhileKey;
    QString onlyWhileValue;
    /// Dimmed and still while the boolean setting `enabledWhileKey` is off, or, with `enabledWhileListed`,
    /// while the list setting `enabledWhileKey` does not hold that entry (empty: always active).
    QString enabledWhileKey;
    QString enabledWhileListed;
    /// The feature the row offers: shown only once this build makes it.
    std::optional<AppFeature> feature;
};

struct SettingsSectionSpec {
    QString title;
    QString icon;
    QString description;
    QList<SettingRowSpec> rows;
};

/// What the section list depends on besides the settings.
struct SettingsPageFacts {
    /// Installed by a Linux package manager: updates come from it, so there is no update check.
    bool installedByPackageManager = false;
    /// The application data folder, shown in Data & privacy.
    QString dataFolder;
    /// The networks and features this build offers; the page names nothing else.
    BuiltFeatures built;
    /// The face this device sets each built-in card font in (`cardFontFaces`); empty: every font is offered.
    std::map<TextCardFont, QString> cardFontFaces;
    /// The workspace has a browser bridge the extension pairs with (a computer, outside the demo).
    bool browserBridge = false;
};

/// The sections of the settings page in their fixed order, with their rows. Only settings that the
/// application acts on are offered: a row or section of a feature this build does not make is left out
/// (its stored setting stays as it is).
QList<SettingsSectionSpec> settingsSections(const SettingsPageFacts& facts);

/// The collapsed list after collapsing or expanding `titles`: the titles already in it keep their order,
/// newly collapsed ones are appended, expanded ones are removed (also titles that name no section stay).
QStringList collapsedAfter(const QStringList& current, const QStringList& titles, bool collapse);

/// The settings page is wide (a table of contents beside the sections) from 840 logical pixels.
bool settingsPageIsWide(double pageWidth);

/// The section being read: the last one whose top has passed the reading line (the offset plus the
/// smaller of 160 and 30 % of the viewport), the first when none has, and the last when the page is
/// scrolled to its very end. `tops` holds each title's offset at which its top reaches the top of the
/// viewport, or none for a section that is not laid out.
QString currentSectionTitle(const QStringList& titles, const QList<std::optional<double>>& tops, double offset,
    double viewportHeight, double maxOffset);

/// A scale row's value on its grid and within its range.
double snappedScale(const SettingRowSpec& row, double value);

/// The number settings that sliders write, with their ranges and grids (a row of the scale kind, or a
/// slider inside a row of its own kind); none for another key.
std::optional<SettingRowSpec> sliderSetting(const QString& key);

} // namespace pelmora
