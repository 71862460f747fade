// Devices keeping in step through the fake Google Drive: each with its own backend and token, all over one
// Drive. Writes that cross on Drive, duplicate sync files, a refused token, a revoked sign-in and a full
// Drive: the devices end equal and nothing a device wrote is lost.

#include "google_drive_fake.h"
#include "http_fixture.h"
#include "oauth2_mock_server.h"
#include "sync/google_drive_sync_backend.h"
#include "sync/oauth_token_source.h"
#include "sync_devices.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <map>

namespace pelmora::testing {
namespace {

/// What a device holds, without the order in which its stores happened to receive it.
nlohmann::json held(TestDevice& d)
{
    return nlohmann::json::parse(deviceContent(d).dump());
}

class DriveDevicesTest : public HttpTest {
protected:
    static void SetUpTestSuite() { authServer = new AuthorizationServer(); }
    static void TearDownTestSuite()
    {
        delete authServer;
        authServer = nullptr;
    }

    /// Backends over the fake Drive, each device with a token of its own.
    SyncBackendFactory drives(const QString& device)
    {
        return [this, device]() -> std::shared_ptr<SyncBackend> {
            const QString token = QStringLiteral("token-") + device;
            return std::make_shared<GoogleDriveSyncBackend>(
                http, [token](bool) -> QCoro::Task<QString> { co_return token; }, drive.url(),
                driveLog.logger(QStringLiteral("sync.gdrive")));
        };
    }
    /// A backend whose token comes from the Google sign-in, renewed at the local authorization server.
    SyncBackendFactory signedIn(SecretMap keys)
    {
        return [this, keys]() -> std::shared_ptr<SyncBackend> {
            OAuth2Client client = OAuthTokenSource::googleDriveClient(QStringLiteral("my-client"), std::nullopt);
            client.authorizationEndpoint = authServer->url(QStringLiteral("/authorize"));
            client.tokenEndpoint = authServer->url(QStringLiteral("/token"));
            tokens = std::make_shared<OAuthTokenSource>(
                client, http,
                [this](SecretMap written) -> QCoro::Task<void> {
                    saved.push_back(written);
                    co_return;
                },
                keys, time.clock());
            auto source = tokens;
            return std::make_shared<GoogleDriveSyncBackend>(
                http, [source](bool force) -> QCoro::Task<QString> { return source->accessToken(force); }, drive.url(),
                driveLog.logger(QStringLiteral("sync.gdrive")));
        };
    }

