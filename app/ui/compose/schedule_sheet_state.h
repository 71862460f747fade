#pragma once

#include "random_schedule_panel.h"
#include "schedule_notes.h"
#include "schedule_sheet.h"
#include "settings/app_settings.h"
#include "state/keyed_list_model.h"
#include "state/time_formatting.h"

#include <QDate>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/composer/composer_previews_notifier.h")
Q_MOC_INCLUDE("state/post_store.h")
Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/composer/post_writing.h")

namespace pelmora {

class AccountStore;
class AdapterRegistry;
class DesktopActions;
class ComposerNotifier;
class ComposerPreviewsNotifier;
class PostStore;
class SettingsNotifier;
class PostWriting;
template<typename T> class LiveList;

/// One network's line of the sheet, keyed by account id.
struct ScheduleSheetRow {
    Q_GADGET
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(QString platformId MEMBER platformId CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString handle MEMBER handle CONSTANT)
    Q_PROPERTY(QString timeLabel MEMBER timeLabel CONSTANT)
    Q_PROPERTY(bool inPast MEMBER inPast CONSTANT)
    Q_PROPERTY(bool finished MEMBER finished CONSTANT)
    Q_PROPERTY(QString randomTimeLabel MEMBER randomTimeLabel CONSTANT)
    Q_PROPERTY(QString anotherTimeTip MEMBER anotherTimeTip CONSTANT)

public:
    QString accountId;
    QString platformId;
    QString displayName;
    QString avatarUrl;
    /// The network's name.
    QString label;
    /// The account's handle, else its display name.
    QString handle;
    /// The time the network goes out at, as its button shows it.
    QString timeLabel;
    /// Not after now: the button shows in the danger colour.
    bool inPast = false;
    /// The account is done with the edited post: it takes no random draw.
    bool finished = false;
    /// The account's drawn time in random mode, empty without one.
    QString randomTimeLabel;
    /// "Another time for <label>".
    QString anotherTimeTip;
    friend bool operator==(const ScheduleSheetRow&, const ScheduleSheetRow&) = default;
};

class ScheduleSheetRowModel : public KeyedRows<ScheduleSheetRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const ScheduleSheetRow& row) const override { return row.accountId; }
    bool sameRow(const ScheduleSheetRow& a, const ScheduleSheetRow& b) const override { return a == b; }
};

/// One card of the quick-pick grid, keyed by its label.
struct ScheduleQuickPickRow {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString when MEMBER when CONSTANT)
    Q_PROPERTY(qint64 ms MEMBER ms CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)

public:
    QString label;
    QString when;
    qint64 ms = 0;
    bool selected = false;
    friend bool operator==(const ScheduleQuickPickRow&, const ScheduleQuickPickRow&) = default;
};

class ScheduleQuickPickModel : public KeyedRows<ScheduleQuickPickRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const ScheduleQuickPickRow& row) const override { return row.label; }
    bool sameRow(const ScheduleQuickPickRow& a, const ScheduleQuickPickRow& b) const override { return a == b; }
};

/// One note under the pickers, keyed by its kind and words (a repeat gets its place appended).
struct ScheduleNoteRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString tone MEMBER tone CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)

public:
    QString key;
    QString kind;
    /// "danger", "warning" or "info".
    QString tone;
    QString icon;
    QString text;
    friend bool operator==(const ScheduleNoteRow&, const ScheduleNoteRow&) = default;
};

class ScheduleNoteModel : public KeyedRows<ScheduleNoteRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const ScheduleNoteRow& row) const override { return row.key; }
    bool sameRow(const ScheduleNoteRow& a, const ScheduleNoteRow& b) const override { return a == b; }
};

/// The rows of a list of notes, in its order.
QList<ScheduleNoteRow> scheduleNoteRows(const QList<ScheduleNote>& notes);

/// One chip of the random panel's presets, keyed by the preset's name.
struct RandomPresetRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)

public:
    QString key;
    QString label;
    bool selected = false;
    friend bool operator==(const RandomPresetRow&, const RandomPresetRow&) = default;
};

class RandomPresetModel : public KeyedRows<RandomPresetRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const RandomPresetRow& row) const override { return row.key; }
    bool sameRow(const RandomPresetRow& a, const RandomPresetRow& b) const override { return a == b; }
};

