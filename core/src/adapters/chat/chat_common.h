#pragma once

// What the chat adapters (Discord, Matrix, Telegram) share besides formatting: upload file names, lenient
// readers of their answers, the wording of failures no network table caught, the record of a series of
// messages, and the frame their publish calls run in.

#include "adapters/adapter_context.h"
#include "auth/secret_map.h"
#include "http/http_errors.h"
#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/post_variant.h"
#include "model/publish_result.h"
#include "util/json.h"
#include "util/logger.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace pelmora {

/// The name a file is uploaded under: its own name trimmed, else "<id>.<extension of its type>".
QString chatFileName(const MediaAttachment& attachment);
/// The extension (without the dot) of a MIME type: a sound type's canonical extension, else the subtype in
/// lower case with jpeg, quicktime, x-m4v and svg+xml renamed to jpg, mov, m4v and svg.
QString chatExtension(const QString& mimeType);

/// A number as the decimal digits of its whole value ("12" for 12.0); anything else as chatStr reads it.
std::optional<QString> chatId(const Json& value);
/// A text that is not blank, as it is (untrimmed); none for anything else.
std::optional<QString> chatStr(const Json& value);
/// A number cut toward zero, or a text of a whole integer; none for anything else.
std::optional<std::int64_t> chatInt(const Json& value);

/// The text when it has at most `maximum` UTF-16 units; else its first `maximum` units and "…".
QString chatSnippet(const QString& text, qsizetype maximum = 600);
/// A text cut at `limit` UTF-16 units without part numbers, each piece trimmed, blank pieces dropped.
QStringList chatPieces(const QString& text, int limit);

/// The error of a failure no network mapping caught: unreachable (retryable), a missing media file, or an
/// unexpected error naming `place` (a host name, or "the homeserver"). `secret`, where given, never
/// reaches the details.
PublishError chatUnexpected(
    const std::exception_ptr& error, const QString& place, const std::optional<QString>& secret = std::nullopt);

/// The messages one publish call has posted: a failure after the first one becomes a partial-thread error.
struct ChatMessages {
    /// The network's ids of the messages it confirmed, in posting order.
    QStringList postedIds {};
    /// How many messages the whole post needs; set as soon as it is known.
    int plannedCount = 1;

    /// The error unchanged while nothing is live; else "Part <n> of <total> failed: …", not retryable.
    PublishError fail(const PublishError& error) const;
};

/// How one chat network's publish call words what went wrong.
struct ChatPublishFrame {
    /// The network's name in the log line ("Telegram publish failed: …").
    QString network;
    /// The place chatUnexpected names.
    QString place;
    /// A token that could show up in a failure's text.
    std::optional<QString> secret {};
    /// The network's own refusal as an error; none for a refusal it does not word.
    std::function<std::optional<PublishError>(const HttpFailure&)> apiError {};
};

/// Runs one publish call with a fresh ChatMessages and never throws an ordinary failure: through
/// `describeFailure`, which words every failure here, an AdapterException, the network's refusal (through the
/// frame's `apiError`) and any other failure (chatUnexpected) become a failed result through
/// ChatMessages::fail, logged as "<network> publish failed: <message>" at warning level. The frame's secret
/// never shows in the error. A cancellation and a programming error (std::logic_error) pass on.
QCoro::Task<PublishResult> chatPublish(
    ChatPublishFrame frame, Logger log, std::function<QCoro::Task<PublishResult>(ChatMessages&)> inner);

/// An adapter's publish of one post as a series of messages (`publishMessages`), recording what it sent.
using ChatMessagesCall = std::function<QCoro::Task<PublishResult>(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context, ChatMessages& sent)>;

/// chatPublish of `messages` on the post, logged to the context's log. This call's frame keeps the post, the
/// account and the keys for the whole wait.
QCoro::Task<PublishResult> chatPublish(ChatPublishFrame frame, ChatMessagesCall messages, PostVariant variant,
    ConnectedAccount account, SecretMap secrets, AdapterContext& context);

} // namespace pelmora
