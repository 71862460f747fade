#pragma once

#include "model/connected_account.h"
#include "state/accounts/account_connection.h"
#include "util/date_time.h"

#include <QList>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {

struct TimeFormatting;

/// One labelled line of the connection panel. `tone` is "", "muted", "warning" or "danger".
struct ConnectionLine {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString value MEMBER value CONSTANT)
    Q_PROPERTY(bool withheld MEMBER withheld CONSTANT)
    Q_PROPERTY(QString tone MEMBER tone CONSTANT)

public:
    QString key;
    QString label;
    QString value;
    /// The value is a note in place of a value that matches a stored key.
    bool withheld = false;
    QString tone;

    friend bool operator==(const ConnectionLine&, const ConnectionLine&) = default;
};

/// What the unfolded connection panel shows, decided once per change of the connection or of sync.
struct ConnectionSectionView {
    /// "Network", "How it posts", the details and, when there is one, "Sign-in".
    QList<ConnectionLine> rows;
    /// One line per stored key: "<label>: stored"; empty when none is stored.
    QList<ConnectionLine> keyLines;
    /// The sentence shown instead of key lines; empty when there are key lines.
    QString noKeysText;
    bool noKeysWarning = false;
    QString pillText;
    QString pillTone;
    QString pillIcon;
    QString travelExplanation;
    /// The warning of networks that keep one device signed in; empty when it does not apply.
    QString oneDeviceWarning;
    QString connected;

    friend bool operator==(const ConnectionSectionView&, const ConnectionSectionView&) = default;
};

/// "5 Mar 2026, 9:30 AM": the local date, then the clock as the person reads it.
QString connectionWhen(DateTime moment, const TimeFormatting& formatting);

/// "danger" for an ended sign-in, "warning" for one ending in less than 14 days, else "".
QString connectionSignInTone(const SignInLifetime& lifetime, DateTime now);

ConnectionSectionView connectionSectionView(
    const AccountConnection& connection, KeysTravel travel, const std::function<QString(DateTime)>& when, DateTime now);

/// What "Copy setup" puts on the clipboard: the header, a blank line and the account's setup.
QString connectionCopyText(const ConnectedAccount& account, const AccountConnection& connection, KeysTravel travel,
    const QString& deviceLabel, DateTime now);

/// The toast after "Copy all setups": its message and icon.
struct CopyAllSetupsToast {
    QString message;
    QString icon;

    friend bool operator==(const CopyAllSetupsToast&, const CopyAllSetupsToast&) = default;
};
CopyAllSetupsToast copyAllSetupsToast(int accounts, const AllConnectionSetups& result);
inline const QString copyAllSetupsFailure = QStringLiteral("Could not copy the setups. Nothing was copied.");

/// The accounts in the order their setups are copied: open API, own keys, web session, hand-off, each in
/// list order.
QList<ConnectedAccount> accountsInCopyOrder(const QList<ConnectedAccount>& accounts);

} // namespace pelmora
