#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>
#include <type_traits>
#include <variant>

namespace pelmora {

/// The stable notification id of a key: the 32-bit FNV-1a hash over the key's UTF-16 code units, kept
/// to its low 31 bits after every multiplication, so that every platform takes it as a positive int.
int notificationId(const QString& key);

struct OpenPostIntent {
    QString postId;
    friend bool operator==(const OpenPostIntent&, const OpenPostIntent&) = default;
};
struct RunHandoffIntent {
    QString postId;
    QString accountId;
    friend bool operator==(const RunHandoffIntent&, const RunHandoffIntent&) = default;
};
struct PublishDueIntent {
    QString postId;
    friend bool operator==(const PublishDueIntent&, const PublishDueIntent&) = default;
};
struct OpenSignInsIntent {
    friend bool operator==(const OpenSignInsIntent&, const OpenSignInsIntent&) = default;
};
struct RetryTargetIntent {
    QString postId;
    QString accountId;
    friend bool operator==(const RetryTargetIntent&, const RetryTargetIntent&) = default;
};
/// Opens a published post: always an absolute "https" or "http" address.
struct OpenLinkIntent {
    QUrl link;
    friend bool operator==(const OpenLinkIntent&, const OpenLinkIntent&) = default;
};

/// One of the kinds of intent above.
template<typename Kind>
concept NotificationIntentKind
    = std::is_constructible_v<std::variant<OpenPostIntent, RunHandoffIntent, PublishDueIntent, OpenSignInsIntent,
                                  RetryTargetIntent, OpenLinkIntent>,
        Kind>;

/// What a tap or an action on one of the application's notifications asks for. Built from the
/// notification's payload by `parse`, or by the notification service's `openPost`.
class NotificationIntent {
public:
    using Value = std::variant<OpenPostIntent, RunHandoffIntent, PublishDueIntent, OpenSignInsIntent, RetryTargetIntent,
        OpenLinkIntent>;

    NotificationIntent() = default;
    /// Every kind converts to an intent.
    template<NotificationIntentKind Kind>
    NotificationIntent(Kind kind)
        : m_value(std::move(kind))
    { }

    /// Reads a tapped notification's payload; `actionId` is the action pressed (empty for a tap on the
    /// notification itself). None for a payload that asks for nothing this application knows.
    static std::optional<NotificationIntent> parse(const QString& payload, const QString& actionId = {});

    const Value& value() const { return m_value; }
    template<typename Kind> const Kind* as() const { return std::get_if<Kind>(&m_value); }

    friend bool operator==(const NotificationIntent&, const NotificationIntent&) = default;

private:
    Value m_value;
};

/// The payload of a post that went live: "posted:<postId>:<base64url of the link>", the post id empty
/// when the post was discarded.
QString postedPayload(const QString& postId, const QString& link);

} // namespace pelmora

Q_DECLARE_METATYPE(pelmora::NotificationIntent)
