// Facebook Pages and Instagram the way a person reaches them: the application's window over a fresh data
// folder and the real keychain, a WebDAV media host (rclone) set up in the settings, a Page and an Instagram
// professional account added through the wizard with pasted tokens against fake Graph APIs on 127.0.0.1,
// and one post with a photo written and published to both from the compose screen. The Page got the photo
// itself; Instagram fetched it from the host's public address, published it once, and the copy is gone.
// A Page whose token lacks the right to post fails that post once, and the account's sign-in stands.
#include "person_workspace_test.h"

#include "adapters/builtin_adapters.h"
#include "adapters/facebook/facebook_adapter.h"
#include "adapters/instagram/instagram_adapter.h"
#include "media/render_parameters.h"
#include "model/post.h"
#include "platform/app_storage.h"
#include "state/composer/composer_notifier.h"
#include "state/media_host_config.h"
#include "storage/post_repository.h"

#include "facebook_fixture.h"
#include "fake_instagram.h"
#include "fake_threads.h"
#include "test_photos.h"
#include "webdav_peer.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

const QByteArray metaPageId = "204000000000001";
const QByteArray metaIgUser = "17841400000000001";

class MetaEndToEnd : public testing::PersonWorkspaceTest {
protected:
    void SetUp() override
    {
        if (!testing::WebDavPeer::available())
            GTEST_SKIP() << "rclone is not installed (tools/setup installs it)";
        PersonWorkspaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(peer.start());
        ASSERT_TRUE(QDir().mkpath(peer.root() + QStringLiteral("/PELMORA")));
        scriptFacebook();
        scriptInstagram();

        // The built-in networks, Meta's at the fakes.
        auto registry = std::make_shared<AdapterRegistry>(builtinAdapters());
        const auto facebook = std::dynamic_pointer_cast<FacebookAdapter>(registry->require(QStringLiteral("facebook")));
        const auto instagram
            = std::dynamic_pointer_cast<InstagramAdapter>(registry->require(QStringLiteral("instagram")));
        ASSERT_TRUE(facebook && instagram);
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1").arg(testing::LoopbackServer::closedPort()));
        FacebookHosts fbHosts;
        fbHosts.api = QUrl(graph.base());
        fbHosts.web = nowhere;
        facebook->setHosts(fbHosts);
        InstagramHosts igHosts;
        igHosts.graph = QUrl(ig.base());
        igHosts.api = QUrl(ig.base());
        igHosts.web = nowhere;
        instagram->setHosts(igHosts);
        startServices(registry);
    }

