/*
 * Builds what the character panel shows: the tabs, the emoji grid with its empty text and note,
 * the skin tones and the strip of room left per network. The free functions work only on the
 * inputs they are given, while three process-wide singletons hold the slow results: which emoji
 * the device draws, the emoji data and the character catalog. EmojiPanelModel listens to those
 * singletons and to the settings, and every change of the grid goes through its rebuild(), which
 * gathers the inputs, calls emojiTabView() and emits viewChanged only when something differs. The
 * remembered tab is shared by all panels, and the other choices belong to one model. The device
 * check and the catalog wait for the first frame, or for one turn of the event loop without a
 * window.
 */
#include "emoji_panel.h"

#include "characters/character_catalog.h"
#include "characters/graphemes.h"
#include "media/emoji_support.h"
#include "state/character_data.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"
#include "text/text_counter.h"
#include "util/enum_names.h"
#include "util/exceptions.h"

#include <QFutureWatcher>
#include <QQmlEngine>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace pelmora {

namespace {

// The tab of the last panel of this run.
CharacterTab rememberedTab = CharacterTab::emoji;

// Plain char pointers allow the table to be constexpr; its readers convert them with fromUtf8.
struct TabWords {
    const char* label;
    const char* hint;
    const char* icon;
};
// Indexed by the tab number, so the order has to follow CharacterTab. A fifth row also needs the
// upper bound in setTab() and the loop count in tabs() raised.
constexpr TabWords tabWords[] = {
    { "Emoji", "Search emoji", "face_smile" },
    { "Symbols", "Search symbols", "icons" },
    { "Kaomoji", "Search kaomoji", "face_grin" },
    { "Text styles", "Search styles", "font" },
};

const char* categoryIcon(EmojiCategory category)
{
    switch (category) {
    case EmojiCategory::smileysEmotion:
        return "face_smile";
    case EmojiCategory::peopleBody:
        return "person";
    case EmojiCategory::animalsNature:
        return "leaf";
    case EmojiCategory::foodDrink:
        return "mug_hot";
    case EmojiCategory::travelPlaces:
        return "car";
    case EmojiCategory::activities:
        return "trophy";
    case EmojiCategory::objects:
        return "lightbulb";
    case EmojiCategory::symbols:
        return "icons";
    case EmojiCategory::flags:
        return "flag";
    }
    // Reached only by a value without a case above, which then gets the smiley icon.
    return "face_smile";
}

// Tabs and category buttons share this shape, so QML can read both lists by the same four keys.
QVariantMap panelButton(const QString& key, const QString& label, const QString& icon, bool current)
{
    return { { QStringLiteral("key"), key }, { QStringLiteral("label"), label }, { QStringLiteral("icon"), icon },
        { QStringLiteral("current"), current } };
}

// Makes a cell from a stored text, which need not be an emoji. Glyph and id are both the text
// itself, so a stored skin tone stays as it was saved and the current tone is not applied.
EmojiGridItem storedItem(const EmojiCatalog& emoji, const EmojiTabInputs& in, const QString& text)
{
    EmojiGridItem item;
    item.glyph = item.id = text;
    const EmojiRecord* record = emoji.emojiByGlyph(text);
    if (record) {
        item.name = record->name;
        item.drawn = in.support.draws(*record);
    } else {
        // A text without an emoji record keeps drawn at its default of true, as the device support
        // is judged on records only. Its name is empty until the character catalog has loaded,
        // hence the fallback.
        const QString name = in.nameOf ? in.nameOf(text) : QString();
        item.name = name.isEmpty() ? QStringLiteral("Emoji") : name;
    }
    item.favourite = in.favourites.contains(text);
    return item;
}

} // namespace

// Used for both recents and favourites, to keep longer texts out of a grid with one character per
// cell: "ab" counts 2 and is dropped.
QStringList singleClusters(const QStringList& texts)
{
    QStringList out;
    for (const QString& text : texts) {
        if (graphemeCount(text) == 1)
            out << text;
    }
    return out;
}

