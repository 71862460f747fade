/*
 * Gathers the post being written, the account previews and the settings into one EditorCardView
 * value, and tells QML which groups of it changed. A change in a source ends in recompute(), which
 * builds a new view, swaps it in and compares it with the old one to decide which signals to send.
 * Edits go the other way: the methods pass them to the composer, and the card picks them up when
 * the composer reports its new state. Whether the title and warning rows are open is kept here
 * rather than in the post.
 */
#include "editor_card_model.h"

#include "link_tags.h"

#include "state/composer/composer_files.h"

#include <utility>

namespace pelmora {

namespace {

// Both QML-facing classes answer through this, so their maps keep the same three keys. No value
// from normalizedLink gives ok false with empty link and host. A value that is present but empty
// still gives ok true, and linkHost is then not asked.
QVariantMap linkAnswer(const QString& text)
{
    const std::optional<QString> link = normalizedLink(text);
    QVariantMap answer;
    answer.insert(QStringLiteral("ok"), link.has_value());
    answer.insert(QStringLiteral("link"), link.value_or(QString()));
    answer.insert(QStringLiteral("host"), link && !link->isEmpty() ? linkHost(*link) : QString());
    return answer;
}

// Decides whether cardChanged is sent. The tray rows are left out because they reach QML through
// m_media. A field added to EditorCardView needs a place in one of the comparisons of recompute(),
// or QML is not told when it changes.
bool sameCard(const EditorCardView& a, const EditorCardView& b)
{
    return a.titleRowShows == b.titleRowShows && a.actions == b.actions && a.pollTooltip == b.pollTooltip
        && a.mediaPerPart == b.mediaPerPart && a.mediaCount == b.mediaCount && a.trayKey == b.trayKey;
}

bool sameToolbar(const EditorCardView& a, const EditorCardView& b)
{
    return a.buttons == b.buttons && a.hasLink == b.hasLink && a.hasTags == b.hasTags && a.hasPoll == b.hasPoll
        && a.textCard == b.textCard && a.visibility == b.visibility;
}

} // namespace

// Works from its arguments alone and keeps nothing between calls. The order matters: hasPoll is
// needed by editorActions, mediaPerPart by the tray lines, and the finished fields are copied into
// the toolbar's inputs near the end.
EditorCardView editorCardView(const ComposerState& state, const QList<TargetPreview>& previews,
    const AppSettings& settings, bool titleOpen, bool warningOpen)
{
    EditorCardView view;
    view.titleRowShows = titleRowShows(titleOpen, previews, state.artwork.has_value());
    view.hasPoll = state.poll.has_value();
    view.actions = editorActions(previews, warningOpen, titleOpen, view.hasPoll);
    view.pollTooltip = pollTooltip(previews);
    view.mediaPerPart = mediaPerPart(state, settings);
    // With media per part, this card shows the attachments of part 0 under the key for part 0;
    // otherwise it shows the whole post's list under the key for no part. mediaCount counts the
    // rows shown, so attachments of later parts are not in it.
    view.tray = mediaTrayRows(view.mediaPerPart ? state.mediaOfPart(0) : state.media);
    view.mediaCount = static_cast<int>(view.tray.size());
    view.trayKey = mediaTrayKey(view.mediaPerPart ? std::optional<int>(0) : std::nullopt);
    view.chips = editorChips(state, previews);
    view.budget = budgetOf(previews);
    // A link that is set but empty counts as no link, which is what removeLink() relies on.
    view.hasLink = state.link && !state.link->isEmpty();
    view.hasTags = !state.tags.isEmpty();
    view.textCard = textCardButton(state, settings);
    view.visibility = state.visibility;
    ToolbarInputs inputs;
    inputs.mediaCount = view.mediaCount;
    inputs.actions = view.actions;
    inputs.warningOpen = warningOpen;
    inputs.titleShows = view.titleRowShows;
    inputs.hasPoll = view.hasPoll;
    inputs.pollTooltip = view.pollTooltip;
    inputs.hasLink = view.hasLink;
    inputs.hasTags = view.hasTags;
    inputs.textCard = view.textCard;
    inputs.visibility = view.visibility;
    view.buttons = toolbarButtons(inputs);
    view.pollEditor = pollEditorInputs(state, previews);
    return view;
}

// Without sources the view is computed from a blank post, no previews and default settings, so the
// getters have a filled view from the start.
EditorCardModel::EditorCardModel(QObject* parent)
    : QObject(parent)
    , m_toolbarModel(new ToolbarButtonModel(this))
    , m_media(new MediaTrayModel(this))
{
    recompute();
}

EditorCardModel::EditorCardModel(
    ComposerNotifier* composer, ComposerPreviewsNotifier* previews, SettingsNotifier* settings, QObject* parent)
    : QObject(parent)
    , m_toolbarModel(new ToolbarButtonModel(this))
    , m_media(new MediaTrayModel(this))
{
    // The composer comes last, so the first view built from its post already uses the given
    // settings and previews.
    setSettings(settings);
    setPreviews(previews);
    setComposer(composer);
}

void EditorCardModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    QObject::disconnect(m_composerWatch);
    m_composer = composer;
    // Forgets the old composer's revision, so that the next recompute() opens the rows the new
    // composer's post fills instead of keeping those of the previous one.
    m_seenRevision = -1;
    if (composer)
        m_composerWatch = connect(composer, &ComposerNotifier::stateChanged, this, &EditorCardModel::recompute);
    Q_EMIT sourcesChanged();
    recompute();
}

