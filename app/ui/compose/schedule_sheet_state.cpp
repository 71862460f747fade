#include "schedule_sheet_state.h"

#include "adapters/adapter_registry.h"
#include "adapters/platform_adapter.h"
#include "platform/publish_timer.h"
#include "signin/sign_in_status.h"
#include "state/account_store.h"
#include "state/actions/automatic_handoff.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/composer/post_writing.h"
#include "state/desktop/desktop_actions.h"
#include "state/live_list.h"
#include "state/post_store.h"
#include "state/settings_notifier.h"
#include "text/variant_resolver.h"
#include "widgets/system_desktop.h"

#include <QLocale>

#include <utility>

namespace pelmora {

namespace {

QDate sheetMonthStart(int year, int month)
{
    return QDate(year, month, 1);
}

// A plain function, so that the store lives in the coroutine's frame.
QCoro::Task<QList<SignInStatusPtr>> sheetSignInStatuses(std::shared_ptr<SignInStatusStore> store)
{
    const SignInStatusMap all = co_await store->all();
    QList<SignInStatusPtr> list;
    for (const SignInStatusPtr& status : all.values()) {
        if (status)
            list.append(status);
    }
    co_return list;
}

} // namespace

// Rows --------------------------------------------------------------------------------------------------------

QList<ScheduleNoteRow> scheduleNoteRows(const QList<ScheduleNote>& notes)
{
    QList<ScheduleNoteRow> rows;
    QHash<QString, int> seen;
    for (const ScheduleNote& note : notes) {
        const QString kind = enumName(note.kind);
        QString key = kind + QLatin1Char(':') + note.text;
        // Two notes of one kind and words (two accounts with the same label) still get a row each.
        if (const int repeats = seen[key]++; repeats > 0)
            key += QLatin1Char('#') + QString::number(repeats);
        rows.append({ key, kind, enumName(note.tone), scheduleNoteIcon(note.kind), note.text });
    }
    return rows;
}

// The calendar ------------------------------------------------------------------------------------------------

void ScheduleCalendar::set(QDate first, QDate last, QDate chosen, QDate today)
{
    const bool chosenMoved = chosen != m_chosen;
    m_today = today;
    m_first = first;
    m_last = last;
    m_chosen = chosen;
    const QDate shown = m_year ? sheetMonthStart(m_year, m_month) : QDate();
    const bool shownInBounds = shown.isValid() && shown <= m_last && shown.addMonths(1) > m_first;
    if (chosenMoved || !shownInBounds) {
        show(chosen.year(), chosen.month());
        return;
    }
    ++m_revision;
    Q_EMIT changed();
}

QString ScheduleCalendar::title() const
{
    if (!m_year)
        return {};
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(sheetMonthStart(m_year, m_month), QStringLiteral("MMMM yyyy"));
}

bool ScheduleCalendar::canGoBack() const
{
    return m_year && sheetMonthStart(m_year, m_month) > m_first;
}

bool ScheduleCalendar::canGoForward() const
{
    return m_year && sheetMonthStart(m_year, m_month).addMonths(1) <= m_last;
}

void ScheduleCalendar::goBack()
{
    if (!canGoBack())
        return;
    const QDate before = sheetMonthStart(m_year, m_month).addMonths(-1);
    show(before.year(), before.month());
}

void ScheduleCalendar::goForward()
{
    if (!canGoForward())
        return;
    const QDate after = sheetMonthStart(m_year, m_month).addMonths(1);
    show(after.year(), after.month());
}

bool ScheduleCalendar::offers(int year, int month, int day) const
{
    const QDate date(year, month, day);
    return date.isValid() && date >= m_first && date <= m_last;
}

bool ScheduleCalendar::pickable(int year, int month, int day) const
{
    return offers(year, month, day) && QDate(year, month, day) >= m_today;
}

bool ScheduleCalendar::isChosen(int year, int month, int day) const
{
    return QDate(year, month, day) == m_chosen;
}

std::optional<QDate> ScheduleCalendar::dayForKey(int key) const
{
    const QDate from = m_chosen.isValid() ? m_chosen : m_today;
    if (!from.isValid())
        return std::nullopt;
    QDate to;
    switch (key) {
    case Qt::Key_Left:
        to = from.addDays(-1);
        break;
    case Qt::Key_Right:
        to = from.addDays(1);
        break;
    case Qt::Key_Up:
        to = from.addDays(-7);
        break;
    case Qt::Key_Down:
        to = from.addDays(7);
        break;
    case Qt::Key_PageUp:
        to = from.addMonths(-1);
        break;
    case Qt::Key_PageDown:
        to = from.addMonths(1);
        break;
    case Qt::Key_Home:
        to = QDate(m_year, m_month, 1);
        break;
    case Qt::Key_End:
        to = QDate(m_year, m_month, 1).addMonths(1).addDays(-1);
        break;
    default:
        return std::nullopt;
    }
    if (!to.isValid() || !pickable(to.year(), to.month(), to.day()))
        return std::nullopt;
    return to;
}

QVariantMap ScheduleCalendar::keyDay(int key) const
{
    const std::optional<QDate> day = dayForKey(key);
    if (!day)
        return {};
    return { { QStringLiteral("year"), day->year() }, { QStringLiteral("month"), day->month() },
        { QStringLiteral("day"), day->day() } };
}

void ScheduleCalendar::setSpan(const DaySpan& span)
{
    m_span = span;
    ++m_revision;
    Q_EMIT changed();
}

bool ScheduleCalendar::isSpanEnd(int year, int month, int day) const
{
    const QDate date(year, month, day);
    return date.isValid() && (date == m_span.first || date == m_span.last);
}

bool ScheduleCalendar::inSpan(int year, int month, int day) const
{
    const QDate date(year, month, day);
    return date.isValid() && m_span.first && m_span.last && date >= *m_span.first && date <= *m_span.last;
}

void ScheduleCalendar::show(int year, int month)
{
    m_year = year;
    m_month = month;
    ++m_revision;
    Q_EMIT changed();
}

// The time picker's wheels ------------------------------------------------------------------------------------

QStringList TimePickerClock::hourLabels() const
{
    QStringList labels;
    if (use24Hour) {
        for (int h = 0; h < 24; ++h)
            labels.append(QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')));
        return labels;
    }
    labels.append(QStringLiteral("12"));
    for (int h = 1; h < 12; ++h)
        labels.append(QString::number(h));
    return labels;
}

QStringList TimePickerClock::minuteLabels()
{
    QStringList labels;
    for (int m = 0; m < 60; ++m)
        labels.append(QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')));
    return labels;
}

int TimePickerClock::hourOf(int row, bool afternoon) const
{
    if (use24Hour)
        return qBound(0, row, 23);
    return qBound(0, row, 11) + (afternoon ? 12 : 0);
}

namespace {

int wheelRows(const TimePickerClock& clock, TimeWheel wheel)
{
    switch (wheel) {
    case TimeWheel::hour:
        return clock.use24Hour ? 24 : 12;
    case TimeWheel::minute:
        return 60;
    case TimeWheel::period:
        break;
    }
    return 2;
}

// The digits typed on the hour or minute wheel, the number they make and its row.
void typeDigit(const TimePickerClock& clock, TimeWheel wheel, const QString& typed, QChar digit, TimeWheelKey& out)
{
    const bool twelve = wheel == TimeWheel::hour && !clock.use24Hour;
    const int lowest = twelve ? 1 : 0;
    const int highest = wheel == TimeWheel::minute ? 59 : (twelve ? 12 : 23);
    QString digits = typed + digit;
    if (digits.size() > 2 || digits.toInt() > highest)
        digits = QString(digit);
    const int value = digits.toInt();
    out.typed = digits;
    if (value >= lowest)
        out.row = twelve ? value % 12 : value;
    out.advance = digits.size() == 2 || value * 10 > highest;
}

} // namespace

TimeWheelKey timeWheelKey(
    const TimePickerClock& clock, TimeWheel wheel, int row, const QString& typed, int key, const QString& text)
{
    TimeWheelKey out;
    const int rows = wheelRows(clock, wheel);
    const bool round = wheel != TimeWheel::period;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int step = key == Qt::Key_Up ? -1 : 1;
        out.handled = true;
        out.row = round ? (row + step + rows) % rows : qBound(0, row + step, rows - 1);
        return out;
    }
    case Qt::Key_Home:
        out.handled = true;
        out.row = 0;
        return out;
    case Qt::Key_End:
        out.handled = true;
        out.row = rows - 1;
        return out;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        out.handled = true;
        out.accept = true;
        return out;
    default:
        break;
    }
    if (text.size() != 1)
        return out;
    const QChar c = text.at(0);
    if (wheel == TimeWheel::period) {
        const QChar lower = c.toLower();
        if (lower == QLatin1Char('a') || lower == QLatin1Char('p')) {
            out.handled = true;
            out.row = lower == QLatin1Char('a') ? 0 : 1;
            out.advance = true;
        }
        return out;
    }
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
        return out;
    out.handled = true;
    typeDigit(clock, wheel, typed, c, out);
    return out;
}

// The application's sources -----------------------------------------------------------------------------------

ScheduleSheetSeams applicationScheduleSheetSeams()
{
    ScheduleSheetSeams s;
    s.desktop = systemDesktop();
    return s;
}

// The state ---------------------------------------------------------------------------------------------------

ScheduleSheetState::ScheduleSheetState(QObject* parent)
    : ScheduleSheetState(applicationScheduleSheetSeams(), parent)
{ }

ScheduleSheetState::ScheduleSheetState(ScheduleSheetSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
{ }

ComposerNotifier* ScheduleSheetState::composer() const
{
    return m_composer;
}

void ScheduleSheetState::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    m_composer = composer;
    follow();
}

ComposerPreviewsNotifier* ScheduleSheetState::previews() const
{
    return m_previews;
}

void ScheduleSheetState::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (m_previews == previews)
        return;
    m_previews = previews;
    follow();
}

