/*
 * Builds the hand-off plan for an art site from a post and the site's options. The title,
 * description and capped tags are worked out first, and the steps, clipboard text and snippets all
 * draw on those same values, so a copy step appears only when its text exists. Steps are gathered
 * as plain lines and numbered at the end. A second, shorter list is made when the browser
 * extension fills the page, and the note is then chosen by media, app and device.
 */
#include "adapters/art/artwork_handoff.h"

#include "adapters/art/artwork_rules.h"
#include "adapters/handoff_recipe.h"

#include <QUrl>

#include <algorithm>

namespace pelmora {

namespace {

bool isVideo(const MediaAttachment& media)
{
    return mediaKindOf(media.mimeType) == MediaKind::video;
}

/// "1. ", "2. ", … in front of each step, one step a line.
QString mediaStep(const MediaList& media, const QString& name)
{
    // A post without media still gets a step here, worded as a request, so the plan tells the
    // person what is missing.
    if (media.isEmpty())
        return name + QStringLiteral(" needs an image: add one in PELMORA first, or pick it on ") + name
            + QStringLiteral(".");
    const bool one = media.size() == 1;
    // A single file is named by its kind and several by their count: one video gives "video" and
    // "it", three files give "3 files" and "them".
    const QString what = one ? (isVideo(media.first()) ? QStringLiteral("video") : QStringLiteral("image"))
                             : QString::number(media.size()) + QStringLiteral(" files");
    const QString pronoun = one ? QStringLiteral("it") : QStringLiteral("them");
    return QStringLiteral("Add your ") + what + QStringLiteral(": click **Save media to Downloads** here, then pick ")
        + pronoun + QStringLiteral(" in ") + name + QStringLiteral("'s file picker (or drag ") + pronoun
        + QStringLiteral(" in).");
}

} // namespace

HandoffPlan artworkHandoff(const PostVariant& variant, const QString& publishStep, const QString& networkName,
    const QString& networkId, const QStringList& extraSteps, const QString& uploadAddress,
    const ArtworkHandoffOptions& options, HandoffDevice device)
{
    const QString& name = networkName;
    const QString title = artworkTitle(variant, options.titleMax);
    const QString description = artworkDescription(variant);
    QStringList tags = variant.tags;
    // `first` needs a count between 0 and the list's size, which the clamp ensures: a limit of 30
    // with 12 tags keeps all 12, and a negative limit keeps none.
    if (options.maxTags)
        tags = tags.first(std::clamp<qsizetype>(*options.maxTags, 0, tags.size()));
    const MediaList& media = variant.media;
    const bool hasMedia = !media.isEmpty();
    // One video among the media is enough to say "files", since "images" would then be untrue.
    const QString noun
        = std::any_of(media.begin(), media.end(), isVideo) ? QStringLiteral("files") : QStringLiteral("images");

    // The order of the appends is the order the person works in. A post with an image and a title
    // but no text or tags, on a site without a continue step or extra steps, gets four: open, add
    // media, copy title, publish.
    QStringList steps;
    steps.append(options.openStep.isEmpty() ? name + QStringLiteral("'s upload page opens (sign in if asked).")
                                            : options.openStep);
    steps.append(mediaStep(media, name));
    if (!title.isEmpty())
        steps.append(QStringLiteral("Copy the **Title** into the title field."));
    if (!description.isEmpty())
        steps.append(options.descriptionStep.isEmpty()
                ? QStringLiteral("Paste the description (it is on the clipboard).")
                : options.descriptionStep);
    if (!options.continueStep.isEmpty())
        steps.append(options.continueStep);
    if (!tags.isEmpty())
        steps.append(QStringLiteral("Copy the **Tags** into the tags field."));
    steps.append(extraSteps);
    steps.append(publishStep.isEmpty() ? QStringLiteral("Publish on ") + name + QStringLiteral(".") : publishStep);

    HandoffPlan plan;
    plan.platformId = networkId;
    plan.instructions = numberedSteps(steps);
    if (!description.isEmpty()) {
        plan.copyText = description;
        plan.shareText = description;
    }
    plan.media = media;
    plan.androidPackage = options.androidPackage;
    plan.webUrl = uploadAddress;
    // The share sheet needs both an app to receive the files and a file to send; the device is not
    // considered here, only in the note below.
    plan.method = options.hasApp && hasMedia ? HandoffMethod::shareSheet : HandoffMethod::manual;

    if (options.browserExtensionFills) {
        const QUrl page(uploadAddress);
        // An empty or unparsable address leaves `extensionUri` at its default, while `webUrl`
        // above keeps the address as given.
        if (page.isValid())
            plan.extensionUri = page;
        QStringList extensionSteps;
        extensionSteps.append(name
            + QStringLiteral("'s upload page opens in your browser and the PELMORA extension fills in the images, "
                             "title, description and tags."));
        // The extension's own line covers images, title, description and tags, so the site's extra
        // steps remain for the person and are listed again.
        extensionSteps.append(extraSteps);
        extensionSteps.append(QStringLiteral("Check everything, then publish on ") + name + QStringLiteral("."));
        plan.extensionInstructions = numberedSteps(extensionSteps);
    }

    // A computer has no app to share to: the files go up on the website there.
    if (hasMedia && options.hasApp && device == HandoffDevice::desktop)
        plan.note = QStringLiteral("Upload the ") + noun + QStringLiteral(" on ") + name
            + QStringLiteral("'s website: PELMORA prepares the title, description and tags.");
    else if (hasMedia && options.hasApp)
        plan.note = QStringLiteral("On a phone, share the ") + noun + QStringLiteral(" to the ") + name
            + QStringLiteral(" app. On a computer, upload them on ") + name
            + QStringLiteral("'s website: PELMORA prepares the title, description and tags.");
    else if (hasMedia)
        plan.note = name + QStringLiteral(" has no app to share to, so you upload the ") + noun
            + QStringLiteral(" on its website; PELMORA prepares the title, description and tags.");

    // Receives the tags after the cut and the title after shortening, so the snippets keep to the
    // site's limits.
    addTitleAndTags(plan, title, tags, options.tagSeparator);
    return plan;
}

} // namespace pelmora