/// A month calendar between two days: the month shown, whether it can move back or on, which days it
/// offers and which of them can be picked (none before today). Months are numbered 1 to 12.
class ScheduleCalendar : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int year READ year NOTIFY changed)
    Q_PROPERTY(int month READ month NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)
    /// Rises on every change, for bindings over offers() and isChosen().
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    using QObject::QObject;

    /// Shows the chosen day's month when the chosen day changed or the shown month left the bounds.
    void set(QDate first, QDate last, QDate chosen, QDate today);
    QDate first() const { return m_first; }
    QDate last() const { return m_last; }
    QDate chosen() const { return m_chosen; }

    int year() const { return m_year; }
    int month() const { return m_month; }
    /// "March 2026".
    QString title() const;
    bool canGoBack() const;
    bool canGoForward() const;
    int revision() const { return m_revision; }

    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();
    /// Within the bounds: a past day lies within them so that a chosen past day still shows.
    Q_INVOKABLE bool offers(int year, int month, int day) const;
    /// Offered and not before today: a tap on it chooses it; the other days are drawn faint.
    Q_INVOKABLE bool pickable(int year, int month, int day) const;
    QDate today() const { return m_today; }
    Q_INVOKABLE bool isChosen(int year, int month, int day) const;
    /// A range picker's span: its first and last days show as chosen, the days between as inside it.
    void setSpan(const DaySpan& span);
    const DaySpan& span() const { return m_span; }
    Q_INVOKABLE bool isSpanEnd(int year, int month, int day) const;
    Q_INVOKABLE bool inSpan(int year, int month, int day) const;
    /// The day a key moves the choice to, from the chosen day (else today): Left and Right a day, Up and
    /// Down a week, Page Up and Page Down a month, Home and End the first and last day of the shown month.
    /// None for any other key, or for a day that cannot be picked.
    std::optional<QDate> dayForKey(int key) const;
    /// `dayForKey` for QML: {year, month, day}, empty for none.
    Q_INVOKABLE QVariantMap keyDay(int key) const;

Q_SIGNALS:
    void changed();

private:
    void show(int year, int month);

    QDate m_first;
    QDate m_last;
    QDate m_chosen;
    QDate m_today;
    DaySpan m_span;
    int m_year = 0;
    int m_month = 0;
    int m_revision = 0;
};

/// The hour and minute wheels of the time picker in the person's 12- or 24-hour clock.
struct TimePickerClock {
    bool use24Hour = true;

    /// "00" to "23", or "12", "1" to "11".
    QStringList hourLabels() const;
    static QStringList minuteLabels();
    static QStringList periodLabels() { return { QStringLiteral("AM"), QStringLiteral("PM") }; }
    /// The hour wheel's row of an hour of the day, and whether it is after noon.
    int rowOf(int hour) const { return use24Hour ? hour : hour % 12; }
    static bool afternoon(int hour) { return hour >= 12; }
    /// The hour of the day the wheels show.
    int hourOf(int row, bool afternoon) const;
};

/// A wheel of the time picker.
enum class TimeWheel { hour, minute, period };

/// What a key pressed on a wheel of the time picker does.
struct TimeWheelKey {
    /// The key is the wheel's: it goes no further.
    bool handled = false;
    /// The row the wheel turns to; none when it stays.
    std::optional<int> row;
    /// The digits typed on the wheel so far; any other key starts them anew.
    QString typed;
    /// The focus goes on to the next wheel: the number typed can take no further digit.
    bool advance = false;
    /// Return or Enter: the picker answers with the time it shows.
    bool accept = false;
};

/// The keys of a wheel at `row`, with `typed` the digits typed on it before: Up and Down turn it one row
/// (round the hours and minutes; AM and PM stop at either end), Home and End to its first and last row;
/// digits type the hour or the minute, two at most ("0" then "9" is 9), a digit that would make too large
/// a number starting anew; once no further digit fits ("7" for a minute, "3" for an hour of 24), the focus
/// goes on. A and P choose AM or PM; Return and Enter answer the picker.
TimeWheelKey timeWheelKey(
    const TimePickerClock& clock, TimeWheel wheel, int row, const QString& typed, int key, const QString& text);

/// What the sheet is given beside the stores and the writing operation it reads.
struct ScheduleSheetSeams {
    /// The tray that keeps PELMORA running when its window closes, and the desktop's periodic task that
    /// publishes while it is closed; none: the tray setting alone decides, and no task publishes.
    std::shared_ptr<DesktopActions> desktop;
    /// The clock, random source and zone the sheet works in; none: the system's, on the clock of the
    /// writing operation (without one, the system's).
    std::optional<ScheduleSheetEnvironment> environment;
    ScheduleDevice device = ScheduleDevice::current();
};

/// The application's seams: the desktop PELMORA runs on, the system's zone and this device.
ScheduleSheetSeams applicationScheduleSheetSeams();

