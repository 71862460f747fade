/*
 * Supports YouTube channel posts by hand-off: the code sends no request itself but gives a person
 * the text, links and steps to post by hand. `connect` turns the form into a local account and
 * stores the channel in the form that `parseChannel` returns, which `postsTabUrl` later joins to
 * the web base. `buildHandoff` combines that address with the text from `postText` and the poll's
 * answers into one plan. `validate` measures the same `postText` and warns about the images that
 * `buildHandoff` leaves out. The only state is the web base given at construction.
 */
#include "adapters/youtube_posts/youtube_posts_adapter.h"

#include "adapters/handoff_recipe.h"
#include "text/white_space.h"
#include "util/uuid.h"

#include <QRegularExpression>

namespace pelmora {

namespace {

using S = IssueSeverity;

const QString domain = QStringLiteral("youtube.com");

/// "a", "a and b", "a, b and c".
QString listed(const QStringList& items)
{
    // `value(0)` gives an empty string for an empty list, where `first()` would be out of bounds.
    if (items.size() < 2)
        return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

// A channel id is "UC" plus 22 characters, 24 in all, and its case counts. `\z` allows no trailing
// newline, which `$` would let through.
const QRegularExpression& channelId()
{
    static const QRegularExpression pattern(QStringLiteral("^UC[A-Za-z0-9_-]{22}\\z"));
    return pattern;
}

PlatformDescriptor postsDescription(const QUrl& web)
{
    QUrl home = web;
    home.setPath(QStringLiteral("/"));
    // The limits and the prose beside them are separate literals and must change together:
    // `imageMaxBytes` is 16 × 1024 × 1024, the "16 MB" of the notes, and the 2 to 4 options appear
    // again in the poll notes. The text rules set no maximum, only the note about 280 characters,
    // which `validate` repeats.
    return PlatformDescriptor {
        .id = QStringLiteral("youtube_posts"),
        .name = QStringLiteral("YouTube Posts"),
        .shortName = QStringLiteral("YT Posts"),
        .iconKey = QStringLiteral("youtube"),
        .homepage = home.toString(),
        .tiers = { PlatformTier::handoff },
        .defaultTier = PlatformTier::handoff,
        .text = TextRules {
            .countingRule = CountingRule::utf16,
            .hashtagsInText = true,
            .linkInText = true,
            .notes = QStringLiteral("YouTube publishes no length limit for posts; viewers see about the first 280 "
                                    "characters before \"Read more\". For a poll or quiz the text is the question."),
        },
        .media = MediaRules {
            .maxImages = 10,
            .maxVideos = 0,
            .acceptsGif = true,
            .imageMaxBytes = 16'777'216,
            .videoMaxBytes = 0,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
                QStringLiteral("image/webp") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .notes = QStringLiteral("Up to 10 images or GIFs, JPG/PNG/GIF/WEBP, 16 MB each; square (1:1) shows best in "
                                    "the feed. A post cannot upload a video: paste a YouTube video link instead."),
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Any channel with advanced features turned on (YouTube Studio > Settings > "
                                      "Channel > Feature eligibility) that is not set as \"Made for Kids\". There is no "
                                      "subscriber minimum. PELMORA never signs in to YouTube; you post on ")
            + domain + QStringLiteral(" or in the YouTube app."),
        .costNote = QStringLiteral("Free. YouTube's API can upload videos but cannot create posts, so PELMORA uses "
                                   "hand-off: it copies your text and opens YouTube, where you choose Create > Create "
                                   "post. For videos, connect \"YouTube\"."),
        .docsPath = QStringLiteral("docs/platforms/youtube_posts.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .pollRules = PollRules { .minOptions = 2,
            .maxOptions = 4,
            .optionMaxLength = 65,
            .supportsQuiz = true,
            .quizOptionMaxLength = 80,
            .explanationMaxLength = 500,
            .imageOptions = true,
            .imageOptionMaxLength = 36,
            .notes = QStringLiteral("Text polls, image polls (2 to 4 images with captions) and quizzes with one correct "
                                    "answer.") },
        .options = { PostOption { .key = QStringLiteral("textCardChoice"),
            .label = QStringLiteral("A post with words only"),
            .kind = PostOptionKind::choice,
            .help = QStringLiteral("YouTube Posts takes the words alone or with an image. The card is the one your "
                                   "other networks get."),
            .choices = { { QStringLiteral("card"), QStringLiteral("With a text card (an image of the words)") },
                { QStringLiteral("text"), QStringLiteral("Text only") } },
            .unsetLabel = QStringLiteral("A text card when the post makes one for another network"),
            .scope = PostOptionScope::post,
            .surface = PostOptionSurface::main } },
    };
}

} // namespace

// The base of the addresses that are opened and stored: the home page, the profile and the Posts
// tab. The descriptor does not use it.
YouTubePostsAdapter::YouTubePostsAdapter(QUrl web)
    : m_web(std::move(web))
{ }

const PlatformDescriptor& YouTubePostsAdapter::descriptor() const
{
    // Built once and shared by every instance, which is why it starts from a fixed address and not
    // from `m_web`. The returned reference stays valid while the program runs.
    static const PlatformDescriptor d = postsDescription(QUrl(QStringLiteral("https://www.youtube.com")));
    return d;
}

std::optional<QString> YouTubePostsAdapter::connectIntro() const
{
    // Markdown text in two halves, with the device's wording between them in mid-sentence. The
    // first half therefore ends without punctuation and the second begins with a comma.
    return QStringLiteral(
               "**YouTube Posts work by hand-off.** These are the text and image posts on your channel's **Posts** tab "
               "(once "
               "called\nthe Community tab), not videos or Shorts. For videos, connect **YouTube** instead.\n\n"
               "YouTube's API can upload videos but has no way to create posts, and the tools that fake it drive "
               "YouTube's "
               "website with\nyour login cookies, which YouTube's terms forbid. So when you publish, PELMORA copies "
               "your text "
               "and opens YouTube. Choose\n**Create** > **Create post**")
        + handoffWording(QStringLiteral(" (on a phone: the **+** button, then **Post**)"), QString())
        + QStringLiteral(
            ", paste, add your images and select **Post**.\n\n"
            "Your channel needs advanced features turned on (YouTube Studio > **Settings** > **Channel** > **Feature "
            "eligibility**)\nand must not be set as Made for Kids. There is no subscriber minimum.");
}

QList<ConnectSpec> YouTubePostsAdapter::connectSpecs() const
{
    // `connect` reads these same keys, and its errors name them to point at the field, so a
    // renamed key must change there too. Both fields may stay empty.
    return { ConnectSpec { .tier = PlatformTier::handoff,
        .fields = {
            ConnectField { .key = QStringLiteral("channel"),
                .label = QStringLiteral("Your channel"),
                .kind = FieldKind::text,
                .help = QStringLiteral("Recommended. Your handle (@name) or channel link: PELMORA then opens your "
                                       "channel's **Posts** tab, where the post box is, instead of YouTube's home page."),
                .placeholder = QStringLiteral("@yourchannel") },
            ConnectField { .key = QStringLiteral("label"),
                .label = QStringLiteral("Label"),
                .kind = FieldKind::text,
                .help = labelHelp(),
                .placeholder = QStringLiteral("YouTube Posts") },
        },
        .intro = connectIntro() } };
}

// Gives the path of a channel without a leading slash, either "@name" or "channel/UC…", and none
// for blank input. Anything else throws a ConnectException tied to the "channel" field.
std::optional<QString> YouTubePostsAdapter::parseChannel(const QString& text)
{
    QString rest = text.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    // Only the tests use the lowered copy. `rest` keeps its case, since a channel id would no
    // longer match in lower case.
    const QString lower = rest.toLower();
    if (lower.startsWith(u"http://") || lower.startsWith(u"https://") || lower.startsWith(u"www.")
        || lower.startsWith(domain)) {
        const QUrl url(lower.startsWith(u"http") ? rest : QStringLiteral("https://") + rest, QUrl::StrictMode);
        const QString host = url.host().toLower();
        // The dot before the domain matters: "m.youtube.com" passes, while "notyoutube.com" is
        // refused although it ends in the same letters.
        if (!url.isValid() || (host != domain && !host.endsWith(u'.' + domain)))
            throw ConnectException(
                QStringLiteral("That is not a ") + domain + QStringLiteral(" channel link"), QStringLiteral("channel"));
        // Decoding turns a percent-encoded handle back into the letters that the handle pattern
        // accepts. Skipping empty parts drops the leading slash, so "/@name/videos" gives "@name"
        // and "videos".
        const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
        // A "/channel/" link with a malformed id is not taken here and falls to the next test,
        // which refuses it because its first part has no "@".
        if (segments.size() >= 2 && segments[0] == u"channel" && channelId().match(segments[1]).hasMatch())
            return QStringLiteral("channel/") + segments[1];
        // Paths such as "/watch" or "/c/name" end here too, since they contain no handle to store.
        if (segments.isEmpty() || !segments[0].startsWith(u'@'))
            throw ConnectException(
                QStringLiteral("Use your channel link (") + domain + QStringLiteral("/@name) or just @name"),
                QStringLiteral("channel"));
        // Later parts such as "videos" are dropped, and the handle goes through the same check as
        // a typed one.
        rest = segments[0];
    }
    // Must come before the "@" is added: a bare id has 24 characters, so it would pass as a handle
    // and lead to the wrong address.
    if (channelId().match(rest).hasMatch())
        return QStringLiteral("channel/") + rest;
    if (!rest.startsWith(u'@'))
        rest.prepend(u'@');
    // Letters and digits of any script count. "abc" becomes "@abc" and passes, while "ab" is one
    // character short.
    static const QRegularExpression handle(QStringLiteral("^@[\\p{L}\\p{N}._-]{3,30}\\z"));
    if (!handle.match(rest).hasMatch())
        throw ConnectException(
            QStringLiteral("A YouTube handle is @ plus 3 to 30 letters, numbers, dots, dashes or underscores"),
            QStringLiteral("channel"));
    return rest;
}

QCoro::Task<ConnectResult> YouTubePostsAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    if (tier != PlatformTier::handoff)
        throw ConnectException(
            QStringLiteral("YouTube Posts only supports the \"Hand-off (share sheet)\" tier in PELMORA"));
    // Parsed before the account is built, so a bad channel link stops the connection with its own
    // message.
    const std::optional<QString> channel = parseChannel(input.value(QStringLiteral("channel")));
    const QString label = trimmedText(input.value(QStringLiteral("label")));
    if (label.size() > labelLimit)
        throw ConnectException(QStringLiteral("Please keep the label under 80 characters"), QStringLiteral("label"));

    ConnectedAccount account;
    // The id is random and not made from the channel, so connecting the same channel twice gives
    // two separate accounts.
    account.id = QStringLiteral("youtube_posts:handoff:") + uuidV4();
    account.platformId = descriptor().id;
    account.tier = PlatformTier::handoff;
    // A "channel/UC…" value is no handle, so such an account gets a profile link but no handle.
    if (channel && channel->startsWith(u'@'))
        account.handle = channel;
    // The label comes first, then the handle, then the fixed name. A channel given by id with no
    // label is shown as "YouTube Posts".
    account.displayName = !label.isEmpty() ? label : account.handle.value_or(QStringLiteral("YouTube Posts"));
    account.createdAt = context.clock()();
    account.config = Json::object();
    if (!label.isEmpty())
        account.config["label"] = toStd(label);
    if (channel) {
        // `postsTabUrl` reads this key back and relies on the form that `parseChannel` gives,
        // without a leading slash.
        account.config["channel"] = toStd(*channel);
        QUrl profile = m_web;
        profile.setPath(u'/' + *channel);
        account.profileUrl = profile.toString();
    }
    account.enabled = true;
    // The secret map is empty because hand-off involves no sign-in.
    co_return ConnectResult { std::move(account), SecretMap {} };
}

// "@name" leads to "/@name/posts" and "channel/UC…" to "/channel/UC…/posts". An account without a
// channel gives none, and `buildHandoff` then falls back to the home page.
std::optional<QUrl> YouTubePostsAdapter::postsTabUrl(const ConnectedAccount& account) const
{
    const QString channel = account.configString(QStringLiteral("channel"));
    if (channel.isEmpty())
        return std::nullopt;
    QUrl url = m_web;
    url.setPath(u'/' + channel + QStringLiteral("/posts"));
    return url;
}

// A thread becomes one post, its parts parted by a blank line: "a" and "b" give "a", an empty line
// and "b". With fewer than two parts the plain text is used. Trimming makes a text of spaces
// empty, which `buildHandoff` takes as nothing to copy.
QString YouTubePostsAdapter::postText(const PostVariant& variant)
{
    return (variant.threadParts.size() >= 2 ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text)
        .trimmed();
}

ValidationIssues YouTubePostsAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues = PlatformAdapter::validate(variant, account);
    // Mirrors the choice of `images` in `buildHandoff`, which drops the media of text polls and
    // quizzes. An image poll is exempt because its pictures are the answers.
    if (variant.poll && !variant.poll->imageOptions && !variant.media.isEmpty())
        issues.append(ValidationIssue { S::warning, QStringLiteral("youtube_posts.poll_images"),
            QStringLiteral("A YouTube poll or quiz cannot carry images, so the images are left out here (an image poll "
                           "uses them as answers)"),
            QStringLiteral("media") });
    // Counts UTF-16 units, as the descriptor's counting rule does, so many emoji count as two. A
    // text of 280 gives no note and one of 281 does.
    if (postText(variant).size() > 280)
        issues.append(ValidationIssue { S::info, QStringLiteral("youtube_posts.read_more"),
            QStringLiteral("YouTube shows about the first 280 characters; the rest is behind \"Read more\""),
            QStringLiteral("text") });
    return issues;
}

std::optional<HandoffPlan> YouTubePostsAdapter::buildHandoff(
    const PostVariant& variant, const ConnectedAccount& account) const
{
    const std::optional<PostPoll>& poll = variant.poll;
    // The kinds exclude each other, and an image poll wins: even one whose kind is quiz gets no
    // correct answer and no explanation.
    const bool imagePoll = poll && poll->imageOptions;
    const bool quiz = poll && !imagePoll && poll->kind == PollKind::quiz;
    QStringList answers;
    // The correct answer's place among the non-empty ones; -1 for none.
    int correct = -1;
    if (poll) {
        // Blank options are dropped, so the correct index has to be moved along. With "Red", a
        // blank and "Blue" and a `correctIndex` of 2, `answers` holds two entries and `correct`
        // becomes 1. If the correct option is itself blank, `correct` stays -1.
        for (qsizetype i = 0; i < poll->options.size(); ++i) {
            const QString option = poll->options[i].trimmed();
            if (option.isEmpty())
                continue;
            if (poll->correctIndex && *poll->correctIndex == i)
                correct = static_cast<int>(answers.size());
            answers << option;
        }
    }
    // An ordinary poll may still carry a `correctIndex`. Clearing it here keeps the "(correct)"
    // label and the extension's mention of a correct answer out of its plan.
    if (!quiz)
        correct = -1;
    const QString explanation = poll ? poll->explanation.value_or(QString()).trimmed() : QString();
    // Empty for a text poll or quiz, so `n` is 0 there and the note below does not speak of
    // images.
    const MediaList images = !poll || imagePoll ? variant.media : MediaList {};
    const qsizetype n = images.size();
    const QString them = n == 1 ? QStringLiteral("it") : QStringLiteral("them");
    const bool phone = currentHandoffDevice() == HandoffDevice::phone;
    const QString appSteps
        = phone ? QStringLiteral(" In the YouTube app tap **+** (Create), then **Post**.") : QString();
    // Shared by the step for a plain post and the one for an image poll. The sentence closes
    // differently by device, so each branch brings its own full stop.
    const QString mediaHelp = QStringLiteral("On a computer copy each with its button in PELMORA and press Ctrl+V (⌘V "
                                             "on a Mac) if the post box takes pasted images, or use **Save media to "
                                             "Downloads** and drag ")
        + them
        + (phone ? QStringLiteral(" in; on a phone use **Share with media** to save ") + them
                    + QStringLiteral(" to your photos first.")
                 : QStringLiteral(" in."));
    const QString text = postText(variant);
    const std::optional<QUrl> tab = postsTabUrl(account);
    const qsizetype k = answers.size();

    QStringList steps;
    // This step is present in every plan, and the order of those after it follows the work in the
    // post box: paste the text, add images or set up the poll, then post.
    steps << (tab ? QString(QStringLiteral("PELMORA opens your channel's **Posts** tab: click the post box at the "
                                           "top (or **Create** > **Create post**).")
                  + appSteps)
                  : QString(QStringLiteral("On ") + domain
                      + QStringLiteral(" select **Create** > **Create post** at the top of the page.") + appSteps
                      + QStringLiteral(" (Add your channel to this account in PELMORA and it opens your Posts tab "
                                       "directly.)")));
    // Tied to `copyText` below, which is set under the same condition, so the step never promises
    // a text that was not copied.
    if (!text.isEmpty())
        steps << (poll ? QStringLiteral("Press Ctrl+V (⌘V on a Mac) to paste your question: it is on the clipboard.")
                       : QStringLiteral("Press Ctrl+V (⌘V on a Mac) to paste your text: it is on the clipboard."));
    if (!poll && n > 0)
        steps << QStringLiteral("Choose the image option and add your ")
                + (n == 1 ? QStringLiteral("image") : QStringLiteral("%1 images").arg(n)) + QStringLiteral(". ")
                + mediaHelp;
    // Counts the images and not the captions: `n` comes from the media, while `k` counts the
    // options that are not blank.
    if (imagePoll)
        steps << QStringLiteral(
                     "Choose the **poll** option and switch to an **image poll**. Add the %1 images in order "
                     "and give each the caption below. ")
                     .arg(n)
                + mediaHelp;
    if (poll && !imagePoll && !quiz)
        steps << QStringLiteral("Choose the **poll** option and add the %1 answers below (each has a copy button).")
                     .arg(k);
    if (quiz) {
        steps << QStringLiteral("Choose the **quiz** option and add the %1 answers below (each has a copy button).")
                     .arg(k);
        // `correct` counts from 0 and the step from 1, so a value of 1 reads "Mark answer 2 as
        // correct". The answer is appended after `arg` has run, so a "%1" inside it stays as
        // typed.
        if (correct >= 0)
            steps << QStringLiteral("Mark answer %1 as correct: \"").arg(correct + 1) + answers[correct]
                    + QStringLiteral("\".");
        if (!explanation.isEmpty())
            steps << QStringLiteral("Paste the explanation below.");
    }
    steps << QStringLiteral("Select **Post** (or the arrow next to it to schedule).");

    HandoffPlan plan;
    plan.platformId = descriptor().id;
    plan.instructions = numberedSteps(steps);
    if (!text.isEmpty())
        plan.copyText = text;
    plan.media = images;
    plan.androidPackage = QStringLiteral("com.google.android.youtube");
    plan.appUrl = QStringLiteral("youtube://");
    QUrl home = m_web;
    home.setPath(QStringLiteral("/"));
    plan.webUrl = (tab ? *tab : home).toString();
    plan.method = HandoffMethod::manual;
    // The snippets keep the order of `answers`, so "Answer 2" here is the same answer 2 that the
    // quiz step asks to mark.
    for (qsizetype i = 0; i < k; ++i) {
        // For an image poll or an ordinary poll `correct` is -1 and matches no index, so only a
        // quiz can get the "(correct)" mark.
        const QString label = imagePoll
            ? QStringLiteral("Image %1 caption").arg(i + 1)
            : QStringLiteral("Answer %1").arg(i + 1) + (correct == i ? QStringLiteral(" (correct)") : QString());
        plan.snippets.append({ label, answers[i] });
    }
    if (quiz && !explanation.isEmpty())
        plan.snippets.append({ QStringLiteral("Explanation"), explanation });
    // Put together from clauses without a full stop, which is added once at the end because either
    // addition may be missing. A quiz with three answers gets no clause on images and then "; copy
    // the answers one by one below".
    QString note = QStringLiteral("YouTube has no link that opens a prefilled post, so your ")
        + (poll ? QStringLiteral("question is") : QStringLiteral("text is")) + QStringLiteral(" on the clipboard");
    if (n > 0)
        note += QStringLiteral(" and you add the images in its post editor");
    if (k > 0)
        note += QStringLiteral("; copy the ") + (imagePoll ? QStringLiteral("captions") : QStringLiteral("answers"))
            + QStringLiteral(" one by one below");
    plan.note = note + u'.';

    // The same page as `webUrl`, so the extension and the manual way start from one place.
    plan.extensionUri = tab ? *tab : home;
    QStringList items { poll ? QStringLiteral("your question") : QStringLiteral("your text") };
    // The pictures of an image poll are named with the poll below, so they are left out here to
    // avoid counting them twice.
    if (!poll && n > 0)
        items << (n == 1 ? QStringLiteral("your image") : QStringLiteral("your %1 images").arg(n));
    // A quiz with three answers gives "the quiz with its 3 answers".
    if (poll)
        items << QStringLiteral("the ")
                + (imagePoll   ? QStringLiteral("image poll")
                        : quiz ? QStringLiteral("quiz")
                               : QStringLiteral("poll"))
                + QStringLiteral(" with its %1 ").arg(k)
                + (imagePoll ? QStringLiteral("images and captions") : QStringLiteral("answers"));
    if (correct >= 0)
        items << QStringLiteral("the correct answer");
    if (quiz && !explanation.isEmpty())
        items << QStringLiteral("the explanation");
    // `listed` joins the items into one sentence: a post with two images ends in "adds your text
    // and your 2 images."
    plan.extensionInstructions = numberedSteps({
        (tab ? QStringLiteral("Your channel's **Posts** tab opens") : domain + QStringLiteral(" opens"))
            + QStringLiteral(" (sign in if asked), and the PELMORA browser extension opens the post box and adds ")
            + listed(items) + u'.',
        QStringLiteral("If something is missing, use the **Insert** buttons in the PELMORA panel or the copy buttons "
                       "below."),
        QStringLiteral("Check the post, then select **Post** (or the arrow next to it to schedule)."),
    });
    return plan;
}

} // namespace pelmora
