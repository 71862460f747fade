#pragma once

// A fake Reddit API on 127.0.0.1 answering from the recorded answers of tests/fixtures/reddit, each named after
// the section of Reddit's API reference it follows.

#include "../adapter_fixture.h"

namespace pelmora::testing {

/// Answers by "<method> <path>" from the recorded answers; 404 for anything unscripted.
class FakeReddit : public FakeNetwork<FakeReddit> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_REDDIT_FIXTURES, jsonUTF8, "", methodThenPath };

    explicit FakeReddit(LoopbackServer& server)
        : FakeNetwork(server)
    {
        answerScriptedElse(
            [](const ReceivedRequest&) { return json(404, R"({"message": "Not Found", "error": 404})"); });
    }
    Behaviour fixture(const QString& name, int status = 200) const
    {
        return FakeNetwork::fixture(name, status, { { "id", "1abc2d" } });
    }
};

} // namespace pelmora::testing