std::optional<EmojiCategory> firstEmojiCategory(const QStringList& recents)
{
    if (recents.isEmpty())
        return EmojiCategory::smileysEmotion;
    // No category stands for the Recent view, here and in the model's m_category.
    return std::nullopt;
}

// A query wins over everything else, then the favourites, then the category; with none of them the
// recents are shown.
EmojiTabView emojiTabView(const EmojiCatalog& emoji, const EmojiTabInputs& in)
{
    EmojiTabView view;
    // The query is expected trimmed: one of spaces alone would count as a search.
    const bool searching = !in.query.isEmpty();
    bool someUndrawn = false;
    bool someFlag = false;
    if (searching || (in.category && !in.favouritesShown)) {
        QList<const EmojiRecord*> records;
        if (searching) {
            // Stays empty while the catalog has not loaded, and the search then runs without
            // catalog keywords.
            EmojiKeywords keywords;
            if (in.catalog)
                keywords = [catalog = in.catalog](const QString& glyph) { return catalog->keywordsFor(glyph); };
            records = emoji.searchEmoji(in.query, keywords);
        } else {
            for (const EmojiRecord& r : emoji.all()) {
                // A category lists only what the device draws, whereas a search also returns
                // undrawn emoji, marked by item.drawn. An emoji missing from its category can
                // therefore still be found by name.
                if (r.category == *in.category && in.support.draws(r))
                    records << &r;
            }
        }
        for (const EmojiRecord* r : records) {
            EmojiGridItem item;
            item.drawn = in.support.draws(*r);
            // The glyph carries the chosen tone but the id below is the record's code, so a cell
            // keeps its id when the tone changes.
            item.glyph = emojiAtTone(*r, in.tone);
            item.id = r->code;
            item.name = r->name;
            // Compared with the toned glyph: a favourite saved in one tone is not marked while the
            // grid shows another.
            item.favourite = in.favourites.contains(item.glyph);
            someUndrawn = someUndrawn || !item.drawn;
            someFlag = someFlag || r->isFlag();
            view.items << item;
        }
        if (view.items.isEmpty()) {
            // Without an emoji font a category can come out empty although it has emoji, so the
            // text points to the search, which does list them.
            view.emptyText = searching || in.support.hasEmojiFont ? QStringLiteral("No emoji found")
                                                                  : QStringLiteral("Search by name to add an emoji.");
        }
    } else {
        // Stored favourites may hold longer texts and are filtered here. The recents arrive
        // already filtered by EmojiPanelModel::setSettings().
        for (const QString& text : in.favouritesShown ? singleClusters(in.favourites) : in.recents) {
            view.items << storedItem(emoji, in, text);
            someUndrawn = someUndrawn || !view.items.last().drawn;
        }
        if (view.items.isEmpty())
            view.emptyText = QStringLiteral("Long press or right-click an emoji to add it to your favourites.");
    }
    // At most one note is shown, the broadest first: no font at all, then some undrawn emoji, then
    // flags shown as letters.
    if (!in.support.hasEmojiFont) {
        view.note = QStringLiteral(
            "This device has no emoji font, so emoji cannot be shown here. They still go out in your post.");
    } else if (someUndrawn) {
        view.note = QStringLiteral("This device cannot show the emoji marked with a plain icon. They still go out "
                                   "in your post, and show on devices that have them.");
    } else if (in.support.flagsAsLetters
        && ((!searching && in.category == EmojiCategory::flags) || (searching && someFlag))) {
        // In a search, a single flag among the results is enough for this note.
        view.note = QStringLiteral("Flags look like letters on this device. The networks show them as flags, but a "
                                   "text card made here shows the letters.");
    }
    return view;
}

