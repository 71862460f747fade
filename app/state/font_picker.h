#pragma once

// What the font picker shows and how a download is asked for, decided without a display: the entries of the
// picker's list and which one is selected, the texts of its rows and of the catalog status row, the
// category and script filters, and the prompts every catalog download passes through (consent once, the
// large-download question, the outcome's toast). The sheet only lays these out.

#include "media/caption_style.h"
#include "media/custom_fonts.h"
#include "media/font_catalog.h"
#include "media/font_installer.h"
#include "settings/caption_font.h"
#include "settings/setting_enums.h"

#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora {

class FontDownloadsNotifier;

/// The picker's result: a built-in font, and a custom font that takes precedence when present (the
/// built-in font then keeps the one chosen before).
struct FontChoice {
    TextCardFont font = TextCardFont::original;
    std::optional<CaptionFont> customFont;
    friend bool operator==(const FontChoice&, const FontChoice&) = default;
};

enum class FontPickerEntryKind { header, builtIn, custom, downloaded, catalog, missing, catalogStatus };

/// One row of the picker's list.
struct FontPickerEntry {
    FontPickerEntryKind kind = FontPickerEntryKind::header;
    /// The header's title, or the row's display name.
    QString name;
    /// The second line (custom rows: "Imported", "<n> styles"; downloaded rows: licence and weights).
    QString subtitle;
    bool selected = false;
    std::optional<TextCardFont> builtIn;
    /// The font a custom, downloaded or missing row stands for.
    std::optional<CaptionFont> font;
    std::optional<DownloadedFont> downloaded;
    std::optional<FontCatalogEntry> catalog;
};

/// What the picker's list is built from.
struct FontPickerInputs {
    FontChoice current;
    QString search;
    FontDownloadMode mode = FontDownloadMode::ask;
    QList<ImportedFont> imported;
    InstalledFontCatalog installed;
    QList<DownloadedFont> downloaded;
    std::optional<FontCatalog> catalog;
    /// Whether the current custom font is ready; none while that is not known yet.
    std::optional<bool> currentReady;
    bool findMore = false;
    std::optional<QString> category;
    std::optional<QString> script;
    /// The built-in fonts this device draws, each under the name of the face used, in their order; empty:
    /// every built-in font under its own name.
    std::vector<std::pair<TextCardFont, QString>> builtIns;
};

/// The choice a caption style stands for: its built-in font and its custom font.
FontChoice fontChoiceOfStyle(const CaptionStyle& style);
/// The style after the picker chose: the custom font set (the built-in font kept) when the choice has one,
/// else the built-in font set and the custom font cleared.
CaptionStyle styleAfterFontChoice(const CaptionStyle& style, const FontChoice& choice);

/// The picker's size on a window of `window` with `safeTop` and `safeBottom` kept free: a bottom sheet
/// across the window 0.88 of its height (within the safe area) when compact, else a dialog at most 560 by
/// 760 with a margin round it.
QSizeF fontPickerSheetSize(bool compact, QSizeF window, double safeTop = 0, double safeBottom = 0);

/// The family the name of a built-in row is drawn in: "Each network's own" in the network's own font.
QString fontPickerBuiltInFamily(TextCardFont font, const QString& networkId);

/// Downloads can be asked for (ask or on).
bool fontDownloadsPossible(FontDownloadMode mode);

/// "Inter", "Each network's own", or the font's label.
QString fontPickerBuiltInName(TextCardFont font);
/// The line under the title.
QString fontPickerIntro(FontDownloadMode mode);
/// The entries in the order shown.
QList<FontPickerEntry> fontPickerEntries(const FontPickerInputs& inputs);
/// The catalog entries left after the search, the filters and the downloaded families.
QList<FontCatalogEntry> fontPickerCatalogRows(const FontPickerInputs& inputs);
/// What a tap on a built-in, custom or downloaded row chooses; none for the other kinds.
std::optional<FontChoice> fontPickerChoiceOf(const FontPickerEntry& entry, const FontChoice& current);
/// The centred text instead of an empty list.
QString fontPickerNoMatchText(const QString& search);
QString fontPickerImportLabel(bool importing, bool compact);
QString fontPickerFindMoreLabel(bool findMore);

/// "<licence label> · <n> weight(s)".
QString downloadedFontSubtitle(const DownloadedFont& font);
/// The subtitle of a custom row, with " · cannot be read" once the font is known not to load.
QString customFontRowSubtitle(const QString& subtitle, std::optional<bool> ready);
/// "<licence label> · <category label>", or the running download's progress.
QString catalogFontRowSubtitle(const FontCatalogEntry& entry, std::optional<FontInstallProgress> install);
QString catalogFontRowAccessibilityLabel(const FontCatalogEntry& entry);
QString missingFontRowSubtitle(const CaptionFont& font, bool installing);
/// The items of a downloaded font's menu, in order.
QStringList downloadedFontMenuItems(bool downloadsOn);

struct FontFilterOption {
    /// The empty text for the "any" item.
    QString value;
    QString label;
};
/// "Any kind" and the categories of the font list.
const QList<FontFilterOption>& fontCategoryFilters();
/// "Any script" and the scripts of the font list.
const QList<FontFilterOption>& fontScriptFilters();
/// The chip's label for the chosen value (the "any" label when none).
QString fontFilterLabel(const QList<FontFilterOption>& options, const std::optional<QString>& value);

/// Whether a download can be offered for a font the device lacks.
bool canOfferFontDownload(FontDownloadMode mode, const CaptionFont& font);
/// "Download <family>", with " (<size>)" when its source knows its size.
QString fontDownloadLabel(const CaptionFont& font);
/// The consent dialog's two paragraphs, naming the hosts the endpoints reach.
QString fontDownloadConsentText(const FontEndpoints& endpoints);
/// The large-download question's title and body.
QString largeFontDownloadTitle(const FontInstallPlan& plan);
QString largeFontDownloadText(const FontInstallPlan& plan);
/// The weights of the family's detail, in its order, that the font does not have yet.
QList<int> offeredFontWeights(const FontFamilyDetail& detail, const DownloadedFont& font);

enum class FontToastIcon { information, check, error };

/// The dialogs and toasts of the prompts, given by the sheet that starts them.
struct FontPrompts {
    /// The consent dialog; true on "Allow".
    std::function<QCoro::Task<bool>(QString text)> askConsent;
    /// The large-download dialog; true on "Download".
    std::function<QCoro::Task<bool>(QString title, QString text)> confirmLarge;
    std::function<void(QString text, FontToastIcon icon)> toast;
    /// Whether the view that started the prompts is still shown: nothing more is shown once it is gone.
    std::function<bool()> shown = [] { return true; };
};

/// Whether downloads may go ahead now: off refuses, on allows, ask asks once and switches to on on "Allow".
QCoro::Task<bool> ensureFontDownloadConsent(
    QPointer<FontDownloadsNotifier> downloads, FontDownloadMode mode, FontPrompts prompts);
/// Downloads one family of the list through the prompts; its custom font, or none when it was refused,
/// cancelled, already running or failed (the failure's sentence shown as a toast).
QCoro::Task<std::optional<CaptionFont>> downloadFontWithPrompts(
    QPointer<FontDownloadsNotifier> downloads, FontDownloadMode mode, QString id, FontPrompts prompts);

} // namespace pelmora
