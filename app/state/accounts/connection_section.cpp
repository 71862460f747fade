#include "state/accounts/connection_section.h"

#include "state/time_formatting.h"

#include <QHash>

#include <algorithm>

namespace pelmora {

namespace {

ConnectionLine sectionLine(QString key, QString label, QString value, QString tone = {}, bool withheld = false)
{
    return ConnectionLine { std::move(key), std::move(label), std::move(value), withheld, std::move(tone) };
}

QString travelIcon(KeysTravel travel)
{
    switch (travel) {
    case KeysTravel::synced:
        return QStringLiteral("sync");
    case KeysTravel::syncNotWorking:
        return QStringLiteral("warning");
    case KeysTravel::thisDeviceOnly:
        return QStringLiteral("devices");
    }
    return {};
}

int tierCopyRank(PlatformTier tier)
{
    switch (tier) {
    case PlatformTier::openApi:
        return 0;
    case PlatformTier::byokApi:
        return 1;
    case PlatformTier::webSession:
        return 2;
    case PlatformTier::handoff:
        return 3;
    }
    return 4;
}

} // namespace

QString connectionWhen(DateTime moment, const TimeFormatting& formatting)
{
    return DateFormatter(QStringLiteral("d MMM y")).format(moment) + QStringLiteral(", ") + formatting.clock(moment);
}

QString connectionSignInTone(const SignInLifetime& lifetime, DateTime now)
{
    if (lifetime.state == SignInState::ended)
        return QStringLiteral("danger");
    if (lifetime.end && *lifetime.end - now < signInEndsSoonWindow)
        return QStringLiteral("warning");
    return {};
}

ConnectionSectionView connectionSectionView(
    const AccountConnection& connection, KeysTravel travel, const std::function<QString(DateTime)>& when, DateTime now)
{
    ConnectionSectionView view;
    view.rows.append(sectionLine(QStringLiteral("network"), QStringLiteral("Network"), connection.networkName));
    view.rows.append(sectionLine(QStringLiteral("method"), QStringLiteral("How it posts"), connection.method));
    // Labels may repeat ("Blog", "Redirect URI"): the occurrence keeps each row's key its own.
    QHash<QString, int> seen;
    for (const ConnectionDetail& detail : connection.details) {
        const int n = seen[detail.label]++;
        view.rows.append(sectionLine(QStringLiteral("detail:%1#%2").arg(detail.label, QString::number(n)), detail.label,
            detail.value, detail.hidden ? QStringLiteral("muted") : QString(), detail.hidden));
    }
    if (connection.signIn)
        view.rows.append(sectionLine(QStringLiteral("signIn"), QStringLiteral("Sign-in"),
            signInText(*connection.signIn, when), connectionSignInTone(*connection.signIn, now)));

    if (connection.storedKeys.isEmpty()) {
        view.noKeysText = noStoredKeysText(connection);
        view.noKeysWarning = connection.keysMissing();
    } else {
        for (const QString& label : connection.storedKeys)
            view.keyLines.append(sectionLine(QStringLiteral("key:") + label, label, QStringLiteral("stored")));
        view.pillText = keysTravelText(travel);
        view.pillTone = keysTravelTone(travel);
        view.pillIcon = travelIcon(travel);
        view.travelExplanation = keysTravelExplanation(travel);
        if (connection.rotatesRefreshTokens && travel != KeysTravel::synced)
            view.oneDeviceWarning = QStringLiteral("%1 can stay connected on only one device: the first device to "
                                                   "renew the sign-in ends the other's.")
                                        .arg(connection.networkName);
    }
    view.connected = when(connection.connectedAt);
    return view;
}

QString connectionCopyText(const ConnectedAccount& account, const AccountConnection& connection, KeysTravel travel,
    const QString& deviceLabel, DateTime now)
{
    return connectionCopyHeader(deviceLabel, now) + QStringLiteral("\n\n")
        + connectionSetupText(account, connection, travel);
}

CopyAllSetupsToast copyAllSetupsToast(int accounts, const AllConnectionSetups& result)
{
    const QString head
        = (accounts == 1 ? QStringLiteral("Setup") : QStringLiteral("Setups of %1 accounts").arg(accounts))
        + QStringLiteral(" copied, without keys or passwords");
    const QString noun = result.unreadable == 1 ? QStringLiteral("account") : QStringLiteral("accounts");
    if (result.timedOut)
        return { QStringLiteral("%1. The keychain did not answer, so the keys of %2 %3 were not read: unlock it and "
                                "copy again.")
                     .arg(head, QString::number(result.unreadable), noun),
            QStringLiteral("warning") };
    if (result.unreadable == 0)
        return { head, QStringLiteral("check") };
    return { QStringLiteral("%1. The keys of %2 %3 could not be read on this device.")
                 .arg(head, QString::number(result.unreadable), noun),
        QStringLiteral("warning") };
}

QList<ConnectedAccount> accountsInCopyOrder(const QList<ConnectedAccount>& accounts)
{
    QList<ConnectedAccount> out = accounts;
    std::stable_sort(out.begin(), out.end(), [](const ConnectedAccount& a, const ConnectedAccount& b) {
        return tierCopyRank(a.tier) < tierCopyRank(b.tier);
    });
    return out;
}

} // namespace pelmora

#include "moc_connection_section.cpp"