    /// The Graph API as a Page admin's Explorer token meets it: a long-lived exchange, the person, the
    /// granted permissions, the Pages the token manages, and a photo post on the Page.
    void scriptFacebook()
    {
        graph.on("oauth/access_token",
            { graph.fixture(QStringLiteral("facebook-login_guides_access-tokens_get-long-lived")) }, "GET");
        graph.on("me", { graph.fixture(QStringLiteral("graph-api_reference_user")) }, "GET");
        graph.on("me/permissions",
            { graph.fixture(
                QStringLiteral("graph-api_reference_user_permissions"), 200, { { "engagement", "granted" } }) },
            "GET");
        graph.on("me/accounts",
            { graph.fixture(QStringLiteral("graph-api_reference_user_accounts"), 200,
                { { "id", metaPageId }, { "name", "Harbour Studio" }, { "token", "EAAPageTokenHarbour" },
                    { "username", "HarbourStudio" } }) },
            "GET");
        graph.on("debug_token",
            { graph.fixture(QStringLiteral("graph-api_reference_debug_token"), 200,
                { { "app", "1234567890123456" }, { "type", "PAGE" }, { "application", "Harbour App" },
                    { "expires", "0" }, { "valid", "true" } }) },
            "GET");
        graph.on(metaPageId + "/photos",
            { graph.fixture(QStringLiteral("graph-api_reference_page_photos"), 200,
                { { "id", "301000000000009" }, { "post", metaPageId + "_401000000000009" } }) });
    }
    /// The Instagram Graph API for a professional account: the profile, one container made from the media
    /// address (fetched as Instagram fetches it), ready at once, published, and its permalink.
    void scriptInstagram()
    {
        ig.on("me", { ig.fixture("instagram-platform_reference_me", { { "type", "BUSINESS" } }) }, "GET");
        ig.on(metaIgUser + "/media",
            { ig.fixture("instagram-platform_content-publishing_container", { { "id", "c1" } }) });
        ig.on("c1",
            { ig.fixture("instagram-platform_reference_ig-container",
                { { "code", "FINISHED" }, { "status", "Finished: Media has been uploaded" }, { "id", "c1" } }) },
            "GET");
        ig.on(metaIgUser + "/media_publish",
            { ig.fixture("instagram-platform_reference_media-publish", { { "id", "m1" } }) });
        ig.on("m1",
            { ig.fixture("instagram-platform_reference_ig-media_permalink", { { "code", "Cm1" }, { "id", "m1" } }) },
            "GET");
        ig.beforeAnswer = [this](const testing::ReceivedRequest& r) {
            if (r.method != "POST" || testing::ScriptedRoutes::pathOf(r) != "/v25.0/" + metaIgUser + "/media")
                return;
            const QString address = testing::FakeInstagram::form(r).value(QStringLiteral("image_url"));
            const auto [status, body] = testing::fetchBlocking(QUrl(address));
            QMutexLocker lock(&fetchedLock);
            fetched[address] = status == 200 ? body : QByteArray();
        };
    }

    /// The wizard: the network, its own-keys tier, the form filled in, connected.
    void addThroughWizard(
        const QString& network, const QList<std::pair<QString, QString>>& fields, const QString& connectedTitle)
    {
        addAccount(
            network, connectedTitle,
            [&] {
                for (const auto& [key, value] : fields) {
                    scrollToShow(QStringLiteral("connect-input-") + key);
                    typeInto(QStringLiteral("connect-input-") + key, value);
                }
            },
            QStringLiteral("byokApi"));
    }
    /// The words and the picture written in the compose screen, posted to exactly these accounts; returns
    /// the progress sheet's last headline.
    QString postFromCompose(const QString& text, const QStringList& accounts)
    {
        writePost(text, { picture(QStringLiteral("harbour.jpg"), 1600, 1200) });
        chooseAccounts(accounts);
        return HasFatalFailure() ? QString() : publishFromCompose();
    }

    testing::WebDavPeer peer;
    testing::LoopbackServer graphServer;
    testing::FakeGraphServer graph { graphServer };
    testing::LoopbackServer igServer;
    testing::FakeInstagram ig { igServer };
    /// The media host Instagram fetches from set up (with text cards on or off), published posts kept to be
    /// read back, and an Instagram account added through the wizard: its id.
    QString instagramOverTheHost(bool textCards)
    {
        AppSettings settings = waitForTask(storeMediaHost(
            services->settings(), services->secrets(), QStringLiteral("webdav"), peer.config(), MediaHostSlot::main));
        settings.textCards = textCards;
        settings.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        waitForTask(services->saveSettings(settings));
        EXPECT_TRUE(waitUntil([&] { return services->mediaHost() != nullptr; }));
        open(1400, 1700);
        startAsNewPerson();
        addThroughWizard(QStringLiteral("instagram"),
            { { QStringLiteral("access_token"), QStringLiteral("IGQVJ-harbour") } },
            QStringLiteral("Instagram is connected"));
        return accountOf(QStringLiteral("instagram"));
    }

    QMutex fetchedLock;
    std::map<QString, QByteArray> fetched;
};

