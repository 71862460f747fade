#pragma once

#include "model/connected_account.h"
#include "publish/schedule_hold_plan.h"
#include "signin/sign_in_status.h"
#include "util/date_time.h"
#include "util/enum_names.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace pelmora {

class AdapterRegistry;
class VariantResolver;
struct Post;

/// How much a note matters; notes sort in this order.
enum class ScheduleNoteTone { danger, warning, info };

template<>
inline constexpr std::array enumNames<ScheduleNoteTone> = {
    EnumName<ScheduleNoteTone> { ScheduleNoteTone::danger, "danger" },
    EnumName<ScheduleNoteTone> { ScheduleNoteTone::warning, "warning" },
    EnumName<ScheduleNoteTone> { ScheduleNoteTone::info, "info" },
};

/// What a note is about; it picks the note's icon and takes no part in the order.
enum class ScheduleNoteKind {
    signInEnded,
    signInRefused,
    turnedOff,
    nightTimeTap,
    farAwayOnDevice,
    beyondHold,
    heldByPlatform,
    deviceOn,
    handoff,
    automaticHandoff,
    signInDeadlineFirst,
    signInEndsFirst,
    signInRenewsFirst,
};

template<>
inline constexpr std::array enumNames<ScheduleNoteKind> = {
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::signInEnded, "signInEnded" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::signInRefused, "signInRefused" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::turnedOff, "turnedOff" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::nightTimeTap, "nightTimeTap" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::farAwayOnDevice, "farAwayOnDevice" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::beyondHold, "beyondHold" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::heldByPlatform, "heldByPlatform" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::deviceOn, "deviceOn" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::handoff, "handoff" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::automaticHandoff, "automaticHandoff" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::signInDeadlineFirst, "signInDeadlineFirst" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::signInEndsFirst, "signInEndsFirst" },
    EnumName<ScheduleNoteKind> { ScheduleNoteKind::signInRenewsFirst, "signInRenewsFirst" },
};

/// One line under the schedule sheet's pickers: how the post reaches some of its networks.
struct ScheduleNote {
    ScheduleNoteKind kind = ScheduleNoteKind::deviceOn;
    ScheduleNoteTone tone = ScheduleNoteTone::info;
    /// A finished sentence.
    QString text;
    /// How many networks the note names: 1 for a note about one, 0 for the note without any target.
    int count = 0;

    friend bool operator==(const ScheduleNote&, const ScheduleNote&) = default;
};

/// The icon of the design system's icon font that stands for a kind of note.
QString scheduleNoteIcon(ScheduleNoteKind kind);

/// The facts of one target of the post at the chosen times.
struct ScheduleNoteTarget {
    ConnectedAccount account;
    /// The network's name, or "<name> (<account>)" when the post goes to several accounts of it.
    QString label;
    DateTime due;
    ScheduleHoldPlan plan;
    std::optional<SignInStatus> status;
    SignInPolicy policy;
    /// The browser extension posts this hand-off by itself.
    bool automatic = false;
};

/// The kind of device the application runs on; what a post waiting on it needs differs by kind.
class ScheduleDevice {
public:
    enum Kind { ios, android, desktop, web };

    constexpr ScheduleDevice(Kind kind)
        : m_kind(kind)
    { }
    /// The running build's kind.
    static ScheduleDevice current();
    constexpr Kind kind() const { return m_kind; }
    friend constexpr bool operator==(ScheduleDevice, ScheduleDevice) = default;

private:
    Kind m_kind;
};

/// A local moment before 07:00 or from 23:00 on.
bool isNightTime(const DateTime& moment);

/// Whether the extension posts an account's hand-offs by itself.
using ScheduleAutomaticHandoffTest = std::function<bool(const ConnectedAccount& account)>;
/// The local time of day of a moment as the person reads clocks.
using ScheduleClockText = std::function<QString(const DateTime& moment)>;

/// One line of facts per target of `post` that is still to go out and whose account and adapter are
/// there, in the post's order; a target without a time is left out. With `delegateSchedules` off no
/// network holds the post.
QList<ScheduleNoteTarget> scheduleNoteTargets(const QList<ConnectedAccount>& accounts,
    const ScheduleAutomaticHandoffTest& automaticHandoff, bool delegateSchedules, const DateTime& now, const Post& post,
    const AdapterRegistry& registry, const VariantResolver& resolver, const QHash<QString, SignInStatus>& statuses);

/// The notes of the targets, most pressing first: danger, warning, info; within a tone the note naming more
/// networks first; else in the order they were made. Without targets, the device's words alone.
/// `minimizeToTray`: closing the window leaves PELMORA running in the tray; `timerPublishes`: the desktop's
/// periodic task publishes due posts while PELMORA is closed.
QList<ScheduleNote> scheduleNotes(const QList<ScheduleNoteTarget>& targets, const ScheduleClockText& clock,
    bool minimizeToTray, bool timerPublishes, ScheduleDevice device, const DateTime& now);

} // namespace pelmora
