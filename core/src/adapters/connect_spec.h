#pragma once

#include "auth/secret_map.h"
#include "model/connected_account.h"
#include "model/platform_tier.h"
#include "util/enum_names.h"
#include "util/exceptions.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>

namespace pelmora {

enum class FieldKind { text, url, password, number, multiline, select, boolean };

template<>
inline constexpr std::array enumNames<FieldKind> = {
    EnumName<FieldKind> { FieldKind::text, "text" },
    EnumName<FieldKind> { FieldKind::url, "url" },
    EnumName<FieldKind> { FieldKind::password, "password" },
    EnumName<FieldKind> { FieldKind::number, "number" },
    EnumName<FieldKind> { FieldKind::multiline, "multiline" },
    EnumName<FieldKind> { FieldKind::select, "select" },
    EnumName<FieldKind> { FieldKind::boolean, "boolean" },
};

/// One input of a connect form. A boolean field's value is "true" or "false"; a select field's value is one
/// of its choices.
struct ConnectField {
    QString key;
    QString label;
    FieldKind kind = FieldKind::text;
    bool required = false;
    std::optional<QString> help {};
    std::optional<QString> placeholder {};
    std::optional<QString> defaultValue {};
    std::optional<QStringList> choices {};
    /// The value goes to the account's secrets, never into `config`.
    bool secret = false;

    friend bool operator==(const ConnectField&, const ConnectField&) = default;
};

/// How an account of one tier is connected.
struct ConnectSpec {
    PlatformTier tier = PlatformTier::openApi;
    QList<ConnectField> fields;
    /// Connecting opens a browser sign-in (skipped when a token was pasted).
    bool usesBrowser = false;
    std::optional<QString> intro {};
    std::optional<QString> redirectNote {};
    bool allowsLoopback = false;
    bool allowsCustomScheme = false;
    /// A redirect address the network requires; it wins over the other two.
    std::optional<QUrl> fixedRedirect {};

    friend bool operator==(const ConnectSpec&, const ConnectSpec&) = default;
};

/// The values of a connect form, keyed by the fields' keys.
using ConnectInput = QMap<QString, QString>;

/// A successful connect: the new account and its secrets, which the caller stores under the account's id.
/// Something the connect found that makes the account of doubtful use now (no server answered): the account is
/// kept only when the person, told so, chooses to keep it.
struct ConnectDoubt {
    QString title;
    /// What was found and the question, as one finished text.
    QString question;
    QString keepLabel;
    /// Shown when the person chose not to keep the account, on `field` when it names one.
    QString declined;
    std::optional<QString> field {};
};

struct ConnectResult {
    ConnectedAccount account;
    SecretMap secrets;
    std::optional<ConnectDoubt> doubt {};
};

/// A connect the person can fix in the form: a finished sentence and the field to mark.
class ConnectException : public PelmoraException {
public:
    ConnectException(QString message, std::optional<QString> field = std::nullopt)
        : PelmoraException(std::move(message))
        , m_field(std::move(field))
    { }
    const std::optional<QString>& field() const noexcept { return m_field; }

private:
    std::optional<QString> m_field;
};

} // namespace pelmora
