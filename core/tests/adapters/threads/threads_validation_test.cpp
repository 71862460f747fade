#include "threads_fixture.h"

#include "adapters/threads/threads_family.h"

namespace pelmora {
namespace {

using testing::ThreadsTest;

class ThreadsValidation : public ThreadsTest {
protected:
    QStringList codes(const PostVariant& v, PlatformTier tier = PlatformTier::byokApi) const
    {
        ConnectedAccount a = account();
        a.tier = tier;
        QStringList out;
        for (const ValidationIssue& issue : adapter->validate(v, a))
            out << issue.code;
        return out;
    }
    static QString threadsCodes(const QStringList& all)
    {
        QStringList out;
        for (const QString& c : all)
            if (c.startsWith(QStringLiteral("threads.")))
                out << c;
        return out.join(u',');
    }
    static MediaAttachment sized(const QString& id, const QString& type, int width, int height)
    {
        MediaAttachment m = media(id, type);
        m.width = width;
        m.height = height;
        return m;
    }
};

TEST_F(ThreadsValidation, TheDescriptorDescribesThreads)
{
    const PlatformDescriptor& d = adapter->descriptor();
    EXPECT_EQ(d.id, u"threads");
    EXPECT_EQ(d.name, u"Threads");
    EXPECT_EQ(d.tiers, (PlatformTiers { PlatformTier::byokApi, PlatformTier::handoff }));
    EXPECT_EQ(d.text.limit, 500);
    EXPECT_EQ(d.text.countingRule, CountingRule::utf16);
    EXPECT_TRUE(d.text.supportsThreads);
    EXPECT_EQ(d.media.maxImages, 20);
    EXPECT_TRUE(d.media.needsMediaHost);
    ASSERT_EQ(d.quotaRules.size(), 1);
    EXPECT_EQ(d.quotaRules.first().id, u"threads.posts_per_day");
    EXPECT_EQ(d.quotaRules.first().limit, 250);
    ASSERT_EQ(d.options.size(), 2);
    EXPECT_EQ(d.options[0].key, u"reply_control");
    EXPECT_EQ(d.options[0].unsetLabel, QStringLiteral("Everyone"));
    EXPECT_EQ(d.options[1].key, u"topic_tag");
    const PhotoFit fit = adapter->photoFit(account(), post(QStringLiteral("x")));
    EXPECT_EQ(fit.minAspect, 0.1);
    EXPECT_EQ(fit.maxAspect, 10.0);
}

TEST_F(ThreadsValidation, EmojiCountTheirUtf8Bytes)
{
    struct Case {
        QString text;
        int count;
    };
    const QList<Case> cases {
        { QStringLiteral("hello"), 5 },
        { QStringLiteral("caf\u00e9"), 4 },
        { QString::fromUtf8("\xF0\x9F\x98\x80"), 4 },
        // A family: four people joined by three zero-width joiners, 25 bytes in UTF-8.
        { QString::fromUtf8(
              "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6"),
            25 },
        { QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F"), 6 },
        { QString(), 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreadsAdapter::metaCount(c.text), c.count) << c.text.toStdString();
}

TEST_F(ThreadsValidation, TooManyItemsAndLongAltTextAreWorded)
{
    PostVariant photos = post(QStringLiteral("photos"));
    for (int i = 0; i < 21; ++i)
        photos.media << media(QStringLiteral("p") + QString::number(i));
    photos.media[1].altText = QString(1001, u'a');
    photos.media[2].altText = QString(1000, u'a');
    QStringList messages;
    for (const auto& issue : adapter->validate(photos, account()))
        if (issue.code.startsWith(u"threads."))
            messages << issue.code + u' ' + issue.message;
    EXPECT_EQ(messages,
        (QStringList { QStringLiteral("threads.too_many_items 21 media items; a Threads carousel holds at most 20"),
            QStringLiteral("threads.alt_too_long Alt text for p1.jpg is 1001/1000 characters") }));
}

TEST_F(ThreadsValidation, MediaLinksRepliesAndTopics)
{
    PostVariant photos = post(QStringLiteral("photos"));
    for (int i = 0; i < 21; ++i)
        photos.media << media(QStringLiteral("p") + QString::number(i));
    EXPECT_TRUE(codes(photos).contains(QStringLiteral("threads.too_many_items")));
    photos.media.removeLast();
    EXPECT_FALSE(codes(photos).contains(QStringLiteral("threads.too_many_items")));

    PostVariant shapes = post(QStringLiteral("shapes"));
    shapes.media = { sized(QStringLiteral("wide"), QStringLiteral("image/jpeg"), 3000, 200),
        sized(QStringLiteral("tall"), QStringLiteral("video/mp4"), 1, 60),
        sized(QStringLiteral("narrow"), QStringLiteral("image/png"), 300, 300) };
    const ValidationIssues issues = adapter->validate(shapes, account());
    QStringList messages;
    for (const auto& issue : issues)
        if (issue.code.startsWith(u"threads."))
            messages << issue.code + u' ' + issue.message;
    EXPECT_EQ(messages,
        (QStringList {
            QStringLiteral("threads.aspect_ratio wide.jpg has an aspect ratio Threads does not accept (limit 10:1)"),
            QStringLiteral(
                "threads.image_narrow narrow.jpg is 300 px wide; Threads scales images narrower than 320 px up") }));

    PostVariant links = post(QStringLiteral(
        "http://127.0.0.1:9/a http://127.0.0.1:9/b http://127.0.0.1:9/c http://127.0.0.1:9/d http://127.0.0.1:9/e "
        "http://127.0.0.1:9/f"));
    EXPECT_EQ(threadsCodes(codes(links)), QStringLiteral("threads.too_many_links"));
    PostVariant same = post(QStringLiteral("http://127.0.0.1:9/a ").repeated(6));
    EXPECT_EQ(threadsCodes(codes(same)), QString());

    PostVariant options = post(QStringLiteral("options"));
    options.extra = { { "reply_control", "parent_post_author_only" }, { "topic_tag", "a.b" } };
    EXPECT_EQ(threadsCodes(codes(options)), QStringLiteral("threads.topic_tag"));
    options.extra = { { "reply_control", "nobody" }, { "topic_tag", std::string(51, 't') } };
    EXPECT_EQ(threadsCodes(codes(options)), QStringLiteral("threads.reply_control,threads.topic_tag"));

    PostVariant thread = post(QStringLiteral("a"), { QStringLiteral("a"), QStringLiteral("b") });
    thread.media = { media(QStringLiteral("p1")) };
    EXPECT_EQ(threadsCodes(codes(thread)), QStringLiteral("threads.thread_media"));
    EXPECT_EQ(threadsCodes(codes(thread, PlatformTier::handoff)), QString());
}

TEST_F(ThreadsValidation, EmojiHeavyPartsWarnButLongPartsAreLeftToTheLengthRule)
{
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");
    QString heavy = family.repeated(10);
    heavy += QString(480 - heavy.size(), u'a');
    ASSERT_EQ(heavy.size(), 480);
    const ValidationIssues issues = adapter->validate(post(heavy), account());
    const auto found = std::find_if(
        issues.cbegin(), issues.cend(), [](const ValidationIssue& i) { return i.code == u"threads.emoji_bytes"; });
    ASSERT_NE(found, issues.cend());
    EXPECT_EQ(found->message,
        QStringLiteral(
            "The post counts as %1/500 on Threads, which counts each emoji as its UTF-8 bytes; it may be rejected")
            .arg(ThreadsAdapter::metaCount(heavy)));
    EXPECT_EQ(threadsCodes(codes(post(QString(510, u'a')))), QString());
}

TEST_F(ThreadsValidation, HandOffOpensTheComposerWithWhatItCanCarry)
{
    PostVariant thread = post(QStringLiteral("first & more"),
        { QStringLiteral("first & more"), QStringLiteral("second"), QStringLiteral("third") });
    thread.link = QStringLiteral("http://127.0.0.1:9/page");
    thread.extra = { { "topic_tag", "Photo graphy" }, { "reply_control", "parent_post_author_only" } };
    const auto plan = adapter->buildHandoff(thread, account());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->composeUri->toString(QUrl::FullyEncoded),
        QStringLiteral("http://127.0.0.1:1/intent/post?text=first%20%26%20more&url=http%3A%2F%2F127.0.0.1%3A9%2Fpage"
                       "&tag=Photo%20graphy"));
    EXPECT_EQ(plan->copyText, QStringLiteral("first & more\n\nsecond\n\nthird"));
    EXPECT_EQ(plan->method, HandoffMethod::webIntent);
    EXPECT_EQ(plan->androidPackage, QStringLiteral("com.instagram.barcelona"));
    EXPECT_EQ(plan->extensionInstructions,
        QStringLiteral(
            "1. The Threads composer opens with your text filled in (sign in if asked), and the PELMORA "
            "browser extension adds the other 2 parts of the thread.\n2. Check the post and select **Post**."));
    EXPECT_FALSE(plan->note);

    PostVariant photo = post(QStringLiteral("look"));
    photo.media = { media(QStringLiteral("p1")) };
    photo.extra = { { "topic_tag", "a.b" }, { "reply_control", "followers_only" } };
    const auto shared = adapter->buildHandoff(photo, account());
    EXPECT_EQ(shared->method, HandoffMethod::shareSheet);
    EXPECT_EQ(shared->composeUri->query(QUrl::FullyEncoded), QStringLiteral("text=look&reply_control=followers_only"));
    EXPECT_TRUE(shared->instructions.startsWith(QStringLiteral("1. Open the Threads composer")));
    EXPECT_TRUE(shared->note);
    const HandoffPlan onPhone = handoffPlan(*threadsFamily(ThreadsHosts {}).handoffRecipe, QStringLiteral("threads"),
        photo, account(), HandoffDevice::phone);
    EXPECT_TRUE(onPhone.instructions.startsWith(QStringLiteral("1. Pick **Threads** in the share sheet")));
    EXPECT_TRUE(onPhone.note);
}

} // namespace
} // namespace pelmora
