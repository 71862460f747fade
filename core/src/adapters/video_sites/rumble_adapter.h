#pragma once

#include "adapters/handoff_only/handoff_only_adapter.h"

#include <QUrl>

namespace pelmora {

/// Rumble has no upload API for personal accounts, so it is reached by hand-off alone: PELMORA prepares
/// the title, description and tags and opens Rumble's upload page, where the person uploads.
class RumbleAdapter : public HandoffOnlyAdapter {
public:
    /// Tests point Rumble's web host elsewhere.
    explicit RumbleAdapter(QUrl web = QUrl(QStringLiteral("https://rumble.com")));

    const PlatformDescriptor& descriptor() const override { return m_descriptor; }
    std::optional<QString> connectIntro() const override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;

private:
    QUrl m_web;
    PlatformDescriptor m_descriptor;
};

} // namespace pelmora
