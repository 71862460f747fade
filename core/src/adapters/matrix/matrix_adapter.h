#pragma once

#include "adapters/chat/chat_common.h"
#include "adapters/family_adapter.h"
#include "adapters/matrix/matrix_api.h"
#include "adapters/matrix/matrix_family.h"
#include "adapters/validation_rules.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"
#include "util/clock.h"
#include "util/delay.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace pelmora {

/// The checks of a post that are code, named in the family's rules (matrix_family.cpp): the size of the
/// text's event, and the messages the files become.
PostCheckFunction matrixEventSize, matrixSeparateEvents;

/// The adapter of Matrix rooms: one user on one homeserver posting into one unencrypted room. The person
/// signs in with an access token (preferred) or once with a password (the password is never kept); the
/// adapter finds the homeserver's client base, joins the room and reads the upload limit. A post is a text
/// message followed by one message per media file. The adapter keeps no state between calls.
class MatrixAdapter : public HostlessFamilyAdapter<matrixFamily, SignInPolicies::matrix, matrixErrors> {
public:
    /// Makes the transaction id of a message send when the call has no attempt to derive it from.
    using TransactionIds = std::function<QString()>;

    MatrixAdapter();

    /// The web-link service of profile and message links.
    static const QString webLinks;
    /// The server name of the examples in the form and its messages.
    static const QString exampleServer;
    /// The largest HTML plus text a message may carry.
    static constexpr qsizetype eventByteLimit = 60000;
    static constexpr int maxFiles = 10;
    /// The most bytes of a .well-known answer: the real ones are a few hundred.
    static constexpr qint64 wellKnownLimit = 65536;

    PlatformDescriptor descriptorForAccount(const ConnectedAccount& account) const override;
    std::optional<QString> connectIntro() const override;
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    ProgressShape progressShape(const PostVariant& variant) const override;
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    /// Message sends carry transaction ids made from the attempt, and the homeserver keeps one event per
    /// transaction id: the same attempt made again gives back the events it already made.
    RetrySafety retrySafety() const override { return RetrySafety::repeatsAttempt; }

    /// A password session renews with a refresh token that the homeserver may replace at each renewal.
    bool rotatesRefreshTokensFor(const ConnectedAccount& account) const override;
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// The client base of what the person typed: "https://" when no scheme was given, the .well-known
    /// file's base when it names a usable one, checked against "_matrix/client/versions". Throws
    /// ConnectException on the field "homeserver".
    static QCoro::Task<QUrl> discoverMatrixBase(QString input, AdapterContext& context);

    /// The web link of an event: the room, the event and the servers to find them through.
    static QString matrixToUrl(const QString& roomId, const QString& eventId, const std::optional<QString>& userId);
    /// The content of a media message.
    static Json matrixMediaContent(
        const MediaAttachment& attachment, const QString& contentUri, const std::optional<QString>& caption);
    /// The part after the first ":", or none.
    static std::optional<QString> serverOf(const QString& text);

    /// For tests: the delay of the flood wait and the transaction ids.
    void setDelay(Delay delay) { m_delay = std::move(delay); }
    void setTransactionIds(TransactionIds ids) { m_newTransactionId = std::move(ids); }

private:
    struct Login {
        QString userId;
        std::optional<QString> deviceId;
        OAuthTokens tokens;
        QString method;
    };

    QCoro::Task<Login> whoami(MatrixApi& api, QString enteredUserId, AdapterContext& context);
    QCoro::Task<Login> login(MatrixApi& api, QString userId, QString password, AdapterContext& context);
    QCoro::Task<ConnectResult> finishConnect(
        MatrixApi& api, Login login, QString room, QString formatting, AdapterContext& context);
    static QCoro::Task<void> logout(MatrixApi& api, AdapterContext& context);

    QCoro::Task<PublishResult> publishMessages(PostVariant variant, ConnectedAccount account, SecretMap secrets,
        AdapterContext& context, ChatMessages& messages);
    QString transactionId(const AdapterContext& context, int message) const;

    Delay m_delay;
    TransactionIds m_newTransactionId;
};

} // namespace pelmora