void EditorCardModel::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (m_previews == previews)
        return;
    // Drops the old connection before the pointer changes; otherwise the former source would go on
    // triggering recomputes. Disconnecting a handle that is already disconnected does nothing.
    QObject::disconnect(m_previewsWatch);
    m_previews = previews;
    if (previews)
        m_previewsWatch
            = connect(previews, &ComposerPreviewsNotifier::previewsChanged, this, &EditorCardModel::recompute);
    Q_EMIT sourcesChanged();
    recompute();
}

void EditorCardModel::setBuiltFeatures(BuiltFeatures built)
{
    m_built = std::move(built);
    recompute();
}

void EditorCardModel::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    QObject::disconnect(m_settingsWatch);
    m_settings = settings;
    if (settings)
        m_settingsWatch = connect(settings, &SettingsNotifier::settingsChanged, this, &EditorCardModel::recompute);
    Q_EMIT sourcesChanged();
    recompute();
}

// The flag is one input of titleRowShows, next to the previews and the artwork, so it is not the
// same as the row being visible.
void EditorCardModel::setTitleOpen(bool open)
{
    if (m_titleOpen == open)
        return;
    m_titleOpen = open;
    Q_EMIT titleOpenChanged();
    recompute();
}

void EditorCardModel::setWarningOpen(bool open)
{
    if (m_warningOpen == open)
        return;
    m_warningOpen = open;
    Q_EMIT warningOpenChanged();
    recompute();
}

void EditorCardModel::recompute()
{
    // Static, because the references below must stay valid for the whole call when there is no
    // composer or no previews.
    static const ComposerState blank;
    static const QList<TargetPreview> none;
    const ComposerState& state = m_composer ? m_composer->state() : blank;
    // Text replaced from outside (a clear, a load, an undo) opens exactly the rows the post fills.
    if (m_composer && state.revision != m_seenRevision) {
        // Recorded before any signal, so a slot that leads back into recompute() does not apply
        // the same revision twice. While the revision stays the same, rows the person opened or
        // closed by hand are left alone. Example: a new revision with a title and no warning opens
        // the title row and closes the warning row.
        m_seenRevision = state.revision;
        const bool titled = state.title && !state.title->isEmpty();
        const bool warned = state.contentWarning && !state.contentWarning->isEmpty();
        if (m_titleOpen != titled) {
            // Set directly instead of through setTitleOpen(), which would start a nested recompute
            // before the warning row is settled.
            m_titleOpen = titled;
            Q_EMIT titleOpenChanged();
        }
        if (m_warningOpen != warned) {
            m_warningOpen = warned;
            Q_EMIT warningOpenChanged();
        }
    }
    const QList<TargetPreview>& previews = m_previews ? m_previews->previews() : none;
    const AppSettings settings = actedOnSettings(m_settings ? m_settings->settings() : AppSettings {}, m_built);
    EditorCardView next = editorCardView(state, previews, settings, m_titleOpen, m_warningOpen);
    // The new view is in place before the signals below go out, so a slot that reads a getter gets
    // the new values, while the old view remains for the comparisons.
    const EditorCardView previous = std::exchange(m_view, std::move(next));
    if (!sameCard(previous, m_view))
        Q_EMIT cardChanged();
    if (previous.chips != m_view.chips)
        Q_EMIT chipsChanged();
    if (previous.budget != m_view.budget)
        Q_EMIT budgetChanged();
    // Both models get their lists on each pass without a comparison here, and before
    // toolbarChanged is sent.
    m_toolbarModel->setButtons(m_view.buttons);
    m_media->setItems(m_view.tray);
    if (!sameToolbar(previous, m_view))
        Q_EMIT toolbarChanged();
    if (previous.pollEditor != m_view.pollEditor)
        Q_EMIT pollEditorChanged();
}

