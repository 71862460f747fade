/*
 * Fills the symbols, kaomoji and text styles tabs of a character picker, leaving out what the
 * device's fonts cannot draw. Each change of input (kind, query, selection, group, settings) ends
 * in rebuild(), which clears the results, runs the build function for the kind and emits
 * viewChanged. A build function collects its texts, has GlyphChecks ask about the ones not yet
 * known, and fills the results from the answers at hand. When further answers come,
 * GlyphChecks::answered triggers another rebuild(), so a tab can pass through an unanswered state
 * first. The last chosen groups sit in file-level variables, so every model in the process shares
 * them.
 */
#include "character_tabs.h"

#include "characters/character_catalog.h"
#include "characters/graphemes.h"
#include "emoji_panel.h"
#include "media/font_drawing.h"
#include "state/character_data.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"

#include <QCoro/QCoroTask>

namespace pelmora {

namespace {

// The group each tab of the run last showed, once the person chose one.
std::optional<QString> rememberedSymbolGroup;
std::optional<QString> rememberedKaomojiGroup;

// True for code points that are not checked on their own: combining marks, variation selectors,
// the zero width joiner, Thai vowel signs and tone marks that sit on another letter, and
// everything up to and including the space. For example, U+0301 gives true and "a" gives false.
bool isUndrawnMark(char32_t c)
{
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
        || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE2F) || c == 0x200D || c == 0x0E31
        || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E) || c <= 0x20;
}

QFont cellStyle(int size)
{
    QFont font;
    font.setPixelSize(size);
    return font;
}

// Null until the loader has a catalog. The build functions use the result without a check, relying
// on rebuild() to have tested it.
const BundledCharacterCatalog* loadedCatalog()
{
    return CharacterCatalogLoader::instance()->catalog().get();
}

QVariantMap groupChip(const QString& key, const QString& label, const QString& icon, bool selected)
{
    return { { QStringLiteral("key"), key }, { QStringLiteral("label"), label }, { QStringLiteral("icon"), icon },
        { QStringLiteral("selected"), selected } };
}

// Two spaces stand between the halves, where the face would go. A pair with only a right half "x"
// reads "x" when trimmed and keeps its two leading spaces when not, so one-sided eyes still show
// their side. A pair with both halves empty leaves only spaces and reads "None" either way.
QString pairLabel(const KaomojiBuilder::Pair& pair, bool trimmed)
{
    QString label = pair.left + QStringLiteral("  ") + pair.right;
    if (trimmed)
        label = label.trimmed();
    return label.trimmed().isEmpty() ? QStringLiteral("None") : label;
}

// Has to cover every text that builderParts() tests with drawsAll(). A part missing here would
// never be asked about, would count as not drawn, and its chip would silently disappear.
QStringList builderTexts()
{
    QStringList out;
    for (const auto* pairs : { &KaomojiBuilder::arms(), &KaomojiBuilder::faces(), &KaomojiBuilder::eyes() }) {
        for (const KaomojiBuilder::Pair& pair : *pairs)
            out << pair.left << pair.right;
    }
    out << KaomojiBuilder::mouths();
    return out;
}

} // namespace

// Breaks the texts into their distinct visible code points, in order of first appearance. "(^_^)"
// gives "(", "^", "_" and ")", so one answer per code point serves every text that uses it. Empty
// or blank texts add nothing.
QStringList drawnParts(const QStringList& texts)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& text : texts) {
        for (const char32_t c : codePointsOf(text)) {
            if (isUndrawnMark(c))
                continue;
            // One code point can take two UTF-16 units, so it is converted from UCS-4 rather than
            // treated as a single QChar.
            const QString one = QString::fromUcs4(&c, 1);
            if (!seen.contains(one)) {
                seen.insert(one);
                out << one;
            }
        }
    }
    return out;
}

// Cuts only at a grapheme boundary, so an emoji sequence or an accented letter is never split. A
// list of 41 boundaries or fewer returns the text whole; from 42 on, the text ends at
// boundaries[40] and gets an ellipsis.
QString cutToCharacters(const QString& text)
{
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    if (boundaries.size() <= 41)
        return text;
    return text.left(boundaries[40]) + QStringLiteral("…");
}

