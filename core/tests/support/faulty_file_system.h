#pragma once

#include "storage/file_system.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace pelmora::testing {

/// The real file system with faults on demand: the Nth call of an operation (counted from 1 per
/// operation) fails with a chosen error, or every call from the Nth on does. Every call is counted and
/// logged, so tests can see how many attempts a write made. Safe to call from the storage threads while
/// the test sets faults or reads counts on its own.
class FaultyFileSystem final : public FileSystem {
public:
    enum class Op { stamp, read, createFolders, write, append, rename, remove, list, restrict, appendUnsynced, sync };

    explicit FaultyFileSystem(std::shared_ptr<FileSystem> real = localFileSystem())
        : m_real(std::move(real))
    { }

    /// Fails the nth call of `op` with a file-system error of `kind`.
    void failNth(Op op, int n, FileSystemErrorKind kind = FileSystemErrorKind::generic)
    {
        const std::lock_guard guard(m_mutex);
        m_faults[op][n] = [kind](const QString& path) {
            throw FileSystemException(kind, path, QStringLiteral("Injected file-system failure."));
        };
    }
    /// Fails the nth call of `op` with an error that is not a file-system error.
    void failNthWithOther(Op op, int n)
    {
        const std::lock_guard guard(m_mutex);
        m_faults[op][n] = [](const QString&) { throw std::runtime_error("injected non-file-system failure"); };
    }
    /// Fails every call of `op` from the nth on.
    void failFrom(Op op, int n, FileSystemErrorKind kind = FileSystemErrorKind::generic)
    {
        const std::lock_guard guard(m_mutex);
        m_failFrom[op] = { n, kind };
    }
    void heal()
    {
        const std::lock_guard guard(m_mutex);
        m_faults.clear();
        m_failFrom.clear();
    }
    /// Runs just before the nth call of `op` reaches the disk (to act as another writer in between), on
    /// the thread that makes the call: a storage thread for most operations.
    void beforeNth(Op op, int n, std::function<void()> action)
    {
        const std::lock_guard guard(m_mutex);
        m_before[op][n] = std::move(action);
    }

    int calls(Op op) const
    {
        const std::lock_guard guard(m_mutex);
        auto it = m_calls.find(op);
        return it == m_calls.end() ? 0 : it->second;
    }
    std::vector<QString> renamedTemporaries() const
    {
        const std::lock_guard guard(m_mutex);
        return m_temporaries;
    }

    std::optional<FileStamp> stamp(const QString& path) override
    {
        enter(Op::stamp, path);
        return m_real->stamp(path);
    }
    std::optional<QByteArray> readAll(const QString& path) override
    {
        enter(Op::read, path);
        return m_real->readAll(path);
    }
    void createFolders(const QString& path) override
    {
        enter(Op::createFolders, path);
        m_real->createFolders(path);
    }
    void writeDurably(const QString& path, const QByteArray& bytes) override
    {
        enter(Op::write, path);
        m_real->writeDurably(path, bytes);
    }
    void appendDurably(const QString& path, const QByteArray& bytes) override
    {
        enter(Op::append, path);
        m_real->appendDurably(path, bytes);
    }
    void appendUnsynced(const QString& path, const QByteArray& bytes) override
    {
        enter(Op::appendUnsynced, path);
        m_real->appendUnsynced(path, bytes);
    }
    void syncData(const QString& path) override
    {
        enter(Op::sync, path);
        m_real->syncData(path);
    }
    void rename(const QString& from, const QString& to) override
    {
        {
            const std::lock_guard guard(m_mutex);
            m_temporaries.push_back(from);
        }
        enter(Op::rename, to);
        m_real->rename(from, to);
    }
    void remove(const QString& path) override
    {
        enter(Op::remove, path);
        m_real->remove(path);
    }
    QStringList fileNames(const QString& folder) override
    {
        enter(Op::list, folder);
        return m_real->fileNames(folder);
    }
    void restrictToOwner(const QString& path) override
    {
        enter(Op::restrict, path);
        m_real->restrictToOwner(path);
    }

private:
    // Counts the call and finds what to do under the lock; runs it outside, so an action may call in again.
    void enter(Op op, const QString& path)
    {
        std::function<void()> before;
        std::function<void(const QString&)> fault;
        std::optional<FileSystemErrorKind> failure;
        {
            const std::lock_guard guard(m_mutex);
            const int n = ++m_calls[op];
            if (auto b = m_before[op].find(n); b != m_before[op].end())
                before = b->second;
            if (auto f = m_faults[op].find(n); f != m_faults[op].end())
                fault = f->second;
            if (auto from = m_failFrom.find(op); from != m_failFrom.end() && n >= from->second.first)
                failure = from->second.second;
        }
        if (before)
            before();
        if (fault)
            fault(path);
        if (failure)
            throw FileSystemException(*failure, path, QStringLiteral("Injected file-system failure."));
    }

    mutable std::mutex m_mutex;

    std::shared_ptr<FileSystem> m_real;
    std::map<Op, std::map<int, std::function<void(const QString&)>>> m_faults;
    std::map<Op, std::pair<int, FileSystemErrorKind>> m_failFrom;
    std::map<Op, std::map<int, std::function<void()>>> m_before;
    std::map<Op, int> m_calls;
    std::vector<QString> m_temporaries;
};

} // namespace pelmora::testing
