// The placement switch on the card of a Facebook Page, which offers stories: the card shows the placement
// chosen on it and draws what goes out with it, and the Page then receives exactly that from the publish,
// read back from the fake Graph API on loopback.
#include "adapters/adapter_registry.h"
#include "model/post_placement.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/composer/post_writing.h"
#include "text/variant_resolver.h"
#include "ui/compose/placement_switch.h"
#include "ui/compose/preview_pane.h"

#include "facebook_fixture.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

// The fake's answers and all request counts are keyed by paths built from this id. The publish has
// to address the same id, or the counts in the test would not move.
const QByteArray pageId = "204000000000001";

/// The networks the Page is on, whose adapters say which accounts take stories.
class PageNetworks final : public PostWriting {
public:
    explicit PageNetworks(std::shared_ptr<AdapterRegistry> registry)
        : m_registry(std::move(registry))
    { }

    // Only the registry is supplied; the rest of PostWriting keeps its defaults. The pane needs it
    // to ask the adapters whether an account takes stories.
    std::shared_ptr<AdapterRegistry> registry() const override { return m_registry; }

private:
    std::shared_ptr<AdapterRegistry> m_registry;
};

// Joins the composer, the previews and the pane around one set of members. Their seams are lambdas
// that read `settings` and `accounts` at the time of the call, so a placement chosen on the card
// reaches the next preview and the publish without being copied around.
class CardPlacementPublish : public FacebookTest {
protected:
    void SetUp() override
    {
        FacebookTest::SetUp();
        // The adapter that draws the previews is the same object that publishes later. With two of
        // them the card and the request could differ for reasons that have nothing to do with
        // placement.
        registry->register_(adapter);
        accounts = { account() };
        ComposerSources sources;
        sources.settings = [this] { return settings; };
        sources.accounts = [this] { return accounts; };
        sources.registry = registry;
        // This is an empty optional, not an empty list: the composer is told that the posts are
        // not known, which is a different answer from there being none.
        sources.posts = [] { return std::optional<QList<PostPtr>> {}; };
        // The change is applied to the member that all the lambdas read. This is how a remembered
        // placement gets into `settings.defaultPlacements`, where the test looks for it.
        sources.updateSettings = [this](SettingsNotifier::Change change) { settings = change(settings); };
        composer = std::make_unique<ComposerNotifier>(sources);
        ComposerState start;
        start.text = QStringLiteral("Harbour at dawn");
        start.media = { media(QStringLiteral("p1")) };
        composer->setState(start);
        // The selection comes after setState because `start` names no accounts; setting it later
        // would replace the selection with an empty one.
        composer->selectAccounts({ account().id });

        ComposerPreviewSources previewSources;
        previewSources.accounts = [this] { return accounts; };
        previewSources.registry = registry;
        previewSources.settings = [this] { return settings; };
        previewSources.mediaHost = [] { return true; };
        previewSources.clock = time.clock();
        previews = std::make_unique<ComposerPreviewsNotifier>(composer.get(), previewSources);
        PreviewPaneSeams seams;
        seams.composer = [this] { return composer.get(); };
        seams.previews = [this] { return previews.get(); };
        seams.settings = [this] { return settings; };
        seams.anyAccount = [] { return true; };
        networks = std::make_unique<PageNetworks>(registry);
        pane = std::make_unique<PreviewPaneState>(seams);
        pane->setWriting(networks.get());
        // No view is there to report which cards are visible, so row 0, the only card, is declared
        // in sight by hand.
        pane->setRowsInSight(0, 0);

        // The feed photo and the unpublished story frame both go to /photos and get this answer;
        // the story itself is then made by the second path. That is why the test tells photo
        // uploads apart by their fields and not by their number.
        fake.on(pageId + "/photos",
            { fake.fixture(QStringLiteral("graph-api_reference_page_photos"), 200,
                { { "id", "777" }, { "post", pageId + "_901" } }) });
        fake.on(pageId + "/photo_stories",
            { fake.fixture(QStringLiteral("graph-api_reference_page_photo-stories"), 200, { { "post", "931" } }) });
    }
    void TearDown() override
    {
        // The reverse of the order of creation. The pane holds a raw pointer to `networks` and
        // reaches the previews and composer through get(), and the previews hold the composer the
        // same way, so each user goes before what it uses.
        pane.reset();
        networks.reset();
        previews.reset();
        composer.reset();
        FacebookTest::TearDown();
    }

    const PreviewCardRow& card() const { return pane->cards()->rows().at(0); }
    QString cardWords() const
    {
        // A missing part or key also ends in an empty string, because value(0) on an empty list
        // yields an empty map. An empty result alone does not prove a card without words; the
        // photo count checked beside it shows that the part is there.
        return card().body[QStringLiteral("parts")].toList().value(0).toMap()[QStringLiteral("html")].toString();
    }
    int cardPhotos() const
    {
        const QVariantMap block
            = card().body[QStringLiteral("parts")].toList().value(0).toMap()[QStringLiteral("media")].toMap();
        return block[QStringLiteral("count")].toInt();
    }

