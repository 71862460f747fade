// The customize sheet's network options: what each kind of option saves against its baseline, what
// "Keep these for every ... post" writes to the account, that Save keeps the fields it does not edit, and
// the WordPress categories of one article.
#include "ui/compose/customize_sheet.h"

#include "adapters/wordpress/wordpress_adapter.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"
#include "text/variant_resolver.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace customize_sheet_options_test {

using namespace Qt::StringLiterals;

// The key doubles as the label, so a test can read the expected labels off its keys. Leaving the
// default out makes an option with no default, which is not the same as one whose default is
// false.
PostOption toggle(const QString& key, std::optional<Json> defaultValue = std::nullopt)
{
    return PostOption { .key = key, .label = key, .kind = PostOptionKind::toggle, .defaultValue = defaultValue };
}

PostOption numberOption(const QString& key)
{
    return PostOption { .key = key, .label = key, .kind = PostOptionKind::number };
}

// A post with two attachments, m1 and m2, and no earlier overrides; the media cases below rely on
// exactly these ids. The one list fills options and descriptorOptions alike, so no option is in
// one and absent from the other.
CustomizeBase baseWith(QList<PostOption> options, Json accountDefaults = Json::object())
{
    CustomizeBase base;
    base.mainText = u"Hello"_s;
    base.mediaIds = { u"m1"_s, u"m2"_s };
    base.options = options;
    base.descriptorOptions = options;
    base.accountDefaults = std::move(accountDefaults);
    return base;
}

TEST(CustomizeOptions, SaveKeepsWhatTheSheetDoesNotEdit)
{
    PostOverrides previous;
    previous.link = u"https://example.com/own"_s;
    previous.sensitive = true;
    previous.storyMediaIds = QStringList { u"m2"_s };
    previous.excludedBlockIds = { u"b3"_s, u"cover"_s };
    previous.scheduledAt = DateTime::utc(2026, 12, 24, 9);
    const CustomizeBase base = baseWith({}, Json::object());
    // The earlier overrides have to be in the base before customizeFieldsOf() runs, because the
    // same base is then the source from which customizedOverrides() carries over what the fields
    // do not change.
    CustomizeBase withPrevious = base;
    withPrevious.previous = previous;
    CustomizeFields fields = customizeFieldsOf(withPrevious);
    fields.text = u"Own words"_s;
    const PostOverrides saved = customizedOverrides(withPrevious, fields);
    EXPECT_EQ(saved.link, previous.link);
    EXPECT_EQ(saved.sensitive, true);
    EXPECT_EQ(saved.storyMediaIds, previous.storyMediaIds);
    EXPECT_EQ(saved.excludedBlockIds, previous.excludedBlockIds);
    EXPECT_EQ(saved.scheduledAt, previous.scheduledAt);
    EXPECT_EQ(saved.text, u"Own words"_s);
}

