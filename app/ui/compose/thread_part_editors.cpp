/*
 * Keeps a list of keyed text fields in step with the composer's additional parts and turns them
 * into the rows of a card list. The two lists pair by position: m_fields[0] belongs to part 1. A
 * composer change arrives in follow, where syncFrom loads the texts if the revision or the part
 * count has moved, and rebuild then measures the parts with partBudget and hands new rows to the
 * model. Typed text runs the other way, through edit. Code here that changes the field list or a
 * field's text itself does so before it calls the composer, so the change signal finds both sides
 * already matching.
 */
#include "thread_part_editors.h"

#include "editor_rules.h"
#include "undo_offer.h"

#include "state/composer/composer_files.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"
#include "text/text_counter.h"
#include "text/text_splitter.h"
#include "text/white_space.h"
#include "widgets/toast_host.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace pelmora {

namespace {

QVariantList thumbsForQml(const QList<MediaTrayRow>& thumbs)
{
    QVariantList list;
    for (const MediaTrayRow& thumb : thumbs)
        list.append(mediaTrayItemForQml(thumb));
    return list;
}

// Parts count from 0 with the main text, but people read them from 1, so part 1 comes out as "2".
QString partNumber(int part)
{
    return QString::number(part + 1);
}

} // namespace

PartBudget partBudget(const QString& text, const QList<TargetPreview>& previews, const AppSettings& settings)
{
    PartBudget budget;
    budget.used = TextCounter::graphemes(text);
    // Starting below zero lets a network with a fill of 0 win, so that an empty text still shows a
    // limit.
    double bestFill = -1;
    // The networks measure the text without its trailing white space, while the plain count above
    // takes it whole.
    const QStringView measured = trimmedEndView(text);
    const bool splitting = settings.overflow == OverflowStrategy::threadOrError
        || settings.overflow == OverflowStrategy::threadOrTruncate;
    for (const TargetPreview& preview : previews) {
        const TextRules& rules = preview.descriptor.text;
        if (!rules.limit || !rules.supportsThreads || preview.account.tier == PlatformTier::handoff
            || preview.target.overrides->text.has_value())
            continue;
        const qsizetype variantParts = preview.variant.threadParts.size();
        // Room for the numbering is held back only when the network's preview already has two or
        // more parts, since a single post carries no label.
        const qint64 reserve
            = settings.threadNumbering && variantParts >= 2 ? TextSplitter::suffixLength(variantParts) : 0;
        const qint64 used = TextCounter::count(measured, rules) + reserve;
        const int limit = *rules.limit;
        // Networks compare by the share of the limit used, not by the count: 270 of 280 (0.96)
        // beats 290 of 500 (0.58). A limit of 0 would divide by zero, so there any text counts as
        // infinitely full and no text as 0.
        const double fill = limit > 0 ? static_cast<double>(used) / limit
                                      : (used > 0 ? std::numeric_limits<double>::infinity() : 0.0);
        // An equal fill does not replace the earlier network, and this also settles two infinite
        // ones.
        if (!(fill > bestFill))
            continue;
        int parts = 1;
        // The reserve can push a text over the limit that would fit by itself: 298 plus 4 is 302
        // against 300, and splitting the bare text might give one piece. The lower bound of 2
        // keeps the count in line with the overrun.
        if (used > limit && splitting)
            parts = std::max(2, static_cast<int>(TextSplitter::split(measured.toString(), rules, false).size()));
        budget = { limit, parts, used };
        bestFill = fill;
    }
    return budget;
}

QString partLabel(int part)
{
    return QStringLiteral("Part ") + partNumber(part);
}

QString addMediaTooltip(int part)
{
    return QStringLiteral("Add photos, videos or sound to part ") + partNumber(part);
}

QString moveUpTooltip(int part)
{
    return QStringLiteral("Move part %1 up").arg(partNumber(part));
}

QString moveDownTooltip(int part)
{
    return QStringLiteral("Move part %1 down").arg(partNumber(part));
}

QString removeTooltip(int part)
{
    return QStringLiteral("Remove part ") + partNumber(part);
}

// Keys carry the raw part number, unlike the tooltips: part 1 has the key "part-add-media-1" while
// its tooltip speaks of part 2. They name a position, so after a removal the next card takes the
// key over.
QString addMediaKey(int part)
{
    return QStringLiteral("part-add-media-") + QString::number(part);
}

QString moveUpKey(int part)
{
    return QStringLiteral("part-move-up-") + QString::number(part);
}

QString moveDownKey(int part)
{
    return QStringLiteral("part-move-down-") + QString::number(part);
}

QString removeKey(int part)
{
    return QStringLiteral("part-remove-") + QString::number(part);
}

QString partFieldName(int part)
{
    return QStringLiteral("thread-part-editor-") + QString::number(part);
}

ThreadPartEditorsState::ThreadPartEditorsState(QObject* parent)
    : QObject(parent)
    , m_model(new ThreadPartModel(this))
{ }

