#pragma once

#include "settings/app_settings.h"
#include "util/date_time.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelmora {

/// The answers of the sync offer.
enum class SyncOfferChoice { folder, googleDrive, webdav, s3, transferFile, newUser };

/// "folder", "googleDrive", ...; none for an unknown name.
std::optional<SyncOfferChoice> syncOfferChoiceNamed(const QString& name);
QString syncOfferChoiceName(SyncOfferChoice choice);

/// A result kept for the "While you were away" summary.
struct UnseenResultEntry {
    QString title;
    QStringList lines;
    DateTime at;
    QString postId;
};

/// What the "While you were away" summary offers besides its entries.
struct UnseenResultsOffer {
    /// "See Activity": only when Activity still lists one of the posts.
    bool seeActivity = false;
    /// Why there is no link, or empty.
    QString note;
};

/// The offer for entries of which `listed` posts still stand in Activity, under the retention in force.
UnseenResultsOffer unseenResultsOffer(int listed, PublishedPostRetention retention);

/// What the first-start questions need of the shell and the rest of the application. Every dialog
/// answers none when it was dismissed or could not be shown.
class FirstStartHost {
public:
    virtual ~FirstStartHost() = default;

    /// The shell is still shown: nothing is asked or opened once it went away.
    virtual bool mounted() const = 0;
    virtual bool demo() const = 0;
    /// The settings of the moment.
    virtual AppSettings settings() const = 0;
    virtual QCoro::Task<void> updateSettings(std::function<AppSettings(const AppSettings&)> change) = 0;
    /// The device's current time.
    virtual DateTime now() const = 0;

    /// Waits for the first load of the accounts: false when it failed.
    virtual QCoro::Task<bool> accountsLoaded() = 0;
    virtual int accountCount() const = 0;
    virtual QCoro::Task<std::optional<SyncOfferChoice>> showSyncOffer() = 0;
    /// Acts on an answer of the sync offer and waits until what it opened is closed.
    virtual QCoro::Task<void> openSyncOfferChoice(SyncOfferChoice choice) = 0;

    /// The platform makes the application ask for notification permission (the phone); then asks.
    virtual bool notificationPromptApplies() const = 0;
    virtual QCoro::Task<void> askAboutNotifications() = 0;

    /// Update checks are available here (and this is not the demo workspace).
    virtual bool updateChecksApply() const = 0;
    /// "Check for updates?": true for "Check once a day".
    virtual QCoro::Task<std::optional<bool>> askAboutUpdateChecks() = 0;

    /// The notification access view is known.
    virtual bool notificationAccessKnown() const = 0;
    /// Notifications are on with their results channel: results reached the person already.
    virtual bool notificationsNeedNoAttention() const = 0;
    virtual QCoro::Task<QList<UnseenResultEntry>> readUnseenResults() = 0;
    /// Empties the entries, keeping the time of the newest.
    virtual QCoro::Task<void> clearUnseenResults() = 0;
    /// How many of these posts Activity lists (they exist and left the drafts and the schedule).
    virtual QCoro::Task<int> postsInActivity(QStringList postIds) = 0;
    /// "While you were away" with the entries newest first: true for "See Activity".
    virtual QCoro::Task<std::optional<bool>> showUnseenResults(
        QList<UnseenResultEntry> newestFirst, UnseenResultsOffer offer)
        = 0;
    virtual void goToActivity() = 0;
};

/// Whose turn the shell's prompts have: the first-start questions, or a "While you were away" summary of
/// results kept while the shell was shown. One asks at a time; a result kept meanwhile is shown after.
struct PromptTurn {
    bool busy = false;
    /// A result was kept while a prompt was up.
    bool pending = false;
};

/// The first-start questions (`firstStart`) or, without them, the "While you were away" summary; then the
/// summary again for every result kept in the meantime. A call while another holds the turn only marks
/// the result as pending for it.
QCoro::Task<void> askInTurn(std::shared_ptr<FirstStartHost> host, std::shared_ptr<PromptTurn> turn, bool firstStart);

/// The questions of the first start, one after the other: the sync offer, the notification prompt, the
/// update question and the "While you were away" summary. Each step starts only while the shell is shown.
QCoro::Task<void> askFirstStartQuestions(std::shared_ptr<FirstStartHost> host);
QCoro::Task<void> offerSyncOnFirstStart(std::shared_ptr<FirstStartHost> host);
QCoro::Task<void> askUpdateQuestion(std::shared_ptr<FirstStartHost> host);
QCoro::Task<void> showUnseenResultsIfAny(std::shared_ptr<FirstStartHost> host);

} // namespace pelmora
