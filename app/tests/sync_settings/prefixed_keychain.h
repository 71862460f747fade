#pragma once

// The real keychain under a key prefix of its own, so that two devices in one test process keep their
// entries apart while both live in the same keyring.

#include "platform/secure_secret_store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace pelmora::testing {

class PrefixedKeychain final : public KeychainBackend {
public:
    explicit PrefixedKeychain(QString prefix)
        : m_inner(makeSystemKeychain())
        , m_prefix(std::move(prefix))
    { }
    QCoro::Task<std::optional<QString>> read(const QString& key) override
    {
        const auto inner = m_inner;
        const QString prefixed = m_prefix + key;
        std::optional<QString> value = co_await inner->read(prefixed);
        co_return value;
    }
    QCoro::Task<void> write(const QString& key, const QString& text) override
    {
        const auto inner = m_inner;
        const QString prefixed = m_prefix + key;
        co_await inner->write(prefixed, text);
    }
    QCoro::Task<void> remove(const QString& key) override
    {
        const auto inner = m_inner;
        const QString prefixed = m_prefix + key;
        co_await inner->remove(prefixed);
    }

private:
    std::shared_ptr<KeychainBackend> m_inner;
    QString m_prefix;
};

} // namespace pelmora::testing