ThreadPartEditorsState::ThreadPartEditorsState(
    ComposerNotifier* composer, ComposerPreviewsNotifier* previews, SettingsNotifier* settings, QObject* parent)
    : QObject(parent)
    , m_model(new ThreadPartModel(this))
{
    // The composer comes last, so that its fields are measured at once with settings and previews
    // in place; the two calls before it rebuild an empty list.
    setSettings(settings);
    setPreviews(previews);
    setComposer(composer);
}

ThreadPartEditorsState::~ThreadPartEditorsState()
{
    // The QObject base would cut these connections only after the members are destroyed, so they
    // are cut while the fields and the model pointer still exist.
    QObject::disconnect(m_composerWatch);
    QObject::disconnect(m_previewsWatch);
    QObject::disconnect(m_settingsWatch);
}

void ThreadPartEditorsState::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    QObject::disconnect(m_composerWatch);
    m_composer = composer;
    // The offer concerns a part of the former composer, so it is let go here.
    m_offer.reset();
    if (composer)
        m_composerWatch = connect(composer, &ComposerNotifier::stateChanged, this, &ThreadPartEditorsState::follow);
    // Fields are made anew instead of synced, so no card of the former composer passes its key,
    // and with it its cursor, to a part of the new one.
    setUp();
    Q_EMIT sourcesChanged();
}

void ThreadPartEditorsState::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (m_previews == previews)
        return;
    QObject::disconnect(m_previewsWatch);
    m_previews = previews;
    if (previews)
        m_previewsWatch
            = connect(previews, &ComposerPreviewsNotifier::previewsChanged, this, &ThreadPartEditorsState::rebuild);
    Q_EMIT sourcesChanged();
    // New previews alter how parts measure, not what they say, so the fields stay and just the
    // rows are remade.
    rebuild();
}

void ThreadPartEditorsState::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    QObject::disconnect(m_settingsWatch);
    m_settings = settings;
    if (settings)
        m_settingsWatch = connect(settings, &SettingsNotifier::settingsChanged, this, &ThreadPartEditorsState::rebuild);
    Q_EMIT sourcesChanged();
    rebuild();
}

void ThreadPartEditorsState::setContext(QQuickItem* context)
{
    if (m_context == context)
        return;
    m_context = context;
    Q_EMIT sourcesChanged();
}

ComposerFiles* ThreadPartEditorsState::files() const
{
    return m_files;
}

void ThreadPartEditorsState::setFiles(ComposerFiles* files)
{
    if (m_files == files)
        return;
    m_files = files;
    Q_EMIT filesChanged();
    // mediaFolder depends on the files too and announces itself through sourcesChanged, hence the
    // second signal.
    Q_EMIT sourcesChanged();
}

QUrl ThreadPartEditorsState::mediaFolder() const
{
    return m_files ? m_files->mediaFolder() : QUrl();
}

// The number only counts up and is not given out again, so a new field cannot be taken for one
// that was removed.
ThreadPartEditorsState::Field ThreadPartEditorsState::newField(const QString& text)
{
    return { QStringLiteral("part-field-") + QString::number(m_nextField++), text };
}

void ThreadPartEditorsState::setUp()
{
    m_fields.clear();
    m_seenRevision = -1;
    if (m_composer) {
        const ComposerState& state = m_composer->state();
        m_seenRevision = state.revision;
        for (const QString& text : state.additionalParts)
            m_fields.append(newField(text));
    }
    rebuild();
}

void ThreadPartEditorsState::follow()
{
    if (!m_composer)
        return;
    // An undo offer that the change made stale has already withdrawn its toast (it watches the composer).
    syncFrom(m_composer->state());
    // Runs even when syncFrom left the fields alone, because typing and media changes alter
    // budgets and thumbnails without a reload.
    rebuild();
}

void ThreadPartEditorsState::syncFrom(const ComposerState& state)
{
    const QStringList& texts = state.additionalParts;
    // With both unchanged the fields already hold what was typed, as edit stores it there first.
    if (state.revision == m_seenRevision && texts.size() == m_fields.size())
        return;
    m_seenRevision = state.revision;
    // Fields are dropped and added at the end, whichever part changed: with three fields and two
    // texts left, the first two keep their keys and take the texts now at their places. remove and
    // putBack adjust the list themselves to avoid this shift.
    while (m_fields.size() > texts.size())
        m_fields.removeLast();
    while (m_fields.size() < texts.size())
        m_fields.append(newField(QString()));
    // A field whose text is unchanged keeps its row as it is, and so its cursor.
    for (qsizetype i = 0; i < texts.size(); ++i)
        m_fields[i].text = texts.at(i);
}

void ThreadPartEditorsState::rebuild()
{
    static const ComposerState blank;
    static const QList<TargetPreview> none;
    const ComposerState& state = m_composer ? m_composer->state() : blank;
    const QList<TargetPreview>& previews = m_previews ? m_previews->previews() : none;
    const AppSettings settings = m_settings ? m_settings->settings() : AppSettings {};
    const bool perPart = mediaPerPart(state, settings);
    QList<ThreadPartRow> rows;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        ThreadPartRow row;
        row.fieldKey = m_fields.at(i).key;
        row.part = n;
        row.fieldText = m_fields.at(i).text;
        // The budget measures the composer's text, not the field's. The lists can differ in length
        // for a moment while a part is put back, so a field without a part measures as empty.
        const QString measured = i < state.additionalParts.size() ? state.additionalParts.at(i) : QString();
        row.budget = partBudget(measured, previews, settings);
        row.lastPart = i == m_fields.size() - 1;
        row.mediaButton = perPart;
        row.thumbs = mediaTrayRows(state.mediaOfPart(n));
        rows.append(row);
    }
    m_model->setParts(rows);
    const bool shown = !state.additionalParts.isEmpty() || !state.isEmpty();
    if (shown != m_addShown) {
        m_addShown = shown;
        Q_EMIT addShownChanged();
    }
}

