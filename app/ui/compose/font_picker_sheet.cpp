#include "font_picker_sheet.h"

#include "media/custom_fonts.h"
#include "platform/debug_console.h"
#include "state/font_downloads.h"
#include "state/fonts/font_library.h"
#include "state/json_variant.h"
#include "state/settings_notifier.h"
#include "ui/compose/text_card_panels.h"
#include "util/completion.h"
#include "util/enum_names.h"
#include "util/exceptions.h"
#include "widgets/periodic.h"

#include <QVariantMap>
#include <stdexcept>

#include <utility>

namespace pelmora {

namespace {

QString entryKindName(FontPickerEntryKind kind)
{
    switch (kind) {
    case FontPickerEntryKind::header:
        return QStringLiteral("header");
    case FontPickerEntryKind::builtIn:
        return QStringLiteral("builtIn");
    case FontPickerEntryKind::custom:
        return QStringLiteral("custom");
    case FontPickerEntryKind::downloaded:
        return QStringLiteral("downloaded");
    case FontPickerEntryKind::catalog:
        return QStringLiteral("catalog");
    case FontPickerEntryKind::missing:
        return QStringLiteral("missing");
    case FontPickerEntryKind::catalogStatus:
        return QStringLiteral("catalogStatus");
    }
    return {};
}

QString toastIconName(FontToastIcon icon)
{
    switch (icon) {
    case FontToastIcon::information:
        return QStringLiteral("information");
    case FontToastIcon::check:
        return QStringLiteral("check");
    case FontToastIcon::error:
        return QStringLiteral("error");
    }
    return {};
}

QStringList labelsOf(const QList<FontFilterOption>& options)
{
    QStringList labels;
    for (const auto& option : options)
        labels.append(option.label);
    return labels;
}

std::optional<QString> filterAt(const QList<FontFilterOption>& options, int index)
{
    if (index <= 0 || index >= options.size())
        return std::nullopt;
    return options[index].value;
}

QCoro::Task<bool> nothingAnswered()
{
    co_return false;
}

QCoro::Task<void> readFontSources(QPointer<FontPickerSheetModel> sheet, QString dataDir,
    std::function<void(QList<ImportedFont>, InstalledFontCatalog)> deliver)
{
    auto importing = loadImportedFonts(dataDir);
    QList<ImportedFont> imported = co_await std::move(importing);
    auto installing = loadInstalledFonts(dataDir);
    InstalledFontCatalog installed = co_await std::move(installing);
    if (sheet)
        deliver(std::move(imported), std::move(installed));
}

QCoro::Task<void> watchReadiness(
    QPointer<FontPickerSheetModel> sheet, QString dataDir, CaptionFont font, std::function<void(bool)> deliver)
{
    auto preparing = prepareCaptionFont(dataDir, font);
    const bool ready = co_await std::move(preparing);
    if (sheet)
        deliver(ready);
}

} // namespace

QVariantMap fontChoiceMap(const FontChoice& choice)
{
    QVariantMap map { { QStringLiteral("font"), enumName(choice.font) } };
    if (choice.customFont)
        map[QStringLiteral("customFont")] = variantFromJson(choice.customFont->toJson());
    return map;
}

std::optional<FontChoice> fontChoiceFromMap(const QVariantMap& map)
{
    const auto font = enumFromName<TextCardFont>(map.value(QStringLiteral("font")).toString());
    if (!font)
        return std::nullopt;
    FontChoice choice { *font, std::nullopt };
    const QVariant custom = map.value(QStringLiteral("customFont"));
    if (custom.isValid() && !custom.isNull()) {
        choice.customFont = CaptionFont::tryParse(jsonFromVariant(custom));
        if (!choice.customFont)
            return std::nullopt;
    }
    return choice;
}

FontPickerSheetModel::~FontPickerSheetModel()
{
    if (m_revisionListener >= 0)
        CustomFontRegistry::removeRevisionListener(m_revisionListener);
}

void FontPickerSheetModel::open(FontLibrary* fonts, SettingsNotifier* settings, FontChoice current, QString title)
{
    m_fonts = fonts;
    m_downloads = fonts ? fonts->downloads() : nullptr;
    m_settings = settings;
    m_dataDir = fonts ? fonts->folder() : QString();
    m_current = std::move(current);
    m_title = std::move(title);
    m_open = true;
    m_notice.clear();
    m_search.clear();
    m_findMore = false;
    m_category.reset();
    m_script.reset();
    m_result.reset();
    for (auto& arming : m_arming)
        *arming.live = false;
    m_arming.clear();
    if (m_downloads) {
        connect(m_downloads, &FontDownloadsNotifier::stateChanged, this, &FontPickerSheetModel::changed,
            Qt::UniqueConnection);
        connect(m_downloads, &FontDownloadsNotifier::fontsChanged, this, &FontPickerSheetModel::reload,
            Qt::UniqueConnection);
    }
    if (m_settings)
        connect(
            m_settings, &SettingsNotifier::settingsChanged, this, &FontPickerSheetModel::changed, Qt::UniqueConnection);
    if (m_revisionListener < 0) {
        const QPointer<FontPickerSheetModel> self(this);
        m_revisionListener = CustomFontRegistry::onRevision([self](int) {
            if (self)
                Q_EMIT self->changed();
        });
    }
    reload();
    // The list is read when downloads are on; otherwise this does nothing.
    if (m_downloads) {
        auto reading = m_downloads->openCatalog();
        Q_UNUSED(reading);
    }
}

void FontPickerSheetModel::openFrom(FontLibrary* fonts, SettingsNotifier* settings, const QVariantMap& current,
    const QString& networkId, const QString& title)
{
    const auto choice = fontChoiceFromMap(current);
    m_networkId = networkId;
    open(fonts, settings, choice.value_or(FontChoice {}), title.isEmpty() ? QStringLiteral("Caption font") : title);
}

QVariantMap FontPickerSheetModel::chosenMap() const
{
    return m_result ? fontChoiceMap(*m_result) : QVariantMap {};
}

QSizeF FontPickerSheetModel::sheetSize(bool compact, double windowWidth, double windowHeight) const
{
    return fontPickerSheetSize(compact, QSizeF(windowWidth, windowHeight));
}

void FontPickerSheetModel::setScrolling(bool scrolling)
{
    if (scrolling == m_scrolling)
        return;
    m_scrolling = scrolling;
    Q_EMIT scrollingChanged();
}

std::optional<FontCatalogEntry> FontPickerSheetModel::catalogEntryOf(const QString& id) const
{
    if (!m_downloads || !m_downloads->state().catalog)
        return std::nullopt;
    for (const auto& entry : m_downloads->state().catalog->rows) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

void FontPickerSheetModel::rowShown(const QString& id)
{
    if (!m_open || id.isEmpty())
        return;
    Arming& arming = m_arming[id];
    if (arming.rows++ > 0)
        return;
    auto waiting
        = armPreview(QPointer<FontPickerSheetModel>(this), id, arming.live, m_delay ? m_delay : componentDelay());
    Q_UNUSED(waiting);
}

void FontPickerSheetModel::rowGone(const QString& id)
{
    const auto it = m_arming.find(id);
    if (it == m_arming.end())
        return;
    if (--it->rows <= 0) {
        *it->live = false;
        m_arming.erase(it);
    }
}

QCoro::Task<void> FontPickerSheetModel::armPreview(
    QPointer<FontPickerSheetModel> sheet, QString id, std::shared_ptr<bool> live, Delay delay)
{
    // Rows scrolled past before they come to rest never ask: each waits while the list moves.
    while (true) {
        co_await delay(kFontPreviewArming);
        if (!*live || !sheet || !sheet->m_open)
            co_return;
        if (!sheet->m_scrolling)
            break;
    }
    const auto entry = sheet->catalogEntryOf(id);
    const QPointer<FontDownloadsNotifier> downloads = sheet->m_downloads;
    *live = false;
    if (!entry || !downloads)
        co_return;
    try {
        auto requesting = downloads->requestPreview(*entry);
        co_await std::move(requesting);
    } catch (...) {
        debugPrint(
            QStringLiteral("Could not load the preview of %1: %2").arg(id, exceptionMessage(std::current_exception())));
    }
}

void FontPickerSheetModel::reload()
{
    m_downloaded = listDownloadedFonts(m_dataDir);
    const QPointer<FontPickerSheetModel> self(this);
    auto reading
        = readFontSources(self, m_dataDir, [self](QList<ImportedFont> imported, InstalledFontCatalog installed) {
              self->m_imported = std::move(imported);
              self->m_installed = std::move(installed);
              Q_EMIT self->changed();
          });
    Q_UNUSED(reading);
    m_currentReady.reset();
    if (m_current.customFont) {
        auto watching = watchReadiness(self, m_dataDir, *m_current.customFont, [self](bool ready) {
            self->m_currentReady = ready;
            Q_EMIT self->changed();
        });
        Q_UNUSED(watching);
    }
    Q_EMIT changed();
}

FontDownloadMode FontPickerSheetModel::mode() const
{
    return m_settings ? m_settings->settings().fontDownloads : FontDownloadMode::off;
}

FontPickerInputs FontPickerSheetModel::inputs() const
{
    FontPickerInputs in;
    in.current = m_current;
    in.search = m_search;
    in.mode = mode();
    in.imported = m_imported;
    in.installed = m_installed;
    in.downloaded = m_downloaded;
    if (m_downloads)
        in.catalog = m_downloads->state().catalog;
    in.currentReady = m_currentReady;
    in.findMore = m_findMore;
    in.category = m_category;
    in.script = m_script;
    const QStringList networks = m_networkId.isEmpty()
        ? QStringList { QStringLiteral("instagram"), QStringLiteral("tiktok") }
        : QStringList { m_networkId };
    for (const OfferedCardFont& offered : offeredCardFonts(cardFontFaces(), networks))
        in.builtIns.emplace_back(offered.font, offered.face);
    return in;
}

void FontPickerSheetModel::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT changed();
}

QVariantList FontPickerSheetModel::rows() const
{
    const FontDownloadsState empty;
    const FontDownloadsState& state = m_downloads ? m_downloads->state() : empty;
    QVariantList out;
    for (const auto& entry : entries()) {
        QVariantMap row;
        row[QStringLiteral("kind")] = entryKindName(entry.kind);
        row[QStringLiteral("name")] = entry.name;
        row[QStringLiteral("selected")] = entry.selected;
        QString subtitle = entry.subtitle;
        QString family = QStringLiteral("Inter");
        bool busy = false;
        QString id;
        if (entry.catalog) {
            id = entry.catalog->id;
            const auto install = state.installs.constFind(id);
            busy = install != state.installs.cend();
            subtitle = catalogFontRowSubtitle(
                *entry.catalog, busy ? std::optional<FontInstallProgress>(*install) : std::nullopt);
            family = state.previews.value(id, family);
            row[QStringLiteral("accessibleName")] = catalogFontRowAccessibilityLabel(*entry.catalog);
        } else if (entry.kind == FontPickerEntryKind::missing && entry.font && entry.font->source) {
            id = entry.font->source->id;
            busy = state.installs.contains(id);
            subtitle = missingFontRowSubtitle(*entry.font, busy);
        } else if (entry.builtIn) {
            // A font offered under the name of the face used is sampled in that face.
            const bool named = *entry.builtIn == TextCardFont::original || *entry.builtIn == TextCardFont::platform;
            family = named ? fontPickerBuiltInFamily(*entry.builtIn, m_networkId) : entry.name;
        } else if (entry.font) {
            if (const auto alias = CustomFontRegistry::registeredAlias(entry.font->family))
                family = *alias;
            if (entry.downloaded) {
                id = entry.downloaded->id;
                busy = state.installs.contains(id);
                row[QStringLiteral("menu")] = downloadedFontMenuItems(mode() == FontDownloadMode::on);
            }
        }
        row[QStringLiteral("subtitle")] = subtitle;
        row[QStringLiteral("family")] = family;
        row[QStringLiteral("busy")] = busy;
        row[QStringLiteral("id")] = id;
        out.append(row);
    }
    return out;
}

bool FontPickerSheetModel::loadingCatalog() const
{
    return m_downloads && m_downloads->state().loadingCatalog;
}

QString FontPickerSheetModel::catalogProblem() const
{
    return m_downloads ? m_downloads->state().catalogProblem.value_or(QString()) : QString();
}

bool FontPickerSheetModel::catalogLoaded() const
{
    return m_downloads && m_downloads->state().catalog.has_value();
}

bool FontPickerSheetModel::noCatalogMatches() const
{
    return catalogLoaded() && fontPickerCatalogRows(inputs()).isEmpty();
}

QStringList FontPickerSheetModel::categoryLabels()
{
    return labelsOf(fontCategoryFilters());
}

QStringList FontPickerSheetModel::scriptLabels()
{
    return labelsOf(fontScriptFilters());
}

QStringList FontPickerSheetModel::importFilters()
{
    // Both cases: the desktop's own dialog matches patterns case by case.
    return { QStringLiteral("Font files (*.ttf *.otf *.ttc *.otc *.TTF *.OTF *.TTC *.OTC)"),
        QStringLiteral("All files (*)") };
}

void FontPickerSheetModel::finish(FontChoice choice)
{
    if (!m_open)
        return;
    m_open = false;
    m_result = std::move(choice);
    Q_EMIT chosen();
    Q_EMIT closed();
}

void FontPickerSheetModel::dismiss()
{
    if (!m_open)
        return;
    m_open = false;
    m_result.reset();
    if (m_answered)
        m_answered->complete();
    Q_EMIT closed();
}

void FontPickerSheetModel::toast(const QString& text, FontToastIcon icon)
{
    if (!m_open)
        return;
    m_notice = text;
    Q_EMIT changed();
    Q_EMIT toastRequested(text, toastIconName(icon));
}

QCoro::Task<bool> FontPickerSheetModel::waitForAnswer(std::function<void()> question)
{
    if (!m_open)
        co_return false;
    const QPointer<FontPickerSheetModel> self(this);
    const auto answered = std::make_shared<Completion>();
    m_answered = answered;
    m_answer = false;
    question();
    co_await answered->wait();
    co_return self && self->m_open && self->m_answer;
}

FontPrompts FontPickerSheetModel::prompts()
{
    const QPointer<FontPickerSheetModel> self(this);
    FontPrompts p;
    p.askConsent = [self](QString text) -> QCoro::Task<bool> {
        if (!self)
            return nothingAnswered();
        return self->waitForAnswer([self, text] {
            if (self)
                Q_EMIT self->consentAsked(text);
        });
    };
    p.confirmLarge = [self](QString title, QString text) -> QCoro::Task<bool> {
        if (!self)
            return nothingAnswered();
        return self->waitForAnswer([self, title, text] {
            if (self)
                Q_EMIT self->largeDownloadAsked(title, text);
        });
    };
    p.toast = [self](QString text, FontToastIcon icon) {
        if (self)
            self->toast(text, icon);
    };
    p.shown = [self] { return self && self->m_open; };
    return p;
}

void FontPickerSheetModel::answerConsent(bool allow)
{
    m_answer = allow;
    if (const auto answered = std::exchange(m_answered, nullptr))
        answered->complete();
}

void FontPickerSheetModel::answerLarge(bool download)
{
    answerConsent(download);
}

void FontPickerSheetModel::download(QString id)
{
    const QPointer<FontPickerSheetModel> self(this);
    auto running = [](QPointer<FontPickerSheetModel> sheet, QPointer<FontDownloadsNotifier> downloads,
                       FontDownloadMode mode, QString fontId, FontPrompts prompts) -> QCoro::Task<void> {
        auto downloading = downloadFontWithPrompts(downloads, mode, fontId, prompts);
        const std::optional<CaptionFont> font = co_await std::move(downloading);
        if (font && sheet && sheet->m_open)
            sheet->finish(FontChoice { sheet->m_current.font, font });
    }(self, m_downloads, mode(), std::move(id), prompts());
    Q_UNUSED(running);
}

void FontPickerSheetModel::choose(int index)
{
    const auto list = entries();
    if (!m_open || index < 0 || index >= list.size())
        return;
    const FontPickerEntry& entry = list[index];
    if (const auto choice = fontPickerChoiceOf(entry, m_current)) {
        finish(*choice);
        return;
    }
    const FontDownloadsState empty;
    const FontDownloadsState& state = m_downloads ? m_downloads->state() : empty;
    if (entry.catalog && !state.installs.contains(entry.catalog->id))
        download(entry.catalog->id);
    else if (entry.kind == FontPickerEntryKind::missing && entry.font && entry.font->source
        && !state.installs.contains(entry.font->source->id))
        download(entry.font->source->id);
}

void FontPickerSheetModel::pressFindMore()
{
    if (!m_open || !showFindMore())
        return;
    if (m_findMore) {
        m_findMore = false;
        Q_EMIT changed();
        return;
    }
    const QPointer<FontPickerSheetModel> self(this);
    auto running = [](QPointer<FontPickerSheetModel> sheet, QPointer<FontDownloadsNotifier> downloads,
                       FontDownloadMode mode, FontPrompts prompts) -> QCoro::Task<void> {
        auto consenting = ensureFontDownloadConsent(downloads, mode, prompts);
        const bool allowed = co_await std::move(consenting);
        if (!allowed || !sheet || !sheet->m_open)
            co_return;
        sheet->m_findMore = true;
        Q_EMIT sheet->changed();
        if (downloads)
            co_await downloads->openCatalog();
    }(self, m_downloads, mode(), prompts());
    Q_UNUSED(running);
}

void FontPickerSheetModel::chooseCategory(int index)
{
    m_category = filterAt(fontCategoryFilters(), index);
    Q_EMIT changed();
}

void FontPickerSheetModel::chooseScript(int index)
{
    m_script = filterAt(fontScriptFilters(), index);
    Q_EMIT changed();
}

void FontPickerSheetModel::retryCatalog()
{
    if (!m_downloads || loadingCatalog())
        return;
    auto reading = m_downloads->openCatalog(true);
    Q_UNUSED(reading);
}

void FontPickerSheetModel::stopDownload(const QString& id)
{
    if (m_downloads)
        m_downloads->cancelInstall(id);
}

std::optional<DownloadedFont> FontPickerSheetModel::downloadedOf(const QString& id) const
{
    for (const auto& font : m_downloaded) {
        if (font.id == id)
            return font;
    }
    return std::nullopt;
}

void FontPickerSheetModel::removeDownloaded(const QString& id)
{
    if (const auto font = downloadedOf(id); font && m_downloads)
        m_downloads->remove(*font);
}

void FontPickerSheetModel::showLicence(const QString& id)
{
    const auto font = downloadedOf(id);
    if (!font || !m_downloads || !m_open)
        return;
    const auto text = m_downloads->licenseOf(*font);
    Q_EMIT licenceShown(font->family + QStringLiteral(": ") + fontLicenseLabel(font->license),
        text.value_or(QStringLiteral("The licence text could not be read.")));
}

void FontPickerSheetModel::answerWeights(const QVariantList& weights)
{
    m_chosenWeights.clear();
    for (const QVariant& weight : weights)
        m_chosenWeights.append(weight.toInt());
    answerConsent(!m_chosenWeights.isEmpty());
}

void FontPickerSheetModel::addWeights(const QString& id)
{
    const auto font = downloadedOf(id);
    if (!font || !m_downloads || !m_open)
        return;
    const QPointer<FontPickerSheetModel> self(this);
    auto running = [](QPointer<FontPickerSheetModel> sheet, QPointer<FontDownloadsNotifier> downloads,
                       DownloadedFont stored) -> QCoro::Task<void> {
        try {
            auto asking = downloads->detail(stored.id);
            const FontFamilyDetail detail = co_await std::move(asking);
            if (!sheet || !sheet->m_open || !downloads)
                co_return;
            const QList<int> offered = offeredFontWeights(detail, stored);
            if (offered.isEmpty()) {
                sheet->toast(QStringLiteral("%1 has no more weights").arg(stored.family), FontToastIcon::information);
                co_return;
            }
            QVariantList weights;
            for (int weight : offered)
                weights.append(weight);
            const QString title = QStringLiteral("More weights of %1").arg(stored.family);
            auto choosing = sheet->waitForAnswer([sheet, title, weights] {
                if (sheet)
                    Q_EMIT sheet->weightsAsked(title, weights);
            });
            const bool chose = co_await std::move(choosing);
            if (!chose || !sheet || !downloads)
                co_return;
            const QList<int> chosen = sheet->m_chosenWeights;
            auto adding = downloads->addWeights(stored, detail, chosen);
            const std::optional<DownloadedFont> updated = co_await std::move(adding);
            if (updated && sheet)
                sheet->toast(QStringLiteral("%1 has more weights now").arg(stored.family), FontToastIcon::check);
        } catch (const FontDownloadException& e) {
            if (sheet)
                sheet->toast(e.message(), FontToastIcon::error);
        }
    }(self, m_downloads, *font);
    Q_UNUSED(running);
}

void FontPickerSheetModel::importFile(const QUrl& file)
{
    if (!m_open || m_importing)
        return;
    m_importing = true;
    Q_EMIT changed();
    const QPointer<FontPickerSheetModel> self(this);
    auto running
        = [](QPointer<FontPickerSheetModel> sheet, QPointer<FontLibrary> fonts, QString path) -> QCoro::Task<void> {
        std::optional<CaptionFont> font;
        try {
            if (!fonts)
                throw std::logic_error("No workspace to import the font into");
            auto importing = fonts->importFile(path);
            font = co_await std::move(importing);
        } catch (const FontImportException& e) {
            if (sheet)
                sheet->toast(e.message(), FontToastIcon::information);
        } catch (...) {
            if (sheet)
                sheet->toast(QStringLiteral("Could not import the font: ") + exceptionMessage(std::current_exception()),
                    FontToastIcon::error);
        }
        if (!sheet)
            co_return;
        if (font) {
            sheet->reload();
            sheet->finish(FontChoice { sheet->m_current.font, font });
        }
        sheet->m_importing = false;
        Q_EMIT sheet->changed();
    }(self, m_fonts, file.isLocalFile() ? file.toLocalFile() : file.toString());
    Q_UNUSED(running);
}

} // namespace pelmora

#include "moc_font_picker_sheet.cpp"