TEST_F(MetaEndToEnd, APhotoPostReachesAFacebookPageAndInstagramThroughTheWizard)
{
    // The media host Instagram fetches from, as the settings page stores it.
    const MediaHostConfig host = peer.config();
    const QString publicTemplate = peer.publicTemplate();
    AppSettings settings = waitForTask(
        storeMediaHost(services->settings(), services->secrets(), QStringLiteral("webdav"), host, MediaHostSlot::main));
    // Published posts stay, so that the test can read the result back.
    settings.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
    waitForTask(services->saveSettings(settings));
    ASSERT_TRUE(waitUntil([&] { return services->mediaHost() != nullptr; }));

    open(1400, 1700);
    startAsNewPerson();

    // The Page: the person's own Meta app and a User token from the Graph API Explorer; the Page is found.
    ASSERT_NO_FATAL_FAILURE(addThroughWizard(QStringLiteral("facebook"),
        { { QStringLiteral("app_id"), QStringLiteral("1234567890123456") },
            { QStringLiteral("app_secret"), QStringLiteral("harbour-app-secret") },
            { QStringLiteral("user_access_token"), QStringLiteral("EAAExplorerUserToken") } },
        QStringLiteral("Facebook is connected")));
    const QString page = accountOf(QStringLiteral("facebook"));
    ASSERT_EQ(page, QStringLiteral("facebook-") + QString::fromLatin1(metaPageId));
    const auto pageSecrets = waitForTask(services->secrets()->read(page));
    ASSERT_TRUE(pageSecrets.has_value());
    // What the account posts with is the Page's own token, never the person's.
    EXPECT_EQ(pageSecrets->value(QStringLiteral("access_token")), QStringLiteral("EAAPageTokenHarbour"));
    const auto exchange = testing::FakeGraphServer::fieldsOf(graph.requestsTo("oauth/access_token", "GET").first());
    EXPECT_EQ(exchange.value(QStringLiteral("fb_exchange_token")), QStringLiteral("EAAExplorerUserToken"));

    // The Instagram professional account: a token generated in the app dashboard, pasted.
    ASSERT_NO_FATAL_FAILURE(addThroughWizard(QStringLiteral("instagram"),
        { { QStringLiteral("access_token"), QStringLiteral("IGQVJ-harbour") } },
        QStringLiteral("Instagram is connected")));
    const QString insta = accountOf(QStringLiteral("instagram"));
    ASSERT_EQ(insta, QStringLiteral("instagram-") + QString::fromLatin1(metaIgUser));
    EXPECT_TRUE(waitForTask(services->secrets()->read(insta)).has_value());

    // The post: typed, a photo picked, both accounts chosen, published.
    const QString text = QStringLiteral("Harbour at dawn, posted from PELMORA.");
    const QString headline = postFromCompose(text, { page, insta });
    ASSERT_FALSE(HasFailure()) << headline.toStdString();
    snapshot(QStringLiteral("meta-published"));

    // The Page holds one photo post: the picture itself with the text as its caption, sent with the Page token.
    const auto photos = graph.requestsTo(metaPageId + "/photos");
    ASSERT_EQ(photos.size(), 1) << headline.toStdString();
    const auto photoFields = testing::FakeGraphServer::fieldsOf(photos.first());
    EXPECT_EQ(photoFields.value(QStringLiteral("caption")), text);
    EXPECT_EQ(photoFields.value(QStringLiteral("access_token")), QStringLiteral("EAAPageTokenHarbour"));
    EXPECT_EQ(photoFields.value(QStringLiteral("appsecret_proof")).size(), 64);
    QByteArray sent;
    for (const testing::FormPart& part : testing::multipartOf(photos.first()))
        if (!part.fileName.isEmpty())
            sent = part.content;
    EXPECT_TRUE(sent.startsWith("\xFF\xD8")) << "Facebook got no JPEG";
    EXPECT_EQ(graph.count(metaPageId + "/feed"), 0);

    // Instagram made one container from the host's public address, fetched the photo from there, and
    // published it once.
    const auto containers = ig.to(metaIgUser + "/media");
    ASSERT_EQ(containers.size(), 1) << headline.toStdString();
    const auto container = testing::FakeInstagram::form(containers.first());
    EXPECT_EQ(container.value(QStringLiteral("caption")), text);
    EXPECT_EQ(containers.first().header("authorization"), QByteArray("Bearer IGQVJ-harbour"));
    const QString address = container.value(QStringLiteral("image_url"));
    EXPECT_TRUE(address.startsWith(publicTemplate.left(publicTemplate.indexOf(u'{')))) << address.toStdString();
    {
        QMutexLocker lock(&fetchedLock);
        ASSERT_EQ(fetched.count(address), 1u);
        EXPECT_TRUE(fetched.at(address).startsWith("\xFF\xD8")) << "Instagram fetched no JPEG";
    }
    const auto publishes = ig.to(metaIgUser + "/media_publish");
    ASSERT_EQ(publishes.size(), 1);
    EXPECT_EQ(
        testing::FakeInstagram::form(publishes.first()).value(QStringLiteral("creation_id")), QStringLiteral("c1"));
    // And the host keeps no copy.
    EXPECT_TRUE(waitUntil([&] { return peer.files().isEmpty(); })) << peer.files().join(u' ').toStdString();

    // The post is published on both, with what each network answered.
    QList<PostPtr> posts = waitForTask(services->posts()->all());
    ASSERT_EQ(posts.size(), 1);
    std::map<QString, PostTarget> targets;
    for (const PostTarget& t : posts.first()->targets)
        targets[t.accountId] = t;
    ASSERT_EQ(targets.size(), 2u);
    for (const QString& account : { page, insta }) {
        EXPECT_EQ(targets[account].status, TargetStatus::published) << account.toStdString();
        ASSERT_TRUE(targets[account].result.has_value()) << account.toStdString();
    }
    EXPECT_EQ(targets[page].result->remoteId, QString::fromLatin1(metaPageId + "_401000000000009"));
    EXPECT_EQ(targets[insta].result->remoteId, QStringLiteral("m1"));
    EXPECT_EQ(targets[insta].result->remoteUrl, QStringLiteral("https://www.instagram.com/p/Cm1/"));
}

