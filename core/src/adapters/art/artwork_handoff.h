#pragma once

#include "handoff/handoff_plan.h"
#include "model/post_variant.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// The named choices of `artworkHandoff`; a field left out keeps its default.
struct ArtworkHandoffOptions {
    /// The Android app the share sheet hands the files to.
    std::optional<QString> androidPackage {};
    /// The paired browser extension can fill the upload page.
    bool browserExtensionFills = false;
    /// A step after the description (empty: none).
    QString continueStep {};
    /// The description step in the site's words (empty: the usual paste step).
    QString descriptionStep {};
    /// The site has an app to share the files to from a phone.
    bool hasApp = false;
    /// The most tags the site takes; the rest are left out.
    std::optional<qsizetype> maxTags {};
    /// The first step in the site's words (empty: the upload page opens).
    QString openStep {};
    QString tagSeparator = QStringLiteral(", ");
    /// The longest title the site takes (see artworkTitle).
    std::optional<qsizetype> titleMax {};
};

/// The hand-off through an art site's upload page: numbered steps (a step that does not apply is left out
/// and the numbers close up), the description on the clipboard, the title and tags as snippets, and the
/// media to save and pick. `publishStep` empty: "Publish on <name>.". `extraSteps` come before the publish
/// step, and also in the extension's steps when it fills the page. The note is worded for `device`.
HandoffPlan artworkHandoff(const PostVariant& variant, const QString& publishStep, const QString& networkName,
    const QString& networkId, const QStringList& extraSteps, const QString& uploadAddress,
    const ArtworkHandoffOptions& options = {}, HandoffDevice device = currentHandoffDevice());

} // namespace pelmora