// One list of options serves all cases: a case picks the account's defaults, edits the fields as a
// user would and names the extra object Save should give. The baseline is the account's default if
// it has one, else the option's own. So silent set to true is saved against its default of false,
// but saves nothing once the account says true, and then it is false that has to be saved.
TEST(CustomizeOptions, EachValueIsSavedOnlyWhenItDiffersFromItsBaseline)
{
    PostOption legacy = toggle(u"spoiler"_s, Json(false));
    // nsfw is only an alias of spoiler. The case that sets it expects an empty object, so the
    // value is neither kept under the old key nor moved to the new one.
    legacy.aliases = { u"nsfw"_s };
    PostOption media { .key = u"blur"_s, .label = u"Blur"_s, .kind = PostOptionKind::mediaSelection };
    const QList<PostOption> options { toggle(u"silent"_s, Json(false)), toggle(u"reply"_s), numberOption(u"count"_s),
        legacy, media };
    const struct {
        const char* name;
        Json accountDefaults;
        std::function<void(CustomizeFields&)> edit;
        Json saved;
    } cases[] = {
        { "nothing set saves nothing", Json::object(), [](CustomizeFields&) {}, Json::object() },
        { "a toggle at its default saves nothing", Json::object(),
            [](CustomizeFields& f) { f.extra["silent"] = false; }, Json::object() },
        { "a toggle off its default saves a boolean", Json::object(),
            [](CustomizeFields& f) { f.extra["silent"] = true; }, Json { { "silent", true } } },
        { "a toggle at the account's default saves nothing", Json { { "silent", true } },
            [](CustomizeFields& f) { f.extra["silent"] = true; }, Json::object() },
        { "off against an account default of on is saved", Json { { "silent", true } },
            [](CustomizeFields& f) { f.extra["silent"] = false; }, Json { { "silent", false } } },
        { "a number typed 0042 saves 42", Json::object(),
            [](CustomizeFields& f) { f.optionTexts[u"count"_s] = u"0042"_s; }, Json { { "count", 42 } } },
        { "42 as the account's default saves nothing", Json { { "count", 42 } },
            [](CustomizeFields& f) { f.optionTexts[u"count"_s] = u"0042"_s; }, Json::object() },
        { "a blank number saves nothing", Json::object(), [](CustomizeFields& f) { f.optionTexts[u"count"_s] = u""_s; },
            Json::object() },
        { "a legacy key is dropped", Json::object(), [](CustomizeFields& f) { f.extra["nsfw"] = true; },
            Json::object() },
        { "chosen media are kept to the post's", Json::object(),
            [](CustomizeFields& f) {
                // The post has m1 and m2 only, so the unknown id is filtered out and m2 stays.
                // When the filter leaves nothing, as in the next case, the key is left out
                // altogether instead of holding an empty list.
                f.extra["blur"] = Json::array({ "gone", "m2" });
            },
            Json { { "blur", Json::array({ "m2" }) } } },
        { "media all gone from the post save nothing", Json::object(),
            [](CustomizeFields& f) { f.extra["blur"] = Json::array({ "gone" }); }, Json::object() },
        { "a value of the wrong type saves nothing", Json::object(), [](CustomizeFields& f) { f.extra["reply"] = 3; },
            Json::object() },
    };
    // Base and fields are built anew for each case, so no edit leaks into the next one. A mismatch
    // does not end the loop; the case name in the message tells which one it was.
    for (const auto& c : cases) {
        const CustomizeBase base = baseWith(options, c.accountDefaults);
        CustomizeFields fields = customizeFieldsOf(base);
        c.edit(fields);
        EXPECT_EQ(customizedOverrides(base, fields).extra, c.saved) << c.name;
    }
}

TEST(CustomizeOptions, DiscordMentionsFollowTheApplicationSetting)
{
    const PostOption mentions = toggle(u"mentionEveryone"_s, Json(false));
    CustomizeBase base = baseWith({ mentions }, Json { { "mentionEveryone", false } });
    // The option's default and the account's default both say false, and the application setting
    // says true. The setting has to win as the baseline, which is why true saves nothing below.
    base.mentionEveryoneSetting = true;
    EXPECT_EQ(customizeBaseline(base, mentions), Json(true));
    CustomizeFields fields = customizeFieldsOf(base);
    fields.extra["mentionEveryone"] = true;
    EXPECT_EQ(customizedOverrides(base, fields).extra, Json::object()) << "the setting says on already";
    // False equals both stored defaults and is saved all the same, because it is compared with the
    // setting's true. Without it in the overrides the post would follow the setting.
    fields.extra["mentionEveryone"] = false;
    EXPECT_EQ(customizedOverrides(base, fields).extra, (Json { { "mentionEveryone", false } }));
}

TEST(CustomizeOptions, TheRememberLineNamesThreeAndCountsTheRest)
{
    QList<PostOption> five;
    for (const QString& label : { u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s }) {
        PostOption option = toggle(label);
        // The remember line is about options that an account can hold as well as a post, and this
        // scope marks them; toggle() leaves the scope at its default.
        option.scope = PostOptionScope::postOrAccount;
        five.append(option);
    }
    // Up to three labels are named without a count. With five, three are named and 5 - 3 = 2 are
    // counted.
    EXPECT_EQ(customizeRememberLine(five.mid(0, 3)),
        u"Saves A, B, C as the account's default for new posts. Each post can still change them."_s);
    EXPECT_EQ(customizeRememberLine(five),
        u"Saves A, B, C and 2 more as the account's default for new posts. Each post can still change them."_s);
}