// A text with no answer yet counts as not drawn. Callers that must tell "no" from "not known yet"
// ask checked() as well.
bool GlyphChecks::drawn(const QString& text)
{
    return GlyphSupport::known(text).value_or(false);
}

// Tests the text code point by code point, so ensureChecked() must have been given drawnParts() of
// it and not the text itself. A text without visible parts, such as an empty mouth, passes, which
// keeps the "None" choices in the kaomoji builder.
bool GlyphChecks::drawsAll(const QString& text)
{
    const QStringList parts = drawnParts({ text });
    return std::all_of(parts.begin(), parts.end(), [](const QString& p) { return drawn(p); });
}

// True for an empty list: a search without hits or an empty favourites group counts as answered at
// once and can show its empty text.
bool GlyphChecks::checked(const QStringList& texts)
{
    return std::all_of(texts.begin(), texts.end(), [](const QString& t) { return GlyphSupport::known(t).has_value(); });
}

void GlyphChecks::ensureChecked(const QStringList& texts, const QFont& style)
{
    QList<QString> collected;
    for (const QString& text : texts) {
        // m_requested remembers what is already on its way. Each rebuild() comes through here
        // again, and without the set it would send the same unanswered texts anew every time.
        if (GlyphSupport::known(text) || m_requested.contains(text))
            continue;
        m_requested.insert(text);
        collected << text;
    }
    if (collected.isEmpty())
        return;
    // The values are passed as parameters, not captured, because a coroutine keeps its parameters
    // in its own frame while the captures would die with this temporary lambda. The QPointer lets
    // the answer arrive after the checks object is gone.
    [](QPointer<GlyphChecks> checks, QList<QString> sent, QFont font) -> QCoro::Task<void> {
        co_await GlyphSupport::probe(std::move(sent), std::move(font));
        // The answers may come at once, while the tab is still being built: it rebuilds afterwards.
        if (checks)
            QMetaObject::invokeMethod(checks, &GlyphChecks::answered, Qt::QueuedConnection);
    }(QPointer<GlyphChecks>(this), std::move(collected), style);
}

CharacterTabModel::CharacterTabModel(QObject* parent)
    : QObject(parent)
    , m_checks(new GlyphChecks(this))
{
    // Both signals are connected before start(), so a catalog that is ready at once still reaches
    // rebuild().
    connect(m_checks, &GlyphChecks::answered, this, &CharacterTabModel::rebuild);
    auto* loader = CharacterCatalogLoader::instance();
    connect(loader, &CharacterCatalogLoader::loaded, this, &CharacterTabModel::rebuild);
    loader->start();
}

// Forgets the choices for all models, but emits nothing: an open tab keeps its view until its next
// rebuild().
void CharacterTabModel::resetRememberedGroups()
{
    rememberedSymbolGroup.reset();
    rememberedKaomojiGroup.reset();
}

void CharacterTabModel::setKind(const QString& kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    rebuild();
}

SettingsNotifier* CharacterTabModel::settings() const
{
    return m_settings;
}

ComposerPreviewsNotifier* CharacterTabModel::previews() const
{
    return m_previews;
}

void CharacterTabModel::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (m_previews == previews)
        return;
    if (m_previews)
        disconnect(m_previews, nullptr, this, nullptr);
    m_previews = previews;
    if (previews)
        connect(previews, &ComposerPreviewsNotifier::previewsChanged, this, [this] {
            // Only the text styles tab uses the previews, for its counts, so the other tabs are
            // not rebuilt when they change.
            if (m_kind == QLatin1String("textStyles"))
                rebuild();
        });
    rebuild();
}

