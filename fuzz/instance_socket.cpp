// The instance socket: what a later launch (or any process of the user) writes to the running instance.
// Each input is one connection's bytes. The answer is "ok" exactly for "raise", for "open" with an
// address of the application's scheme and for "sync" with the path of an existing sync file, and what is
// handed on is what the request named.

#include "support/fuzz_support.h"

#include "platform/incoming_addresses.h"
#include "single_instance.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>
#include <memory>

using namespace pelmora;
using fuzz::check;

namespace {

struct Instance {
    QTemporaryDir folder;
    std::unique_ptr<host::SingleInstance> instance;
    QList<QUrl> received;
    QStringList files;
    int raised = 0;

    Instance()
    {
        fuzz::application();
        instance = std::make_unique<host::SingleInstance>(folder.filePath(QStringLiteral("instance")));
        check(instance->claim(std::nullopt, 1000) == host::SingleInstance::Claim::Primary, "the instance listens");
        QObject::connect(instance.get(), &host::SingleInstance::addressReceived,
            [this](const QUrl& address) { received.append(address); });
        QObject::connect(instance.get(), &host::SingleInstance::syncFileReceived,
            [this](const QString& path) { files.append(path); });
        QObject::connect(instance.get(), &host::SingleInstance::raiseRequested, [this] { ++raised; });
    }
};

Instance* listener = nullptr;

/// One listener for the whole run; it goes at the process's end, and its socket and folder with it.
Instance& running()
{
    if (!listener) {
        listener = new Instance;
        std::atexit([] {
            delete listener;
            listener = nullptr;
        });
    }
    return *listener;
}

/// Runs the loop until `done` or the bound passes; the bound only ends a wedged exchange.
template<typename F> bool pump(F done)
{
    QElapsedTimer since;
    since.start();
    while (!done()) {
        if (since.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Instance& instance = running();
    instance.received.clear();
    instance.files.clear();
    instance.raised = 0;
    const QByteArray request(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    QLocalSocket socket;
    socket.connectToServer(instance.instance->serverName());
    check(pump([&] { return socket.state() == QLocalSocket::ConnectedState; }), "a launch reaches the instance");
    socket.write(request);
    if (!request.contains('\n'))
        socket.write("\n");
    QByteArray answer;
    pump([&] {
        answer += socket.readAll();
        return answer.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
    });
    answer += socket.readAll();
    socket.abort();
    pump([] { return true; });

    const qsizetype end = request.indexOf('\n');
    const QByteArray line = end < 0 ? request : request.left(end);
    if (line.size() > 64 * 1024)
        return 0; // an overlong request may be dropped unanswered
    const QByteArray text = answer.trimmed();
    const bool raise = line == "raise";
    const std::optional<QUrl> address = line.startsWith("open ")
        ? host::SingleInstance::acceptedAddress(QString::fromUtf8(line.mid(5)))
        : std::nullopt;
    const QString path = QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(5)));
    const bool sync = line.startsWith("sync ") && host::SingleInstance::isSyncFilePath(path);
    check(text == ((raise || address || sync) ? QByteArrayLiteral("ok") : QByteArrayLiteral("refused")),
        "the instance answers ok exactly for raise, an application address and a sync file", QString::fromUtf8(text));
    if (sync) {
        check(instance.files.size() == 1 && host::SingleInstance::isSyncFilePath(instance.files.first()),
            "the sync file handed on is an existing sync file", instance.files.value(0));
    } else {
        check(instance.files.isEmpty(), "no other path is handed on");
    }
    if (address) {
        check(instance.received.size() == 1 && instance.received.first() == *address,
            "the address handed on is the one the request named");
        check(isApplicationAddress(*address), "only application addresses are handed on", address->toString());
    } else {
        check(instance.received.isEmpty(), "nothing else is handed on");
    }
    return 0;
}
