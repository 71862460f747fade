#include "adapters/chat/chat_common.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "http/http_errors.h"
#include "model/audio_tags.h"
#include "text/text_splitter.h"
#include "text/white_space.h"
#include "util/cancellation.h"
#include "util/exceptions.h"

#include <stdexcept>
#include <utility>

namespace pelmora {

QString chatFileName(const MediaAttachment& attachment)
{
    const QString name = trimmedText(attachment.fileName.value_or(QString()));
    if (!name.isEmpty())
        return name;
    return attachment.id + QLatin1Char('.') + chatExtension(attachment.mimeType);
}

QString chatExtension(const QString& mimeType)
{
    if (const std::optional<QString> audio = canonicalAudioMimeType(mimeType))
        return audioExtensionFor(*audio);
    const QString subtype = mimeType.mid(mimeType.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    if (subtype == u"jpeg")
        return QStringLiteral("jpg");
    if (subtype == u"quicktime")
        return QStringLiteral("mov");
    if (subtype == u"x-m4v")
        return QStringLiteral("m4v");
    if (subtype == u"svg+xml")
        return QStringLiteral("svg");
    return subtype;
}

std::optional<QString> chatId(const Json& value)
{
    if (value.is_number()) {
        const std::optional<std::int64_t> whole = answer::wholeNumber(value);
        if (!whole)
            return std::nullopt;
        return QString::number(*whole);
    }
    return chatStr(value);
}

std::optional<QString> chatStr(const Json& value)
{
    const std::optional<QString> text = answer::text(value);
    if (!text || isBlank(*text))
        return std::nullopt;
    return text;
}

std::optional<std::int64_t> chatInt(const Json& value)
{
    return answer::integer(value);
}

QString chatSnippet(const QString& text, qsizetype maximum)
{
    if (text.size() <= maximum)
        return text;
    return text.left(maximum) + QChar(0x2026);
}

QStringList chatPieces(const QString& text, int limit)
{
    const TextMeasure measure { [](QStringView t) { return qint64(t.size()); }, limit };
    QStringList out;
    for (const QString& piece : TextSplitter::split(text, measure, false)) {
        const QString trimmed = trimmedText(piece);
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

PublishError chatUnexpected(const std::exception_ptr& error, const QString& place, const std::optional<QString>& secret)
{
    QString details = transportDetails(error);
    if (secret && !secret->isEmpty())
        details.replace(*secret, QStringLiteral("<token>"));
    if (isTransportError(error))
        return PublishError::of(
            PublishErrorKind::network, QStringLiteral("Could not reach ") + place, true, chatSnippet(details));
    // The storage layer's failures carry their type's name: a file that went missing or cannot be read.
    const QString typed = errorTypeName(error) + QStringLiteral(": ") + details;
    if (typed.startsWith(QStringLiteral("FileSystemException"))
        || typed.contains(QStringLiteral("PathNotFoundException")))
        return PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("A media file for this post is missing or unreadable. Re-attach it and try again."), false,
            chatSnippet(details));
    return PublishError::of(PublishErrorKind::platform,
        QStringLiteral("Unexpected error while posting via ") + place + QStringLiteral(": ")
            + chatSnippet(details, 200));
}

PublishError ChatMessages::fail(const PublishError& error) const
{
    const int posted = int(postedIds.size());
    const int total = plannedCount > posted ? plannedCount : posted + 1;
    return error.asPartialThread(postedIds, total);
}

namespace {

/// A chat network's publish words every failure: its refusals as the frame's `apiError` says, and what it
/// does not word (a refusal of another kind, an unreachable server, an odd answer, a missing media file) as
/// chatUnexpected does.
class ChatErrors : public NetworkErrors {
public:
    explicit ChatErrors(const ChatPublishFrame& frame)
        : m_frame(frame)
    { }
    PublishError refused(const HttpFailure& failure, const FailureScene& scene, const DateTime&) const override
    {
        if (m_frame.apiError)
            if (std::optional<PublishError> refusal = m_frame.apiError(failure))
                return std::move(*refusal);
        return unexpected(std::make_exception_ptr(failure), scene);
    }
    PublishError unreachable(const std::exception_ptr& error, const FailureScene& scene) const override
    {
        return unexpected(error, scene);
    }
    PublishError malformed(const std::exception_ptr& error, const FailureScene& scene) const override
    {
        return unexpected(error, scene);
    }
    PublishError unexpected(const std::exception_ptr& error, const FailureScene&) const override
    {
        return chatUnexpected(error, m_frame.place, m_frame.secret);
    }

private:
    const ChatPublishFrame& m_frame;
};

} // namespace

QCoro::Task<PublishResult> chatPublish(
    ChatPublishFrame frame, Logger log, std::function<QCoro::Task<PublishResult>(ChatMessages&)> inner)
{
    ChatMessages messages;
    std::optional<PublishResult> done;
    const std::exception_ptr failure
        = co_await bestEffort([&]() -> QCoro::Task<void> { done = co_await inner(messages); });
    if (!failure)
        co_return std::move(*done);
    const ChatErrors errors(frame);
    PublishError error
        = describeFailure(failure, errors, FailureScene { frame.network }, systemClock(), UnknownFailure::worded);
    error = messages.fail(error);
    // A server may quote the request path, token and all.
    if (frame.secret && !frame.secret->isEmpty()) {
        error.message.replace(*frame.secret, QStringLiteral("<token>"));
        if (error.raw)
            error.raw->replace(*frame.secret, QStringLiteral("<token>"));
    }
    log.warn(frame.network + QStringLiteral(" publish failed: ") + error.message);
    co_return PublishResult::failure(std::move(error));
}

QCoro::Task<PublishResult> chatPublish(ChatPublishFrame frame, ChatMessagesCall messages, PostVariant variant,
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Named, not a temporary of the co_await (GCC 12 mishandles those).
    const std::function<QCoro::Task<PublishResult>(ChatMessages&)> inner
        = [&](ChatMessages& sent) { return messages(variant, account, secrets, context, sent); };
    const PublishResult result = co_await chatPublish(std::move(frame), context.log(), inner);
    co_return result;
}

} // namespace pelmora
