/*
 * Serves many art sites with one adapter: the differences sit in an `ArtSite` record of values and
 * callbacks, and the code here supplies what they share. `buildHandoff` passes the current device
 * to `planFor`, which asks the record for the upload address and the steps. The steps callback
 * receives the adapter itself, so it can call back into `titleStep`, `descriptionStep`, `tagsStep`
 * and `filesStep`. Those test the same derived text, tags and files that the plan is filled from,
 * which keeps instructions and content in agreement.
 */
#include "adapters/art_sites/art_handoff_adapter.h"

#include "adapters/art/artwork_rules.h"
#include "adapters/handoff_recipe.h"
#include "text/white_space.h"

#include <QUrl>

#include <algorithm>

namespace pelmora {

namespace {

QString numbered(const QStringList& lines)
{
    return numberedSteps(lines);
}

bool takesAsArtwork(const MediaAttachment& file, const MediaRules& rules)
{
    // A file that is not a video is measured against the image limit. With `maxVideos` 0, a post
    // holding only a video has nothing the site takes.
    return file.isVideo() ? rules.maxVideos >= 1 : rules.maxImages >= 1;
}

} // namespace

QString megabytes(std::int64_t bytes)
{
    // For example, 1572864 bytes divided by 1048576 gives "1.5 MB".
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

ArtHandoffAdapter::ArtHandoffAdapter(ArtSite site)
    : m_site(std::move(site))
{ }

std::optional<QString> ArtHandoffAdapter::connectIntro() const
{
    // A site without a separate desktop paragraph passes the same one for both wordings.
    return QStringLiteral("**") + m_site.descriptor.name
        + QStringLiteral(" works by hand-off.** There is nothing to create or sign in to.\n\n")
        + handoffWording(m_site.connectParagraph, m_site.connectParagraphOnDesktop.value_or(m_site.connectParagraph));
}

QString ArtHandoffAdapter::mediaNote() const
{
    return m_site.descriptor.name
        + QStringLiteral(" has no upload API that PELMORA can use, so you upload the work on ")
        + (m_site.hasApp ? QStringLiteral("its app or website") : QStringLiteral("its website"))
        + QStringLiteral(" yourself; PELMORA prepares the title, description and tags.");
}

QStringList ArtHandoffAdapter::tagsFor(const PostVariant& variant) const
{
    QStringList tags;
    // Derived tags need both a post marked as artwork and a site that supplies the callback.
    if (variant.artwork && m_site.artworkTags)
        tags = m_site.artworkTags(*variant.artwork);
    for (const QString& tag : variant.tags)
        if (!tag.isEmpty())
            tags.append(tag);
    // The cut comes after the lists are joined, so the derived tags win: with a limit of 5, two
    // derived and six own tags leave both derived ones and the first three of the post's. The
    // clamp keeps the count within what `first` accepts.
    if (const std::optional<int> most = m_site.descriptor.text.maxHashtags)
        tags = tags.first(std::clamp<qsizetype>(*most, 0, tags.size()));
    return tags;
}

std::optional<ArtUploadStep> ArtHandoffAdapter::titleStep(const PostVariant& variant, const QString& field) const
{
    // A title of only white space counts as none. The text is not used as a fallback here, unlike
    // in `artworkTitle`, which matches the title `planFor` offers as a snippet.
    if (trimmedView(variant.title.value_or(QString())).isEmpty())
        return std::nullopt;
    return ArtUploadStep { QStringLiteral("Copy the **Title** into ") + field + u'.', true };
}

std::optional<ArtUploadStep> ArtHandoffAdapter::descriptionStep(const PostVariant& variant, const QString& field) const
{
    // Tests the same value that `planFor` puts in `copyText`, so the step mentions the clipboard
    // only when the plan has text for it.
    if (artworkDescription(variant).isEmpty())
        return std::nullopt;
    return ArtUploadStep {
        QStringLiteral("Paste the description into ") + field + QStringLiteral(" (it is on the clipboard)."), true
    };
}

std::optional<ArtUploadStep> ArtHandoffAdapter::tagsStep(const PostVariant& variant, const QString& field) const
{
    // Asks `tagsFor` rather than the post's own list, because derived tags alone are enough to
    // need this step.
    if (tagsFor(variant).isEmpty())
        return std::nullopt;
    return ArtUploadStep { QStringLiteral("Copy the **Tags** into ") + field + u'.', true };
}

ArtUploadStep ArtHandoffAdapter::filesStep(const PostVariant& variant, const QString& where, HandoffDevice device) const
{
    const MediaList files = artworkFiles(variant);
    if (files.isEmpty())
        return ArtUploadStep {
            // Marked as not done by the extension, so `planFor` repeats this request in the
            // extension's instructions.
            m_site.descriptor.name + QStringLiteral(" needs your artwork: add an image in PELMORA first."), false
        };
    const bool anyVideo
        = std::any_of(files.begin(), files.end(), [](const MediaAttachment& file) { return file.isVideo(); });
    // The wording follows both count and kind: one image gives "image", two images and a video
    // give "files".
    const bool one = files.size() == 1;
    const QString noun = anyVideo ? (one ? QStringLiteral("file") : QStringLiteral("files"))
                                  : (one ? QStringLiteral("image") : QStringLiteral("images"));
    // A phone shares the files to the app; the step is for the computer, which says so only beside a phone.
    const bool beside = m_site.hasApp && device == HandoffDevice::phone;
    return ArtUploadStep { (beside ? QStringLiteral("On a computer, click") : QStringLiteral("Click"))
            + QStringLiteral(" **Save media to Downloads** here, then add the ") + noun + QStringLiteral(" in ") + where
            + QStringLiteral(" (or drag them in)."),
        true };
}

std::optional<HandoffPlan> ArtHandoffAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount&) const
{
    return planFor(variant, currentHandoffDevice());
}

HandoffPlan ArtHandoffAdapter::planFor(const PostVariant& variant, HandoffDevice device) const
{
    const QString& name = m_site.descriptor.name;
    const QString url = m_site.uploadUrl(variant);
    const MediaList files = artworkFiles(variant);
    const QString title = trimmedText(variant.title.value_or(QString()));
    const QStringList tags = tagsFor(variant);
    // `uploadUrl`, `uploadSteps` and `siteIssues` are called without a test, so each site must set
    // them; calling an empty `std::function` throws. `artworkTags` and `extraSnippets` may stay
    // empty because they are tested first.
    const QList<ArtUploadStep> steps = m_site.uploadSteps(*this, variant, device);

    const QString page = m_site.browserExtensionFills ? name + QStringLiteral("'s upload page") : name;
    QStringList lines;
    // The share sheet is mentioned only for a phone and a site with an app, and that line still
    // covers the computer, as the person may continue on one.
    if (m_site.hasApp && device == HandoffDevice::phone)
        lines.append(QStringLiteral("On a phone, pick **") + name
            + QStringLiteral("** in the share sheet. On a computer, ") + page
            + QStringLiteral(" opens; sign in if asked."));
    else
        lines.append(page + QStringLiteral(" opens (sign in if asked)."));
    for (const ArtUploadStep& step : steps)
        lines.append(step.text);

    HandoffPlan plan;
    plan.platformId = m_site.descriptor.id;
    plan.instructions = numbered(lines);
    const QString description = artworkDescription(variant);
    if (!description.isEmpty())
        plan.copyText = description;
    plan.media = files;
    plan.androidPackage = m_site.androidPackage;
    plan.webUrl = url;
    // Only the app and the files decide the method; the device does not change it.
    plan.method = m_site.hasApp && !files.isEmpty() ? HandoffMethod::shareSheet : HandoffMethod::manual;
    plan.note = mediaNote();
    addTitleAndTags(plan, title, tags, m_site.tagSeparator);
    // Added after `addTitleAndTags` so that the site's own snippets come last.
    if (m_site.extraSnippets)
        plan.snippets.append(m_site.extraSnippets(variant));

    if (m_site.browserExtensionFills) {
        plan.extensionUri = QUrl(url);
        QStringList extension;
        extension.append(name + QStringLiteral("'s upload page opens in your browser (sign in if asked)."));
        extension.append(QStringLiteral(
            "The PELMORA extension adds your files, title, description and tags. Copy anything it misses from here."));
        // Both instruction lists come from the same steps. If a site gives title and tags steps
        // marked for the extension and an unmarked rating step, the extension's list holds its two
        // fixed lines and the rating step.
        for (const ArtUploadStep& step : steps)
            if (!step.byExtension)
                extension.append(step.text);
        plan.extensionInstructions = numbered(extension);
    }
    return plan;
}

ValidationIssues ArtHandoffAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    // Calls `PlatformAdapter` by name, so an override in the class between would not run. The
    // generic "media.required" is then dropped, because the artwork check below words that lack
    // for art sites.
    ValidationIssues issues = PlatformAdapter::validate(variant, account);
    issues.removeIf([](const ValidationIssue& issue) { return issue.code == u"media.required"; });