    /// The post as the composer holds it, resolved for the Page as the publish runner resolves it.
    PublishResult publishComposed()
    {
        const Post post = composer->state().toPost(QStringLiteral("post-1"), time.clock()(), PostStatus::publishing);
        const auto target = post.targetFor(account().id);
        if (!target) {
            // ADD_FAILURE with a return, because the ASSERT macros return without a value and
            // cannot be used in a function that returns a result. The default result then goes
            // back to the caller's own success check.
            ADD_FAILURE() << "the Page is not a target";
            return {};
        }
        // The options are read at this moment, after the choice was made, so the resolver works
        // with the settings as the card left them.
        const VariantResolver resolver(settings.resolverOptions());
        const PostVariant variant
            = resolver.resolve(post, *target, adapter->descriptorForAccount(account()), account());
        return publish(variant);
    }

    std::shared_ptr<AdapterRegistry> registry = std::make_shared<AdapterRegistry>();
    QList<ConnectedAccount> accounts;
    AppSettings settings;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    std::unique_ptr<PageNetworks> networks;
    std::unique_ptr<PreviewPaneState> pane;
};

TEST_F(CardPlacementPublish, TheCardShowsThePlacementChosenOnItAndThePageGetsJustThat)
{
    // Fatal on purpose: card() reads row 0, and without a row every later line would read past the
    // list.
    ASSERT_EQ(pane->cards()->rowCount(), 1);
    ASSERT_TRUE(card().stories) << "a Page connected through the API offers stories";
    EXPECT_EQ(card().placement, QStringLiteral("feed"));

    // The card's switch, wired as the card wires it.
    PlacementSwitchModel placementSwitch;
    placementSwitch.setAccountId(card().accountId);
    placementSwitch.setNetworkName(card().networkName);
    placementSwitch.setPlacement(card().placement);
    // The pane is the connection's context object, and both live on this thread, so the slot runs
    // inside choose(). When choose() returns, the pane has already been told of the placement.
    QObject::connect(&placementSwitch, &PlacementSwitchModel::chosen, pane.get(),
        [this](const QString& chosen) { pane->choosePlacement(account().id, chosen); });
    EXPECT_FALSE(placementSwitch.choose(QStringLiteral("feed"))) << "the placement shown is no new choice";
    EXPECT_FALSE(pane->choosePlacement(account().id, QStringLiteral("sideways")));

    struct Case {
        QString placement;
        QString words;
        int feedPhotos;
        int stories;
    };
    // The order counts. choose() refuses the placement already shown, which is "feed" at the
    // start, so each row must differ from the one before it. Starting with "feed" would fail the
    // first ASSERT.
    const QList<Case> cases = {
        { QStringLiteral("story"), QString(), 0, 1 },
        { QStringLiteral("feedAndStory"), QStringLiteral("Harbour at dawn"), 1, 1 },
        { QStringLiteral("feed"), QStringLiteral("Harbour at dawn"), 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement.toStdString());
        ASSERT_TRUE(placementSwitch.choose(c.placement));
        // Preview work may still be outstanding after a choice. It has to be finished before the
        // card is read, or the checks would see the placement before this one.
        previews->finishPending();
        EXPECT_EQ(card().placement, c.placement);
        // Hands the card's new placement back to the switch, as a binding would. The summary below
        // and the next choose() are both judged against this value.
        placementSwitch.setPlacement(card().placement);
        EXPECT_EQ(placementSwitch.summary(), placementSummary(*tryParsePostPlacement(Json(c.placement.toStdString()))));
        EXPECT_FALSE(card().customised) << "a placement alone is no version of its own";
        // A story alone goes out without the words; the photo goes out either way.
        EXPECT_EQ(cardWords(), c.words);
        EXPECT_EQ(cardPhotos(), 1);
        // Choosing "feed" removes the remembered entry instead of storing it, so after the third
        // row the account must be gone from the map that the first two rows filled.
        EXPECT_EQ(settings.defaultPlacements.contains(account().id), c.placement != u"feed")
            << "the choice is remembered for the next post";

        // The fake keeps the requests of all three rounds, so each round counts from where the
        // last one ended.
        const int photosBefore = fake.count(pageId + "/photos");
        const int storiesBefore = fake.count(pageId + "/photo_stories");
        const PublishResult result = publishComposed();
        ASSERT_TRUE(result.success) << (result.error ? result.error->message.toStdString() : "");
        const auto photos = fake.requestsTo(pageId + "/photos").mid(photosBefore);
        int captioned = 0;
        int unpublished = 0;
        for (const auto& request : photos) {
            const auto fields = FakeGraphServer::fieldsOf(request);
            // The two conditions are counted independently. For "feedAndStory" the same photo is
            // uploaded twice, once with the caption and once unpublished, giving 1 and 1. For
            // "story" the expected 0 and 1 would break if the frame carried the words.
            if (fields.value(QStringLiteral("caption")) == u"Harbour at dawn")
                ++captioned;
            if (fields.value(QStringLiteral("published")) == u"false")
                ++unpublished;
        }
        EXPECT_EQ(captioned, c.feedPhotos) << "the feed post carries the words";
        EXPECT_EQ(unpublished, c.stories) << "a story frame is uploaded unpublished, without words";
        EXPECT_EQ(fake.count(pageId + "/photo_stories") - storiesBefore, c.stories);
    }
}

} // namespace
} // namespace pelmora::testing