PostStore* ScheduleSheetState::posts() const
{
    return m_posts;
}

void ScheduleSheetState::setPosts(PostStore* posts)
{
    if (m_posts == posts)
        return;
    m_posts = posts;
    follow();
}

AccountStore* ScheduleSheetState::accounts() const
{
    return m_accounts;
}

void ScheduleSheetState::setAccounts(AccountStore* accounts)
{
    if (m_accounts == accounts)
        return;
    m_accounts = accounts;
    follow();
}

SettingsNotifier* ScheduleSheetState::settings() const
{
    return m_settings;
}

void ScheduleSheetState::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    follow();
}

PostWriting* ScheduleSheetState::writing() const
{
    return m_writing;
}

void ScheduleSheetState::setWriting(PostWriting* writing)
{
    if (m_writing == writing)
        return;
    m_writing = writing;
    readSignInStatuses();
    follow();
}

void ScheduleSheetState::follow()
{
    for (const QMetaObject::Connection& watch : std::as_const(m_sourceWatches))
        disconnect(watch);
    m_sourceWatches.clear();
    const auto watch = [this](auto* source, auto signal) {
        if (source)
            m_sourceWatches.append(connect(source, signal, this, &ScheduleSheetState::refresh));
    };
    watch(m_posts.data(), &PostStore::postsChanged);
    watch(m_accounts.data(), &AccountStore::accountsChanged);
    watch(m_settings.data(), &SettingsNotifier::settingsChanged);
    // The desktop note says whether the periodic task publishes: asked when the sheet opens, since the
    // person may have turned the timer on or off outside PELMORA.
    if (PublishTimerWatch* timer = m_seams.desktop ? m_seams.desktop->publishTimer() : nullptr) {
        watch(timer, &PublishTimerWatch::changed);
        if (!m_timerAsked) {
            m_timerAsked = true;
            auto asking = timer->refresh();
            Q_UNUSED(asking);
        }
    }
    Q_EMIT sourcesChanged();
}