void CharacterTabModel::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    if (m_settings)
        disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    if (settings) {
        // The recents are taken once, from the first settings that are set, and stay fixed for the
        // life of this model. Later settings changes do not reorder the list or add a "Recent"
        // chip, whereas favourites() reads the current settings on every call.
        if (!m_recentsRead) {
            m_recentsRead = true;
            m_recents = settings->settings().emojiRecents;
        }
        connect(settings, &SettingsNotifier::settingsChanged, this, [this] {
            rebuild();
            Q_EMIT detailChanged();
        });
    }
    rebuild();
}

void CharacterTabModel::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    rebuild();
}

void CharacterTabModel::setSelection(const QString& selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    rebuild();
}

void CharacterTabModel::setInput(const QString& input)
{
    if (m_input == input)
        return;
    m_input = input;
    rebuild();
}

// The remembered choice wins, then "recent" if there are recents, then a fixed first group. With
// no choice made and no recents, the symbols tab opens on "popular" and the kaomoji tab on
// "kaomoji:joy".
QString CharacterTabModel::group() const
{
    const bool symbols = m_kind == QLatin1String("symbols");
    const std::optional<QString>& remembered = symbols ? rememberedSymbolGroup : rememberedKaomojiGroup;
    if (remembered)
        return *remembered;
    if (!m_recents.isEmpty())
        return QStringLiteral("recent");
    return symbols ? QStringLiteral("popular") : QStringLiteral("kaomoji:joy");
}

// The key is stored unchecked. One that matches no group makes the build functions find no
// entries, and the tab shows its empty text.
void CharacterTabModel::chooseGroup(const QString& key)
{
    (m_kind == QLatin1String("symbols") ? rememberedSymbolGroup : rememberedKaomojiGroup) = key;
    rebuild();
}

QStringList CharacterTabModel::favourites() const
{
    return m_settings ? m_settings->settings().characterFavourites : QStringList();
}

bool CharacterTabModel::catalogLoaded() const
{
    return loadedCatalog() != nullptr;
}

// The row of group chips, empty while searching and for text styles. The fixed chips appear even
// before the catalog is loaded; the catalog's groups follow once it is.
QVariantList CharacterTabModel::chips() const
{
    QVariantList out;
    if (searching() || m_kind == QLatin1String("textStyles"))
        return out;
    const QString current = group();
    if (!m_recents.isEmpty())
        out << groupChip(QStringLiteral("recent"), QStringLiteral("Recent"), QStringLiteral("history"),
            current == QLatin1String("recent"));
    out << groupChip(QStringLiteral("favourites"), QStringLiteral("Favourites"), QStringLiteral("star"),
        current == QLatin1String("favourites"));
    const BundledCharacterCatalog* catalog = loadedCatalog();
    if (m_kind == QLatin1String("kaomoji")) {
        out << groupChip(
            QStringLiteral("build"), QStringLiteral("Build your own"), QStringLiteral("hammer"), building());
        if (catalog) {
            for (const CharacterGroup& g : catalog->kaomojiGroups())
                out << groupChip(g.id, g.name, QString(), g.id == current);
        }
        return out;
    }
    if (catalog) {
        for (const CharacterGroup& g : catalog->symbolGroups()) {
            // A block gets a chip only while it is the current group, placed ahead of the ordinary
            // groups and marked inert. Otherwise blocks are listed only by menu().
            if (g.isBlock && g.id == current) {
                QVariantMap block = groupChip(g.id, g.name, QString(), true);
                block[QStringLiteral("inert")] = true;
                out << block;
            }
        }
        for (const CharacterGroup& g : catalog->symbolGroups()) {
            if (!g.isBlock)
                out << groupChip(g.id, g.name, QString(), g.id == current);
        }
    }
    return out;
}

QVariantList CharacterTabModel::menu() const
{
    QVariantList out;
    const BundledCharacterCatalog* catalog = loadedCatalog();
    if (!catalog || searching())
        return out;
    const bool symbols = m_kind == QLatin1String("symbols");
    bool blockSeen = false;
    for (const CharacterGroup& g : symbols ? catalog->symbolGroups() : catalog->kaomojiGroups()) {
        // The separator goes above the first block only. With groups A, B, block C, block D, just
        // C has it, because blockSeen is already true when D is reached.
        QVariantMap item { { QStringLiteral("key"), g.id }, { QStringLiteral("label"), g.name },
            { QStringLiteral("separatorAbove"), symbols && g.isBlock && !blockSeen } };
        blockSeen = blockSeen || g.isBlock;
        out << item;
    }
    return out;
}

