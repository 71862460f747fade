#pragma once

#include "storage/secret_store.h"
#include "util/completion.h"
#include "util/delay.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora::testing {

/// A keychain over another store whose reads of chosen ids answer late, after a wait on the test's delay,
/// or not until the test releases them: a locked keychain whose unlock prompt nobody answers.
class HeldKeychain final : public SecretStore {
public:
    HeldKeychain(std::shared_ptr<SecretStore> inner, Delay delay)
        : m_inner(std::move(inner))
        , m_delay(std::move(delay))
    { }

    /// Reads of `id` answer after `after`; none: not until `release`.
    void hold(const QString& id, std::optional<std::chrono::milliseconds> after = std::nullopt)
    {
        m_held.insert(id, after);
    }
    void unhold(const QString& id) { m_held.remove(id); }
    /// The reads held until now answer (with what is stored), so that nothing waits past the test.
    void release()
    {
        const auto released = std::exchange(m_released, std::make_shared<Completion>());
        released->complete();
    }
    /// The ids read, in order.
    const QStringList& asked() const { return m_asked; }

    QCoro::Task<std::optional<SecretMap>> read(const QString& id) override
    {
        // Only copies across the waits: the store may be gone when they end.
        const QString key = id;
        m_asked.append(key);
        const auto inner = m_inner;
        const auto held = m_held.constFind(key);
        if (held != m_held.cend()) {
            if (const std::optional<std::chrono::milliseconds> after = *held) {
                const Delay delay = m_delay;
                co_await delay(*after);
            } else {
                const auto released = m_released;
                co_await released->wait();
            }
        }
        co_return co_await inner->read(key);
    }
    QCoro::Task<void> write(const QString& id, const SecretMap& secrets) override
    {
        return m_inner->write(id, secrets);
    }
    QCoro::Task<void> delete_(const QString& id) override { return m_inner->delete_(id); }

private:
    std::shared_ptr<SecretStore> m_inner;
    Delay m_delay;
    QHash<QString, std::optional<std::chrono::milliseconds>> m_held;
    std::shared_ptr<Completion> m_released = std::make_shared<Completion>();
    QStringList m_asked;
};

} // namespace pelmora::testing