void ScheduleSheetState::readSignInStatuses()
{
    // The notes read the sign-in statuses as the store last gave them; none until the first load.
    m_signInLive.reset();
    m_signInStatuses.clear();
    const std::shared_ptr<SignInStatusStore> store = m_writing ? m_writing->signInStatusStore() : nullptr;
    if (!store)
        return;
    auto load = [store] { return sheetSignInStatuses(store); };
    m_signInLive = std::make_unique<LiveList<SignInStatusPtr>>(
        std::move(load), store->changes(), [this](QList<SignInStatusPtr> statuses) {
            m_signInStatuses.clear();
            for (const SignInStatusPtr& status : std::as_const(statuses))
                m_signInStatuses.insert(status->accountId, *status);
            refresh();
        });
}

PostPtr ScheduleSheetState::postById(const QString& postId) const
{
    return m_posts ? m_posts->postById(postId) : PostPtr();
}

ScheduleSheetState::~ScheduleSheetState()
{
    for (const QMetaObject::Connection& watch : std::as_const(m_watches))
        disconnect(watch);
    for (const QMetaObject::Connection& watch : std::as_const(m_sourceWatches))
        disconnect(watch);
}

void ScheduleSheetState::startComposer(std::optional<DateTime> current)
{
    start(current, true, std::nullopt);
}

