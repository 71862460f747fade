#pragma once

// What every adapter test records around one call on virtual time: the statuses and progress events the
// adapter reports, its log records, and the bytes a medium reads.

#include "adapters/adapter_context.h"

#include "http_fixture.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace pelmora::testing {

class AdapterTest : public HttpTest {
protected:
    /// A context for one call on the test's clock and client. What the adapter reports lands in `statuses`,
    /// `events` (unless `options` brings its own listener) and `records`; media read through `readMedium`.
    std::shared_ptr<AdapterContext> contextFor(QString networkName, AdapterContextOptions options = {},
        std::shared_ptr<AuthBroker> broker = nullptr, MediaHostPtr host = nullptr)
    {
        options.clock = time.clock();
        options.networkName = std::move(networkName);
        options.log = log;
        if (!options.onEvent)
            options.onEvent = [this](const ProgressEvent& e) { events.push_back(e); };
        return std::make_shared<AdapterContext>(
            std::move(broker), http, std::move(host), [this](const QString& s) { statuses << s; },
            [this](const MediaAttachment& m) -> QCoro::Task<QByteArray> {
                // A copy: what `co_return` names is moved out, and a second read must find the bytes again.
                QByteArray bytes = readMedium(m);
                co_return bytes;
            },
            std::move(options));
    }

    /// The bytes of `files` at the medium's path, else as many filler bytes as the medium claims to hold.
    std::function<QByteArray(const MediaAttachment&)> readMedium = [this](const MediaAttachment& m) {
        if (auto it = files.find(m.path); it != files.end())
            return it->second;
        return QByteArray(static_cast<qsizetype>(m.sizeBytes), 'x');
    };

    /// The messages the adapter logged at `level`, in order.
    QStringList logLines(LogLevel level) const
    {
        QStringList out;
        for (const auto& r : records)
            if (r.level == level)
                out << r.message;
        return out;
    }

    std::map<QString, QByteArray> files;
    QStringList statuses;
    std::vector<ProgressEvent> events;
    std::vector<LogRecord> records;
    Logger log { QStringLiteral("adapter"), [this](const LogRecord& r) { records.push_back(r); } };
};

} // namespace pelmora::testing