QList<CharacterBudgetEntry> characterBudget(const QList<TargetPreview>& previews)
{
    struct Ranked {
        qint64 rank;
        CharacterBudgetEntry entry;
    };
    QList<Ranked> ranked;
    for (const TargetPreview& p : previews) {
        const TextRules& rules = p.descriptor.text;
        if (!rules.limit)
            continue;
        CharacterBudgetEntry e;
        e.name = p.descriptor.shortName.value_or(p.descriptor.name);
        // Negative when the text is too long: a limit of 300 and a count of 312 give -12.
        e.left = *rules.limit - TextCounter::count(p.variant.text, rules);
        // Zero or one thread part both mean an ordinary post, stored as 1.
        e.parts = p.variant.threadParts.size() >= 2 ? int(p.variant.threadParts.size()) : 1;
        // Threads get a rank far below any real remainder. With remainders 40 and -12 and a thread
        // of 3 parts, the ranks are 40, -12 and -1073741824, so the thread comes first, then -12,
        // then 40.
        ranked.append({ e.parts >= 2 ? -(qint64(1) << 30) : e.left, e });
    }
    // The sort must be stable, or networks with equal ranks could swap places between two updates
    // of the strip.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    QList<CharacterBudgetEntry> out;
    for (const Ranked& r : ranked)
        out << r.entry;
    return out;
}

QList<CountingRuleEntry> distinctCountingRules(const QList<TargetPreview>& previews)
{
    QList<CountingRuleEntry> out;
    QStringList seen;
    for (const TargetPreview& p : previews) {
        const TextRules& rules = p.descriptor.text;
        if (!rules.limit)
            continue;
        // The key joins the rule and the link weight: a weight of 23 ends it in "/23", no weight
        // in "/none". Networks with the same rule but different weights thus stay apart.
        const QString key = enumName(rules.countingRule) + u'/'
            + (rules.urlWeight ? QString::number(*rules.urlWeight) : QStringLiteral("none"));
        if (seen.contains(key))
            continue;
        seen << key;
        // The first network with a key gives the entry its name; later ones with that key were
        // skipped above.
        out << CountingRuleEntry { p.descriptor.shortName.value_or(p.descriptor.name), rules };
    }
    return out;
}

QString countsLine(const QString& text, const QList<CountingRuleEntry>& rules)
{
    QStringList entries;
    for (const CountingRuleEntry& r : rules)
        entries << r.name + u' ' + QString::number(TextCounter::count(text, r.rules));
    return entries.join(QStringLiteral(" · "));
}

QVariantList characterBudgetLine(const QList<CharacterBudgetEntry>& entries)
{
    QVariantList out;
    // Fewer than four entries are fine, as mid() stops at the end of the list.
    for (const CharacterBudgetEntry& e : entries.mid(0, 4)) {
        QString text;
        QString tone;
        // Threads are tested first because their remainder may be negative too, and the part count
        // is what matters for them. Otherwise -12 reads "12 over" and 0 reads "0 left".
        if (e.parts >= 2) {
            text = e.name + QStringLiteral(" %1-part thread").arg(e.parts);
            tone = QStringLiteral("warning");
        } else if (e.left < 0) {
            text = e.name + QStringLiteral(" %1 over").arg(-e.left);
            tone = QStringLiteral("danger");
        } else {
            text = e.name + QStringLiteral(" %1 left").arg(e.left);
            tone = QStringLiteral("muted");
        }
        out << QVariantMap { { QStringLiteral("text"), text }, { QStringLiteral("tone"), tone } };
    }
    return out;
}

// The position in the list is the tone number that the settings store, so index 2 is "Medium
// light". Reordering the list would change what saved tones mean.
const QList<SkinToneSwatch>& skinToneSwatches()
{
    static const QList<SkinToneSwatch> swatches = {
        { QStringLiteral("Default"), QStringLiteral("#FFC83D") },
        { QStringLiteral("Light"), QStringLiteral("#F7DECE") },
        { QStringLiteral("Medium light"), QStringLiteral("#F3D2A2") },
        { QStringLiteral("Medium"), QStringLiteral("#D5AB88") },
        { QStringLiteral("Medium dark"), QStringLiteral("#AF7E57") },
        { QStringLiteral("Dark"), QStringLiteral("#7C533E") },
    };
    return swatches;
}

EmojiDeviceSupportCheck* EmojiDeviceSupportCheck::instance()
{
    // Never deleted, so it outlives every panel connected to it. It belongs to the thread of the
    // first call, whose event loop runs the steps.
    static auto* check = new EmojiDeviceSupportCheck();
    return check;
}