TEST_F(MetaEndToEnd, ATextOnlyPostReachesInstagramAsATextCardFetchedFromTheHost)
{
    // Text cards on.
    const QString insta = instagramOverTheHost(true);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(insta.isEmpty());
    const QString publicTemplate = peer.publicTemplate();

    // Words only: Instagram takes no post without a picture, so the words go as a card.
    const QString text = QStringLiteral("The ferry leaves at six. Bring a coat, the bay is cold.");
    ASSERT_NO_FATAL_FAILURE(writePost(text, {}));
    ASSERT_NO_FATAL_FAILURE(chooseAccounts({ insta }));
    const QString headline = publishFromCompose();
    ASSERT_FALSE(HasFailure()) << headline.toStdString();
    snapshot(QStringLiteral("meta-text-card-published"));

    // One container, made from the host's public address, with the words as its caption.
    const auto containers = ig.to(metaIgUser + "/media");
    ASSERT_EQ(containers.size(), 1) << headline.toStdString();
    const auto container = testing::FakeInstagram::form(containers.first());
    EXPECT_EQ(container.value(QStringLiteral("caption")), text);
    const QString address = container.value(QStringLiteral("image_url"));
    EXPECT_TRUE(address.startsWith(publicTemplate.left(publicTemplate.indexOf(u'{')))) << address.toStdString();
    QByteArray fetchedCard;
    {
        QMutexLocker lock(&fetchedLock);
        ASSERT_EQ(fetched.count(address), 1u);
        fetchedCard = fetched.at(address);
    }
    // What Instagram fetched is the card: a JPEG in Instagram's 4:5 frame, read by ImageMagick.
    const auto info = testing::identify(fetchedCard);
    ASSERT_TRUE(info) << "identify could not read what Instagram fetched";
    EXPECT_EQ(info->format, QStringLiteral("JPEG"));
    EXPECT_EQ(info->width, 1080);
    EXPECT_EQ(info->height, 1350);
    EXPECT_EQ(ig.to(metaIgUser + "/media_publish").size(), 1);
    EXPECT_TRUE(waitUntil([&] { return peer.files().isEmpty(); })) << peer.files().join(u' ').toStdString();

    // The stored post holds that card, in the target's media list, and it went out once.
    const QList<PostPtr> posts = waitForTask(services->posts()->all());
    ASSERT_EQ(posts.size(), 1);
    const Post& post = *posts.first();
    ASSERT_EQ(post.media.size(), 1);
    const MediaAttachment& card = post.media.first();
    EXPECT_TRUE(card.extras->generated);
    EXPECT_EQ(card.mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(card.width, 1080);
    EXPECT_EQ(card.height, 1350);
    const Json params = card.extras->renderParameters.value_or(Json::object());
    EXPECT_EQ(params.value("kind", ""), "textCard");
    EXPECT_EQ(params.value("platform", ""), "instagram");
    EXPECT_EQ(waitForTask(services->storage()->readMedia(card.path)), fetchedCard);
    ASSERT_EQ(post.targets.size(), 1);
    EXPECT_EQ(post.targets.first().overrides->mediaIds, QStringList { card.id });
    EXPECT_EQ(post.targets.first().status, TargetStatus::published);
    ASSERT_TRUE(post.targets.first().result.has_value());
    EXPECT_EQ(post.targets.first().result->remoteId, QStringLiteral("m1"));
}

// "Caption on photo" for Instagram: the preview writes the caption on the photo, and Instagram fetches from
// the host the photo with those same words written on it, stored in the post as the copy its target names,
// while the words still go as the post's caption.
TEST_F(MetaEndToEnd, APhotoWithItsCaptionWrittenOnItReachesInstagramAsThePreviewShowsIt)
{
    const QString insta = instagramOverTheHost(false);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(insta.isEmpty());

    const QString text = QStringLiteral("Low tide at the north pier.");
    ASSERT_NO_FATAL_FAILURE(writePost(text, { picture(QStringLiteral("pier.jpg"), 1600, 1200) }));
    ASSERT_NO_FATAL_FAILURE(chooseAccounts({ insta }));
    // What the caption pill does when pressed, before it opens the editor.
    testing::openedWorkspace().composer->setCaptionOnPhoto(QStringLiteral("instagram"), true);
    QQuickItem* shownCaption = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        shownCaption = shown(QStringLiteral("preview-caption-picture"));
        return shownCaption != nullptr
            && !shownCaption->property("caption").toMap().value(QStringLiteral("words")).toString().isEmpty();
    })) << "the preview shows no caption on the photo";
    const QString previewWords = shownCaption->property("caption").toMap().value(QStringLiteral("words")).toString();
    EXPECT_EQ(previewWords, text);
    snapshot(QStringLiteral("meta-caption-preview"));
    const QString headline = publishFromCompose();
    ASSERT_FALSE(HasFailure()) << headline.toStdString();

    const auto containers = ig.to(metaIgUser + "/media");
    ASSERT_EQ(containers.size(), 1) << headline.toStdString();
    const auto container = testing::FakeInstagram::form(containers.first());
    EXPECT_EQ(container.value(QStringLiteral("caption")), text);
    QByteArray fetchedPhoto;
    {
        QMutexLocker lock(&fetchedLock);
        const QString address = container.value(QStringLiteral("image_url"));
        ASSERT_EQ(fetched.count(address), 1u) << address.toStdString();
        fetchedPhoto = fetched.at(address);
    }
    EXPECT_EQ(ig.to(metaIgUser + "/media_publish").size(), 1);

    // The photo sent is the captioned copy drawn from the words the preview showed, byte for byte the stored
    // copy the target names, and not the person's own photo.
    const QList<PostPtr> posts = waitForTask(services->posts()->all());
    ASSERT_EQ(posts.size(), 1);
    const Post& post = *posts.first();
    ASSERT_EQ(post.targets.size(), 1);
    EXPECT_EQ(post.targets.first().status, TargetStatus::published);
    const QStringList sentIds = post.targets.first().overrides->mediaIds.value_or(QStringList());
    ASSERT_EQ(sentIds.size(), 1);
    const QString sentId = sentIds.first();
    const auto sent = std::find_if(
        post.media.cbegin(), post.media.cend(), [&](const MediaAttachment& m) { return m.id == sentId; });
    ASSERT_NE(sent, post.media.cend());
    EXPECT_TRUE(sent->extras->generated);
    const Json params = sent->extras->renderParameters.value_or(Json::object());
    EXPECT_EQ(params.value("kind", ""), "caption");
    EXPECT_EQ(params.value("platform", ""), "instagram");
    EXPECT_EQ(params.value("textHash", ""), toStd(stableHash(previewWords)));
    EXPECT_EQ(waitForTask(services->storage()->readMedia(sent->path)), fetchedPhoto);
    const auto own = std::find_if(
        post.media.cbegin(), post.media.cend(), [](const MediaAttachment& m) { return !m.extras->generated; });
    ASSERT_NE(own, post.media.cend());
    EXPECT_NE(waitForTask(services->storage()->readMedia(own->path)), fetchedPhoto);
    const auto info = testing::identify(fetchedPhoto);
    ASSERT_TRUE(info) << "identify could not read what Instagram fetched";
    EXPECT_EQ(info->format, QStringLiteral("JPEG"));
}