    const PlatformDescriptor& d = m_site.descriptor;
    if (!variant.artwork)
        issues.append(ValidationIssue {
            .severity = IssueSeverity::error,
            .code = QStringLiteral("art.not_artwork"),
            .message = d.name + QStringLiteral(" only takes artwork. Turn on Artwork under Post to."),
            .field = QStringLiteral("artwork"),
        });
    const MediaList files = artworkFiles(variant);
    // `none_of` is true for an empty list, so a post without artwork files fails here too.
    // Generated images without a source were already left out by `artworkFiles`.
    if (std::none_of(
            files.begin(), files.end(), [&](const MediaAttachment& file) { return takesAsArtwork(file, d.media); }))
        issues.append(ValidationIssue {
            .severity = IssueSeverity::error,
            .code = QStringLiteral("art.media_required"),
            .message = d.media.maxVideos >= 1 ? d.name + QStringLiteral(" needs your artwork: add an image or a video")
                                              : d.name + QStringLiteral(" needs your artwork: add an image"),
            .field = QStringLiteral("media"),
        });
    // The site's rules add to the shared findings and run even when those hold errors, so the
    // person sees everything at once.
    issues.append(m_site.siteIssues(*this, variant));
    return issues;
}

PhotoFit ArtHandoffAdapter::photoFit(const ConnectedAccount& account, const PostVariant& variant) const
{
    const PhotoFit fit = PlatformAdapter::photoFit(account, variant);
    // A site without its own pixel limit keeps the base fit as it is; otherwise `maxPixels` is the
    // only change requested.
    if (!m_site.photoMaxPixels)
        return fit;
    PhotoFitChanges changes;
    changes.maxPixels = m_site.photoMaxPixels;
    return fit.copyWith(changes);
}

} // namespace pelmora