// Keeps the probe set by setProbe(). A step still queued finds m_started false and returns.
void EmojiDeviceSupportCheck::reset()
{
    m_started = false;
    m_samples.clear();
    m_answers.clear();
    m_result.reset();
}

void EmojiDeviceSupportCheck::start()
{
    if (m_started)
        return;
    // Set before the samples are read, so a failure is not tried again.
    m_started = true;
    try {
        m_samples = EmojiDeviceSupport::samples(EmojiCatalog::bundled().all());
    } catch (...) {
        // Without the emoji data there is nothing to judge: the assumed support stays for the run.
        return;
    }
    QTimer::singleShot(0, this, &EmojiDeviceSupportCheck::step);
}

// Judges one sample, then queues itself for the next turn of the loop so that input and painting
// get their turn between two drawings.
void EmojiDeviceSupportCheck::step()
{
    if (!m_started || m_result)
        return;
    // The number of answers is also the index of the next sample. With three samples the steps
    // take indexes 0, 1 and 2, and the third one goes on to the result.
    const QString sample = m_samples.value(m_answers.size());
    if (m_probe) {
        m_answers << m_probe(sample);
    } else {
        const EmojiDraw draw = EmojiSupport::probe(sample);
        m_answers << (draw == EmojiDraw::whole ? EmojiShown::whole
                : draw == EmojiDraw::parts     ? EmojiShown::parts
                                               : EmojiShown::missing);
    }
    if (m_answers.size() < m_samples.size()) {
        QTimer::singleShot(0, this, &EmojiDeviceSupportCheck::step);
        return;
    }
    // The answers are in the order of the samples. The result is stored before the signal, because
    // receivers read support() at once.
    m_result = EmojiDeviceSupport::fromAnswers(EmojiCatalog::bundled().all(), m_answers);
    Q_EMIT finished();
}

EmojiDataReader* EmojiDataReader::instance()
{
    static auto* reader = new EmojiDataReader();
    return reader;
}

EmojiDataReader* EmojiDataReader::create(QQmlEngine*, QJSEngine*)
{
    // The engine would otherwise take ownership of the object made by create() and delete it,
    // though C++ code keeps using the same instance.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

// Emits nothing when the data is already in, so a caller has to look at isRead() or build its view
// itself, as the EmojiPanelModel constructor does.
void EmojiDataReader::prepare()
{
    if (m_started)
        return;
    m_started = true;
    if (isRead())
        return;
    // The QPointer lets the task finish even if the reader is gone by then.
    QThreadPool::globalInstance()->start([reader = QPointer<EmojiDataReader>(this)] {
        try {
            (void)EmojiCatalog::bundled();
        } catch (...) {
            // The panel's own reading gives the error.
        }
        // Queued to the reader's own thread, where the receivers touch their models. It is sent
        // after a failed read too, so that a waiting panel rebuilds and can show the error.
        QMetaObject::invokeMethod(
            reader, [reader] { Q_EMIT reader->read(); }, Qt::QueuedConnection);
    });
}

CharacterCatalogLoader* CharacterCatalogLoader::instance()
{
    static auto* loader = new CharacterCatalogLoader();
    return loader;
}

void CharacterCatalogLoader::start()
{
    if (m_started)
        return;
    m_started = true;
    struct Loaded {
        std::shared_ptr<const BundledCharacterCatalog> catalog;
        QHash<QString, QString> names;
        QString error;
    };
    auto* watcher = new QFutureWatcher<Loaded>(this);
    // Connected before the future is set, so that even a very quick run cannot finish unnoticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        Loaded loaded = watcher->result();
        // The worker fills only its own Loaded; the members are written here, on the loader's
        // thread, and so need no lock.
        m_catalog = std::move(loaded.catalog);
        m_names = std::move(loaded.names);
        m_error = loaded.error;
        watcher->deleteLater();
        // Emitted on failure as well: catalog() is then null and error() has the message.
        Q_EMIT this->loaded();
    });
    // About a megabyte and a half of JSON: read away from the loop, with the names looked up by text.
    watcher->setFuture(QtConcurrent::run([] {
        Loaded out;
        try {
            out.catalog = BundledCharacterCatalog::loadBundled();
            for (const auto* groups : { &out.catalog->symbolGroups(), &out.catalog->kaomojiGroups() }) {
                for (const CharacterGroup& group : *groups) {
                    for (const CharacterSection& section : group.sections) {
                        for (const CharacterEntry& entry : section.entries) {
                            // A text can stand in several sections. The first name wins, and
                            // symbols are read before kaomoji.
                            if (!out.names.contains(entry.text))
                                out.names.insert(entry.text, entry.name);
                        }
                    }
                }
            }
        } catch (...) {
            // The failure may come after the catalog was loaded, while the names are collected.
            // Dropping it keeps an error and a catalog from being reported together.
            out.catalog.reset();
            out.error = exceptionMessage(std::current_exception());
        }
        return out;
    }));
}