bool ScheduleSheetState::startSavedPost(const QString& postId, std::optional<DateTime> current)
{
    if (!postById(postId))
        return false;
    start(current, false, postId);
    return true;
}

bool ScheduleSheetState::open(const QVariantMap& payload)
{
    const QVariant at = payload.value(QStringLiteral("current"));
    std::optional<DateTime> current;
    // The sheet works in local times: a moment handed over as milliseconds is read as one.
    if (at.isValid() && !at.isNull())
        current = DateTime::fromMillisecondsSinceEpoch(at.toLongLong(), false);
    const QString postId = payload.value(QStringLiteral("postId")).toString();
    if (!postId.isEmpty())
        return startSavedPost(postId, current);
    startComposer(current);
    return true;
}

void ScheduleSheetState::end()
{
    m_ended = true;
    for (const QMetaObject::Connection& watch : std::as_const(m_watches))
        disconnect(watch);
    m_watches.clear();
}

void ScheduleSheetState::start(std::optional<DateTime> current, bool composerMode, std::optional<QString> postId)
{
    end();
    m_ended = false;
    // Without a workspace the time is the system's.
    m_env = m_seams.environment ? *m_seams.environment
                                : ScheduleSheetEnvironment::system(m_writing ? m_writing->clock() : systemClock);
    m_random.reset();
    m_model = std::make_unique<ScheduleSheetModel>(m_env, current, composerMode);
    m_random = std::make_unique<RandomSchedulePanel>(*m_model);
    m_postId = std::move(postId);
    if (composerMode) {
        if (ComposerNotifier* composer = m_composer.data()) {
            const ComposerState& state = composer->state();
            const Post post = state.toPost(QStringLiteral("preview"), m_model->now(), PostStatus::draft);
            m_model->startFromComposer(state.schedulesEachTarget(), post.targets);
            m_watches.append(connect(composer, &ComposerNotifier::stateChanged, this, &ScheduleSheetState::refresh));
        }
        if (ComposerPreviewsNotifier* previews = m_previews.data())
            m_watches.append(
                connect(previews, &ComposerPreviewsNotifier::previewsChanged, this, &ScheduleSheetState::refresh));
    }
    refresh();
}

QList<ScheduleRow> ScheduleSheetState::currentRows() const
{
    if (!m_model)
        return {};
    if (m_model->composerMode()) {
        ComposerPreviewsNotifier* previews = m_previews.data();
        return previews ? composerScheduleRows(previews->previews()) : QList<ScheduleRow>();
    }
    const PostPtr post = m_postId ? postById(*m_postId) : PostPtr();
    if (!post || !m_accounts)
        return {};
    const ScheduleAccountLookup accountOf
        = [accounts = m_accounts](const QString& accountId) -> std::optional<ConnectedAccount> {
        return accounts ? accounts->accountById(accountId) : std::nullopt;
    };
    const QPointer<PostWriting> writing(m_writing);
    const ScheduleNetworkLabel networkLabelOf = [writing](const ConnectedAccount& account) -> std::optional<QString> {
        const std::shared_ptr<AdapterRegistry> registry = writing ? writing->registry() : nullptr;
        const std::shared_ptr<PlatformAdapter> adapter = registry ? registry->byId(account.platformId) : nullptr;
        if (!adapter)
            return std::nullopt;
        return adapter->descriptorForAccount(account).name;
    };
    return savedPostScheduleRows(*post, accountOf, networkLabelOf);
}

QStringList ScheduleSheetState::rowAccounts() const
{
    QStringList ids;
    ids.reserve(m_sheetRows.size());
    for (const ScheduleRow& row : m_sheetRows)
        ids.append(row.account.id);
    return ids;
}

QDate ScheduleSheetState::localDate(DateTime moment) const
{
    const DateTime::Fields f = m_env.zone.wallClock(moment.millisecondsSinceEpoch());
    return QDate(f.year, f.month, f.day);
}