TEST(CustomizeOptions, RememberingWritesTheDefaultsAndTheValuesLeaveThePost)
{
    PostOption silent = toggle(u"silent"_s, Json(false));
    silent.scope = PostOptionScope::postOrAccount;
    PostOption count = numberOption(u"count"_s);
    count.scope = PostOptionScope::postOrAccount;
    const PostOption own = toggle(u"own"_s, Json(false));
    // The account starts with a default for count only. The scope of silent and count lets the
    // account remember them, while own belongs to the post alone.
    CustomizeBase base = baseWith({ silent, count, own }, Json { { "count", 5 } });
    CustomizeFields fields = customizeFieldsOf(base);
    fields.extra["silent"] = false;
    fields.extra["own"] = true;
    fields.optionTexts[u"count"_s] = u"7"_s;
    Json values = customizeOptionValues(base, fields);
    // This call both returns the account's new defaults and changes values, taking out the options
    // it handled, so values has to be checked after it. Count goes from 5 to 7 in the defaults,
    // silent at false equals its own default and is stored nowhere, and own is all that remains
    // for the post.
    const Json defaults = customizeRememberedDefaults(base, values);
    EXPECT_EQ(defaults, (Json { { "count", 7 } })) << "a value equal to the default leaves postDefaults";
    EXPECT_EQ(values, (Json { { "own", true } })) << "the post follows the account for the remembered ones";

    const Json config = Json { { "site", "https://blog.example" }, { "postDefaults", Json { { "count", 5 } } } };
    EXPECT_EQ(customizeAccountConfig(config, defaults)["postDefaults"], defaults);
    // With no defaults left the postDefaults key is removed rather than kept as an empty object,
    // and the neighbouring keys, here site, stay as they were.
    const Json emptied = customizeAccountConfig(config, Json::object());
    EXPECT_FALSE(emptied.contains("postDefaults"));
    EXPECT_EQ(emptied["site"], Json("https://blog.example"));
}

// Runs the sheet over a real composer with one WordPress account whose own category is News.
// Writing the account is replaced by a recorder: a write either lands in written or throws the
// text in writeFails, so a test can read what would be stored and bring about a failure.
class CustomizeSheetOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto registry = std::make_shared<AdapterRegistry>();
        registry->register_(std::make_shared<WordPressAdapter>());
        // The registry, the accounts and the settings are all put into the world before the
        // composer and the previews are built over it, so neither starts from a half-filled one.
        world.registry = registry;
        ConnectedAccount blog = testing::composerAccount(u"wp"_s, u"wordpress"_s);
        blog.config = Json { { "siteUrl", "https://blog.example" }, { "categories", "News" } };
        world.accounts = { blog };
        // Storing the settings does nothing here: the tests need a notifier to read from, not a
        // place to save to.
        settings
            = std::make_unique<SettingsNotifier>(AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; });
        world.settings = settings->settings();
        composer = std::make_unique<ComposerNotifier>(world.sources());
        composer->selectAccounts({ u"wp"_s });
        composer->setText(u"A long read"_s);
        previews = std::make_unique<ComposerPreviewsNotifier>(
            composer.get(), testing::previewSourcesOver(world, settings.get()));
        sheet.setComposer(composer.get());
        sheet.setPreviews(previews.get());
        sheet.setOperations(
            [this](ConnectedAccount account) -> QCoro::Task<void> {
                // The text is looked at when the write runs, so a test can set it before one save
                // and clear it before the next. Throwing ahead of the append means that a failed
                // write leaves nothing in written.
                if (!writeFails.isEmpty())
                    throw std::runtime_error(writeFails.toStdString());
                written.append(account);
                co_return;
            },
            {}, {});
    }

    // Reads what Save put into the composer. An account without an entry gives empty overrides, so
    // this cannot tell a missing entry from an empty one.
    PostOverrides overridesOf(const QString& accountId) const
    {
        const PostOverrides* found = composer->state().overrides.find(accountId);
        return found ? *found : PostOverrides {};
    }

    // Searches the main and the folded options together, so a test does not depend on the group an
    // option is put in. An empty map means that the sheet offers no such option.
    QVariantMap row(const QString& key) const
    {
        for (const QVariant& r : sheet.mainOptions() + sheet.moreOptions()) {
            if (r.toMap().value(u"key"_s).toString() == key)
                return r.toMap();
        }
        return {};
    }

    // Members are destroyed in reverse order, so the sheet goes before the previews and the
    // composer, which it was given as plain pointers, and the previews go before the composer they
    // were built with.
    testing::ComposerWorld world;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    CustomizeSheetModel sheet;
    QList<ConnectedAccount> written;
    QString writeFails;
};