ComposerFiles* EditorCardModel::files() const
{
    return m_files;
}

// Nothing in the view depends on the files, so no recompute follows; mediaFolder() asks them each
// time it is read.
void EditorCardModel::setFiles(ComposerFiles* files)
{
    if (m_files == files)
        return;
    m_files = files;
    Q_EMIT filesChanged();
    Q_EMIT sourcesChanged();
}

QUrl EditorCardModel::mediaFolder() const
{
    return m_files ? m_files->mediaFolder() : QUrl();
}

QVariantList EditorCardModel::chips() const
{
    QVariantList list;
    for (const MetaChipView& chip : m_view.chips) {
        list.append(QVariantMap { { QStringLiteral("kind"), chip.kind }, { QStringLiteral("icon"), chip.icon },
            { QStringLiteral("label"), chip.label }, { QStringLiteral("tone"), enumName(chip.tone) },
            { QStringLiteral("value"), chip.value } });
    }
    return list;
}

// Read from the composer on demand, since the view keeps just the hasLink flag. An unset link and
// an empty one look the same to the caller.
QString EditorCardModel::link() const
{
    return m_composer ? m_composer->state().link.value_or(QString()) : QString();
}

QStringList EditorCardModel::tags() const
{
    return m_composer ? m_composer->state().tags : QStringList();
}

QVariantList EditorCardModel::toolbarButtons() const
{
    QVariantList list;
    for (const ToolbarButton& button : m_view.buttons) {
        list.append(QVariantMap { { QStringLiteral("key"), button.key }, { QStringLiteral("icon"), button.icon },
            { QStringLiteral("tooltip"), button.tooltip }, { QStringLiteral("active"), button.active },
            { QStringLiteral("badge"), button.badge } });
    }
    return list;
}

QString EditorCardModel::visibility() const
{
    return visibilityChoice(m_view.visibility).name;
}

QString EditorCardModel::visibilityLabel() const
{
    return visibilityChoice(m_view.visibility).label;
}

QString EditorCardModel::visibilityIcon() const
{
    return visibilityChoice(m_view.visibility).icon;
}

QString EditorCardModel::visibilityTooltip() const
{
    // The namespace is needed: inside the class the plain name finds this method, which takes no
    // argument.
    return pelmora::visibilityTooltip(m_view.visibility);
}

QVariantList EditorCardModel::visibilityOptions() const
{
    QVariantList list;
    for (const VisibilityChoice& choice : visibilityChoices()) {
        list.append(QVariantMap { { QStringLiteral("value"), choice.name }, { QStringLiteral("label"), choice.label },
            { QStringLiteral("description"), choice.description }, { QStringLiteral("icon"), choice.icon } });
    }
    return list;
}

QVariantMap EditorCardModel::pollLimits() const
{
    const PollRules& rules = m_view.pollEditor.limits;
    return { { QStringLiteral("minOptions"), rules.minOptions }, { QStringLiteral("maxOptions"), rules.maxOptions },
        { QStringLiteral("optionMaxLength"), rules.optionMaxLength },
        { QStringLiteral("supportsQuiz"), rules.supportsQuiz },
        { QStringLiteral("quizOptionMaxLength"), rules.quizOptionMaxLength },
        { QStringLiteral("explanationMaxLength"), rules.explanationMaxLength },
        { QStringLiteral("imageOptions"), rules.imageOptions },
        { QStringLiteral("imageOptionMaxLength"), rules.imageOptionMaxLength } };
}

