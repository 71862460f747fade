/*
 * Hands text to Substack for the user to publish, either as a short note or as a full article.
 * buildHandoff() decides by whether the post carries an article: articles go to substackArticle(),
 * which puts formatted HTML and a Markdown version in the plan and points to the publication's
 * dashboard, while other posts become plain text for the Notes composer. Both routes are manual
 * and share the platform id and the Android package. validate() adds a notice about GIFs to the
 * issues the base class finds.
 */
#include "adapters/handoff_networks/handoff_network_pieces.h"
#include "adapters/handoff_networks/handoff_networks.h"

#include "adapters/handoff_recipe.h"
#include "article/article_renderer.h"
#include "text/white_space.h"

namespace pelmora {

namespace {

using namespace handoff_networks;

PlatformDescriptor substackDescription()
{
    PlatformDescriptor d = handoffNetwork("substack", "Substack Notes", "https://substack.com/");
    d.shortName = QStringLiteral("Substack");
    // Matches the article route in buildHandoff(), which delivers the article as HTML for the
    // clipboard.
    d.articleFormat = ArticleFormat::handoffHtml;
    d.accountHelp = QStringLiteral("Any Substack account (you do not need your own publication). PELMORA never signs "
                                   "in to Substack; you post from substack.com or the Substack app.");
    d.costNote = QStringLiteral("Free. Substack has no API for posting Notes, so PELMORA copies your text and opens "
                                "Substack; you paste it and tap Post.");
    // No text limit is set here, because Substack publishes none; the descriptor keeps what
    // handoffNetwork() gave it.
    d.text.notes = QStringLiteral("Substack publishes no character limit for Notes. Bold, italic and @mentions are "
                                  "added in the composer; a pasted URL becomes a link preview.");
    // The two maxima do not allow mixing: the notes below say that a note takes images or a video,
    // not both.
    d.media.maxImages = 6;
    d.media.maxVideos = 1;
    d.media.acceptsGif = true;
    d.media.imageTypes = types({ "image/jpeg", "image/png", "image/gif", "image/webp" });
    d.media.videoTypes = types({ "video/mp4", "video/quicktime" });
    d.media.notes = QStringLiteral("Up to 6 images or GIFs per note (GIFs from the web only). Video in notes is newer "
                                   "and only documented in the app; images and video cannot be mixed.");
    return d;
}

// Turns an empty string into nullopt, so that callers and the plan have one way to say "nothing
// there". It does not trim: a string of spaces stays a value unless the caller trims it first.
std::optional<QString> unlessEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Builds the plan for an article. variant.article must be set, since it is dereferenced without a
// test; buildHandoff() checks it before calling. The id is passed in because this free function
// has no adapter to ask for its descriptor.
HandoffPlan substackArticle(const PostVariant& variant, const QString& id)
{
    // One rendering supplies both clipboard forms below, so the HTML and the Markdown come from
    // the same article and media.
    const ArticleHandoff rendered
        = ArticleRenderer::handoff(*variant.article, variant.media, QStringLiteral("Substack"));
    const QString title = trimmedText(variant.title.value_or(QString()));
    // A missing subtitle and one made only of spaces both end as nullopt, so the step and the
    // snippet below need a single test.
    const std::optional<QString> subtitle
        = variant.article->subtitle ? unlessEmpty(trimmedText(*variant.article->subtitle)) : std::nullopt;
    const bool media = !variant.media.isEmpty();

    QStringList steps { QStringLiteral(
        "On Substack, open your publication's dashboard and press **Create new** > **Text post**.") };
    // The subtitle has no step of its own; its wording joins this sentence, which ends with one
    // full stop either way.
    if (!title.isEmpty())
        steps.append(QStringLiteral("Copy the title into the title field")
            + (subtitle ? QStringLiteral(", and the subtitle under it") : QString()) + u'.');
    steps.append(QStringLiteral(
        "Click the body and press Ctrl+V (⌘V on a Mac): the article is on the clipboard with its formatting."));
    // The markers stand where the photos belong, because pasting brings only the text; this step
    // is needed only if there is media to put there.
    if (media)
        steps.append(QStringLiteral("Replace each [Photo: ...] marker with that file (the image button, after **Save "
                                    "media to Downloads**)."));
    steps.append(QStringLiteral("Press **Continue** and publish."));

    HandoffPlan plan;
    plan.platformId = id;
    plan.instructions = numberedSteps(steps);
    // The Markdown is the plain-text form, for sharing and for places that cannot take HTML. The
    // HTML set below is what lets the paste step promise that formatting is kept.
    plan.copyText = unlessEmpty(rendered.markdown);
    plan.shareText = plan.copyText;
    plan.clipboardHtml = unlessEmpty(rendered.html);
    plan.media = variant.media;
    plan.androidPackage = QStringLiteral("com.substack.app");
    // Opens the home page and not the Notes page, since the first step starts from the
    // publication's dashboard.
    plan.webUrl = QStringLiteral("https://substack.com/home");
    plan.method = HandoffMethod::manual;
    plan.note = QStringLiteral("Substack has no API for posts, so the article is on the clipboard")
        + (media ? QStringLiteral(" and you add its photos where the [Photo: ...] markers are") : QString()) + u'.';
    // Title and subtitle have their own fields on Substack, so each is offered as a separate piece
    // to copy, and an empty one is left out.
    if (!title.isEmpty())
        plan.snippets.append(HandoffSnippet { QStringLiteral("Title"), title });
    if (subtitle)
        plan.snippets.append(HandoffSnippet { QStringLiteral("Subtitle"), *subtitle });
    return plan;
}

} // namespace

const PlatformDescriptor& SubstackAdapter::descriptor() const
{
    static const PlatformDescriptor d = substackDescription();
    return d;
}

std::optional<QString> SubstackAdapter::connectIntro() const
{
    return QStringLiteral(
        "**Substack Notes work by hand-off only.** There is nothing to create or sign in to.\n\n"
        "Substack has **no API for posting**. Its official Developer API only reads public profile data, and the "
        "unofficial\ntools that post for you use your browser login on undocumented parts of the site, which "
        "Substack's terms of use do not\nallow. PELMORA does not do that.\n\n"
        "When you publish, PELMORA copies your text and opens [Substack Notes](https://substack.com/notes). Click\n"
        "**What's on your mind?** at the top (or **Create** > **Note**), press Ctrl+V (⌘V on a Mac), add your images "
        "and click\n**Post**. Substack has no link that opens the composer by itself, so that one click is yours.");
}

ValidationIssues SubstackAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues = HandoffOnlyAdapter::validate(variant, account);
    // One GIF is enough for the notice, and several still give a single one. The comparison is
    // exact, so the type must be stored as lower-case "image/gif".
    if (std::any_of(variant.media.begin(), variant.media.end(),
            [](const MediaAttachment& m) { return m.mimeType == u"image/gif"; }))
        issues.append(networkIssue(IssueSeverity::info, "substack.gif_web_only",
            QStringLiteral("Substack lets you add GIFs to a note on the web only, not in the app"), "media"));
    return issues;
}