void ScheduleSheetState::refresh()
{
    if (!m_model)
        return;
    m_formatting = TimeFormatting::from(
        m_settings ? m_settings->settings() : AppSettings(), m_seams.desktop && m_seams.desktop->prefers24HourClock());
    m_sheetRows = currentRows();

    // Accounts the edited saved post is done with keep their time and count for nothing else.
    const PostPtr edited = [&]() -> PostPtr {
        if (!m_model->composerMode())
            return nullptr;
        ComposerNotifier* composer = m_composer.data();
        if (!composer || !composer->state().editingPostId)
            return nullptr;
        return postById(*composer->state().editingPostId);
    }();
    m_model->setFinishedAccounts(finishedScheduleAccounts(edited.get()));
    refreshNotes(edited.get());

    QList<ScheduleSheetRow> rows;
    for (const ScheduleRow& row : std::as_const(m_sheetRows)) {
        const ConnectedAccount& a = row.account;
        rows.append({ a.id, a.platformId, a.displayName, a.avatarUrl.value_or(QString()), row.label,
            a.handle && !a.handle->isEmpty() ? *a.handle : a.displayName, m_model->targetTimeLabel(a.id, m_formatting),
            m_model->targetTimeInPast(a.id), m_model->finishedAccounts().contains(a.id),
            m_random->drawnTimeLabel(a.id, m_formatting), QStringLiteral("Another time for ") + row.label });
    }
    m_rows.setRows(rows);

    m_pickList = scheduleQuickPicks(m_model->now(), m_env.zone);
    QList<ScheduleQuickPickRow> picks;
    for (const QuickPick& pick : std::as_const(m_pickList))
        picks.append(
            { pick.label, quickPickWhen(pick), qint64(pick.moment.millisecondsSinceEpoch()), m_model->isPicked(pick) });
    m_picks.setRows(picks);

    const QDate day = m_model->day();
    const DateTime dayStart = m_env.zone.moment(day.year(), day.month(), day.day(), 0, 0);
    m_calendar.set(
        localDate(m_model->firstDay(dayStart)), localDate(m_model->lastDay(dayStart)), day, localDate(m_model->now()));

    QList<RandomPresetRow> presets;
    for (const RandomPresetChoice& choice : randomPresetChoices())
        presets.append({ enumName(choice.preset), choice.label, choice.preset == m_random->preset() });
    m_presets.setRows(presets);
    Q_EMIT changed();
}

void ScheduleSheetState::refreshNotes(const Post* edited)
{
    std::optional<Post> post;
    if (m_model->composerMode()) {
        if (ComposerNotifier* composer = m_composer.data())
            post = m_model->composerPostAtTheseTimes(composer->state(), edited, eachTargetMode());
    } else if (m_postId) {
        if (const PostPtr saved = postById(*m_postId))
            post = m_model->savedPostAtTheseTimes(*saved);
    }
    const AppSettings settings = m_settings ? m_settings->settings() : AppSettings();
    const QList<ConnectedAccount> accounts = m_accounts ? m_accounts->accounts() : QList<ConnectedAccount>();
    const std::shared_ptr<AdapterRegistry> registry = m_writing ? m_writing->registry() : nullptr;
    const DateTime now = m_model->now();

    QList<ScheduleNoteTarget> targets;
    if (post && registry) {
        const VariantResolver resolver(settings.resolverOptions());
        const auto automatic = [this, &accounts](const ConnectedAccount& account) {
            return m_writing && m_writing->automaticHandoffApplies(account, accounts);
        };
        targets = scheduleNoteTargets(
            accounts, automatic, settings.delegateSchedules, now, *post, *registry, resolver, m_signInStatuses);
    }
    const TimeFormatting formatting = m_formatting;
    // Without a tray to hold it, closing the window ends PELMORA whatever the setting says.
    const bool keepsRunningInTray
        = settings.minimizeToTray && (!m_seams.desktop || m_seams.desktop->keepsRunningInTray());
    const PublishTimerWatch* timer = m_seams.desktop ? m_seams.desktop->publishTimer() : nullptr;
    const bool timerPublishes = timer && timer->last() && timer->last()->publishes();
    m_noteList = scheduleNotes(
        targets, [formatting](const DateTime& at) { return formatting.clock(at); }, keepsRunningInTray, timerPublishes,
        m_seams.device, now);
    m_notes.setRows(scheduleNoteRows(m_noteList));
}

void ScheduleSheetState::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    Q_EMIT changed();
}

bool ScheduleSheetState::eachTargetOffered() const
{
    return m_model && m_model->offersEachTarget(m_sheetRows.size());
}

bool ScheduleSheetState::eachTargetMode() const
{
    return m_model && m_model->eachTargetMode(m_sheetRows.size());
}

