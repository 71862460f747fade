#pragma once

// The publishing engine running one family's real adapter against its fake network over real sockets: for
// what the engine does with what the adapter reports (a thread kept as partly live, a retry that finishes
// it).

#include "../publish/engine_fixture.h"

#include "http/loopback_server.h"
#include "http/network_transport.h"

#include <memory>

namespace pelmora::testing {

template<class Adapter, class Fake> class AdapterEngineTest : public EngineTest {
protected:
    /// Stores the account the posts go to, with its secrets; the adapter runs on the test's clock.
    void addAccount(const ConnectedAccount& account, const SecretMap& accountSecrets)
    {
        adapter->setClock(time.clock());
        m_accountId = account.id;
        waitForTask(accounts->upsert(account));
        waitForTask(secrets->write(account.id, accountSecrets));
    }
    Post publish(const QString& postId, bool retryFailed)
    {
        PublishServiceSetup s = setup();
        s.registry = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> { adapter });
        s.http = client;
        auto service = std::make_shared<PublishEngine>(s);
        // Real sockets: the loop runs for real, and no time limit passes since the clock stands still.
        return waitForTask(service->publish(postId, false, true, retryFailed));
    }
    /// The post's target on the account.
    PostTarget target(const QString& postId) { return *stored(postId).targetFor(m_accountId); }

    LoopbackServer server;
    Fake fake { server };
    std::shared_ptr<Adapter> adapter = std::make_shared<Adapter>();
    std::shared_ptr<PelmoraHttp> client = std::make_shared<PelmoraHttp>(
        HttpClientSetup { std::make_shared<NetworkTransport>(), time.delay(), time.clock(), std::nullopt });

private:
    QString m_accountId;
};

} // namespace pelmora::testing
