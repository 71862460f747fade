#pragma once

// The Threads adapter against the fake Threads on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/threads/threads_adapter.h"

#include "fake_threads.h"
#include "http_fixture.h"
#include "recording_delay.h"
#include "test_media_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace pelmora::testing {

/// The adapter against the fake Threads, on virtual time; waits between status reads are recorded and end
/// at once.
class ThreadsTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        ThreadsHosts hosts;
        hosts.graph = QUrl(fake.base());
        hosts.website = QUrl(QStringLiteral("http://127.0.0.1:1"));
        adapter->setHosts(hosts);
        adapter->setClock(time.clock());
        adapter->setDelay(waits.delay());
    }

    std::shared_ptr<AdapterContext> makeContext(
        MediaHostPtr host = nullptr, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        AdapterContextOptions options;
        options.clock = time.clock();
        options.networkName = QStringLiteral("Threads");
        options.log = log;
        options.onEvent = [this](const ProgressEvent& e) { events.push_back(e); };
        return std::make_shared<AdapterContext>(
            std::move(broker), http, std::move(host), [this](const QString& s) { statuses << s; },
            [this](const MediaAttachment& m) -> QCoro::Task<QByteArray> { co_return bytesOf(m); }, std::move(options));
    }

    static QByteArray bytesOf(const MediaAttachment& m)
    {
        return (m.id + QStringLiteral(" bytes ")).toUtf8().repeated(50);
    }

    ConnectedAccount account() const
    {
        ConnectedAccount a;
        a.id = QStringLiteral("threads:") + fake.userId;
        a.platformId = QStringLiteral("threads");
        a.tier = PlatformTier::byokApi;
        a.displayName = QStringLiteral("@pelmora_test (Threads)");
        a.handle = QStringLiteral("@pelmora_test");
        a.config = { { "user_id", toStd(fake.userId) }, { "username", "pelmora_test" }, { "token_source", "pasted" } };
        return a;
    }
    SecretMap secrets() const
    {
        return { { QStringLiteral("access_token"), fake.validToken },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
    }

    static PostVariant post(const QString& text, QStringList parts = {})
    {
        PostVariant v;
        v.postId = QStringLiteral("post-1");
        v.text = text;
        v.threadParts = std::move(parts);
        return v;
    }
    static MediaAttachment media(const QString& id, const QString& mimeType = QStringLiteral("image/jpeg"))
    {
        MediaAttachment m;
        m.id = id;
        m.path = QStringLiteral("/media/") + id;
        m.fileName = id + (mimeType.startsWith(u"video/") ? QStringLiteral(".mp4") : QStringLiteral(".jpg"));
        m.mimeType = mimeType;
        m.sizeBytes = bytesOf(m).size();
        return m;
    }

    PublishResult publish(const PostVariant& v, MediaHostPtr host = nullptr)
    {
        auto context = makeContext(std::move(host));
        return run(adapter->publishSettled(v, account(), secrets(), *context));
    }

    QStringList logLines(LogLevel level) const
    {
        QStringList out;
        for (const auto& r : records)
            if (r.level == level)
                out << r.message;
        return out;
    }

    std::shared_ptr<ThreadsAdapter> adapter = std::make_shared<ThreadsAdapter>();
    FakeThreads fake { server };
    RecordingDelay waits;
    QStringList statuses;
    std::vector<ProgressEvent> events;
    std::vector<LogRecord> records;
    Logger log { QStringLiteral("adapter"), [this](const LogRecord& r) { records.push_back(r); } };
};

} // namespace pelmora::testing