    SecretMap keysExpiringIn(std::chrono::seconds in, const QString& access, const QString& refresh)
    {
        return SecretMap { { QStringLiteral("access_token"), access }, { QStringLiteral("refresh_token"), refresh },
            { QStringLiteral("expires_at"), time.now().add(in).toTimestamp() },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
    }

    FakeGoogleDrive::File* syncFile()
    {
        const QList<FakeGoogleDrive::File*> files = drive.marked(QStringLiteral("sync"));
        return files.isEmpty() ? nullptr : files.front();
    }

    QStringList postTexts(TestDevice& d)
    {
        QStringList out;
        for (const PostPtr& p : waitForTask(d.posts->all()))
            out.push_back(p->text);
        out.sort();
        return out;
    }

    static AuthorizationServer* authServer;
    FakeGoogleDrive drive;
    LogLines driveLog;
    std::shared_ptr<OAuthTokenSource> tokens;
    QList<SecretMap> saved;
};

AuthorizationServer* DriveDevicesTest::authServer = nullptr;

TEST_F(DriveDevicesTest, ConvergeWithEveryEditKeptWhateverDriveInterleaves)
{
    for (quint32 seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        drive.files.clear();
        drive.order.clear();
        std::vector<std::unique_ptr<TestDevice>> devices;
        for (const QString& id : { QStringLiteral("laptop"), QStringLiteral("phone"), QStringLiteral("tablet") })
            devices.push_back(std::make_unique<TestDevice>(id, drives(id), time));
        for (auto& d : devices)
            d->sync();

        QRandomGenerator random(seed);
        std::map<QString, QString> expectedText;
        std::map<QString, int> expectedSettings;
        std::map<QString, int> owner;
        int serial = 0;
        QStringList trace;
        for (int step = 0; step < 40; ++step) {
            time.advance(std::chrono::seconds(7));
            const int who = int(random.bounded(3));
            TestDevice& d = *devices[std::size_t(who)];
            const int op = int(random.bounded(100));
            if (op < 35) {
                d.sync();
                trace.push_back(d.id + QStringLiteral(" syncs"));
            } else if (op < 55) {
                const QString id = QStringLiteral("post-%1").arg(++serial);
                const QString text = QStringLiteral("text %1 by %2").arg(serial).arg(d.id);
                waitForTask(d.posts->upsert(testPost(id, text, time.now())));
                owner[id] = who;
                expectedText[id] = text;
                trace.push_back(d.id + QStringLiteral(" writes ") + id);
            } else if (op < 70) {
                QList<PostPtr> owned;
                for (const PostPtr& p : waitForTask(d.posts->all())) {
                    if (owner[p->id] == who)
                        owned.push_back(p);
                }
                if (owned.isEmpty())
                    continue;
                const PostPtr p = owned[int(random.bounded(int(owned.size())))];
                const QString text = QStringLiteral("edit %1 by %2").arg(++serial).arg(d.id);
                PostChanges changes;
                changes.text = text;
                changes.updatedAt = time.now().toLocal();
                waitForTask(d.posts->upsert(std::make_shared<const Post>(p->copyWith(changes))));
                expectedText[p->id] = text;
                trace.push_back(d.id + QStringLiteral(" edits ") + p->id);
            } else if (op < 82) {
                const QString key = QStringLiteral("setting%1").arg(random.bounded(3));
                d.settings->insert(key, SyncItem { Json(++serial), time.now() });
                expectedSettings[key] = serial;
                trace.push_back(d.id + QStringLiteral(" sets ") + key);
            } else if (op < 94) {
                // This device's write is still on its way to Drive when the next writer tests the version.
                FakeGoogleDrive::File* f = syncFile();
                if (!f || f->revisions.size() < 2)
                    continue;
                d.sync();
                drive.holdBackLastWrite(f->id);
                trace.push_back(d.id + QStringLiteral(" syncs, its write still on its way"));
            } else {
                // Another installation made a second sync file at the same moment as the first.
                FakeGoogleDrive::File* f = syncFile();
                if (!f)
                    continue;
                const QByteArray bytes = f->revisions.last().content;
                drive.addFile(f->name, bytes, f->appProperties, f->mimeType, f->parents);
                trace.push_back(QStringLiteral("a duplicate sync file appears"));
            }
        }
        for (int round = 0; round < 3; ++round) {
            for (auto& d : devices) {
                time.advance(std::chrono::seconds(7));
                d->sync();
            }
        }
        const std::string context = trace.join(u'\n').toStdString();
        const Json first = deviceContent(*devices[0]);
        for (auto& d : devices)
            EXPECT_EQ(held(*d), held(*devices[0])) << d->id.toStdString() << "\n" << context;
        std::map<QString, QString> texts;
        for (auto it = first["posts"].begin(); it != first["posts"].end(); ++it)
            texts[toQString(it.key())] = toQString(it.value()["text"].get<std::string>());
        EXPECT_EQ(texts.size(), expectedText.size()) << context;
        for (const auto& [id, text] : expectedText)
            EXPECT_EQ(texts[id].toStdString(), text.toStdString()) << id.toStdString() << "\n" << context;
        for (const auto& [key, value] : expectedSettings)
            EXPECT_EQ(first["settings"][toStd(key)], value) << key.toStdString() << "\n" << context;
        EXPECT_EQ(drive.marked(QStringLiteral("sync")).size(), 1) << "every duplicate was merged and trashed\n"
                                                                  << context;
        if (HasFailure())
            break;
    }
    // The runs met what they were made for.
    EXPECT_TRUE(driveLog.contains(QStringLiteral("on Google Drive at the same moment; merging in")));
    EXPECT_TRUE(
        driveLog.contains(QStringLiteral("Moved a merged duplicate of PELMORA.pelmorasync to the Google Drive trash")));
}

TEST_F(DriveDevicesTest, WritesInTheSameMomentRescueTheReplacedOneAndLoseNothing)
{
    TestDevice laptop(QStringLiteral("laptop"), drives(QStringLiteral("laptop")), time);
    TestDevice phone(QStringLiteral("phone"), drives(QStringLiteral("phone")), time);
    laptop.sync();
    phone.sync();
    laptop.sync();

    waitForTask(
        laptop.posts->upsert(testPost(QStringLiteral("from-laptop"), QStringLiteral("laptop's post"), time.now())));
    waitForTask(
        phone.posts->upsert(testPost(QStringLiteral("from-phone"), QStringLiteral("phone's post"), time.now())));
    laptop.sync();
    // The laptop's write reaches Drive only once the phone has tested the version it read.
    drive.holdBackLastWrite(syncFile()->id);
    driveLog.lines.clear();
    phone.sync();

    EXPECT_TRUE(driveLog.contains(QStringLiteral("Another device wrote PELMORA.pelmorasync on Google Drive at the same "
                                                 "moment; merging in the write this one replaced")))
        << driveLog.lines.join(u'\n').toStdString();
    const QStringList both { QStringLiteral("laptop's post"), QStringLiteral("phone's post") };
    EXPECT_EQ(postTexts(phone), both);
    laptop.sync();
    EXPECT_EQ(postTexts(laptop), both);
    EXPECT_EQ(held(laptop), held(phone));
    EXPECT_TRUE(waitForTask(phone.backend->conflictCopies()).isEmpty()) << "the rescued copy went once merged";
}

TEST_F(DriveDevicesTest, ARefusedTokenMidPassIsRenewedExactlyOnce)
{
    TestDevice phone(QStringLiteral("phone"), drives(QStringLiteral("phone")), time);
    phone.sync();
    TestDevice laptop(QStringLiteral("laptop"),
        signedIn(keysExpiringIn(std::chrono::hours(1), QStringLiteral("stale"), QStringLiteral("refresh-1"))), time);
    drive.refusedTokens = { QStringLiteral("stale") };
    waitForTask(
        laptop.posts->upsert(testPost(QStringLiteral("p"), QStringLiteral("written on the laptop"), time.now())));

    const std::size_t before = authServer->tokenCount();
    laptop.sync();
    authServer->tokenRequestAfter(before);
    EXPECT_EQ(authServer->tokenCount(), before + 1);
    EXPECT_EQ(drive.tokensSeen.count(QStringLiteral("stale")), 1) << "the refused token is not sent again";
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].value(QStringLiteral("refresh_token")).isEmpty(), false);
    EXPECT_TRUE(driveLog.contains(QStringLiteral("Google Drive refused the access token; renewing it")));