EmojiPanelModel::EmojiPanelModel(QObject* parent)
    : QObject(parent)
{
    // A check that has already finished does not signal again, but rebuild() reads its result
    // directly.
    connect(EmojiDeviceSupportCheck::instance(), &EmojiDeviceSupportCheck::finished, this, &EmojiPanelModel::rebuild);
    connect(CharacterCatalogLoader::instance(), &CharacterCatalogLoader::loaded, this, [this] {
        Q_EMIT catalogChanged();
        rebuild();
    });
    // The emoji data is read on a worker while the rest of the panel is made; the view is built when it is
    // in, or when the panel asks for it before its first frame.
    EmojiDataReader* reader = EmojiDataReader::instance();
    connect(reader, &EmojiDataReader::read, this, &EmojiPanelModel::rebuild);
    reader->prepare();
    // Builds at once when the data was read earlier; otherwise it returns at its first test and
    // the reader's signal brings it back.
    rebuild();
    // A panel made without a window (or never put in one) starts its background work at once.
    QTimer::singleShot(0, this, [this] {
        // One turn of the loop gives the creator time to set the window first.
        if (!m_window) {
            markShown();
            startBackgroundWork();
        }
    });
}

void EmojiPanelModel::showFirstView()
{
    m_viewWanted = true;
    rebuild();
}

void EmojiPanelModel::markShown()
{
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    Q_EMIT shownChanged();
}

void EmojiPanelModel::setWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    m_window = window;
    Q_EMIT windowChanged();
    // Without a window, or once the work has started, there is no frame to wait for.
    if (!window || m_started)
        return;
    // The drawing of the device check and the reading of the symbols compete with the panel's own first
    // frame for the CPU and for the toolkit's font database: they start once that frame is shown.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, once] {
            // The connection is held through a shared pointer because the lambda exists before
            // connect() returns. Should a second queued frame still arrive, both calls below
            // return early.
            QObject::disconnect(*once);
            markShown();
            startBackgroundWork();
        },
        Qt::QueuedConnection);
}

void EmojiPanelModel::startBackgroundWork()
{
    if (m_started)
        return;
    // This flag is per panel. For a second panel the start() calls do nothing, as each singleton
    // has its own flag.
    m_started = true;
    EmojiDeviceSupportCheck::instance()->start();
    CharacterCatalogLoader::instance()->start();
}

SettingsNotifier* EmojiPanelModel::settings() const
{
    return m_settings;
}

ComposerPreviewsNotifier* EmojiPanelModel::previews() const
{
    return m_previews;
}

void EmojiPanelModel::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    // Without this the former notifier would go on triggering rebuilds.
    if (m_settings)
        disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    if (settings) {
        // The recents of an open panel stay as they were when it opened.
        if (!m_opened) {
            m_opened = true;
            // Taken once, from the first settings given, so cells do not move under the pointer
            // when an inserted emoji enters the recents.
            m_recents = singleClusters(settings->settings().emojiRecents);
            m_category = firstEmojiCategory(m_recents);
        }
        connect(settings, &SettingsNotifier::settingsChanged, this, &EmojiPanelModel::rebuild);
    }
    Q_EMIT settingsChanged();
    rebuild();
}