QString ScheduleSheetState::eachTargetZoneWords() const
{
    return m_model ? m_model->eachTargetZoneWords(rowAccounts()).value_or(QString()) : QString();
}

qint64 ScheduleSheetState::pickedMs() const
{
    return m_model ? qint64(m_model->picked().millisecondsSinceEpoch()) : 0;
}

QString ScheduleSheetState::timeText() const
{
    return m_model ? m_formatting.clock(m_model->picked()) : QString();
}

QString ScheduleSheetState::skippedWords() const
{
    return m_model ? m_model->skippedTimeWords(m_formatting).value_or(QString()) : QString();
}

QString ScheduleSheetState::zoneWords() const
{
    return m_model ? m_model->zoneWords(m_model->picked()) : QString();
}

QString ScheduleSheetState::tooCloseWords() const
{
    if (!m_model || !m_model->tooCloseFlag())
        return {};
    if (m_model->randomMode())
        return kRandomTooCloseWords;
    return eachTargetMode() ? kTargetTooCloseWords : kTooCloseWords;
}

QVariantMap ScheduleSheetState::wheelKey(
    const QString& wheel, int row, const QString& typed, int key, const QString& text) const
{
    const TimeWheel kind = wheel == QLatin1String("hour") ? TimeWheel::hour
        : wheel == QLatin1String("minute")                ? TimeWheel::minute
                                                          : TimeWheel::period;
    const TimeWheelKey out = timeWheelKey(TimePickerClock { m_formatting.use24Hour }, kind, row, typed, key, text);
    return { { QStringLiteral("handled"), out.handled }, { QStringLiteral("row"), out.row.value_or(-1) },
        { QStringLiteral("typed"), out.typed }, { QStringLiteral("advance"), out.advance },
        { QStringLiteral("accept"), out.accept } };
}

QString ScheduleSheetState::confirmLabel() const
{
    return m_model ? m_model->confirmLabel(rowAccounts(), eachTargetMode(), m_compact) : QString();
}

bool ScheduleSheetState::confirmEnabled() const
{
    return m_model && m_model->confirmEnabled(rowAccounts(), eachTargetMode());
}

void ScheduleSheetState::choosePick(const QString& label)
{
    if (!live())
        return;
    for (const QuickPick& pick : std::as_const(m_pickList)) {
        if (pick.label == label) {
            m_model->choosePick(pick);
            refresh();
            return;
        }
    }
}

void ScheduleSheetState::chooseDay(int year, int month, int day)
{
    // The calendar takes only the days within its bounds from today on.
    if (!live() || !m_calendar.pickable(year, month, day))
        return;
    m_model->chooseDay(QDate(year, month, day));
    refresh();
}