    // The renewed token serves the passes that follow.
    laptop.sync();
    EXPECT_EQ(authServer->tokenCount(), before + 1);
    phone.sync();
    EXPECT_EQ(postTexts(phone), QStringList { QStringLiteral("written on the laptop") });
}

TEST_F(DriveDevicesTest, ARevokedSignInEndsThePassAndChangesNothingHere)
{
    TestDevice laptop(QStringLiteral("laptop"),
        signedIn(keysExpiringIn(std::chrono::hours(1), QStringLiteral("good"), QStringLiteral("revoked"))), time);
    laptop.sync();
    waitForTask(laptop.posts->upsert(testPost(QStringLiteral("p"), QStringLiteral("not yet shared"), time.now())));
    const Json before = deviceContent(laptop);
    const qsizetype revisions = syncFile()->revisions.size();

    // Google revokes the sign-in: Drive refuses the token and the renewal is refused too.
    drive.refusedTokens = { QStringLiteral("good") };
    try {
        laptop.sync();
        ADD_FAILURE() << "the pass succeeded";
    } catch (const SyncBackendException& e) {
        EXPECT_EQ(e.message(),
            QStringLiteral("The Google sign-in expired or was revoked: sign in again in Settings > Sync."));
        EXPECT_FALSE(e.retryable());
    }
    EXPECT_EQ(deviceContent(laptop), before);
    EXPECT_EQ(syncFile()->revisions.size(), revisions);
    EXPECT_TRUE(saved.isEmpty());
}

TEST_F(DriveDevicesTest, DriveRefusalsEndThePassWithTheirRetryRuleAndTheNextPassCatchesUp)
{
    struct Case {
        const char* name;
        std::function<void(FakeGoogleDrive&, bool)> refuse;
        QString message;
        bool retryable;
    };
    const QList<Case> cases {
        { "storage full", [](FakeGoogleDrive& d, bool on) { d.intoFullDrive = on; },
            QStringLiteral(
                "Could not write the sync file on Google Drive (HTTP 403): your Google Drive storage is full"),
            false },
        { "rate limited",
            [](FakeGoogleDrive& d, bool on) {
                d.intercept = on ? std::function<std::optional<Behaviour>(const ReceivedRequest&)>(
                                  [](const ReceivedRequest&) { return FakeGoogleDrive::rateLimitExceeded(); })
                                 : nullptr;
            },
            QStringLiteral(
                "Could not look for the sync file on Google Drive (HTTP 403): Google Drive is rate limiting PELMORA; "
                "it tries again shortly"),
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.files.clear();
        drive.order.clear();
        TestDevice laptop(QStringLiteral("laptop"), drives(QStringLiteral("laptop")), time);
        TestDevice phone(QStringLiteral("phone"), drives(QStringLiteral("phone")), time);
        laptop.sync();
        phone.sync();
        waitForTask(laptop.posts->upsert(testPost(QStringLiteral("p"), QStringLiteral("kept"), time.now())));
        const Json before = deviceContent(laptop);
        c.refuse(drive, true);
        try {
            laptop.sync();
            ADD_FAILURE() << "the pass succeeded";
        } catch (const SyncBackendException& e) {
            EXPECT_EQ(e.message().toStdString(), c.message.toStdString());
            EXPECT_EQ(e.retryable(), c.retryable);
        }
        EXPECT_EQ(deviceContent(laptop), before);
        c.refuse(drive, false);
        laptop.sync();
        phone.sync();
        EXPECT_EQ(postTexts(phone), QStringList { QStringLiteral("kept") });
    }
}

} // namespace
} // namespace pelmora::testing