std::optional<HandoffPlan> SubstackAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount&) const
{
    // The article route has to be tested first; otherwise an article would be treated as a note
    // and lose its title, subtitle and formatting.
    if (variant.article)
        return substackArticle(variant, descriptor().id);
    const bool media = !variant.media.isEmpty();
    const std::optional<QString> text = copiedText(variant);
    HandoffPlan plan;
    plan.platformId = descriptor().id;
    // The numbers are written into the text here and not added by numberedSteps(). With media,
    // adding images is step 3 and posting is step 4; without it, posting is step 3. A new step
    // therefore means renumbering both endings.
    plan.instructions
        = QStringLiteral("1. On Substack Notes, click **What's on your mind?** at the top (or **Create** > "
                         "**Note**; in the app: the Notes tab, then **+**).\n"
                         "2. Press Ctrl+V (⌘V on a Mac): your text is on the clipboard.\n")
        + (media ? QStringLiteral("3. Add your images: copy each with its button in PELMORA and paste it into the note "
                                  "if the composer takes pasted images, or use the photo icon (after **Save media to "
                                  "Downloads**).\n4. Click **Post**.")
                 : QStringLiteral("3. Click **Post**."));
    plan.copyText = text;
    plan.shareText = text;
    plan.media = variant.media;
    plan.androidPackage = QStringLiteral("com.substack.app");
    // Opens the Notes page, not the composer, which has no link of its own; the first step tells
    // the user where to click.
    plan.webUrl = QStringLiteral("https://substack.com/notes");
    plan.method = HandoffMethod::manual;
    plan.note
        = QStringLiteral(
              "Substack has no link that opens the note composer or fills it in, so your text is on the clipboard")
        + (media ? QStringLiteral(" and you add the media yourself") : QString()) + u'.';
    return plan;
}

} // namespace pelmora
