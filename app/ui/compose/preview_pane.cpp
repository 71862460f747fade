/*
 * Turns the composer's previews into an ordered list of card rows and sends taps on those cards
 * back to the composer and the settings. All sources are read through the callables in m_seams,
 * which come either from the constructor's caller or, once a store setter has run, from the stores
 * held here. watch() connects to the sources, and their signals end in update(), which reuses rows
 * from m_built, keyed by account id, as long as their revision still holds. Inputs that a revision
 * does not cover go through rebuild(), which empties that cache first. The rows reported in sight
 * decide which cards get their costly body at once.
 */
#include "preview_pane.h"

#include "adapters/adapter_registry.h"
#include "media/captioned_media.h"
#include "media/text_card_style.h"
#include "model/post_placement.h"
#include "placement_switch.h"
#include "preview_captions.h"
#include "state/account_store.h"
#include "state/composer/composer_files.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/composer/post_writing.h"
#include "state/settings_notifier.h"
#include "theme/pm_theme_state.h"
#include "util/json.h"

#include <QSet>

namespace pelmora {

// Each callable captures a QPointer, so a store destroyed before the pane reads as null, default
// settings or no account instead of a dangling pointer. The theme is asked on every call, so the
// colours follow the current palette.
PreviewPaneSeams applicationPreviewPaneSeams(
    ComposerNotifier* composer, ComposerPreviewsNotifier* previews, SettingsNotifier* settings, AccountStore* accounts)
{
    const QPointer<ComposerNotifier> composerRef(composer);
    const QPointer<ComposerPreviewsNotifier> previewsRef(previews);
    const QPointer<SettingsNotifier> settingsRef(settings);
    const QPointer<AccountStore> accountsRef(accounts);
    PreviewPaneSeams s;
    s.composer = [composerRef] { return composerRef.data(); };
    s.previews = [previewsRef] { return previewsRef.data(); };
    s.settings = [settingsRef] { return settingsRef ? settingsRef->settings() : AppSettings {}; };
    s.updateSettings = [settingsRef](std::function<AppSettings(AppSettings)> change) {
        SettingsNotifier* held = settingsRef.data();
        if (!held)
            return;
        // The record changes at once; a failed save is reported by the notifier itself.
        auto saving
            = held->update([change = std::move(change)](const AppSettings& current) { return change(current); });
        Q_UNUSED(saving);
    };
    s.anyAccount = [accountsRef] { return accountsRef && !accountsRef->accounts().isEmpty(); };
    s.colors = [] { return HighlightColors::of(PmThemeState::instance()->theme().palette); };
    return s;
}

PreviewPaneState::PreviewPaneState(QObject* parent)
    : PreviewPaneState(PreviewPaneSeams {}, parent)
{ }

PreviewPaneState::PreviewPaneState(PreviewPaneSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
    , m_cards(new PreviewCardsModel(this))
{
    // Without a previews callable nothing is connected yet; the pane then stays idle until a store
    // setter calls follow().
    if (m_seams.previews)
        watch();
}

PreviewPaneState::~PreviewPaneState()
{
    // Left alone, the connections would last until the QObject base is destroyed, which is after
    // this class's own members are gone, and a late signal could reach them.
    for (const auto& c : m_watches)
        disconnect(c);
}

ComposerNotifier* PreviewPaneState::composer() const
{
    return m_composer;
}

void PreviewPaneState::setComposer(ComposerNotifier* composer)
{
    // The first call passes even with the pointer already held, null included, because it also
    // switches the pane over to the stores.
    if (m_fromStores && m_composer == composer)
        return;
    m_composer = composer;
    follow();
}

ComposerPreviewsNotifier* PreviewPaneState::previews() const
{
    return m_previews;
}

void PreviewPaneState::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (m_fromStores && m_previews == previews)
        return;
    m_previews = previews;
    follow();
}

SettingsNotifier* PreviewPaneState::settings() const
{
    return m_settings;
}

void PreviewPaneState::setSettings(SettingsNotifier* settings)
{
    if (m_fromStores && m_settings == settings)
        return;
    m_settings = settings;
    follow();
}

AccountStore* PreviewPaneState::accounts() const
{
    return m_accounts;
}

void PreviewPaneState::setAccounts(AccountStore* accounts)
{
    if (m_fromStores && m_accounts == accounts)
        return;
    m_accounts = accounts;
    follow();
}

PostWriting* PreviewPaneState::writing() const
{
    return m_writing;
}

void PreviewPaneState::setWriting(PostWriting* writing)
{
    if (m_writing == writing)
        return;
    m_writing = writing;
    // Whether a card offers stories is answered through this object's registry and kept in the
    // built rows, so they must be built anew. setFiles() needs no rebuild: the files only supply
    // mediaFolder().
    Q_EMIT sourcesChanged();
    rebuild();
}

ComposerFiles* PreviewPaneState::files() const
{
    return m_files;
}

void PreviewPaneState::setFiles(ComposerFiles* files)
{
    if (m_files == files)
        return;
    m_files = files;
    Q_EMIT sourcesChanged();
}

void PreviewPaneState::follow()
{
    // Must be set before watch(), which connects to settings, accounts and theme only when it is
    // true. Setting a single store replaces all the callables, including any given to the
    // constructor.
    m_fromStores = true;
    m_seams = applicationPreviewPaneSeams(m_composer, m_previews, m_settings, m_accounts);
    watch();
    Q_EMIT sourcesChanged();
}

namespace {

/// The composer's caption style and its per-network caption switches, as one text to compare.
QString captionChoicesOf(const ComposerNotifier* composer)
{
    // No composer gives the same empty text as no choices. With no style and one network "x"
    // switched on, the text is "|x1"; switching it off makes it "|x0".
    if (!composer)
        return {};
    const ComposerState& state = composer->state();
    QString out = state.captionStyle ? QString::fromStdString(state.captionStyle->dump()) : QString();
    for (const auto& [network, on] : state.captionOnPhoto)
        out += u'|' + network + (on ? u'1' : u'0');
    return out;
}

} // namespace

void PreviewPaneState::watch()
{
    // Runs again for each new source, so the old connections go first; otherwise one signal would
    // update the cards several times. The built cards go too, since revisions of another notifier
    // cannot be compared with theirs.
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    m_built.clear();
    if (ComposerPreviewsNotifier* previews = m_seams.previews ? m_seams.previews() : nullptr) {
        m_watches.append(
            connect(previews, &ComposerPreviewsNotifier::previewsChanged, this, [this] { update(false); }));
        m_watches.append(connect(previews, &ComposerPreviewsNotifier::sightUpdated, this, [this] { update(true); }));
        // From now on typing makes the cards in sight first.
        previews->setInSight(m_inSight);
    }
    if (ComposerNotifier* composer = m_seams.composer ? m_seams.composer() : nullptr) {
        // A new caption style or switch draws every card's caption anew.
        m_captionChoices = captionChoicesOf(composer);
        m_watches.append(connect(composer, &ComposerNotifier::stateChanged, this, [this] {
            // The composer's state also changes for reasons that have nothing to do with captions;
            // comparing the text keeps those from rebuilding every card.
            const QString choices = captionChoicesOf(m_seams.composer ? m_seams.composer() : nullptr);
            if (choices == m_captionChoices)
                return;
            m_captionChoices = choices;
            rebuild();
        }));
    }
    if (m_fromStores) {
        if (SettingsNotifier* settings = m_settings.data())
            m_watches.append(connect(settings, &SettingsNotifier::settingsChanged, this, &PreviewPaneState::rebuild));
        if (AccountStore* accounts = m_accounts.data())
            m_watches.append(connect(accounts, &AccountStore::accountsChanged, this, [this] { update(false); }));
        m_watches.append(
            connect(PmThemeState::instance(), &PmThemeState::themeChanged, this, &PreviewPaneState::rebuild));
    }
    update(false);
}

// With m_built empty, update() finds no entry for any card and builds each one in full, in sight
// or not.
void PreviewPaneState::rebuild()
{
    m_built.clear();
    update(false);
}

void PreviewPaneState::update(bool sightOnly)
{
    ComposerPreviewsNotifier* notifier = m_seams.previews ? m_seams.previews() : nullptr;
    const QList<TargetPreview> previews = notifier ? notifier->previews() : QList<TargetPreview> {};
    const QList<quint64> revisions = notifier ? notifier->revisions() : QList<quint64> {};
    const AppSettings settings = m_seams.settings ? m_seams.settings() : AppSettings {};
    ComposerNotifier* composer = m_seams.composer ? m_seams.composer() : nullptr;
    // Held for the whole call, because the context below keeps only the raw pointer.
    const ComposerStatePtr composerState = composer ? composer->statePtr() : nullptr;
    m_html.nextRound();
    m_counts.nextRound();
    const TextMemo::Scope counting(&m_counts);
    // Which accounts take stories, as their network's adapter says.
    const QPointer<PostWriting> writing(m_writing);
    // Without a writing object, a registry or an adapter for the platform, the answer is false.
    const auto supportsStories = [writing](const ConnectedAccount& account) {
        const auto registry = writing ? writing->registry() : nullptr;
        const auto adapter = registry ? registry->byId(account.platformId) : nullptr;
        return adapter && adapter->supportsStories(account);
    };
    PreviewCardContext context { composerState.get(), settings, m_seams.colors ? m_seams.colors() : HighlightColors {},
        supportsStories, &m_html };
    const QSet<QString> sight(m_inSight.cbegin(), m_inSight.cend());

    QList<PreviewCardRow> rows;
    QSet<QString> present;
    for (qsizetype i = 0; i < previews.size(); ++i) {
        const TargetPreview& p = previews[i];
        const QString& id = p.account.id;
        present.insert(id);
        const quint64 revision = i < revisions.size() ? revisions[i] : 0;
        // Until setRowsInSight() has been called, every card counts as seen and gets its body.
        const bool seen = !m_sightGiven || sight.contains(id);
        auto built = m_built.find(id);
        // Revision 0 stands for "unknown" here, so such a card is never taken as current.
        const bool fresh = built != m_built.end() && built->revision == revision && revision != 0;
        // Say a card was built at revision 4 and is now at 5. In sight, it is built in full. Out
        // of sight, it gets the light build below, or stays as it was when sightOnly is set. Once
        // it scrolls into sight, still at 5, bodyCurrent is false and it is built in full after
        // all. An account seen for the first time always gets a full card, as there is no older
        // body to show.
        if (built == m_built.end() || (seen && !(fresh && built->bodyCurrent))) {
            m_built.insert(id, Built { revision, previewCardRow(p, context), true });
        } else if (!fresh && !sightOnly) {
            // Out of sight: what decides the card's place and frame now, its count and body once it is seen.
            PreviewCardRow row = previewCardRow(p, context, false);
            // Carried over from the older row, because the light build leaves them out and the
            // card would otherwise lose its content.
            row.count = built->row.count;
            row.parts = built->row.parts;
            row.body = built->row.body;
            row.series = built->row.series;
            row.seriesHeading = built->row.seriesHeading;
            m_built.insert(id, Built { revision, row, false });
        }
        // Looked up again, since the iterator from before may be the end or outdated by an insert.
        rows.append(m_built.find(id)->row);
    }
    // Accounts no longer previewed lose their entry; one that returns is built in full.
    for (auto it = m_built.begin(); it != m_built.end();) {
        it = present.contains(it.key()) ? std::next(it) : m_built.erase(it);
    }

    // Cards that need attention first, each group in the composer's order.
    QList<PreviewCardRow> failing;
    QList<PreviewCardRow> others;
    for (const auto& row : rows)
        (row.hasErrors ? failing : others).append(row);
    // Cards A, B, C and D with errors in B and D are listed as B, D, A, C.
    m_cards->setCards(failing + others);

    m_anyAccount = m_seams.anyAccount && m_seams.anyAccount();
    m_compact = settings.compactPreviews;
    m_blocked = notifier ? notifier->readiness().blocked : 0;
    // Comes last, so that listeners read the new cards and the new values together.
    Q_EMIT changed();
}

QUrl PreviewPaneState::mediaFolder() const
{
    return m_files ? m_files->mediaFolder() : QUrl();
}

QString PreviewPaneState::attentionText() const
{
    return m_blocked > 0 ? QStringLiteral("%1 need attention").arg(m_blocked) : QString();
}

void PreviewPaneState::setRowsInSight(int first, int last)
{
    QStringList ids;
    // Both ends are inclusive and refer to the sorted cards. With 4 cards, first 1 and last 9 give
    // rows 1, 2 and 3; a negative first gives none.
    for (int row = std::max(first, 0); first >= 0 && row <= last && row < m_cards->rowCount(); ++row)
        ids.append(m_cards->accountAt(row));
    // The first report goes through even when empty, because it ends the state in which all cards
    // count as seen.
    if (ids == m_inSight && m_sightGiven)
        return;
    m_inSight = ids;
    m_sightGiven = true;
    if (ComposerPreviewsNotifier* previews = m_seams.previews ? m_seams.previews() : nullptr)
        previews->setInSight(m_inSight);
    // Cards that came into sight get their bodies.
    update(false);
}

void PreviewPaneState::useMainPost(const QString& accountId)
{
    if (ComposerNotifier* composer = m_seams.composer ? m_seams.composer() : nullptr)
        composer->clearOverride(accountId);
}

// Returns true only when a placement was sent to the composer. An account without a card, a card
// without stories, an unknown placement name or a pick that placementChoice() turns into no change
// gives false.
bool PreviewPaneState::choosePlacement(const QString& accountId, const QString& placement)
{
    const auto built = m_built.find(accountId);
    ComposerNotifier* composer = m_seams.composer ? m_seams.composer() : nullptr;
    if (built == m_built.end() || !built->row.stories || !composer)
        return false;
    const std::optional<PostPlacement> picked = tryParsePostPlacement(Json(placement.toStdString()));
    const std::optional<PostPlacement> shown = tryParsePostPlacement(Json(built->row.placement.toStdString()));
    if (!picked || !shown)
        return false;
    const std::optional<PostPlacement> change = placementChoice(*shown, *picked);
    if (!change)
        return false;
    composer->setPlacement(accountId, *change);
    return true;
}

void PreviewPaneState::tapPill(const QString& accountId, const QString& pillId)
{
    const auto built = m_built.find(accountId);
    // This check also covers tapCaptionPill(), which calls updateSettings without testing it.
    if (built == m_built.end() || !m_seams.updateSettings)
        return;
    // A copy, because the changes below can lead to a rebuild that clears the entry it comes from.
    const QString network = built->row.networkId;
    if (pillId == QLatin1String("fill-frame")) {
        m_seams.updateSettings([network](AppSettings current) {
            current.fillFramePlatforms = toggledFillFrame(current.fillFramePlatforms, network);
            return current;
        });
    } else if (pillId == QLatin1String("text-card-photo")) {
        setTextCardPhoto(accountId);
    } else if (pillId == QLatin1String("caption-photo") || pillId == QLatin1String("caption-video")) {
        tapCaptionPill(network, pillId == QLatin1String("caption-video"), built->row.body);
    }
}

void PreviewPaneState::setTextCardPhoto(const QString& accountId)
{
    ComposerNotifier* composer = m_seams.composer ? m_seams.composer() : nullptr;
    ComposerPreviewsNotifier* previews = m_seams.previews ? m_seams.previews() : nullptr;
    if (!composer || !previews)
        return;
    for (const auto& preview : previews->previews()) {
        if (preview.account.id != accountId)
            continue;
        // Asked again with the current state and settings, as the card tapped may be older than
        // they are; without a photo the tap does nothing.
        const auto photo
            = textCardPhotoFor(preview, &composer->state(), m_seams.settings ? m_seams.settings() : AppSettings {});
        if (!photo)
            return;
        // The photo blurred and dimmed behind words in the colour that reads on it; every other choice at
        // its default.
        TextCardBackground background;
        background.photoId = photo->id;
        background.photo = *photo;
        composer->setTextCardBackground(background.toJson());
        return;
    }
}

// A tap on an unselected pill turns the caption on and opens the editor; a tap on a selected one
// only opens the editor and never turns the caption off.
void PreviewPaneState::tapCaptionPill(const QString& network, bool video, const QVariantMap& body)
{
    ComposerNotifier* composer = m_seams.composer ? m_seams.composer() : nullptr;
    if (!composer)
        return;
    bool selected = false;
    const QString id = video ? QStringLiteral("caption-video") : QStringLiteral("caption-photo");
    // Must be read before the composer is changed: body belongs to an entry of m_built, and a
    // caption change can clear that cache through rebuild(). A body without pills counts as not
    // selected.
    for (const QVariant& pill : body.value(QStringLiteral("pills")).toList()) {
        const QVariantMap map = pill.toMap();
        if (map.value(QStringLiteral("id")).toString() == id)
            selected = map.value(QStringLiteral("selected")).toBool();
    }
    if (!selected) {
        // The switch goes to the post being written, and the network is added to the settings as
        // well.
        composer->setCaptionOnPhoto(network, true);
        m_seams.updateSettings([network](AppSettings current) {
            current.captionPhotoPlatforms = withCaptionNetwork(current.captionPhotoPlatforms, network);
            return current;
        });
        if (video) {
            const AppSettings settings = m_seams.settings ? m_seams.settings() : AppSettings {};
            const CaptionStyle style = captionStyleFor(composer->state().captionStyle, settings);
            // A video caption is moved to blockAbove; a style already placed there is not written
            // again.
            if (style.placement != CaptionPlacement::blockAbove)
                composer->setCaptionStyle(style.copyWith({ .placement = CaptionPlacement::blockAbove }).toJson());
        }
    }
    Q_EMIT captionEditorRequested(network);
}

} // namespace pelmora

#include "moc_preview_pane.cpp"
