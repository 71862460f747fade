/*
 * Runs composerPreviews for one Instagram account with the built-in adapters and checks when a
 * post of words alone gets a picture made of them. A parameterized suite varies the card setting,
 * the words and an own photo, then reads each outcome from the variant's media, the issue codes
 * and the readiness count, which have to agree. A separate test reads the wording of the card note
 * before and after branding is turned off for the network.
 */
#include "state/composer/composer_previews.h"

#include "adapters/adapter_registry.h"
#include "adapters/builtin_adapters.h"
#include "media/text_card_selection.h"
#include "settings/app_settings.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace composer_text_card_previews_test {

using testing::composerAccount;
using testing::composerMedia;

QStringList codesOf(const ValidationIssues& issues)
{
    QStringList codes;
    for (const auto& i : issues)
        codes.append(i.code);
    return codes;
}

bool blocked(const TargetPreview& p)
{
    // Only errors block. The card note is an issue too, yet a post that carries it still has to
    // count as ready.
    return std::any_of(
        p.issues.begin(), p.issues.end(), [](const ValidationIssue& i) { return i.severity == IssueSeverity::error; });
}

// A text-only post to Instagram, a network that takes no post without a picture, judged by its real adapter.
struct CardCase {
    const char* name;
    bool textCards;
    const char* text;
    bool photo;
    bool card; ///< the preview carries a placeholder card in place of media
    // Also says whether media.required is expected, since a missing photo is the one error these
    // rows provoke.
    bool isBlocked;
};

// The third row is the odd one: three spaces give no card, but the missing photo is not reported
// as an error either.
const CardCase cardCases[] = {
    { "text only, cards on: goes out as its card", true, "Words for the feed", false, true, false },
    { "text only, cards off: refused for lack of a photo", false, "Words for the feed", false, false, true },
    { "blank words, cards on: nothing to draw, only the nothing-yet note", true, "   ", false, false, false },
    { "own photo, cards on: the photo goes, no card", true, "Words", true, false, false },
};

class ComposerTextCardPreviews : public ::testing::TestWithParam<CardCase> {
protected:
    std::shared_ptr<AdapterRegistry> registry = builtinRegistry();
    QList<ConnectedAccount> accounts { composerAccount(QStringLiteral("ig"), QStringLiteral("instagram")) };
    AppSettings settings;
};

TEST_P(ComposerTextCardPreviews, ATextOnlyPostFollowsTheCardSetting)
{
    const CardCase& c = GetParam();
    settings.textCards = c.textCards;
    ComposerState s;
    s.text = QString::fromUtf8(c.text);
    s.selected = { QStringLiteral("ig") };
    if (c.photo)
        s.media = { composerMedia(QStringLiteral("p1"), QStringLiteral("image/jpeg")) };
    // The time is a fixed UTC instant, so the outcome does not depend on when the test runs.
    const auto previews
        = composerPreviews({ s, accounts, *registry, settings, DateTime::utc(2026, 3, 1), false, /*mediaHost*/ true });
    // Stops the test here on a wrong count, because the next line indexes the list.
    ASSERT_EQ(previews.size(), 1);
    const TargetPreview& p = previews[0];
    // The emptiness check has to come first, as first() must not be called on an empty list.
    const bool carriesCard = !p.variant.media.isEmpty() && isTextCardPlaceholder(p.variant.media.first());
    EXPECT_EQ(carriesCard, c.card) << c.name;
    EXPECT_EQ(codesOf(p.issues).contains(QStringLiteral("media.text_card")), c.card) << c.name;
    EXPECT_EQ(codesOf(p.issues).contains(QStringLiteral("media.required")), c.isBlocked)
        << c.name << " " << codesOf(p.issues).join(u',').toStdString();
    EXPECT_EQ(blocked(p), c.isBlocked) << c.name;
    EXPECT_EQ(composerReadiness(previews).blocked, c.isBlocked ? 1 : 0) << c.name;
    // Only the first row gets here. The card has to be the sole attachment, and the post's own
    // words come back as its alt text.
    if (carriesCard) {
        const MediaAttachment& card = p.variant.media.first();
        EXPECT_EQ(p.variant.media.size(), 1);
        EXPECT_EQ(card.id, QStringLiteral("textcard-instagram"));
        EXPECT_EQ(card.mimeType, QStringLiteral("image/jpeg"));
        EXPECT_EQ(card.width, 1080);
        EXPECT_EQ(card.height, 1350);
        EXPECT_EQ(card.altText, QString::fromUtf8(c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ComposerTextCardPreviews, ::testing::ValuesIn(cardCases));

TEST(ComposerTextCardNote, SaysWhyTheWordsBecomeAPictureAndWhetherItIsBranded)
{
    const auto registry = builtinRegistry();
    const QList<ConnectedAccount> accounts { composerAccount(QStringLiteral("ig"), QStringLiteral("instagram")) };
    AppSettings settings;
    settings.textCards = true;
    ComposerState s;
    s.text = QStringLiteral("Words");
    s.selected = { QStringLiteral("ig") };
    // Computes the previews anew on each call and captures by reference, so a change to the state
    // between two calls shows in the message.
    const auto messageOf = [&](const ComposerState& state) -> QString {
        const auto previews
            = composerPreviews({ state, accounts, *registry, settings, DateTime::utc(2026, 3, 1), false, true });
        // value(0) gives a default preview if the list is empty, so the lambda then returns an
        // empty string and the comparison fails without a bad index.
        for (const auto& i : previews.value(0).issues)
            if (i.code == QLatin1String("media.text_card"))
                return i.message;
        return {};
    };
    EXPECT_EQ(messageOf(s), QStringLiteral("Instagram needs an image, so your words go out as a PELMORA text card"));
    // The key is the network id, not the account id "ig". The expectation above ran with no entry
    // at all, so a missing entry means branded.
    s.textCardBranded.insert(QStringLiteral("instagram"), false);
    EXPECT_EQ(messageOf(s), QStringLiteral("Instagram needs an image, so your words go out as a plain text card"));
}

} // namespace composer_text_card_previews_test
} // namespace pelmora