// Builds the map for one character. Kaomoji are judged by their code points and symbols as a whole
// text, matching what buildKaomoji() and buildSymbols() hand to ensureChecked(); mixing the two
// would look up texts that were never asked about.
QVariantMap CharacterTabModel::cell(const QString& text, const QString& name) const
{
    const bool kaomoji = m_kind == QLatin1String("kaomoji");
    const bool favourite = favourites().contains(text);
    QString label = name;
    if (kaomoji) {
        label = name
            + (favourite ? QStringLiteral(". Long press or right-click to remove from favourites")
                         : QStringLiteral(". Long press or right-click to add to favourites"));
    }
    return { { QStringLiteral("text"), text },
        { QStringLiteral("name"), kaomoji ? name + QStringLiteral(": ") + text : name },
        { QStringLiteral("label"), label },
        { QStringLiteral("drawn"), kaomoji ? GlyphChecks::drawsAll(text) : GlyphChecks::drawn(text) },
        { QStringLiteral("favourite"), favourite } };
}

// Everything is cleared first, since the build functions only add to the results or return early.
// Without a catalog the view stays empty with m_answered false. A kind that is neither "symbols"
// nor "kaomoji" is built as text styles.
void CharacterTabModel::rebuild()
{
    m_sections.clear();
    m_styles.clear();
    m_styleKinds.clear();
    m_emptyText.clear();
    m_note.clear();
    m_answered = false;
    if (loadedCatalog()) {
        if (m_kind == QLatin1String("symbols"))
            buildSymbols();
        else if (m_kind == QLatin1String("kaomoji"))
            buildKaomoji();
        else
            buildStyles();
    }
    Q_EMIT viewChanged();
}

// Search results, recents and favourites show every entry, drawable or not, and do not wait for
// the checks. The other groups show only what the device draws, and nothing until all their
// answers are in.
void CharacterTabModel::buildSymbols()
{
    const BundledCharacterCatalog* catalog = loadedCatalog();
    const QString current = group();
    QList<CharacterEntry> entries;
    const CharacterGroup* block = nullptr;
    if (searching()) {
        entries = catalog->search(m_query.trimmed(), CharacterTab::symbols);
    } else if (current == QLatin1String("recent") || current == QLatin1String("favourites")) {
        const bool recent = current == QLatin1String("recent");
        for (const QString& text : recent ? m_recents : favourites()) {
            const QString name = CharacterCatalogLoader::instance()->nameOf(text);
            entries << CharacterEntry { text,
                name.isEmpty() ? (recent ? QStringLiteral("Recent") : QStringLiteral("Favourite")) : name, {}, {} };
        }
    } else {
        for (const CharacterGroup& g : catalog->symbolGroups()) {
            if (g.id == current) {
                entries = g.entries();
                block = g.isBlock ? &g : nullptr;
            }
        }
    }
    QStringList texts;
    for (const CharacterEntry& e : entries)
        texts << e.text;
    m_checks->ensureChecked(texts, cellStyle(22));
    m_answered = GlyphChecks::checked(texts);
    const bool showAll = searching() || current == QLatin1String("recent") || current == QLatin1String("favourites");
    bool undrawn = false;
    if (block) {
        QVariantList kept;
        for (const CharacterSection& section : block->sections) {
            QVariantList items;
            for (const CharacterEntry& e : section.entries) {
                if (GlyphChecks::drawn(e.text))
                    items << cell(e.text, e.name);
            }
            if (!items.isEmpty())
                kept << QVariantMap { { QStringLiteral("title"), section.title }, { QStringLiteral("items"), items } };
        }
        // A title helps only to tell sections apart, so a block left with a single section shows
        // it without one.
        if (kept.size() == 1)
            kept[0] = QVariantMap { { QStringLiteral("title"), QString() },
                { QStringLiteral("items"), kept[0].toMap().value(QStringLiteral("items")) } };
        m_sections = kept;
    } else {
        QVariantList items;
        for (const CharacterEntry& e : entries) {
            const bool drawn = GlyphChecks::drawn(e.text);
            if (showAll || drawn)
                items << cell(e.text, e.name);
            undrawn = undrawn || !drawn;
        }
        if (!items.isEmpty())
            m_sections << QVariantMap { { QStringLiteral("title"), QString() }, { QStringLiteral("items"), items } };
    }
    // With only part of the answers in, a group would show some characters and grow as the rest
    // arrived. It is held back whole instead, and the empty text below is withheld too, because
    // nothing is known to be missing yet.
    if (!m_answered && !showAll)
        m_sections.clear();
    if (m_sections.isEmpty() && (m_answered || showAll)) {
        m_emptyText = searching() ? QStringLiteral("No symbols found")
            : current == QLatin1String("favourites")
            ? QStringLiteral("Long press or right-click a character to add it to your favourites.")
            : QStringLiteral("Nothing here yet.");
    }
    // Waits for m_answered because drawn() is false for unanswered characters as well, which would
    // bring up the note before anything is known.
    if (m_answered && showAll && undrawn)
        m_note = QStringLiteral("This device cannot show the characters marked with a plain icon. They still go out in "
                                "your post, and show on devices that have them.");
}