int EmojiPanelModel::tab() const
{
    return static_cast<int>(rememberedTab);
}

void EmojiPanelModel::setTab(int tab)
{
    if (tab < 0 || tab > 3 || tab == this->tab())
        return;
    // Shared by all models of the run, though only this one emits tabChanged.
    rememberedTab = static_cast<CharacterTab>(tab);
    Q_EMIT tabChanged();
}

void EmojiPanelModel::resetRememberedTab()
{
    rememberedTab = CharacterTab::emoji;
}

QVariantList EmojiPanelModel::tabs() const
{
    QVariantList out;
    for (int i = 0; i < 4; ++i) {
        QVariantMap tab = panelButton(QString::number(i), QString::fromUtf8(tabWords[i].label),
            QString::fromUtf8(tabWords[i].icon), i == this->tab());
        out << tab;
    }
    return out;
}

QString EmojiPanelModel::searchHint() const
{
    return QString::fromUtf8(tabWords[tab()].hint);
}

void EmojiPanelModel::setSearch(const QString& search)
{
    // Compares the raw text while the view uses the trimmed query. Going from "cat" to "cat "
    // emits searchChanged, but the rebuild finds nothing new and leaves the grid alone.
    if (m_search == search)
        return;
    m_search = search;
    Q_EMIT searchChanged();
    rebuild();
}

QStringList EmojiPanelModel::favourites() const
{
    return m_settings ? m_settings->settings().characterFavourites : QStringList();
}

QVariantList EmojiPanelModel::tones() const
{
    const int current = m_settings ? m_settings->settings().emojiSkinTone : 0;
    QVariantList out;
    for (int tone = 0; tone < skinToneSwatches().size(); ++tone) {
        const SkinToneSwatch& s = skinToneSwatches()[tone];
        const QString name = s.name + QStringLiteral(" skin tone");
        out << QVariantMap { { QStringLiteral("tone"), tone }, { QStringLiteral("name"), name },
            { QStringLiteral("colour"), s.colour }, { QStringLiteral("current"), tone == current } };
    }
    return out;
}

QVariantList EmojiPanelModel::categoryButtons() const
{
    QVariantList out;
    // A search covers all categories, so no button would be the current one.
    if (!query().isEmpty())
        return out;
    if (!m_recents.isEmpty())
        out << panelButton(QStringLiteral("recent"), QStringLiteral("Recent"), QStringLiteral("history"),
            !m_category && !m_favouritesShown);
    // The button stays while its view is open, even after the last favourite was removed, so the
    // current view keeps its button.
    if (!singleClusters(favourites()).isEmpty() || m_favouritesShown)
        out << panelButton(
            QStringLiteral("favourites"), QStringLiteral("Favourites"), QStringLiteral("star"), m_favouritesShown);
    // The key is the enum value, but chooseCategory() reads it as an index into emojiCategories().
    // Both agree only while that list is in enum order.
    for (const EmojiCategory category : emojiCategories()) {
        out << panelButton(QString::number(static_cast<int>(category)), emojiCategoryLabel(category),
            QString::fromUtf8(categoryIcon(category)), m_category == category && !m_favouritesShown);
    }
    return out;
}

QVariantList EmojiPanelModel::items() const
{
    QVariantList out;
    out.reserve(m_view.items.size());
    for (const EmojiGridItem& item : m_view.items) {
        out << QVariantMap { { QStringLiteral("glyph"), item.glyph }, { QStringLiteral("id"), item.id },
            { QStringLiteral("name"), item.name }, { QStringLiteral("drawn"), item.drawn },
            { QStringLiteral("favourite"), item.favourite } };
    }
    return out;
}

QString EmojiPanelModel::viewKey() const
{
    // Tests the query, the favourites and the category in the same order as emojiTabView(), so the
    // key matches the grid.
    if (!query().isEmpty())
        return QStringLiteral("search");
    if (m_favouritesShown)
        return QStringLiteral("favourites");
    return m_category ? QString::number(static_cast<int>(*m_category)) : QStringLiteral("recent");
}