/// The schedule sheet's state while it is open, over the sheet's decisions: it is started when the sheet
/// opens (for the composer, or for a saved post) and rebuilt whenever its sources change. Moments reach
/// QML as epoch milliseconds.
class ScheduleSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The composer, posts and accounts the sheet schedules over, the settings, and the workspace's adapters,
    /// clock and sign-in statuses.
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::PostStore* posts READ posts WRITE setPosts NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::PostWriting* writing READ writing WRITE setWriting NOTIFY sourcesChanged)
    Q_PROPERTY(bool started READ started NOTIFY changed)
    Q_PROPERTY(bool composerMode READ composerMode NOTIFY changed)
    /// The window is compact: the confirm button names no moment.
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool removeOffered READ removeOffered NOTIFY changed)

    Q_PROPERTY(bool eachTargetOffered READ eachTargetOffered NOTIFY changed)
    Q_PROPERTY(bool eachTargetOn READ eachTargetOn NOTIFY changed)
    /// The per-network lines show instead of the calendar.
    Q_PROPERTY(bool eachTargetMode READ eachTargetMode NOTIFY changed)
    Q_PROPERTY(QString eachTargetLabel READ eachTargetLabel CONSTANT)
    Q_PROPERTY(QString eachTargetSubtitle READ eachTargetSubtitle NOTIFY changed)
    Q_PROPERTY(QString eachTargetZoneWords READ eachTargetZoneWords NOTIFY changed)

    Q_PROPERTY(pelmora::ScheduleSheetRowModel* rows READ rows CONSTANT)
    Q_PROPERTY(pelmora::ScheduleQuickPickModel* quickPicks READ quickPicks CONSTANT)
    Q_PROPERTY(pelmora::ScheduleCalendar* calendar READ calendar CONSTANT)
    /// How the post reaches its networks at the chosen times, most pressing first.
    Q_PROPERTY(pelmora::ScheduleNoteModel* notes READ notes CONSTANT)
    /// The date picker of one network's time.
    Q_PROPERTY(pelmora::ScheduleCalendar* targetCalendar READ targetCalendar CONSTANT)

    Q_PROPERTY(qint64 pickedMs READ pickedMs NOTIFY changed)
    Q_PROPERTY(int hour READ hour NOTIFY changed)
    Q_PROPERTY(int minute READ minute NOTIFY changed)
    /// The chosen time of day in the person's clock.
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QString skippedWords READ skippedWords NOTIFY changed)
    Q_PROPERTY(QString zoneWords READ zoneWords NOTIFY changed)
    /// The words under the pickers after a refused confirm; empty otherwise.
    Q_PROPERTY(QString tooCloseWords READ tooCloseWords NOTIFY changed)

    Q_PROPERTY(bool use24Hour READ use24Hour NOTIFY changed)
    Q_PROPERTY(QStringList hourLabels READ hourLabels NOTIFY changed)
    Q_PROPERTY(QStringList minuteLabels READ minuteLabels CONSTANT)
    Q_PROPERTY(QStringList periodLabels READ periodLabels CONSTANT)

    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY changed)

    // The random time.
    Q_PROPERTY(bool randomMode READ randomMode NOTIFY changed)
    Q_PROPERTY(QString randomCardTitle READ randomCardTitle CONSTANT)
    Q_PROPERTY(QString randomCardSubtitle READ randomCardSubtitle CONSTANT)
    Q_PROPERTY(pelmora::RandomPresetModel* randomPresets READ randomPresets CONSTANT)
    /// A minute fits the chosen range: the dice of the networks take taps.
    Q_PROPERTY(bool randomRangeFits READ randomRangeFits NOTIFY changed)
    /// The range in words, or that no time fits it (in the danger colour).
    Q_PROPERTY(QString randomRangeWords READ randomRangeWords NOTIFY changed)
    /// The drawn moment shows in its well: outside per-network mode, once drawn.
    Q_PROPERTY(bool randomMomentShown READ randomMomentShown NOTIFY changed)
    Q_PROPERTY(QString randomMomentText READ randomMomentText NOTIFY changed)
    Q_PROPERTY(QString randomZoneWords READ randomZoneWords NOTIFY changed)
    /// The date-range picker of the custom preset.
    Q_PROPERTY(pelmora::ScheduleCalendar* rangeCalendar READ rangeCalendar CONSTANT)
    /// The range picker has a first day: it can be applied.
    Q_PROPERTY(bool rangePickReady READ rangePickReady NOTIFY changed)
    Q_PROPERTY(QString rangePickWords READ rangePickWords NOTIFY changed)