void EditorCardModel::toggleTitle()
{
    setTitleOpen(!m_titleOpen);
}

void EditorCardModel::toggleWarning()
{
    setWarningOpen(!m_warningOpen);
}

// An empty text is stored as no warning at all. The row's open flag is not touched here.
void EditorCardModel::setContentWarning(const QString& warning)
{
    if (m_composer)
        m_composer->setContentWarning(warning.isEmpty() ? std::nullopt : std::optional<QString>(warning));
}

// Unlike toggleWarning(), which hides or shows the row and leaves the text in the post, this also
// clears the text.
void EditorCardModel::removeContentWarning()
{
    setWarningOpen(false);
    if (m_composer)
        m_composer->setContentWarning(std::nullopt);
}

void EditorCardModel::toggleTextCardEveryNetwork()
{
    if (m_composer)
        m_composer->setTextCardEveryNetwork(!m_view.textCard.everyNetwork);
}

// The Requested signals change nothing here and leave the work to whoever listens. The switch has
// no default, so a compiler can warn when a new action is not handled.
void EditorCardModel::trigger(ToolbarAction action)
{
    switch (action) {
    case ToolbarAction::Media:
        Q_EMIT mediaRequested();
        break;
    case ToolbarAction::Characters:
        Q_EMIT charactersRequested();
        break;
    case ToolbarAction::Document:
        Q_EMIT documentRequested();
        break;
    case ToolbarAction::Link:
        Q_EMIT linkRequested();
        break;
    case ToolbarAction::Tags:
        Q_EMIT tagsRequested();
        break;
    case ToolbarAction::ContentWarning:
        // Toggled before the signal, so a listener already reads the new open state.
        toggleWarning();
        Q_EMIT contentWarningToggled();
        break;
    case ToolbarAction::Title:
        toggleTitle();
        Q_EMIT titleToggled();
        break;
    case ToolbarAction::Poll:
        Q_EMIT pollRequested();
        break;
    case ToolbarAction::TextCardEveryNetwork:
        toggleTextCardEveryNetwork();
        break;
    case ToolbarAction::Visibility:
        // The visibility button opens its own menu.
        break;
    }
}

// The result tells whether the name is a known visibility, not whether a post took it: an unknown
// name changes nothing and gives false, while a known one gives true even without a composer.
bool EditorCardModel::setVisibility(const QString& name)
{
    const std::optional<Visibility> value = enumFromName<Visibility>(name);
    if (!value)
        return false;
    if (m_composer)
        m_composer->setVisibility(*value);
    return true;
}

void EditorCardModel::setLink(const QString& link)
{
    if (m_composer)
        m_composer->setLink(link);
}

void EditorCardModel::setTags(const QStringList& tags)
{
    if (m_composer)
        m_composer->setTags(tags);
}

void EditorCardModel::removeTag(const QString& tag)
{
    if (!m_composer)
        return;
    QStringList kept = m_composer->state().tags;
    // Removes every exact, case-sensitive match: taking "a" from a, b, a leaves b, while "A" would
    // leave all three.
    kept.removeAll(tag);
    m_composer->setTags(kept);
}

void EditorCardModel::removeLink()
{
    setLink(QString());
}

void EditorCardModel::removePoll()
{
    if (m_composer)
        m_composer->setPoll(std::nullopt);
}

QVariantMap EditorCardModel::normalizedLink(const QString& text) const
{
    return linkAnswer(text);
}

// Changes nothing in the post; the caller passes the returned list to setTags() to keep it.
// Without the namespace the call would find this method and recurse without end.
QStringList EditorCardModel::commitTags(const QStringList& current, const QString& typed) const
{
    return pelmora::commitTags(current, typed);
}

QString EditorCardModel::prettyLink(const QString& link) const
{
    return pelmora::prettyLink(link);
}

// EditorText offers the same link and tag helpers without needing a composer, and shares the code
// behind them so both give the same answers.
QVariantMap EditorText::normalizedLink(const QString& text) const
{
    return linkAnswer(text);
}

QStringList EditorText::commitTags(const QStringList& current, const QString& typed) const
{
    return pelmora::commitTags(current, typed);
}

QString EditorText::prettyLink(const QString& link) const
{
    return pelmora::prettyLink(link);
}

} // namespace pelmora

#include "moc_editor_card_model.cpp"
