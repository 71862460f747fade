#pragma once

#include "adapters/adapter_context.h"
#include "auth/secret_map.h"
#include "auth/sign_in_lifetime.h"
#include "model/connected_account.h"
#include "model/platform_descriptor.h"
#include "util/exceptions.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QUrl>

#include <optional>

namespace pelmora {

enum class FieldKind { text, url, password, number, multiline, select, boolean };

template <>
inline constexpr std::array enumNames<FieldKind> = {
    EnumName<FieldKind>{FieldKind::text, "text"},         EnumName<FieldKind>{FieldKind::url, "url"},
    EnumName<FieldKind>{FieldKind::password, "password"}, EnumName<FieldKind>{FieldKind::number, "number"},
    EnumName<FieldKind>{FieldKind::multiline, "multiline"}, EnumName<FieldKind>{FieldKind::select, "select"},
    EnumName<FieldKind>{FieldKind::boolean, "boolean"},
};

/// One input of a connect form.
struct ConnectField {
    QString key;
    QString label;
    FieldKind kind = FieldKind::text;
    bool required = false;
    std::optional<QString> help{};
    std::optional<QString> placeholder{};
    std::optional<QString> defaultValue{};
    std::optional<QStringList> choices{};
    /// The value goes to the account's secrets, never into `config`.
    bool secret = false;
};

/// How an account of one tier is connected.
struct ConnectSpec {
    PlatformTier tier = PlatformTier::openApi;
    QList<ConnectField> fields;
    bool usesBrowser = false;
    std::optional<QString> intro{};
    std::optional<QString> redirectNote{};
    bool allowsLoopback = false;
    bool allowsCustomScheme = false;
    /// A redirect address the network requires; it wins over the other two.
    std::optional<QUrl> fixedRedirect{};
};

using ConnectInput = QMap<QString, QString>;

struct ConnectResult {
    ConnectedAccount account;
    SecretMap secrets;
};

/// A connect the person can fix in the form: a finished sentence and the field to mark.
class ConnectException : public PelmoraException {
public:
    ConnectException(QString message, std::optional<QString> field = std::nullopt)
        : PelmoraException(std::move(message))
        , m_field(std::move(field))
    {
    }
    const std::optional<QString>& field() const noexcept { return m_field; }

private:
    std::optional<QString> m_field;
};

/// The one object through which the system reaches a network. This is the part of the contract the
/// sign-in tracking and the reconnect flow use; the publishing operations join it with the engine.
/// Operations that are not pure virtual carry the contract's base behaviour.
class PlatformAdapter {
public:
    virtual ~PlatformAdapter() = default;

    /// The network id, which is the descriptor's id.
    QString id() const { return descriptor().id; }
    virtual const PlatformDescriptor& descriptor() const = 0;

    /// The sign-in policy of the account's network and tier; the no-sign-in policy unless overridden.
    virtual SignInPolicy signInPolicyFor(const ConnectedAccount& account) const;
    /// What the server says about the sign-in's end; none when the network offers no way to ask.
    virtual QCoro::Task<std::optional<SignInServerRead>> readSignIn(const ConnectedAccount& account, const SecretMap& secrets,
                                                                    const AdapterContext& context);
    /// Whether the sign-ins page may ask the server about this account.
    virtual bool canReadSignIn(const ConnectedAccount& account) const;

    /// One spec per tier the network offers, in display order.
    virtual QList<ConnectSpec> connectSpecs() const = 0;
    /// The first spec of the tier, else the first spec of the list (none when there are no specs).
    std::optional<ConnectSpec> specFor(PlatformTier tier) const;
    /// Field key → the config or secret key that holds its answer, for rebuilding a reconnect's input.
    virtual QMap<QString, QString> reconnectFieldSources() const { return {}; }
    /// The connect input of a browser reconnect, or none (hand-off account, no browser sign-in for the
    /// tier, or a required field with nothing to fill it).
    virtual std::optional<ConnectInput> reconnectInput(const ConnectedAccount& account, const SecretMap& secrets,
                                                       const QUrl& redirect) const;

    /// Runs the network's sign-in. Throws ConnectException, AuthCancelled, OAuthException or the HTTP
    /// client's transport errors.
    virtual QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, const AdapterContext& context) = 0;
    /// Revokes the sign-in where the network allows it; nothing otherwise.
    virtual QCoro::Task<void> disconnect(const ConnectedAccount& account, const SecretMap& secrets, const AdapterContext& context);
};

} // namespace pelmora