public:
    /// Idle until its sources are set.
    explicit ScheduleSheetState(QObject* parent = nullptr);
    ScheduleSheetState(ScheduleSheetSeams seams, QObject* parent = nullptr);
    ~ScheduleSheetState() override;

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    ComposerPreviewsNotifier* previews() const;
    void setPreviews(ComposerPreviewsNotifier* previews);
    PostStore* posts() const;
    void setPosts(PostStore* posts);
    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    /// The networks' adapters (the rows' labels, the notes) and whether the extension posts an account's
    /// hand-offs by itself. A sheet over seams only keeps it: its seams stay as they were made.
    PostWriting* writing() const;
    void setWriting(PostWriting* writing);

    /// Opens for the composer, on its scheduled time (or none).
    void startComposer(std::optional<DateTime> current);
    /// Opens for a saved post; false (and nothing opened) when the post is gone.
    bool startSavedPost(const QString& postId, std::optional<DateTime> current);
    /// The prompt's payload: {current: epoch ms or null, postId: a saved post's id, else absent}.
    Q_INVOKABLE bool open(const QVariantMap& payload);
    /// The sheet closed: later answers of its pickers change nothing.
    Q_INVOKABLE void end();

    bool started() const { return m_model != nullptr; }
    bool composerMode() const { return m_model && m_model->composerMode(); }
    bool compact() const { return m_compact; }
    void setCompact(bool compact);
    QString title() const { return QStringLiteral("Schedule post"); }
    bool removeOffered() const { return m_model && m_model->offersRemoveSchedule(); }

    bool eachTargetOffered() const;
    bool eachTargetOn() const { return m_model && m_model->eachTargetSwitch(); }
    bool eachTargetMode() const;
    QString eachTargetLabel() const { return kEachTargetSwitchWords; }
    QString eachTargetSubtitle() const { return eachTargetOn() ? kEachTargetOnWords : kEachTargetOffWords; }
    QString eachTargetZoneWords() const;

    ScheduleSheetRowModel* rows() { return &m_rows; }
    ScheduleQuickPickModel* quickPicks() { return &m_picks; }
    ScheduleCalendar* calendar() { return &m_calendar; }
    ScheduleNoteModel* notes() { return &m_notes; }
    /// The notes as worked out on the last rebuild.
    const QList<ScheduleNote>& noteList() const { return m_noteList; }
    ScheduleCalendar* targetCalendar() { return &m_targetCalendar; }

    qint64 pickedMs() const;
    int hour() const { return m_model ? m_model->hour() : 0; }
    int minute() const { return m_model ? m_model->minute() : 0; }
    QString timeText() const;
    QString skippedWords() const;
    QString zoneWords() const;
    QString tooCloseWords() const;

    bool use24Hour() const { return m_formatting.use24Hour; }
    QStringList hourLabels() const { return TimePickerClock { m_formatting.use24Hour }.hourLabels(); }
    QStringList minuteLabels() const { return TimePickerClock::minuteLabels(); }
    QStringList periodLabels() const { return TimePickerClock::periodLabels(); }
    Q_INVOKABLE int hourRow(int hour) const { return TimePickerClock { m_formatting.use24Hour }.rowOf(hour); }
    Q_INVOKABLE bool afternoon(int hour) const { return TimePickerClock::afternoon(hour); }
    /// A key pressed on the time picker's wheel "hour", "minute" or "period" at that row:
    /// {handled, row (-1 when it stays), typed, advance, accept}.
    Q_INVOKABLE QVariantMap wheelKey(
        const QString& wheel, int row, const QString& typed, int key, const QString& text) const;
    Q_INVOKABLE int hourOf(int row, bool afternoon) const
    {
        return TimePickerClock { m_formatting.use24Hour }.hourOf(row, afternoon);
    }
    /// How many quick-pick cards share a row at a width.
    Q_INVOKABLE int quickPickColumns(double width) const { return QuickPickGrid::forWidth(width).columns; }

    QString confirmLabel() const;
    bool confirmEnabled() const;

    bool randomMode() const { return m_model && m_model->randomMode(); }
    QString randomCardTitle() const { return kRandomCardTitle; }
    QString randomCardSubtitle() const { return kRandomCardSubtitle; }
    RandomPresetModel* randomPresets() { return &m_presets; }
    bool randomRangeFits() const { return m_random && m_random->range().has_value(); }
    QString randomRangeWords() const;
    bool randomMomentShown() const;
    QString randomMomentText() const;
    QString randomZoneWords() const;
    ScheduleCalendar* rangeCalendar() { return &m_rangeCalendar; }
    bool rangePickReady() const { return m_rangeCalendar.span().first.has_value(); }
    QString rangePickWords() const;

    /// The decisions underneath; none before the sheet is started.
    const ScheduleSheetModel* model() const { return m_model.get(); }

    // What the person does.
    Q_INVOKABLE void choosePick(const QString& label);
    Q_INVOKABLE void chooseDay(int year, int month, int day);
    Q_INVOKABLE void chooseTime(int hour, int minute);
    Q_INVOKABLE void setEachTarget(bool on);
    /// Readies the date picker of a network's time: its bounds and day from the network's time (else the
    /// picked one). Answers {hour, minute} to preset the time picker with.
    Q_INVOKABLE QVariantMap beginTargetPick(const QString& accountId);
    Q_INVOKABLE void setTargetTime(const QString& accountId, int year, int month, int day, int hour, int minute);
    /// The moment to close with (epoch ms), or nothing when the time turned out too close and the sheet
    /// stays open. In composer mode the per-network times are written to the composer first.
    Q_INVOKABLE QVariant confirm();
    // The random time.
    /// The random-time card: random mode on with a fresh draw, and the body back at its top.
    Q_INVOKABLE void enterRandomMode();
    /// "Choose a date": the calendar (or the networks' lines) again as they were, the body at its top.
    Q_INVOKABLE void leaveRandomMode();
    /// A preset chip other than "Custom" (which goes through beginCustomRange()); false for another name.
    Q_INVOKABLE bool choosePreset(const QString& key);
    /// Readies the range picker for "Custom": its bounds, today's month, and the earlier range preselected
    /// when it still fits.
    Q_INVOKABLE void beginCustomRange();
    /// A tap on a day of the range picker.
    Q_INVOKABLE void tapRangeDay(int year, int month, int day);
    /// The range picker's span becomes the custom range (a lone first day is a one-day range); false and
    /// nothing changed when it has no first day. A dismissed picker calls nothing.
    Q_INVOKABLE bool applyCustomRange();
    /// "Try another".
    Q_INVOKABLE void drawAgain();
    /// A network's dice: that account's time drawn anew.
    Q_INVOKABLE void drawAgainFor(const QString& accountId);

    /// What "Remove schedule" closes with.
    Q_INVOKABLE qint64 remove() const { return kClearSchedule.millisecondsSinceEpoch(); }

    /// Rebuilds from the sources; the watches call it on every change of one of them.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void sourcesChanged();
    void changed();
    /// The body scrolls back to its top.
    void scrollToTop();

