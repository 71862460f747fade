#include "adapters/art/artwork_handoff.h"

#include "adapters/art/artwork_rules.h"

#include <QUrl>

#include <algorithm>

namespace pelmora {

using namespace Qt::StringLiterals;

namespace {

bool isVideo(const MediaAttachment& media)
{
    return mediaKindOf(media.mimeType) == MediaKind::video;
}

/// "1. ", "2. ", … in front of each step, one step a line.
QString numbered(const QStringList& steps)
{
    QStringList lines;
    lines.reserve(steps.size());
    for (qsizetype i = 0; i < steps.size(); ++i)
        lines.append(QString::number(i + 1) + u". "_s + steps[i]);
    return lines.join(u'\n');
}

QString mediaStep(const MediaList& media, const QString& name)
{
    if (media.isEmpty())
        return name + u" needs an image: add one in PELMORA first, or pick it on "_s + name + u"."_s;
    const bool one = media.size() == 1;
    const QString what
        = one ? (isVideo(media.first()) ? u"video"_s : u"image"_s) : QString::number(media.size()) + u" files"_s;
    const QString pronoun = one ? u"it"_s : u"them"_s;
    return u"Add your "_s + what + u": click **Save media to Downloads** here, then pick "_s + pronoun + u" in "_s
        + name + u"'s file picker (or drag "_s + pronoun + u" in)."_s;
}

} // namespace

HandoffPlan artworkHandoff(const PostVariant& variant, const QString& publishStep, const QString& networkName,
    const QString& networkId, const QStringList& extraSteps, const QString& uploadAddress,
    const ArtworkHandoffOptions& options)
{
    const QString& name = networkName;
    const QString title = artworkTitle(variant, options.titleMax);
    const QString description = artworkDescription(variant);
    QStringList tags = variant.tags;
    if (options.maxTags)
        tags = tags.first(std::clamp<qsizetype>(*options.maxTags, 0, tags.size()));
    const MediaList& media = variant.media;
    const bool hasMedia = !media.isEmpty();
    const QString noun = std::any_of(media.begin(), media.end(), isVideo) ? u"files"_s : u"images"_s;

    QStringList steps;
    steps.append(options.openStep.isEmpty() ? name + u"'s upload page opens (sign in if asked)."_s : options.openStep);
    steps.append(mediaStep(media, name));
    if (!title.isEmpty())
        steps.append(u"Copy the **Title** into the title field."_s);
    if (!description.isEmpty())
        steps.append(options.descriptionStep.isEmpty() ? u"Paste the description (it is on the clipboard)."_s
                                                       : options.descriptionStep);
    if (!options.continueStep.isEmpty())
        steps.append(options.continueStep);
    if (!tags.isEmpty())
        steps.append(u"Copy the **Tags** into the tags field."_s);
    steps.append(extraSteps);
    steps.append(publishStep.isEmpty() ? u"Publish on "_s + name + u"."_s : publishStep);

    HandoffPlan plan;
    plan.platformId = networkId;
    plan.instructions = numbered(steps);
    if (!description.isEmpty()) {
        plan.copyText = description;
        plan.shareText = description;
    }
    plan.media = media;
    plan.androidPackage = options.androidPackage;
    plan.webUrl = uploadAddress;
    plan.method = options.hasApp && hasMedia ? HandoffMethod::shareSheet : HandoffMethod::manual;

    if (options.browserExtensionFills) {
        const QUrl page(uploadAddress);
        if (page.isValid())
            plan.extensionUri = page;
        QStringList extensionSteps;
        extensionSteps.append(name
            + u"'s upload page opens in your browser and the PELMORA extension fills in the images, "
              "title, description and tags."_s);
        extensionSteps.append(extraSteps);
        extensionSteps.append(u"Check everything, then publish on "_s + name + u"."_s);
        plan.extensionInstructions = numbered(extensionSteps);
    }

    if (hasMedia && options.hasApp)
        plan.note = u"On a phone, share the "_s + noun + u" to the "_s + name
            + u" app. On a computer, upload them on "_s + name
            + u"'s website: PELMORA prepares the title, description and tags."_s;
    else if (hasMedia)
        plan.note = name + u" has no app to share to, so you upload the "_s + noun
            + u" on its website; PELMORA prepares the title, description and tags."_s;

    if (!title.isEmpty())
        plan.snippets.append(HandoffSnippet { u"Title"_s, title });
    if (!tags.isEmpty())
        plan.snippets.append(HandoffSnippet { u"Tags"_s, tags.join(options.tagSeparator) });
    return plan;
}

} // namespace pelmora
