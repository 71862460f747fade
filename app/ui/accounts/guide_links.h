#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace pelmora {

/// The anchor of a link within a guide, in lower case; none for web addresses and links without one.
std::optional<QString> guideAnchorForLink(const std::optional<QString>& target);

/// The guide file a relative link names ("sync.md", also at the end of a folder path), or none.
std::optional<QString> guideAssetForLink(const std::optional<QString>& target);

/// Hands web and mail addresses to the platform's opener; anything else is left alone.
void openMarkdownLink(const std::optional<QString>& target);

/// Where addresses from openMarkdownLink go; the desktop services by default. Tests record here.
using MarkdownUrlOpener = std::function<void(const QUrl&)>;
void setMarkdownUrlOpener(MarkdownUrlOpener opener);

/// What a tapped link in a Markdown view does.
struct MarkdownLinkTap {
    enum class Kind { nothing, anchor, guide, address };
    Kind kind = Kind::nothing;
    /// For anchor, and the section to reveal for guide (may be empty).
    QString anchor;
    /// For guide: the guide's platform id (the file name without ".md").
    QString platformId;

    friend bool operator==(const MarkdownLinkTap&, const MarkdownLinkTap&) = default;
};

/// The decision for a tapped link; links starting with "#" stay in the view and act only when it handles
/// anchors.
MarkdownLinkTap markdownLinkTap(const QString& target, bool handlesAnchors);

} // namespace pelmora
