#include "adapters/handoff_only/video_site_handoff.h"

#include "adapters/art/artwork_rules.h"
#include "adapters/handoff_recipe.h"

#include <QStringList>

namespace pelmora {

QString videoTitle(const PostVariant& variant, qsizetype max)
{
    return artworkTitle(variant, max);
}

HandoffPlan videoSiteHandoff(const PostVariant& variant, const QString& extraStep, const QString& siteName,
    const QString& networkId, qsizetype maxTitle, const QUrl& uploadPage, const VideoSiteExtras& extras)
{
    const QString title = videoTitle(variant, maxTitle);
    const QString description = artworkDescription(variant);
    QStringList tags;
    for (const QString& tag : variant.tags) {
        if (extras.maxTags && tags.size() >= *extras.maxTags)
            break;
        tags << tag;
    }

    QStringList steps;
    steps << siteName + QStringLiteral("'s upload page opens (sign in if asked).");
    if (!variant.media.isEmpty())
        steps << QStringLiteral("Choose your video: click **Save media to Downloads** here, then pick it in ")
                + siteName + QStringLiteral("'s file picker (or drag it in).");
    else
        steps << siteName + QStringLiteral(" needs a video: add one in PELMORA first, or pick it on ") + siteName
                + u'.';
    steps << QStringLiteral("Copy the **Title** into the title field and paste the description (it is on the "
                            "clipboard).");
    if (!tags.isEmpty())
        steps << QStringLiteral("Copy the **Tags** into the tags field.");
    if (!extraStep.isEmpty())
        steps << extraStep;
    steps << QStringLiteral("Publish on ") + siteName + u'.';

    HandoffPlan plan;
    plan.platformId = networkId;
    plan.instructions = numberedSteps(steps);
    if (!description.isEmpty())
        plan.copyText = description;
    plan.media = variant.media;
    plan.androidPackage = extras.androidPackage;
    plan.webUrl = uploadPage.toString();
    plan.method = HandoffMethod::manual;
    plan.note = siteName
        + QStringLiteral(" has no upload API that PELMORA can use, so you upload the video on its website yourself; "
                         "PELMORA prepares the title, description and tags.");
    addTitleAndTags(plan, title, tags);
    return plan;
}

} // namespace pelmora
