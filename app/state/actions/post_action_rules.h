#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "settings/app_settings.h"
#include "util/date_time.h"
#include "util/exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// Networks still hold scheduled copies of a post that could not be taken back.
class HeldCopiesException : public PelmoraException {
public:
    HeldCopiesException(QStringList networkNames, QString reason);

    const QStringList& networkNames() const { return m_names; }
    const QString& reason() const { return m_reason; }

    /// "<names> still hold(s) a scheduled copy that PELMORA could not remove (<reason>). Try again when you
    /// are online, or delete it on those sites / that site."
    static QString textOf(const QStringList& networkNames, const QString& reason);

private:
    QStringList m_names;
    QString m_reason;
};

/// The post moved to a new time: scheduled at it, updated at `now`; the targets' own times that are still
/// to go out move by the same offset.
Post rescheduledPost(const Post& post, const DateTime& newTime, const DateTime& now);

/// A Discord target without its own "mentionEveryone" choice gets the setting's; every other target is
/// returned as it is.
PostTarget withMentionDefault(
    const PostTarget& target, const std::optional<QString>& networkId, const AppSettings& settings);
/// `withMentionDefault` for every target, with the network of its connected account.
Post withMentionDefaults(const Post& post, const QList<ConnectedAccount>& accounts, const AppSettings& settings);

/// Whether the target went out, was handed off or skipped: a save or a new schedule leaves it as it is.
bool isSettledTarget(const PostTarget& target);

} // namespace pelmora