TEST_F(MetaEndToEnd, APageTokenWithoutPostingRightsFailsThePostButLeavesTheSignInStanding)
{
    // Facebook refuses the photo: the person's role on the Page lacks the right to post (code 200).
    graph.on(metaPageId + "/photos",
        { graph.error(403, "200", {}, "(#200) The user hasn't authorized the application to perform this action") });
    open(1400, 1700);
    startAsNewPerson();
    ASSERT_NO_FATAL_FAILURE(addThroughWizard(QStringLiteral("facebook"),
        { { QStringLiteral("app_id"), QStringLiteral("1234567890123456") },
            { QStringLiteral("app_secret"), QStringLiteral("harbour-app-secret") },
            { QStringLiteral("user_access_token"), QStringLiteral("EAAExplorerUserToken") } },
        QStringLiteral("Facebook is connected")));
    const QString page = accountOf(QStringLiteral("facebook"));
    ASSERT_FALSE(page.isEmpty());

    const QString headline = postFromCompose(QStringLiteral("Harbour at dawn."), { page });
    ASSERT_FALSE(HasFailure()) << headline.toStdString();
    // Sent once and not again: the refusal is no passing fault.
    EXPECT_EQ(graph.count(metaPageId + "/photos"), 1);
    QList<PostPtr> posts = waitForTask(services->posts()->all());
    ASSERT_EQ(posts.size(), 1);
    ASSERT_EQ(posts.first()->targets.size(), 1);
    const PostTarget& target = posts.first()->targets.first();
    EXPECT_EQ(target.status, TargetStatus::failed);
    ASSERT_TRUE(target.result && target.result->error);
    EXPECT_EQ(target.result->error->kind, PublishErrorKind::auth);
    EXPECT_TRUE(target.result->error->notAllowed.value_or(false));
    EXPECT_TRUE(
        target.result->error->message.endsWith(QStringLiteral(". Reconnect and grant all requested Page permissions.")))
        << target.result->error->message.toStdString();
    // The account keeps its sign-in: a missing right is not a broken connection.
    drainEvents();
    for (const ConnectedAccount& a : waitForTask(services->accounts()->all())) {
        if (a.id == page) {
            EXPECT_FALSE(a.lastError.has_value()) << a.lastError.value_or(QString()).toStdString();
        }
    }
}

} // namespace
} // namespace pelmora