private:
    void start(std::optional<DateTime> current, bool composerMode, std::optional<QString> postId);
    QList<ScheduleRow> currentRows() const;
    void refreshNotes(const Post* edited);
    QStringList rowAccounts() const;
    QDate localDate(DateTime moment) const;
    bool live() const { return m_model && !m_ended; }

    /// The seams and watches over the sources given now.
    void follow();
    /// The sign-in statuses of the workspace given now.
    void readSignInStatuses();
    PostPtr postById(const QString& postId) const;

    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QPointer<PostStore> m_posts;
    QPointer<AccountStore> m_accounts;
    QPointer<SettingsNotifier> m_settings;
    QPointer<PostWriting> m_writing;
    /// Made over the application's sources, not over seams handed in.
    QList<QMetaObject::Connection> m_sourceWatches;
    bool m_timerAsked = false;
    ScheduleSheetSeams m_seams;
    ScheduleSheetEnvironment m_env;
    std::unique_ptr<ScheduleSheetModel> m_model;
    std::unique_ptr<RandomSchedulePanel> m_random;
    std::optional<QString> m_postId;
    bool m_ended = false;
    bool m_compact = false;
    TimeFormatting m_formatting;
    QList<ScheduleRow> m_sheetRows;
    QList<QuickPick> m_pickList;
    ScheduleSheetRowModel m_rows;
    ScheduleQuickPickModel m_picks;
    ScheduleCalendar m_calendar;
    ScheduleCalendar m_targetCalendar;
    QList<ScheduleNote> m_noteList;
    ScheduleNoteModel m_notes;
    // The application's sign-in statuses, loaded anew on every change of their store.
    QHash<QString, SignInStatus> m_signInStatuses;
    std::unique_ptr<LiveList<SignInStatusPtr>> m_signInLive;
    RandomPresetModel m_presets;
    ScheduleCalendar m_rangeCalendar;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace pelmora
