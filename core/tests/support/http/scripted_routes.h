#pragma once

// What the fake network servers of the adapter tests share: answers scripted per "<method> <path>" (the
// query is not part of the path), handed out in turn with the last one repeating, the requests that reached
// a route, and recorded answer files with the server's address filled in.

#include "loopback_server.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>

namespace pelmora::testing {

class ScriptedRoutes {
public:
    explicit ScriptedRoutes(LoopbackServer& server)
        : m_server(server)
    { }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()); }
    QString host() const { return m_server.url().host(); }

    static QByteArray pathOf(const ReceivedRequest& r)
    {
        const qsizetype q = r.target.indexOf('?');
        return q < 0 ? r.target : r.target.left(q);
    }

protected:
    void script(const QByteArray& method, const QByteArray& path, QList<Behaviour> answers)
    {
        m_answers[method + ' ' + path] = std::move(answers);
    }

    /// The next scripted answer of the request's route, or none when the route has none.
    std::optional<Behaviour> scripted(const ReceivedRequest& r)
    {
        auto it = m_answers.find(r.method + ' ' + pathOf(r));
        if (it == m_answers.end() || it->second.isEmpty())
            return std::nullopt;
        auto& list = it->second;
        Behaviour b = list.first();
        if (list.size() > 1)
            list.removeFirst();
        return b;
    }

    QList<ReceivedRequest> requestsMatching(const QByteArray& method, const QByteArray& path) const
    {
        QList<ReceivedRequest> out;
        for (const auto& r : m_server.requests())
            if (r.method == method && pathOf(r) == path)
                out.append(r);
        return out;
    }

    /// The recorded answer file, with {{base}} and {{host}} replaced by this server's.
    QByteArray readFixture(const QString& folder, const QString& name) const
    {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            ADD_FAILURE() << "missing fixture " << name.toStdString();
        QByteArray body = file.readAll();
        body.replace("{{base}}", base().toUtf8());
        body.replace("{{host}}", host().toUtf8());
        return body;
    }

    LoopbackServer& m_server;

private:
    std::map<QByteArray, QList<Behaviour>> m_answers;
};

} // namespace pelmora::testing
