#pragma once

// The Bluesky adapter against the reference PDS: an HTTP test on virtual time with the harness's accounts,
// the files the test's attachments are read from, and a sign-in to one of the accounts.

#include "adapters/adapter_context.h"
#include "adapters/bluesky/bluesky_adapter.h"

#include "http_fixture.h"
#include "pds_harness.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <map>
#include <memory>

namespace pelmora::testing {

class PdsTest : public HttpTest {
protected:
    explicit PdsTest(QStringList handles = { QStringLiteral("alice") })
        : m_handles(std::move(handles))
    { }

    void SetUp() override
    {
        HttpTest::SetUp();
        pds = std::make_unique<PdsHarness>(m_handles);
        ASSERT_TRUE(pds->failure().empty()) << pds->failure();
    }

    void TearDown() override
    {
        pds.reset();
        HttpTest::TearDown();
    }

    /// A context on the test's clock and client; attachments are read by `reader`, by default from `files` by
    /// their id.
    std::shared_ptr<AdapterContext> makeContext(MediaReader reader = {}, AdapterContextOptions options = {})
    {
        options.clock = time.clock();
        if (!reader)
            reader = filesReader();
        return std::make_shared<AdapterContext>(
            nullptr, http, nullptr, StatusCallback {}, std::move(reader), std::move(options));
    }

    /// Reads an attachment from `files` by its id.
    MediaReader filesReader() const
    {
        return
            [files = this->files](const MediaAttachment& m) -> QCoro::Task<QByteArray> { co_return files->at(m.id); };
    }

    /// Signs in to one of the harness's accounts with its app password; `identifier` as the person typed it,
    /// by default the account's handle; over `context`, by default a fresh one.
    ConnectResult connect(int account = 0, std::optional<QString> identifier = std::nullopt,
        std::shared_ptr<AdapterContext> context = nullptr)
    {
        if (!context)
            context = makeContext();
        const ConnectInput input
            = { { QStringLiteral("identifier"), identifier.value_or(pds->account(account).handle) },
                  { QStringLiteral("app_password"), pds->account(account).appPassword },
                  { QStringLiteral("service"), pds->url().toString() } };
        return run(adapter.connect(PlatformTier::openApi, input, *context));
    }

    /// The account's post records, oldest first.
    Json records(int account = 0)
    {
        return pds->command({ { "cmd", "listRecords" }, { "did", pds->account(account).did } });
    }

    /// The bytes the PDS keeps for a blob of the account.
    QByteArray blob(const QString& cid, int account = 0)
    {
        QUrl address = pds->url();
        address.setPath(QStringLiteral("/xrpc/com.atproto.sync.getBlob"));
        address.setQuery(
            QUrlQuery { { QStringLiteral("did"), pds->account(account).did }, { QStringLiteral("cid"), cid } });
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(address));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(60)));
        const QByteArray body = reply->readAll();
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        reply->deleteLater();
        return body;
    }

    BlueskyAdapter adapter { BlueskyAdapterOptions {
        QUrl(QStringLiteral("https://bsky.invalid")), QUrl(QStringLiteral("https://video.invalid")), {} } };
    std::shared_ptr<std::map<QString, QByteArray>> files = std::make_shared<std::map<QString, QByteArray>>();
    std::unique_ptr<PdsHarness> pds;

private:
    QStringList m_handles;
};

} // namespace pelmora::testing
