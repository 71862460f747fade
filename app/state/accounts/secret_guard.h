#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pelmora {

/// Tells whether a text would show one of an account's secrets: the whole value, or four consecutive
/// characters of a secret part of one. Public parts of a secret URL (Discord's API hosts and path
/// prefixes) are no secret.
class SecretGuard {
public:
    explicit SecretGuard(const QMap<QString, QString>& secrets);

    /// Some four consecutive characters of the text belong to a secret part.
    bool reveals(const QString& text) const;
    /// The trimmed text is one of the whole secret values.
    bool isKey(const QString& text) const;

    /// The secret parts of one value, in order, without empty ones or repeats.
    static QStringList secretParts(const QString& value);
    /// Keys of a secret map that hold no secret.
    static bool isBookkeepingKey(const QString& key);

    static constexpr int fragmentLength = 4;

private:
    QSet<QString> m_values;
    QSet<QString> m_fragments;
};

} // namespace pelmora