// Unlike the symbols tab, this one shows nothing until all parts are answered, recents and search
// results included. While building, the item list stays empty and only the builder's parts are
// checked; builderParts() then supplies the view.
void CharacterTabModel::buildKaomoji()
{
    const BundledCharacterCatalog* catalog = loadedCatalog();
    const QString current = group();
    QList<std::pair<QString, QString>> items; // name, text
    if (searching()) {
        for (const CharacterEntry& e : catalog->search(m_query.trimmed(), CharacterTab::kaomoji))
            items.append({ e.name, e.text });
    } else if (current == QLatin1String("recent") || current == QLatin1String("favourites")) {
        const bool recent = current == QLatin1String("recent");
        for (const QString& text : recent ? m_recents : favourites()) {
            const QString name = CharacterCatalogLoader::instance()->nameOf(text);
            items.append(
                { name.isEmpty() ? (recent ? QStringLiteral("Recent") : QStringLiteral("Favourite")) : name, text });
        }
    } else if (!building()) {
        for (const CharacterGroup& g : catalog->kaomojiGroups()) {
            if (g.id == current) {
                for (const CharacterEntry& e : g.entries())
                    items.append({ e.name, e.text });
            }
        }
    }
    QStringList texts;
    if (building()) {
        texts = builderTexts();
    } else {
        for (const auto& item : items)
            texts << item.second;
    }
    const QStringList parts = drawnParts(texts);
    m_checks->ensureChecked(parts, cellStyle(16));
    m_answered = GlyphChecks::checked(parts);
    // Returning here while building also keeps the empty text from being set for the empty item
    // list.
    if (!m_answered || building())
        return;
    const bool showAll = searching() || current == QLatin1String("recent") || current == QLatin1String("favourites");
    QVariantList shown;
    bool undrawn = false;
    for (const auto& item : items) {
        const bool drawn = GlyphChecks::drawsAll(item.second);
        if (showAll || drawn)
            shown << cell(item.second, item.first);
        undrawn = undrawn || (showAll && !drawn);
    }
    if (!shown.isEmpty())
        m_sections << QVariantMap { { QStringLiteral("title"), QString() }, { QStringLiteral("items"), shown } };
    else
        m_emptyText = searching() ? QStringLiteral("No kaomoji found")
            : current == QLatin1String("favourites")
            ? QStringLiteral("Long press or right-click a kaomoji to add it to your favourites.")
            : QStringLiteral("Nothing here yet.");
    if (undrawn)
        m_note = QStringLiteral(
            "This device cannot show the kaomoji marked with a plain icon. They still go out in your post.");
}