void ThreadPartEditorsState::edit(int part, const QString& text)
{
    if (!m_composer || part < 1 || part > m_fields.size())
        return;
    // The field takes the text before the composer does. A change signal sent from setPart
    // rebuilds the rows, and a row still holding the old text would overwrite what was just typed
    // and move the cursor.
    m_fields[part - 1].text = text;
    m_composer->setPart(part, text);
}

int ThreadPartEditorsState::add()
{
    if (!m_composer)
        return 0;
    // No field is added here; the composer's change signal leads to syncFrom, which appends an
    // empty one.
    const int part = m_composer->addPart();
    // The new card is laid out first; the field may be gone by then.
    QTimer::singleShot(0, this, [this, part] {
        // The key is looked up when the timer fires, so it belongs to the field then at this
        // place. With this object as the timer's context, the call is dropped if the object is
        // gone.
        if (part >= 1 && part <= m_fields.size())
            Q_EMIT focusRequested(part, m_fields.at(part - 1).key);
    });
    return part;
}

void ThreadPartEditorsState::move(int from, int to)
{
    if (m_composer)
        m_composer->movePart(from, to);
}

void ThreadPartEditorsState::moveDown(int part)
{
    // The field count equals the last part's number: of three fields, part 2 moves to 3 and part 3
    // stays.
    if (part < m_fields.size())
        move(part, part + 1);
}

void ThreadPartEditorsState::remove(int part)
{
    if (!m_composer || part < 1 || part > m_fields.size())
        return;
    const ComposerState& state = m_composer->state();
    if (part > state.additionalParts.size())
        return;
    // Text and media ids are copied before the removal, since the state read here is the
    // composer's own and changes with it.
    const QString text = state.additionalParts.at(part - 1);
    QStringList mediaIds;
    for (const MediaAttachment& attachment : state.mediaOfPart(part))
        mediaIds.append(attachment.id);
    // The field leaves first, so the composer's change finds as many fields as parts and reloads none.
    m_fields.removeAt(part - 1);
    m_composer->removePart(part);
    rebuild();
    // Read after the removal, so it names the state the removal led to. If that is revision 8, the
    // offer holds while the composer is at 8 and lapses at 9.
    const std::int64_t revision = m_composer->revision();
    // The toast can outlast this object and the composer, so the undo holds guarded pointers to
    // both.
    QPointer<ThreadPartEditorsState> self(this);
    QPointer<ComposerNotifier> composer(m_composer);
    m_offer = ComposerUndoOffer::show(
        m_context ? ToastHost::of(m_context) : nullptr, m_composer, partLabel(part) + QStringLiteral(" removed"),
        QStringLiteral("delete"), [revision](const ComposerStatePtr& now) { return now && now->revision == revision; },
        [self, composer, part, text, revision, mediaIds] { putBack(self, composer, part, text, revision, mediaIds); },
        false);
}

// Static, so that an undo still reaches the composer when the editors that offered it are gone;
// the field list is touched only if they still show that composer at that revision.
void ThreadPartEditorsState::putBack(QPointer<ThreadPartEditorsState> self, QPointer<ComposerNotifier> composer,
    int part, const QString& text, std::int64_t revision, const QStringList& mediaIds)
{
    if (!composer)
        return;
    // The field goes back before the composer changes, so the cards after it keep theirs.
    const bool local = self && self->m_composer == composer && composer->revision() == revision;
    QString key;
    if (local) {
        // Clamped to the present list: part 3 with one field left goes in at index 1, the end.
        const qsizetype at = std::clamp<qsizetype>(part - 1, 0, self->m_fields.size());
        Field field = self->newField(text);
        key = field.key;
        self->m_fields.insert(at, field);
    }
    const bool restored = composer->undoRemovePart(part, text, mediaIds, revision);
    if (self && local) {
        // If the composer refuses, the field just inserted is taken out again, by key because its
        // index may have shifted during the call.
        if (!restored)
            self->m_fields.removeIf([&key](const Field& f) { return f.key == key; });
        self->rebuild();
    }
}

QVariantList ThreadPartRow::thumbItems() const
{
    return thumbsForQml(thumbs);
}

ComposerNotifier* ThreadPartEditorsState::composer() const
{
    return m_composer;
}

ComposerPreviewsNotifier* ThreadPartEditorsState::previews() const
{
    return m_previews;
}

SettingsNotifier* ThreadPartEditorsState::settings() const
{
    return m_settings;
}

} // namespace pelmora

#include "moc_thread_part_editors.cpp"