void EmojiPanelModel::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (m_previews == previews)
        return;
    if (m_previews)
        disconnect(m_previews, nullptr, this, nullptr);
    m_previews = previews;
    if (previews)
        connect(previews, &ComposerPreviewsNotifier::previewsChanged, this, &EmojiPanelModel::budgetChanged);
    Q_EMIT budgetChanged();
}

QVariantList EmojiPanelModel::budget() const
{
    // The pointer clears itself when the notifier is destroyed, and the strip is then empty.
    return m_previews ? characterBudgetLine(characterBudget(m_previews->previews())) : QVariantList();
}

bool EmojiPanelModel::catalogLoaded() const
{
    return CharacterCatalogLoader::instance()->catalog() != nullptr;
}

QString EmojiPanelModel::catalogError() const
{
    return CharacterCatalogLoader::instance()->error();
}

void EmojiPanelModel::chooseCategory(const QString& key)
{
    if (key == QLatin1String("recent")) {
        m_category.reset();
        m_favouritesShown = false;
    } else if (key == QLatin1String("favourites")) {
        m_favouritesShown = true;
    } else {
        bool ok = false;
        const int index = key.toInt(&ok);
        // A key that is no number or out of range leaves the current view as it is, without a
        // rebuild.
        if (!ok || index < 0 || index >= emojiCategories().size())
            return;
        m_category = emojiCategories()[index];
        m_favouritesShown = false;
    }
    rebuild();
}

void EmojiPanelModel::setSkinTone(int tone)
{
    if (!m_settings || tone < 0 || tone > 5)
        return;
    // Changes one field in a copy of the settings handed in, so the others keep their values. The
    // grid follows through the settingsChanged connection made in setSettings().
    auto saving = m_settings->update([tone](const AppSettings& current) {
        AppSettings out = current;
        out.emojiSkinTone = tone;
        return out;
    });
    Q_UNUSED(saving);
}

void EmojiPanelModel::toggleFavourite(const QString& text)
{
    if (!m_settings || text.isEmpty())
        return;
    // Toggles in the list handed to the function rather than in one read beforehand. The text is
    // captured by value, so the function does not depend on the caller's string.
    auto saving = m_settings->update([text](const AppSettings& current) {
        AppSettings out = current;
        out.characterFavourites = withFavouriteToggled(current.characterFavourites, text);
        return out;
    });
    Q_UNUSED(saving);
}

// An exact match of the text: the same emoji in another skin tone is a different favourite.
bool EmojiPanelModel::isFavourite(const QString& text) const
{
    return favourites().contains(text);
}

void EmojiPanelModel::rebuild()
{
    // Until the emoji data is in, only the panel's own request waits for it.
    if (!m_viewWanted && !EmojiDataReader::instance()->isRead())
        return;
    m_viewWanted = true;
    EmojiTabInputs in;
    in.query = query();
    in.category = m_category;
    in.favouritesShown = m_favouritesShown;
    in.tone = m_settings ? m_settings->settings().emojiSkinTone : 0;
    in.recents = m_recents;
    in.favourites = favourites();
    in.support = EmojiDeviceSupportCheck::instance()->support();
    // The raw pointer stays valid for this call because the loader keeps its own shared pointer to
    // the catalog.
    in.catalog = CharacterCatalogLoader::instance()->catalog().get();
    in.nameOf = [](const QString& text) { return CharacterCatalogLoader::instance()->nameOf(text); };
    EmojiTabView view;
    try {
        view = emojiTabView(EmojiCatalog::bundled(), in);
    } catch (const PelmoraException& e) {
        // The view is still empty here, so the message takes the place of the grid.
        view.emptyText = e.message();
    }
    // Holds what the tones and category buttons depend on besides the grid. A new tone may leave
    // every cell equal, yet the tone picker must still be told.
    const Shown shown { in.tone, in.favourites, m_category, m_favouritesShown, in.query };
    // m_shown is empty before the first build, so that one is always announced.
    if (m_shown && *m_shown == shown && view == m_view)
        return;
    m_shown = shown;
    m_view = std::move(view);
    Q_EMIT viewChanged();
}

} // namespace pelmora

#include "moc_emoji_panel.cpp"
