#pragma once

// The Threads adapter against the fake Threads on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/threads/threads_adapter.h"

#include "../adapter_fixture.h"
#include "fake_threads.h"
#include "recording_delay.h"
#include "test_media_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace pelmora::testing {

/// The adapter against the fake Threads, on virtual time; waits between status reads are recorded and end
/// at once.
class ThreadsTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        ThreadsHosts hosts;
        hosts.graph = QUrl(fake.base());
        hosts.website = QUrl(QStringLiteral("http://127.0.0.1:1"));
        adapter->setHosts(hosts);
        adapter->setClock(time.clock());
        adapter->setDelay(waits.delay());
        readMedium = [](const MediaAttachment& m) { return bytesOf(m); };
    }

    std::shared_ptr<AdapterContext> makeContext(
        MediaHostPtr host = nullptr, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        return contextFor(QStringLiteral("Threads"), {}, std::move(broker), std::move(host));
    }

    static QByteArray bytesOf(const MediaAttachment& m)
    {
        return (m.id + QStringLiteral(" bytes ")).toUtf8().repeated(50);
    }

    ConnectedAccount account() const
    {
        ConnectedAccount a = accountOf(QStringLiteral("threads:") + fake.userId, QStringLiteral("threads"),
            PlatformTier::byokApi, QStringLiteral("@pelmora_test (Threads)"));
        a.handle = QStringLiteral("@pelmora_test");
        a.config = { { "user_id", toStd(fake.userId) }, { "username", "pelmora_test" }, { "token_source", "pasted" } };
        return a;
    }
    SecretMap secrets() const
    {
        return { { QStringLiteral("access_token"), fake.validToken },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
    }

    /// A medium as large as its bytes.
    static MediaAttachment media(const QString& id, const QString& mimeType = QStringLiteral("image/jpeg"))
    {
        MediaAttachment m = AdapterTest::media(id, mimeType);
        m.sizeBytes = bytesOf(m).size();
        return m;
    }

    PublishResult publish(const PostVariant& v, MediaHostPtr host = nullptr)
    {
        return publishThrough(*adapter, v, account(), secrets(), makeContext(std::move(host)));
    }

    std::shared_ptr<ThreadsAdapter> adapter = std::make_shared<ThreadsAdapter>();
    FakeThreads fake { server };
    RecordingDelay waits;
};

} // namespace pelmora::testing
