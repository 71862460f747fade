#pragma once

#include "adapters/nostr/nostr_event.h"
#include "adapters/nostr/nostr_relay.h"
#include "util/json.h"
#include "util/logger.h"

#include "relay_harness.h"
#include "wait_for.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace pelmora::testing {

/// The text notes the harness's relay "main" holds (up to 500), read back the way a client would.
inline QList<NostrEvent> relayNotes(const RelayHarness& relay)
{
    using namespace std::chrono_literals;
    auto opening = RelaySession::open(relay.url(QStringLiteral("main")), Logger(QStringLiteral("e2e")), {}, 8s);
    RelayOpenResult opened = waitForTask(std::move(opening));
    if (!opened.session) {
        ADD_FAILURE() << "the relay could not be read";
        return {};
    }
    const Json filter { { "kinds", Json::array({ 1 }) }, { "limit", 500 } };
    const RelayQueryResult read = waitForTask(opened.session->query(filter, 10s));
    waitForTask(opened.session->close());
    return read.events;
}

} // namespace pelmora::testing
