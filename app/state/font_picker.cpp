/*
 * Turns a snapshot of fonts, filters and consent mode into the rows, texts and choices of a font
 * picker, and runs the dialogs that lead to a download. The list side is plain functions over
 * their arguments: fontPickerEntries builds the rows, fontPickerChoiceOf turns a tapped row into a
 * choice, and styleAfterFontChoice applies that choice to a caption style. The download side is
 * two coroutines, consent first, then plan, size question and install. They share no state beyond
 * the notifier, held through a QPointer because it can be destroyed while a dialog or a transfer
 * is awaited.
 */
#include "state/font_picker.h"

#include "media/text_card_enums.h"
#include "platform/media_library.h"
#include "state/font_downloads.h"
#include "state/render_warning_banner.h"

#include <QSet>

#include <algorithm>

#include <utility>

namespace pelmora {

namespace {

// Family names are compared without regard to case, so "open sans" and "Open Sans" count as one
// family.
bool pickerSameFamily(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Selection goes by family name, not by path or id. A current choice without a custom font selects
// none of the imported, downloaded or device rows.
bool pickerSelectsCustom(const FontChoice& current, const QString& family)
{
    return current.customFont && pickerSameFamily(current.customFont->family, family);
}

FontPickerEntry pickerHeader(const QString& title)
{
    FontPickerEntry entry;
    entry.kind = FontPickerEntryKind::header;
    entry.name = title;
    return entry;
}

// Adds the header together with its rows, or nothing at all, so a search that empties a section
// also removes its title.
void appendPickerSection(QList<FontPickerEntry>& entries, const QString& title, const QList<FontPickerEntry>& section)
{
    if (section.isEmpty())
        return;
    entries.append(pickerHeader(title));
    entries.append(section);
}

// The ids are collected in a set because they are looked up once per catalog row, and again when
// deciding whether the current font is missing.
QSet<QString> downloadedFontIds(const QList<DownloadedFont>& downloaded)
{
    QSet<QString> ids;
    for (const auto& font : downloaded)
        ids.insert(font.id);
    return ids;
}

// Only exactly 1 takes the singular: 1 gives "1 style", 0 gives "0 styles" and 3 gives "3 styles".
QString pickerCount(int n, const QString& one, const QString& many)
{
    if (n == 1)
        return QStringLiteral("1 ") + one;
    return QString::number(n) + u' ' + many;
}

} // namespace

bool fontDownloadsPossible(FontDownloadMode mode)
{
    // The accepted modes are listed by name, so a mode added to the enum counts as not possible
    // until it is added here.
    return mode == FontDownloadMode::ask || mode == FontDownloadMode::on;
}

QString fontPickerBuiltInName(TextCardFont font)
{
    switch (font) {
    case TextCardFont::original:
        return QStringLiteral("Inter");
    case TextCardFont::platform:
        return QStringLiteral("Each network's own");
    default:
        return textCardLabel(font);
    }
}

QString fontPickerIntro(FontDownloadMode mode)
{
    // The full stop is added last so both forms end properly: "… (.ttf or .otf)." when downloads
    // are off, "… (.ttf or .otf) or download." for ask and on.
    return QStringLiteral("The built-in fonts, or a font file you import (.ttf or .otf)")
        + (fontDownloadsPossible(mode) ? QStringLiteral(" or download") : QString()) + u'.';
}

QList<FontCatalogEntry> fontPickerCatalogRows(const FontPickerInputs& inputs)
{
    // Ask is not enough here: catalog rows need the mode on and a list already loaded, otherwise
    // the result is empty.
    if (inputs.mode != FontDownloadMode::on || !inputs.catalog)
        return {};
    const QSet<QString> ids = downloadedFontIds(inputs.downloaded);
    QList<FontCatalogEntry> rows;
    for (const auto& entry :
        inputs.catalog->search(inputs.search.trimmed().toLower(), inputs.category, inputs.script)) {
        // Families already downloaded are dropped by id, since they have their own row in the
        // Downloaded section.
        if (!ids.contains(entry.id))
            rows.append(entry);
    }
    return rows;
}

QList<FontPickerEntry> fontPickerEntries(const FontPickerInputs& inputs)
{
    // The query is trimmed and lower-cased once, and each name is lower-cased when compared. " Ari
    // " therefore finds "Arial", and a search of blanks alone matches everything.
    const QString query = inputs.search.trimmed().toLower();
    const auto matches = [&query](const QString& name) { return query.isEmpty() || name.toLower().contains(query); };
    const FontChoice& current = inputs.current;

    QList<FontPickerEntry> builtIn;
    // This literal list fixes the order of the built-in rows; the order of inputs.builtIns has no
    // influence on it.
    for (TextCardFont font : { TextCardFont::original, TextCardFont::platform, TextCardFont::tiktokSans,
             TextCardFont::instagramSans, TextCardFont::timesNewRoman, TextCardFont::arial }) {
        FontPickerEntry entry;
        entry.kind = FontPickerEntryKind::builtIn;
        entry.name = fontPickerBuiltInName(font);
        // A font this device does not draw is left out, unless it is the current choice, which says so.
        const auto offered = std::find_if(inputs.builtIns.cbegin(), inputs.builtIns.cend(),
            [font](const std::pair<TextCardFont, QString>& o) { return o.first == font; });
        // A built-in row is selected only while no custom font is set, because current.font keeps
        // the earlier built-in pick underneath a custom one.
        const bool chosen = !current.customFont && current.font == font;
        if (!inputs.builtIns.empty()) {
            if (offered == inputs.builtIns.cend() && !chosen)
                continue;
            // The name of the face actually used replaces the label, except for the first two
            // fonts, which keep their fixed names. This must come before the search test below, so
            // that the search works on the name the row shows.
            if (offered != inputs.builtIns.cend() && font != TextCardFont::original && font != TextCardFont::platform)
                entry.name = offered->second;
        }
        if (!matches(entry.name))
            continue;
        entry.builtIn = font;
        // The first branch is reached only by the current choice, because the loop has already
        // skipped other fonts the device lacks. It wins over the network explanation when both
        // would apply.
        if (!inputs.builtIns.empty() && offered == inputs.builtIns.cend())
            entry.subtitle = QStringLiteral("Not on this device");
        else if (font == TextCardFont::platform)
            entry.subtitle = QStringLiteral("TikTok Sans on TikTok, Instagram Sans on Instagram");
        entry.selected = chosen;
        builtIn.append(entry);
    }

    QList<FontPickerEntry> imported;
    for (const auto& font : inputs.imported) {
        if (!matches(font.font.family))
            continue;
        FontPickerEntry entry;
        entry.kind = FontPickerEntryKind::custom;
        entry.name = font.font.family;
        entry.subtitle = QStringLiteral("Imported");
        entry.font = font.font;
        entry.selected = pickerSelectsCustom(current, font.font.family);
        imported.append(entry);
    }

    QList<FontPickerEntry> downloaded;
    for (const auto& font : inputs.downloaded) {
        if (!matches(font.family))
            continue;
        FontPickerEntry entry;
        entry.kind = FontPickerEntryKind::downloaded;
        entry.name = font.family;
        entry.subtitle = downloadedFontSubtitle(font);
        entry.font = captionFontOf(font);
        entry.downloaded = font;
        entry.selected = pickerSelectsCustom(current, font.family);
        downloaded.append(entry);
    }

    QList<FontPickerEntry> device;
    for (auto it = inputs.installed.faces.cbegin(); it != inputs.installed.faces.cend(); ++it) {
        // A family without faces has to be skipped before first() is called below, which requires
        // a non-empty list.
        if (it.value().isEmpty() || !matches(it.key()))
            continue;
        FontPickerEntry entry;
        entry.kind = FontPickerEntryKind::custom;
        entry.name = it.key();
        entry.subtitle = pickerCount(int(it.value().size()), QStringLiteral("style"), QStringLiteral("styles"));
        // The path of the family's first face stands for the whole family; the other faces only
        // add to the style count.
        entry.font = CaptionFont { it.key(), it.value().first().path };
        entry.selected = pickerSelectsCustom(current, it.key());
        device.append(entry);
    }

    const bool possible = fontDownloadsPossible(inputs.mode);
    const bool on = inputs.mode == FontDownloadMode::on;
    // All conditions must hold: the current font has a download source, downloads are possible,
    // its id is not among the downloaded ones, and it is known not to be ready. While currentReady
    // is empty the row stays away, so it does not flash up before the check has finished.
    const bool missing = current.customFont && current.customFont->source && possible
        && !downloadedFontIds(inputs.downloaded).contains(current.customFont->source->id) && inputs.currentReady
        && !*inputs.currentReady;

    QList<FontPickerEntry> entries;
    // The missing row ignores both the search and findMore, so the current font can still be
    // fetched while the list is filtered.
    if (missing) {
        entries.append(pickerHeader(QStringLiteral("Not on this device")));
        FontPickerEntry entry;
        entry.kind = FontPickerEntryKind::missing;
        entry.name = current.customFont->family;
        entry.subtitle = missingFontRowSubtitle(*current.customFont, false);
        entry.font = current.customFont;
        entries.append(entry);
    }
    // Find more hides the sections of fonts already at hand, leaving the missing row and the
    // download part.
    if (!inputs.findMore) {
        appendPickerSection(entries, QStringLiteral("Built in"), builtIn);
        appendPickerSection(entries, QStringLiteral("Imported"), imported);
        appendPickerSection(entries, QStringLiteral("Downloaded"), downloaded);
        appendPickerSection(entries, QStringLiteral("On this device"), device);
    }
    if (on) {
        entries.append(pickerHeader(QStringLiteral("Download")));
        // The status row is added even when the catalog is not loaded or no row matches. With the
        // mode on the list is therefore never empty.
        FontPickerEntry status;
        status.kind = FontPickerEntryKind::catalogStatus;
        entries.append(status);
        for (const auto& row : fontPickerCatalogRows(inputs)) {
            FontPickerEntry entry;
            entry.kind = FontPickerEntryKind::catalog;
            entry.name = row.family;
            // No install progress is passed, so the entry carries licence and category; a running
            // download's text comes from calling the same function with its progress.
            entry.subtitle = catalogFontRowSubtitle(row, std::nullopt);
            entry.catalog = row;
            entries.append(entry);
        }
    }
    return entries;
}

// The optional fields read here are filled by fontPickerEntries according to kind. A built-in
// entry made elsewhere must have builtIn set, since it is dereferenced unchecked.
std::optional<FontChoice> fontPickerChoiceOf(const FontPickerEntry& entry, const FontChoice& current)
{
    switch (entry.kind) {
    case FontPickerEntryKind::builtIn:
        return FontChoice { *entry.builtIn, std::nullopt };
    case FontPickerEntryKind::custom:
    case FontPickerEntryKind::downloaded:
        // The earlier built-in font is carried along, so clearing the custom font later returns to
        // it.
        return FontChoice { current.font, entry.font };
    default:
        return std::nullopt;
    }
}

QString fontPickerNoMatchText(const QString& search)
{
    return QStringLiteral("No font matches “%1”.").arg(search.trimmed());
}

QString fontPickerImportLabel(bool importing, bool compact)
{
    if (importing)
        return QStringLiteral("Importing…");
    return compact ? QStringLiteral("Import…") : QStringLiteral("Import a font file…");
}

FontChoice fontChoiceOfStyle(const CaptionStyle& style)
{
    return FontChoice { style.font, style.customFont };
}

CaptionStyle styleAfterFontChoice(const CaptionStyle& style, const FontChoice& choice)
{
    // Only the custom font is overwritten here, and the style's own built-in font stays, whatever
    // choice.font holds.
    if (choice.customFont)
        return style.copyWith({ .customFont = *choice.customFont });
    // The custom font needs an explicit clear, because it would otherwise keep precedence over the
    // built-in font just chosen.
    return style.copyWith({ .font = choice.font, .clearCustomFont = true });
}

// Negative window sizes and insets count as 0, so neither side of the result is negative.
QSizeF fontPickerSheetSize(bool compact, QSizeF window, double safeTop, double safeBottom)
{
    const double width = std::max(0.0, window.width());
    const double height = std::max(0.0, window.height());
    if (compact) {
        // For a window 800 high with insets 50 and 30, room is 720 and the sheet gets 704 (0.88 of
        // 800). With insets 60 and 60, room is 680 and becomes the height.
        const double room = std::max(0.0, height - std::max(0.0, safeTop) - std::max(0.0, safeBottom));
        return { width, std::min(height * 0.88, room) };
    }
    // A 1000 by 700 window gives a 560 by 652 dialog: the width meets its cap, the height is 700
    // less 48. A window narrower than 32 gives width 0.
    return { std::clamp(width - 32, 0.0, 560.0), std::clamp(height - 48, 0.0, 760.0) };
}

QString fontPickerBuiltInFamily(TextCardFont font, const QString& networkId)
{
    // The font is resolved for the network first, so the per-network choice ends up as a concrete
    // family.
    return textCardFontInfo(resolvedTextCardFont(font, networkId)).family;
}

QString fontPickerFindMoreLabel(bool findMore)
{
    return findMore ? QStringLiteral("Show all my fonts") : QStringLiteral("Find more fonts");
}

QString downloadedFontSubtitle(const DownloadedFont& font)
{
    return fontLicenseLabel(font.license) + QStringLiteral(" · ")
        + pickerCount(int(font.weights().size()), QStringLiteral("weight"), QStringLiteral("weights"));
}

QString customFontRowSubtitle(const QString& subtitle, std::optional<bool> ready)
{
    // An unknown state leaves the subtitle unchanged; only a definite false adds the warning.
    if (ready && !*ready)
        return subtitle + QStringLiteral(" · cannot be read");
    return subtitle;
}

QString catalogFontRowSubtitle(const FontCatalogEntry& entry, std::optional<FontInstallProgress> install)
{
    if (!install)
        return fontLicenseLabel(entry.license) + QStringLiteral(" · ") + fontCategoryLabel(entry.category);
    // A total of 0 means the number of files is not known yet, which avoids showing "0 of 0
    // files".
    if (install->total == 0)
        return QStringLiteral("Starting…");
    return QStringLiteral("Downloading %1 of %2 files").arg(install->done).arg(install->total);
}

QString catalogFontRowAccessibilityLabel(const FontCatalogEntry& entry)
{
    // The three-argument arg() fills all places in one pass, so a "%2" inside a family name would
    // not be replaced in turn.
    return QStringLiteral("Download %1, %2, %3")
        .arg(entry.family, fontLicenseLabel(entry.license), fontCategoryLabel(entry.category));
}

QString missingFontRowSubtitle(const CaptionFont& font, bool installing)
{
    return installing ? QStringLiteral("Downloading…") : fontDownloadLabel(font);
}

QStringList downloadedFontMenuItems(bool downloadsOn)
{
    // Positions depend on the flag: "Licence" is at index 1 with downloads on and at index 0
    // without, so items cannot be identified by a fixed index.
    QStringList items;
    if (downloadsOn)
        items.append(QStringLiteral("Add more weights…"));
    items.append(QStringLiteral("Licence"));
    items.append(QStringLiteral("Remove from this device"));
    return items;
}

const QList<FontFilterOption>& fontCategoryFilters()
{
    // Built on first use and kept for the life of the program, so the returned reference stays
    // valid. The "any" item must stay first, because fontFilterLabel falls back to the first
    // option.
    static const QList<FontFilterOption> options {
        { QString(), QStringLiteral("Any kind") },
        { QStringLiteral("sans-serif"), QStringLiteral("Sans serif") },
        { QStringLiteral("serif"), QStringLiteral("Serif") },
        { QStringLiteral("display"), QStringLiteral("Display") },
        { QStringLiteral("handwriting"), QStringLiteral("Handwriting") },
        { QStringLiteral("monospace"), QStringLiteral("Monospace") },
    };
    return options;
}

const QList<FontFilterOption>& fontScriptFilters()
{
    static const QList<FontFilterOption> options {
        { QString(), QStringLiteral("Any script") },
        { QStringLiteral("latin"), QStringLiteral("Latin") },
        { QStringLiteral("cyrillic"), QStringLiteral("Cyrillic") },
        { QStringLiteral("greek"), QStringLiteral("Greek") },
        { QStringLiteral("arabic"), QStringLiteral("Arabic") },
        { QStringLiteral("hebrew"), QStringLiteral("Hebrew") },
        { QStringLiteral("devanagari"), QStringLiteral("Devanagari") },
        { QStringLiteral("thai"), QStringLiteral("Thai") },
        { QStringLiteral("vietnamese"), QStringLiteral("Vietnamese") },
        { QStringLiteral("japanese"), QStringLiteral("Japanese") },
        { QStringLiteral("korean"), QStringLiteral("Korean") },
        { QStringLiteral("chinese-simplified"), QStringLiteral("Chinese (simplified)") },
        { QStringLiteral("chinese-traditional"), QStringLiteral("Chinese (traditional)") },
    };
    return options;
}

QString fontFilterLabel(const QList<FontFilterOption>& options, const std::optional<QString>& value)
{
    for (const auto& option : options) {
        // No value, an empty value and a value not in the list all end at the first option's
        // label; an empty option list gives an empty text.
        if (value && !value->isEmpty() && option.value == *value)
            return option.label;
    }
    return options.isEmpty() ? QString() : options.first().label;
}

bool canOfferFontDownload(FontDownloadMode mode, const CaptionFont& font)
{
    // A font without a source has nowhere to be downloaded from. Ask is accepted, since the
    // consent dialog follows when the download is started.
    return font.source && mode != FontDownloadMode::off;
}

QString fontDownloadLabel(const CaptionFont& font)
{
    // Passes the size on to the overload taking family and size; without a source, or when the
    // source does not know it, the size is none.
    return fontDownloadLabel(font.family, font.source ? font.source->bytes : std::nullopt);
}

QString fontDownloadConsentText(const FontEndpoints& endpoints)
{
    return QStringLiteral(
               "PELMORA can find free fonts in a public list and download them to this device. To do that it contacts "
               "%1 and %2. They see your IP address and the font names you look up, never your posts, accounts or "
               "keys. No key or account is needed. A font stays on this device with its licence, and works with no "
               "network from then on.")
               .arg(endpoints.catalog.host(), endpoints.files.host())
        + QStringLiteral("\n\nFonts in the list have open licences. You can turn this off any time in Settings > Data "
                         "and privacy.");
}

QString largeFontDownloadTitle(const FontInstallPlan& plan)
{
    return QStringLiteral("Download %1?").arg(plan.detail.family);
}

QString largeFontDownloadText(const FontInstallPlan& plan)
{
    // A known total is quoted as an approximate size. Otherwise the large-download threshold
    // serves as a lower bound, hence "well over".
    if (plan.totalBytes)
        return QStringLiteral("%1 covers a large script, so this download is about %2.")
            .arg(plan.detail.family, MediaLibrary::formatBytes(*plan.totalBytes));
    return QStringLiteral("%1 covers a large script, so this download can be well over %2.")
        .arg(plan.detail.family, MediaLibrary::formatBytes(FontInstallPlan::largeBytes));
}

QList<int> offeredFontWeights(const FontFamilyDetail& detail, const DownloadedFont& font)
{
    const QList<int> have = font.weights();
    QList<int> offered;
    // With weights 300, 400 and 700 in the detail and 400 already present, the result is 300 and
    // 700. An empty result means there is nothing left to add.
    for (int weight : detail.weights) {
        if (!have.contains(weight))
            offered.append(weight);
    }
    return offered;
}

// The parameters are taken by value so that they live in the coroutine's frame across the dialog.
// The mode is the caller's snapshot and is not read again, and askConsent must be set whenever it
// is ask.
QCoro::Task<bool> ensureFontDownloadConsent(
    QPointer<FontDownloadsNotifier> downloads, FontDownloadMode mode, FontPrompts prompts)
{
    if (mode == FontDownloadMode::off || !downloads)
        co_return false;
    if (mode == FontDownloadMode::on)
        co_return true;
    const QString text = fontDownloadConsentText(downloads->endpoints());
    auto asking = prompts.askConsent(text);
    const bool allowed = co_await std::move(asking);
    // The notifier may have been destroyed while the dialog was open, so it is tested again before
    // use. A refusal stores nothing, and the mode stays at ask.
    if (!allowed || !downloads)
        co_return false;
    // The setting is awaited before true is returned, because the notifier checks the consent
    // itself before each network access and would refuse a download started earlier.
    auto storing = downloads->setMode(FontDownloadMode::on);
    co_await std::move(storing);
    co_return true;
}

QCoro::Task<std::optional<CaptionFont>> downloadFontWithPrompts(
    QPointer<FontDownloadsNotifier> downloads, FontDownloadMode mode, QString id, FontPrompts prompts)
{
    auto consenting = ensureFontDownloadConsent(downloads, mode, prompts);
    const bool allowed = co_await std::move(consenting);
    // Consent can be granted and the notifier destroyed while the setting is being stored, so both
    // are tested.
    if (!allowed || !downloads)
        co_return std::nullopt;
    try {
        auto planning = downloads->plan(id);
        FontInstallPlan plan = co_await std::move(planning);
        if (plan.isLarge()) {
            // When the view has gone there is nobody to answer the question, so a large download
            // stops here instead of going ahead unconfirmed. A small one continues without the
            // view.
            if (!prompts.shown())
                co_return std::nullopt;
            auto confirming = prompts.confirmLarge(largeFontDownloadTitle(plan), largeFontDownloadText(plan));
            const bool confirmed = co_await std::move(confirming);
            if (!confirmed)
                co_return std::nullopt;
        }
        // Covers both waits above, the planning and the size question, during which the notifier
        // may have gone.
        if (!downloads)
            co_return std::nullopt;
        // The plan is moved away here, so the dialog texts have to be made from it beforehand.
        auto installing = downloads->install(std::move(plan));
        const std::optional<DownloadedFont> font = co_await std::move(installing);
        // A cancelled or already running install returns none and ends silently; only exceptions
        // lead to an error toast.
        if (!font)
            co_return std::nullopt;
        if (prompts.shown() && prompts.toast)
            prompts.toast(QStringLiteral("%1 is ready to use").arg(font->family), FontToastIcon::check);
        // The font is returned even if the view has closed meanwhile; only the toast depends on
        // the view.
        co_return captionFontOf(*font);
    } catch (const FontDownloadException& e) {
        if (prompts.shown() && prompts.toast)
            prompts.toast(e.message(), FontToastIcon::error);
    }
    co_return std::nullopt;
}

} // namespace pelmora