TEST_F(CustomizeSheetOptions, AWordPressArticleGetsItsOwnCategories)
{
    ASSERT_TRUE(sheet.open(u"wp"_s));
    EXPECT_TRUE(sheet.optionsShown());
    EXPECT_EQ(sheet.optionsHeading(), u"WordPress options"_s);
    const QVariantMap categories = row(u"categories"_s);
    ASSERT_FALSE(categories.isEmpty()) << "the categories are offered per post";
    EXPECT_EQ(categories.value(u"kind"_s).toString(), u"text"_s);
    EXPECT_EQ(categories.value(u"label"_s).toString(), u"Categories"_s);
    // The outer spaces are there to be trimmed. What Save stores is still one string, "Travel,
    // Food"; only categoryInputs() splits it at the comma into two entries.
    sheet.setOptionText(u"categories"_s, u" Travel, Food "_s);
    EXPECT_TRUE(sheet.holdsTyping());
    EXPECT_TRUE(testing::waitForTask(sheet.saveNow()));
    const PostOverrides saved = overridesOf(u"wp"_s);
    EXPECT_EQ(saved.extra.value("categories", Json()), Json("Travel, Food"));

    // What the adapter reads for the article: the post's own categories, not the account's.
    PostVariant variant;
    variant.extra = saved.extra;
    EXPECT_EQ(WordPressAdapter::categoryInputs(variant, world.accounts.first()),
        (QList<Json> { Json("Travel"), Json("Food") }));
}

TEST_F(CustomizeSheetOptions, KeptDefaultsAreWrittenFirstAndAFailedWriteLeavesThemOnThePost)
{
    ASSERT_TRUE(sheet.open(u"wp"_s));
    ASSERT_TRUE(sheet.rememberShown());
    EXPECT_EQ(sheet.rememberTitle(), u"Keep these for every WordPress post from this account"_s);
    sheet.setOptionText(u"categories"_s, u"Travel"_s);
    sheet.setRemember(true);
    // With remember on, Save tries the account first. The failure keeps the sheet open, yet the
    // override is still written to the post, so the typed value is not lost.
    writeFails = u"the keychain is locked"_s;
    EXPECT_FALSE(testing::waitForTask(sheet.saveNow())) << "the sheet stays open to say so";
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(sheet.saveError(),
        u"Could not keep these as the account's defaults: the keychain is locked. This post keeps them."_s);
    EXPECT_EQ(overridesOf(u"wp"_s).extra.value("categories", Json()), Json("Travel"))
        << "the post keeps the value the account could not";

    writeFails.clear();
    // This save runs on the sheet that stayed open, with the text and the remember choice as they
    // were. The account now takes Travel, so the copy that the failed save left on the post has to
    // go, or later changes of the default would not reach this post.
    EXPECT_TRUE(testing::waitForTask(sheet.saveNow()));
    EXPECT_TRUE(sheet.saveError().isEmpty());
    // One entry, not two: the failed attempt was never recorded.
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().config["postDefaults"]["categories"], Json("Travel"));
    EXPECT_EQ(written.first().config["siteUrl"], Json("https://blog.example")) << "the rest of the setup stays";
    EXPECT_FALSE(overridesOf(u"wp"_s).extra.contains("categories")) << "the post now follows the account's default";
}

TEST_F(CustomizeSheetOptions, TheRowsShowTheAccountsDefaultsAndTheMoreOptionsFold)
{
    // The default is set before open(), so that the rows are built with it.
    world.accounts.first().config["postDefaults"] = Json { { "categories", "Diary" } };
    ASSERT_TRUE(sheet.open(u"wp"_s));
    EXPECT_EQ(row(u"categories"_s).value(u"placeholder"_s).toString(), u"Diary"_s)
        << "the stored default stands in the empty field";
    // How many options are folded is up to the adapter, so the labels are checked only if there
    // are some, and the expected number comes from the sheet itself.
    const int more = sheet.moreOptionCount();
    if (more > 0) {
        EXPECT_FALSE(sheet.showMore());
        EXPECT_EQ(sheet.moreLabel(), u"More options ("_s + QString::number(more) + u')');
        sheet.flipShowMore();
        EXPECT_EQ(sheet.moreLabel(), u"Fewer options"_s);
    }
    for (const QVariant& r : sheet.mainOptions() + sheet.moreOptions()) {
        const QVariantMap option = r.toMap();
        // This holds for whatever choice options the adapter offers: a row without entries would
        // leave nothing to pick.
        if (option.value(u"kind"_s).toString() == u"choice"_s) {
            EXPECT_FALSE(option.value(u"choices"_s).toStringList().isEmpty());
        }
    }
}

