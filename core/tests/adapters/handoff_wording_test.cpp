#include "adapters/builtin_adapters.h"
#include "adapters/handoff_recipe.h"
#include "adapters/platform_adapter.h"
#include "model/platform_tier.h"
#include "model/publish_result.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Words that belong to a phone: its share sheet, its touch gestures, its systems. A computer has none of them.
QStringList phoneWords(const QString& text)
{
    static const QRegularExpression words(
        QStringLiteral("\\b(phones?|iphone|android|ios|mobile|share sheet|taps?|tapped|tapping|"
                       "long-press|swipe)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (auto match = words.globalMatch(text); match.hasNext();)
        found << match.next().captured(1);
    return found;
}

TEST(HandoffWordingPhoneWords, FindsAPhonesWordsOnly)
{
    struct Case {
        const char* text;
        QStringList words;
    };
    const QList<Case> cases = {
        { "Pick X in the share sheet", { QStringLiteral("share sheet") } },
        { "On a phone, tap Post", { QStringLiteral("phone"), QStringLiteral("tap") } },
        { "On Android and iOS", { QStringLiteral("Android"), QStringLiteral("iOS") } },
        { "Long-press the box", { QStringLiteral("Long-press") } },
        { "Click **Post** and paste with Ctrl+V", {} },
        { "Your phone number is never asked", { QStringLiteral("phone") } },
        { "Taptic and Shareable and bios", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(phoneWords(QString::fromUtf8(c.text)), c.words) << c.text;
}

MediaAttachment file(const char* id, const char* mime)
{
    MediaAttachment m;
    m.id = QString::fromLatin1(id);
    m.path = QStringLiteral("/media/") + m.id;
    m.mimeType = QString::fromLatin1(mime);
    m.sizeBytes = 1000;
    return m;
}

// Posts that reach every branch of the families' hand-offs: media, threads, links, content warnings, stories.
QList<std::pair<const char*, PostVariant>> samplePosts()
{
    PostVariant plain;
    plain.text = QStringLiteral("Morning walk by the river");
    PostVariant photo = plain;
    photo.media = { file("p1", "image/jpeg") };
    PostVariant several = plain;
    several.media = { file("p1", "image/jpeg"), file("p2", "image/png"), file("v1", "video/mp4") };
    PostVariant thread = plain;
    thread.threadParts = { QStringLiteral("One"), QStringLiteral("Two") };
    PostVariant threadPhoto = thread;
    threadPhoto.media = photo.media;
    PostVariant link = plain;
    link.link = QStringLiteral("https://example.com/walk");
    link.title = QStringLiteral("A walk");
    PostVariant warned = photo;
    warned.contentWarning = QStringLiteral("river");
    PostVariant story = photo;
    story.extra = Json::object({ { "placement", "story" } });
    PostVariant both = several;
    both.extra = Json::object({ { "placement", "feedAndStory" } });
    PostVariant empty;
    empty.media = photo.media;
    return { { "plain", plain }, { "photo", photo }, { "several", several }, { "thread", thread },
        { "thread with a photo", threadPhoto }, { "link", link }, { "warned", warned }, { "story", story },
        { "feed and story", both }, { "no text", empty } };
}

QList<Json> sampleConfigs()
{
    return { Json::object(),
        Json::object({ { "instance", "https://social.example.org" }, { "software", "mastodon" },
            { "page_url", "https://www.facebook.com/mypage" } }) };
}

// A desktop window never speaks of a phone: not in the steps of a hand-off, its note or the extension's
// steps, nor in the hand-off form that explains it.
TEST(HandoffWording, TheDesktopsPlansAndHandoffGuidesHoldNoPhoneWording)
{
    if (currentHandoffDevice() != HandoffDevice::desktop)
        GTEST_SKIP() << "a phone build speaks of phones";
    for (const auto& adapter : builtinAdapters()) {
        const QString id = adapter->descriptor().id;
        for (const ConnectSpec& form : adapter->connectSpecs()) {
            if (form.tier != PlatformTier::handoff)
                continue;
            QStringList texts { form.intro.value_or(QString()) };
            for (const ConnectField& field : form.fields)
                texts << field.help.value_or(QString()) << field.label;
            for (const QString& text : texts)
                EXPECT_EQ(phoneWords(text), QStringList()) << id.toStdString() << " form: " << text.toStdString();
        }
        for (const Json& config : sampleConfigs()) {
            ConnectedAccount account;
            account.id = QStringLiteral("a1");
            account.platformId = id;
            account.tier = PlatformTier::handoff;
            account.config = config;
            for (const auto& [name, post] : samplePosts()) {
                const auto plan = adapter->buildHandoff(post, account);
                if (!plan)
                    continue;
                for (const QString& text : { plan->instructions, plan->note.value_or(QString()),
                         plan->extensionInstructions.value_or(QString()) })
                    EXPECT_EQ(phoneWords(text), QStringList())
                        << id.toStdString() << ", " << name << ": " << text.toStdString();
            }
        }
    }
}

// A computer has no handler for a network app's scheme: "Open <network>" opens the website there.
TEST(HandoffWording, TheDesktopsPlansOpenTheNetworksWebsite)
{
    if (currentHandoffDevice() != HandoffDevice::desktop)
        GTEST_SKIP() << "a phone opens the network's app";
    for (const auto& adapter : builtinAdapters()) {
        const QString id = adapter->descriptor().id;
        for (const Json& config : sampleConfigs()) {
            ConnectedAccount account;
            account.id = QStringLiteral("a1");
            account.platformId = id;
            account.tier = PlatformTier::handoff;
            account.config = config;
            for (const auto& [name, post] : samplePosts()) {
                const auto plan = adapter->buildHandoff(post, account);
                const auto link = plan ? plan->openLink() : std::nullopt;
                if (link) {
                    EXPECT_TRUE(link->scheme() == u"https" || link->scheme() == u"http")
                        << id.toStdString() << ", " << name << ": " << link->toString().toStdString();
                }
            }
        }
    }
}

// Nor do the checks of a post: every sentence an account of any tier raises about the sample posts is worded
// for the computer it is read on.
TEST(HandoffWording, TheDesktopsValidationSentencesHoldNoPhoneWording)
{
    if (currentHandoffDevice() != HandoffDevice::desktop)
        GTEST_SKIP() << "a phone build speaks of phones";
    for (const auto& adapter : builtinAdapters()) {
        const QString id = adapter->descriptor().id;
        QList<PlatformTier> tiers;
        for (const ConnectSpec& form : adapter->connectSpecs())
            if (!tiers.contains(form.tier))
                tiers << form.tier;
        for (const PlatformTier tier : tiers) {
            for (const Json& config : sampleConfigs()) {
                ConnectedAccount account;
                account.id = QStringLiteral("a1");
                account.platformId = id;
                account.tier = tier;
                account.config = config;
                for (const auto& [name, post] : samplePosts()) {
                    for (const ValidationIssue& issue : adapter->validate(post, account))
                        EXPECT_TRUE(phoneWords(issue.message).isEmpty())
                            << id.toStdString() << " (" << tierLabel(tier).toStdString() << "), " << name << ": "
                            << issue.code.toStdString() << " " << issue.message.toStdString();
                }
            }
        }
    }
}

} // namespace
} // namespace pelmora
