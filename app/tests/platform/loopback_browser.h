#pragma once

// A browser for the sign-in tests: plain requests over real sockets on 127.0.0.1 that do not follow redirects.

#include "wait_for.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace pelmora::testing {

struct BrowserAnswer {
    int status = 0;
    QByteArray location;
    QByteArray cacheControl;
    QByteArray contentType;
    QByteArray allow;
    QByteArray body;
};

class LoopbackBrowser {
public:
    LoopbackBrowser() { m_manager.setProxy(QNetworkProxy::NoProxy); }

    BrowserAnswer visit(const QUrl& address, const QByteArray& method = "GET")
    {
        QNetworkRequest request(address);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_manager.sendCustomRequest(request, method);
        // Far beyond what a slow machine needs: only a relay that never answers reaches it.
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }))
            << "no answer from " << qPrintable(address.toString());
        BrowserAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.location = reply->rawHeader("location");
        answer.cacheControl = reply->rawHeader("cache-control");
        answer.contentType = reply->rawHeader("content-type");
        answer.allow = reply->rawHeader("allow");
        answer.body = reply->readAll();
        reply->deleteLater();
        return answer;
    }

private:
    QNetworkAccessManager m_manager;
};

/// A port on 127.0.0.1 that nothing listened on a moment ago, so that parallel runs do not collide.
inline int freeLoopbackPort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

/// Whether another listener may take the port now.
inline bool portIsFree(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
}

} // namespace pelmora::testing
