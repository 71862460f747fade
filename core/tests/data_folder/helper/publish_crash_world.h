#pragma once

// What the crash test and its child agree on: the accounts and networks of the data folder, and the
// network log that the child's scripted networks append one line to for every create they receive.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora::testing::crash {

struct WorldAccount {
    const char16_t* id;
    const char16_t* network;
};

inline constexpr WorldAccount worldAccounts[] = {
    { u"a1", u"alpha" },
    { u"a2", u"alpha" },
    { u"a3", u"beta" },
    { u"a4", u"beta" },
    { u"a5", u"beta" },
};

inline QStringList worldAccountIds()
{
    QStringList ids;
    for (const WorldAccount& a : worldAccounts)
        ids << QString::fromUtf16(a.id);
    return ids;
}

/// The display name of a network of the world.
inline QString networkName(const QString& network)
{
    return network == u"alpha" ? QStringLiteral("Alpha") : QStringLiteral("Beta");
}

inline QString networkOf(const QString& accountId)
{
    for (const WorldAccount& a : worldAccounts) {
        if (accountId == a.id)
            return QString::fromUtf16(a.network);
    }
    return {};
}

/// "networks.log" in the folder given to the child beside the data folder.
inline QString networkLogName()
{
    return QStringLiteral("networks.log");
}

/// One create that reached a network: "<postId> <accountId> <start>", where start is the number of the
/// child process that sent it.
struct NetworkLine {
    QString postId;
    QString accountId;
    int start = 0;

    QString remoteId() const { return QStringLiteral("remote-%1-%2-%3").arg(postId, accountId).arg(start); }
};

/// The lines of the log; a line that does not parse (the child is killed only between whole writes, so
/// there should be none) is kept with an empty post id.
inline QList<NetworkLine> readNetworkLog(const QString& path)
{
    QList<NetworkLine> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        const QStringList parts = QString::fromUtf8(raw).split(u' ');
        bool ok = false;
        const int start = parts.value(2).toInt(&ok);
        if (parts.size() != 3 || !ok)
            out.push_back(NetworkLine {});
        else
            out.push_back(NetworkLine { parts[0], parts[1], start });
    }
    return out;
}

} // namespace pelmora::testing::crash
