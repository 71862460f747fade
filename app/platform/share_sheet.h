#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace pelmora {

/// How a share sheet ended.
enum class ShareOutcome {
    success, ///< the person shared to an app
    dismissed, ///< the sheet was closed without sharing
    unavailable, ///< this platform has no share sheet
    unknown, ///< the platform cannot tell
};

/// A file handed to the share sheet.
struct ShareFile {
    QString path;
    QString mimeType;
};

/// The platform's share sheet. Linux desktops have none: there `available()` is false and every share
/// answers `unavailable`, so callers offer their fallbacks instead of a button that can never work.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;

    virtual bool available() const = 0;
    /// Opens the sheet with the text and files, anchored at the rectangle (window coordinates) where the
    /// platform wants one. Never throws.
    virtual QCoro::Task<ShareOutcome> share(
        std::optional<QString> text, QList<ShareFile> files, std::optional<QRectF> anchor)
        = 0;
};

/// The share sheet of this platform.
std::shared_ptr<ShareSheet> platformShareSheet();

} // namespace pelmora
