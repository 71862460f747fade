#pragma once

#include "adapters/handoff_only/handoff_only_adapter.h"

#include <QUrl>

namespace pelmora {

/// BitChute takes uploads only through its website, so it is reached by hand-off alone: PELMORA prepares
/// the title, description and up to three search hashtags and opens BitChute, where the person uploads.
class BitChuteAdapter : public HandoffOnlyAdapter {
public:
    /// Tests point BitChute's web host elsewhere.
    explicit BitChuteAdapter(QUrl web = QUrl(QStringLiteral("https://www.bitchute.com")));

    const PlatformDescriptor& descriptor() const override { return m_descriptor; }
    std::optional<QString> connectIntro() const override;
    /// The common checks, then an info that only the first three tags are used.
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;

private:
    QUrl m_web;
    PlatformDescriptor m_descriptor;
};

} // namespace pelmora
