#pragma once

#include "adapters/handoff_only/handoff_only_adapter.h"
#include "model/photo_fit.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

/// One step of an art site's upload instructions, in Markdown, naming the control in bold.
struct ArtUploadStep {
    QString text;
    /// The paired browser extension does this step itself.
    bool byExtension = false;

    friend bool operator==(const ArtUploadStep&, const ArtUploadStep&) = default;
};

class ArtHandoffAdapter;

/// An art site that has no upload interface PELMORA can use, as data: what sets it apart from the others.
/// The adapter builds the plan and the checks from it.
struct ArtSite {
    PlatformDescriptor descriptor;
    /// The site's own paragraph under the connect form's first line.
    QString connectParagraph;
    /// The same paragraph in a computer's words, where the site's speaks of its phone app.
    std::optional<QString> connectParagraphOnDesktop {};
    /// The site's upload page for this post.
    std::function<QString(const PostVariant&)> uploadUrl;
    /// The steps through the site's form, in the order the person works through them, for the device the
    /// plan is for.
    std::function<QList<ArtUploadStep>(const ArtHandoffAdapter&, const PostVariant&, HandoffDevice)> uploadSteps;
    /// The site's own rules, after the shared artwork checks.
    std::function<ValidationIssues(const ArtHandoffAdapter&, const PostVariant&)> siteIssues;
    /// The site has a phone app that receives shared images.
    bool hasApp = false;
    /// The browser extension fills the site's upload page.
    bool browserExtensionFills = false;
    std::optional<QString> androidPackage {};
    QString tagSeparator = QStringLiteral(", ");
    /// Snippets after Title and Tags.
    std::function<QList<HandoffSnippet>(const PostVariant&)> extraSnippets {};
    /// Tags the site derives from the artwork details; they come before the post's own.
    std::function<QStringList(const ArtworkDetails&)> artworkTags {};
    /// The most pixels a photo may have, beyond the contract's fit.
    std::optional<std::int64_t> photoMaxPixels {};
};

/// The adapter of every art site reached through its upload page: it opens the page (or shares the images
/// to the site's app), puts the description on the clipboard, offers the title and tags to copy, saves the
/// media to Downloads and numbers the steps through the site's form. Connecting and the refusal to publish
/// directly come from the hand-off-only base.
class ArtHandoffAdapter : public HandoffOnlyAdapter {
public:
    explicit ArtHandoffAdapter(ArtSite site);

    const PlatformDescriptor& descriptor() const override { return m_site.descriptor; }
    std::optional<QString> connectIntro() const override;
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    /// The plan reads only the post, never the account.
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;
    /// The plan in the words of `device`: a phone shares to the site's app, a computer opens its page.
    HandoffPlan planFor(const PostVariant& variant, HandoffDevice device) const;
    PhotoFit photoFit(const ConnectedAccount& account, const PostVariant& variant) const override;

    const ArtSite& site() const { return m_site; }
    /// "<name> has no upload API that PELMORA can use, …": the plan's note.
    QString mediaNote() const;
    /// The site's tags from the artwork details, then the post's tags that are not empty, cut to the site's
    /// most tags from the front.
    QStringList tagsFor(const PostVariant& variant) const;

    // The steps the sites' lists are made of. A copy step is left out (none) when there is nothing to copy.
    std::optional<ArtUploadStep> titleStep(
        const PostVariant& variant, const QString& field = QStringLiteral("the title field")) const;
    std::optional<ArtUploadStep> descriptionStep(
        const PostVariant& variant, const QString& field = QStringLiteral("the description field")) const;
    std::optional<ArtUploadStep> tagsStep(
        const PostVariant& variant, const QString& field = QStringLiteral("the tags field")) const;
    /// Save the media and add them in `where`; without artwork files, the request to add artwork.
    ArtUploadStep filesStep(
        const PostVariant& variant, const QString& where, HandoffDevice device = currentHandoffDevice()) const;

private:
    ArtSite m_site;
};

/// The byte count in MB of 1,048,576 bytes with one decimal: "250.0 MB".
QString megabytes(std::int64_t bytes);

} // namespace pelmora
