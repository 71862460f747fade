// The description written in the alt-text dialog, read back from a real relay on loopback: the note's
// imeta tag carries it as "alt"; the NIP-96 server got it with the upload too.
#include "adapters/nostr/nostr_adapter.h"
#include "adapters/nostr/nostr_relay.h"
#include "http/pelmora_http.h"

#include "described_media.h"
#include "nip96_harness.h"
#include "relay_harness.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

const QString secretKey = QStringLiteral("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef");

TEST(NostrAltText, TheNoteOnTheRelayCarriesTheDescriptionInItsImeta)
{
    testing::Nip96Server nip96;
    testing::RelayHarness harness({ QStringLiteral("relay=accept") });
    const QString relay = harness.url(QStringLiteral("relay"));
    const NostrKeys keys = NostrKeys::parse(secretKey);
    NostrAdapterOptions options;
    options.timings.acceptGrace = 300ms; // real time: the outcome, not the timing, is under test
    options.timings.connectGrace = 2s;
    NostrAdapter adapter(options);
    ConnectedAccount account;
    account.id = QStringLiteral("nostr-x");
    account.platformId = QStringLiteral("nostr");
    account.config
        = Json { { "pubkey", keys.publicKeyHex().toStdString() }, { "relays", Json::array({ relay.toStdString() }) },
              { "nip96Server", nip96.base(QStringLiteral("ok")).toStdString() } };

    MediaAttachment photo;
    photo.id = QStringLiteral("heron");
    photo.path = QStringLiteral("/tmp/heron.png");
    photo.mimeType = QStringLiteral("image/png");
    photo.fileName = QStringLiteral("heron.png");
    PostVariant variant;
    variant.text = QStringLiteral("At the pond");
    variant.media = { testing::describedThroughTray(photo) };

    AdapterContext context(nullptr, std::make_shared<PelmoraHttp>(), nullptr, {},
        [](const MediaAttachment& m) -> QCoro::Task<QByteArray> { co_return m.id.toUtf8().repeated(100); });
    const PublishResult result = testing::waitForTask(
        adapter.publish(variant, account, { { QStringLiteral("privateKey"), secretKey } }, context));
    ASSERT_TRUE(result.success) << (result.error ? result.error->message.toStdString() : "");

    QString uploadedAlt;
    for (const Json& r : nip96.requests()) {
        if (r["method"] == "POST")
            uploadedAlt = QString::fromStdString(r["fields"].value("alt", std::string()));
    }
    EXPECT_EQ(uploadedAlt, testing::savedDescription);

    auto session = testing::waitForTask(RelaySession::open(relay, Logger(QStringLiteral("t")), {}, 5s)).session;
    ASSERT_TRUE(session);
    const RelayQueryResult read = testing::waitForTask(
        session->query({ { "ids", Json::array({ result.remoteId.value_or(QString()).toStdString() }) } }, 5s));
    ASSERT_EQ(read.events.size(), 1u);
    QStringList alts;
    for (const QStringList& tag : read.events.front().tags) {
        if (tag.value(0) == u"imeta") {
            for (const QString& entry : tag) {
                if (entry.startsWith(QStringLiteral("alt ")))
                    alts.append(entry.mid(4));
            }
        }
    }
    EXPECT_EQ(alts, QStringList { testing::savedDescription });
    testing::waitForTask(session->close());
    testing::drainEvents();
}

} // namespace
} // namespace pelmora
