#pragma once

#include "handoff/handoff_plan.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "util/enum_names.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <array>
#include <memory>
#include <optional>

namespace pelmora {

/// What the person chose on the hand-off sheet.
enum class HandoffChoice { posted, later, skip };

template<>
inline constexpr std::array enumNames<HandoffChoice> = {
    EnumName<HandoffChoice> { HandoffChoice::posted, "posted" },
    EnumName<HandoffChoice> { HandoffChoice::later, "later" },
    EnumName<HandoffChoice> { HandoffChoice::skip, "skip" },
};

struct HandoffAnswer {
    HandoffChoice choice = HandoffChoice::later;
    std::optional<QString> note {};
};

/// What code without a screen may ask of the user interface. The shell installs its own bridge when it
/// starts; until then, and in background tasks, the headless bridge answers.
class UiBridge {
public:
    virtual ~UiBridge() = default;

    /// Whether a person can answer now (a window is up and the application is in front or only inactive).
    virtual bool interactive() const = 0;
    /// The code of a sign-in whose answer the person pastes, or none.
    virtual QCoro::Task<std::optional<QString>> askPaste(QUrl signInAddress) = 0;
    virtual QCoro::Task<HandoffAnswer> showHandoff(
        HandoffPlan plan, ConnectedAccount account, Post post, PostVariant variant)
        = 0;

    /// The bridge in use; the headless one until the shell replaces it.
    static std::shared_ptr<UiBridge> instance();
    static void setInstance(std::shared_ptr<UiBridge> bridge);
};

/// Answers no code and defers every hand-off without a note: background publishing relies on that.
class HeadlessUiBridge final : public UiBridge {
public:
    bool interactive() const override { return false; }
    QCoro::Task<std::optional<QString>> askPaste(QUrl signInAddress) override;
    QCoro::Task<HandoffAnswer> showHandoff(
        HandoffPlan plan, ConnectedAccount account, Post post, PostVariant variant) override;
};

} // namespace pelmora