// Joins the four picked parts. value() yields an empty part for an index out of range instead of
// failing.
QString CharacterTabModel::preview() const
{
    return KaomojiBuilder::build(KaomojiBuilder::arms().value(m_arms), KaomojiBuilder::faces().value(m_face),
        KaomojiBuilder::eyes().value(m_eyes), KaomojiBuilder::mouths().value(m_mouth));
}

// The chip rows of the builder, computed on each call from the picks and the glyph answers. Empty
// until all parts are answered, so that no chip is dropped just for lack of an answer.
QVariantList CharacterTabModel::builderParts() const
{
    QVariantList out;
    if (!building() || !m_answered)
        return out;
    const auto pairs = [](const QString& title, const QString& part, const QList<KaomojiBuilder::Pair>& list, int pick,
                           bool trimmed) {
        QVariantList chips;
        for (int i = 0; i < list.size(); ++i) {
            if (!GlyphChecks::drawsAll(list[i].left) || !GlyphChecks::drawsAll(list[i].right))
                continue;
            // The index is the place in the full list, not among the chips shown. If entry 1
            // cannot be drawn, the chips carry 0 and 2, and pickPart() and preview() still find
            // the right part.
            chips << QVariantMap { { QStringLiteral("index"), i },
                { QStringLiteral("label"), pairLabel(list[i], trimmed) }, { QStringLiteral("selected"), i == pick } };
        }
        return QVariantMap { { QStringLiteral("title"), title }, { QStringLiteral("part"), part },
            { QStringLiteral("chips"), chips } };
    };
    out << pairs(QStringLiteral("Arms"), QStringLiteral("arms"), KaomojiBuilder::arms(), m_arms, true);
    out << pairs(QStringLiteral("Face"), QStringLiteral("face"), KaomojiBuilder::faces(), m_face, true);
    out << pairs(QStringLiteral("Eyes"), QStringLiteral("eyes"), KaomojiBuilder::eyes(), m_eyes, false);
    QVariantList mouths;
    for (int i = 0; i < KaomojiBuilder::mouths().size(); ++i) {
        const QString& mouth = KaomojiBuilder::mouths()[i];
        if (!GlyphChecks::drawsAll(mouth))
            continue;
        mouths << QVariantMap { { QStringLiteral("index"), i },
            { QStringLiteral("label"), mouth.isEmpty() ? QStringLiteral("None") : mouth },
            { QStringLiteral("selected"), i == m_mouth } };
    }
    out << QVariantMap { { QStringLiteral("title"), QStringLiteral("Mouth") },
        { QStringLiteral("part"), QStringLiteral("mouth") }, { QStringLiteral("chips"), mouths } };
    return out;
}

// An unknown part name or an index out of range changes nothing and emits nothing. A valid pick
// needs no rebuild(), since the picks affect only preview() and builderParts(), which are computed
// when read.
void CharacterTabModel::pickPart(const QString& part, int index)
{
    if (part == QLatin1String("arms") && index >= 0 && index < KaomojiBuilder::arms().size())
        m_arms = index;
    else if (part == QLatin1String("face") && index >= 0 && index < KaomojiBuilder::faces().size())
        m_face = index;
    else if (part == QLatin1String("eyes") && index >= 0 && index < KaomojiBuilder::eyes().size())
        m_eyes = index;
    else if (part == QLatin1String("mouth") && index >= 0 && index < KaomojiBuilder::mouths().size())
        m_mouth = index;
    else
        return;
    Q_EMIT viewChanged();
}

// A selection takes precedence over the input, even when blank: a selection of one space gives
// false although the input may hold words.
bool CharacterTabModel::hasText() const
{
    const QString text = m_selection.isEmpty() ? m_input : m_selection;
    return !text.trimmed().isEmpty();
}

QString CharacterTabModel::selectionLabel() const
{
    return QStringLiteral("Styles your selection: \"") + cutToCharacters(m_selection) + QStringLiteral("\"");
}