void ScheduleSheetState::chooseTime(int hour, int minute)
{
    if (!live() || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return;
    m_model->chooseTime(hour, minute);
    refresh();
}

void ScheduleSheetState::setEachTarget(bool on)
{
    if (!live() || !eachTargetOffered())
        return;
    m_model->setEachTarget(on, rowAccounts());
    // Each network draws its own minute, or they all share one: a new draw either way.
    if (m_model->randomMode())
        m_random->drawAgain(rowAccounts(), eachTargetMode());
    refresh();
}

QVariantMap ScheduleSheetState::beginTargetPick(const QString& accountId)
{
    if (!live() || !rowAccounts().contains(accountId))
        return {};
    const DateTime start = m_model->targetPickStart(accountId);
    m_targetCalendar.set(localDate(m_model->firstDay(start)), localDate(m_model->lastDay(start)), localDate(start),
        localDate(m_model->now()));
    const DateTime::Fields f = m_env.zone.wallClock(start.millisecondsSinceEpoch());
    return { { QStringLiteral("hour"), f.hour }, { QStringLiteral("minute"), f.minute } };
}

void ScheduleSheetState::setTargetTime(const QString& accountId, int year, int month, int day, int hour, int minute)
{
    if (!live() || !rowAccounts().contains(accountId) || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return;
    // Within the date picker's bounds for this network.
    const DateTime start = m_model->targetPickStart(accountId);
    const QDate date(year, month, day);
    if (!date.isValid() || date < localDate(m_model->firstDay(start)) || date > localDate(m_model->lastDay(start))
        || date < localDate(m_model->now()))
        return;
    m_model->setTargetTime(accountId, date, hour, minute);
    refresh();
}

// The random time ------------------------------------------------------------------------------------------

QString ScheduleSheetState::randomRangeWords() const
{
    return m_random ? m_random->currentRangeWords(m_formatting) : QString();
}

bool ScheduleSheetState::randomMomentShown() const
{
    return randomMode() && !eachTargetMode() && m_model->drawnMoment().has_value();
}

QString ScheduleSheetState::randomMomentText() const
{
    const std::optional<DateTime> drawn = m_model ? m_model->drawnMoment() : std::nullopt;
    return drawn ? RandomSchedulePanel::moment(*drawn, m_formatting) : QString();
}

QString ScheduleSheetState::randomZoneWords() const
{
    const std::optional<DateTime> drawn = m_model ? m_model->drawnMoment() : std::nullopt;
    return drawn ? m_model->zoneWords(*drawn) : QString();
}

QString ScheduleSheetState::rangePickWords() const
{
    const DaySpan& span = m_rangeCalendar.span();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto day = [&](QDate d) { return english.toString(d, QStringLiteral("ddd, MMM d, yyyy")); };
    if (!span.first)
        return QStringLiteral("Click the first day");
    if (!span.last)
        return day(*span.first) + QStringLiteral(". Click the last day");
    if (*span.first == *span.last)
        return day(*span.first);
    return day(*span.first) + QStringLiteral(" to ") + day(*span.last);
}

void ScheduleSheetState::enterRandomMode()
{
    if (!live())
        return;
    m_random->enter(rowAccounts(), eachTargetMode());
    refresh();
    Q_EMIT scrollToTop();
}

void ScheduleSheetState::leaveRandomMode()
{
    if (!live())
        return;
    m_random->leave();
    refresh();
    Q_EMIT scrollToTop();
}

bool ScheduleSheetState::choosePreset(const QString& key)
{
    const std::optional<RandomSchedulePreset> preset = enumFromName<RandomSchedulePreset>(key);
    if (!live() || !preset || *preset == RandomSchedulePreset::custom)
        return false;
    m_random->choosePreset(*preset, rowAccounts(), eachTargetMode());
    refresh();
    return true;
}

void ScheduleSheetState::beginCustomRange()
{
    if (!live())
        return;
    const CustomRangeOffer offer = m_random->customRangeOffer();
    m_rangeCalendar.set(
        offer.first, offer.last, offer.preselectedFirst.value_or(offer.current), localDate(m_model->now()));
    m_rangeCalendar.setSpan({ offer.preselectedFirst, offer.preselectedLast });
    Q_EMIT changed();
}

void ScheduleSheetState::tapRangeDay(int year, int month, int day)
{
    if (!live() || !m_rangeCalendar.pickable(year, month, day))
        return;
    m_rangeCalendar.setSpan(tapDaySpan(m_rangeCalendar.span(), QDate(year, month, day)));
    Q_EMIT changed();
}

bool ScheduleSheetState::applyCustomRange()
{
    const DaySpan& span = m_rangeCalendar.span();
    if (!live() || !span.first)
        return false;
    if (!m_random->chooseCustomRange(*span.first, span.last.value_or(*span.first), rowAccounts(), eachTargetMode()))
        return false;
    refresh();
    return true;
}

void ScheduleSheetState::drawAgain()
{
    if (!live() || !randomMode())
        return;
    m_random->drawAgain(rowAccounts(), eachTargetMode());
    refresh();
}

void ScheduleSheetState::drawAgainFor(const QString& accountId)
{
    // Only the lines of unfinished networks carry dice.
    if (!live() || !randomMode() || !eachTargetMode() || !rowAccounts().contains(accountId)
        || m_model->finishedAccounts().contains(accountId))
        return;
    if (m_random->drawAgainFor(accountId))
        refresh();
}

QVariant ScheduleSheetState::confirm()
{
    if (!live())
        return {};
    const ScheduleConfirmation outcome = m_model->confirm(rowAccounts(), eachTargetMode());
    if (outcome.refused || !outcome.moment) {
        refresh();
        return {};
    }
    if (outcome.writesTargetSchedules) {
        if (ComposerNotifier* composer = m_composer.data())
            composer->setTargetSchedules(outcome.targetSchedules);
    }
    return qint64(outcome.moment->millisecondsSinceEpoch());
}

} // namespace pelmora

#include "moc_schedule_sheet_state.cpp"