TEST_F(CustomizeSheetOptions, APickedThumbnailIsKeptOnlyWhenItIsAJpegOrPng)
{
    ASSERT_TRUE(sheet.open(u"wp"_s));
    QByteArray picked;
    QStringList imported;
    // Replaces the fixture's operations: no account writer, as nothing is remembered here, then a
    // reader that hands out picked and an importer that notes what it is given. The reader
    // captures picked by reference, so each step sets the bytes of the next read.
    sheet.setOperations(
        {},
        [&](QString path) -> QCoro::Task<QByteArray> {
            // The exception's text ends up after the colon in the message that takeThumbnail()
            // returns. An empty string stands for success.
            if (path.endsWith(u"missing.png"_s))
                throw std::runtime_error("No such file");
            co_return picked;
        },
        [&](QByteArray bytes, QString name, QString hint) -> QCoro::Task<MediaAttachment> {
            imported.append(name + u' ' + hint);
            MediaAttachment stored = testing::composerMedia(u"thumb"_s, hint);
            stored.fileName = name;
            stored.sizeBytes = bytes.size();
            co_return stored;
        });
    // The path ends in .jpg but the bytes are a GIF's, so the refusal has to come from the
    // content, and it has to come before the importer is called.
    picked = QByteArrayLiteral("GIF89a\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00");
    EXPECT_EQ(testing::waitForTask(sheet.takeThumbnail(u"/pictures/cover.jpg"_s)),
        u"YouTube takes a JPEG or PNG thumbnail"_s);
    EXPECT_TRUE(imported.isEmpty()) << "nothing is kept";
    EXPECT_TRUE(sheet.thumbnail().isEmpty());
    EXPECT_EQ(testing::waitForTask(sheet.takeThumbnail(u"/pictures/missing.png"_s)),
        u"Could not open the picture: No such file"_s);

    // These 16 bytes are enough for the type check. They are also why the line below reads 0.0 MB:
    // 16 / 1,000,000 rounds to zero.
    picked = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    EXPECT_EQ(testing::waitForTask(sheet.takeThumbnail(u"/pictures/cover.png"_s)), QString());
    EXPECT_EQ(imported, QStringList { u"cover.png image/png"_s });
    EXPECT_EQ(sheet.thumbnail().value(u"line"_s).toString(), u"cover.png · 0.0 MB"_s);
    sheet.removeThumbnail();
    EXPECT_TRUE(sheet.thumbnail().isEmpty());
}

TEST(CustomizeThumbnail, OnlyJpegAndPngAreTaken)
{
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a464946000101000001");
    const QByteArray gif = QByteArrayLiteral("GIF89a\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00");
    EXPECT_EQ(customizeThumbnailType(u"cover.png"_s, png), u"image/png"_s);
    EXPECT_EQ(customizeThumbnailType(u"cover.jpg"_s, jpeg), u"image/jpeg"_s);
    EXPECT_EQ(customizeThumbnailType(u"cover.jpg"_s, gif), QString()) << "a GIF named .jpg is still a GIF";
    MediaAttachment picture;
    picture.fileName = u"cover.png"_s;
    picture.width = 1280;
    picture.height = 720;
    // A megabyte is a million bytes here: 1,460,000 gives 1.46, shown as 1.5. Dividing by 1024
    // twice would give 1.39 and show 1.4.
    picture.sizeBytes = 1'460'000;
    EXPECT_EQ(customizeThumbnailLine(picture), u"cover.png · 1280 x 720 · 1.5 MB"_s);
    // The height stays set, but with the width gone the whole size part is dropped rather than
    // half shown. Thumbnail stands in for the missing file name.
    picture.fileName.reset();
    picture.width.reset();
    EXPECT_EQ(customizeThumbnailLine(picture), u"Thumbnail · 1.5 MB"_s);
}

} // namespace customize_sheet_options_test
} // namespace pelmora