// Each candidate style is judged by a short sample holding the first and last capital, small
// letter and digit, rather than by the person's text, so typing does not cause new checks. samples
// and candidates run in parallel, and the loop below relies on their shared index.
void CharacterTabModel::buildStyles()
{
    const TextStyles& styles = loadedCatalog()->textStyles();
    QList<TextStyleKind> candidates;
    for (const TextStyleKind kind : allTextStyleKinds()) {
        if (m_query.trimmed().isEmpty() || textStyleMatches(kind, m_query.trimmed()))
            candidates << kind;
    }
    QStringList samples;
    for (const TextStyleKind kind : candidates)
        samples << styles.apply(kind, QStringLiteral("AaZz09"));
    const QStringList parts = drawnParts(samples);
    m_checks->ensureChecked(parts, cellStyle(16));
    m_answered = GlyphChecks::checked(parts);
    if (!m_answered)
        return;
    const QString text = m_selection.isEmpty() ? m_input : m_selection;
    // What each selected network counts of the styled text, networks that count alike once.
    const QList<CountingRuleEntry> rules
        = m_previews && hasText() ? distinctCountingRules(m_previews->previews()) : QList<CountingRuleEntry>();
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (!GlyphChecks::drawsAll(samples[i]))
            continue;
        // Without text, a placeholder is styled and marked faint. The counting rules are then
        // empty too, so the placeholder is not counted against any network.
        const QString preview = styles.apply(candidates[i], hasText() ? text : QStringLiteral("Your text 123"));
        // m_styleKinds must grow in step with m_styles: styled() turns a row number back into its
        // style through it, and styles skipped above have no row.
        m_styleKinds << static_cast<int>(candidates[i]);
        m_styles << QVariantMap { { QStringLiteral("label"), textStyleLabel(candidates[i]) },
            { QStringLiteral("preview"), preview }, { QStringLiteral("faint"), !hasText() },
            { QStringLiteral("counts"), countsLine(preview, rules) } };
    }
    if (m_styles.isEmpty())
        m_emptyText = QStringLiteral("No styles found");
}

// Styles the full current text, the selection if there is one, for a row of m_styles. Returns an
// empty string without text, without a catalog or for a row out of range, such as one left from a
// longer list.
QString CharacterTabModel::styled(int row) const
{
    if (!hasText() || row < 0 || row >= m_styleKinds.size() || !loadedCatalog())
        return {};
    const QString text = m_selection.isEmpty() ? m_input : m_selection;
    return loadedCatalog()->textStyles().apply(static_cast<TextStyleKind>(m_styleKinds[row]), text);
}

void CharacterTabModel::toggleFavourite(const QString& text)
{
    if (!m_settings || text.isEmpty())
        return;
    // The toggle works on the settings handed to the function, not on a copy read earlier, so it
    // does not write back stale values. Nothing is refreshed here; cells and details follow
    // through the settingsChanged connection made in setSettings().
    auto saving = m_settings->update([text](const AppSettings& current) {
        AppSettings out = current;
        out.characterFavourites = withFavouriteToggled(current.characterFavourites, text);
        return out;
    });
    Q_UNUSED(saving);
}

// Works for texts the catalog does not name as well, which get the title "Recent". The entry is a
// temporary, made only to format the code points and the HTML code.
void CharacterTabModel::showDetails(const QString& text)
{
    const QString name = CharacterCatalogLoader::instance()->nameOf(text);
    CharacterEntry entry { text, name, {}, {} };
    m_detailText = text;
    m_detailName = name.isEmpty() ? QStringLiteral("Recent") : name;
    m_detailCodes = entry.codePoints() + QStringLiteral("  ·  ") + entry.htmlCode();
    Q_EMIT detailChanged();
}

// Read from the current settings each time, which is why setSettings() also emits detailChanged
// when they change.
bool CharacterTabModel::detailFavourite() const
{
    return !m_detailText.isEmpty() && favourites().contains(m_detailText);
}

} // namespace pelmora

#include "moc_character_tabs.cpp"
