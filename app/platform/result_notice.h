#pragma once

#include "util/enum_names.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace pelmora {

/// What a result notification offers besides opening the post; it picks the notification's category.
enum class ResultNoticeAction { none, retry, openLink };

template<>
inline constexpr std::array enumNames<ResultNoticeAction> = {
    EnumName<ResultNoticeAction> { ResultNoticeAction::none, "none" },
    EnumName<ResultNoticeAction> { ResultNoticeAction::retry, "retry" },
    EnumName<ResultNoticeAction> { ResultNoticeAction::openLink, "openLink" },
};

/// One notification about how a run went, as the result notices build it and the notification service
/// shows it.
struct ResultNotice {
    /// The notification key: "result:<postId>", "result:<postId>:<accountId>" or
    /// "handoff:<postId>:<accountId>".
    QString id;
    QString title;
    QString body;
    /// What a tap opens (see NotificationIntent::parse).
    std::optional<QString> payload {};
    /// "pelmora.result.<postId>" for the notices of a grouped run.
    std::optional<QString> group {};
    /// The post id: the platform groups the post's notifications under it.
    std::optional<QString> threadId {};
    bool isSummary = false;
    /// False for the children of a group: they come without a sound or a banner.
    bool alert = true;
    /// The titles of the grouped notices (summary only).
    QStringList lines {};
    ResultNoticeAction action = ResultNoticeAction::none;

    friend bool operator==(const ResultNotice&, const ResultNotice&) = default;
};

} // namespace pelmora
