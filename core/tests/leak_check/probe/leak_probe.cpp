// A program built as the libraries are that loses one block of its own where Qt calls it, for the test
// that the leak check still reports the project's leaks under the test presets' suppressions:
//   leak_probe slot|lambda|timer|coroutine|pool [keep]
// The case names where the block of 4,096 bytes is made: a slot that a queued call reaches, a lambda
// connected to a signal that Qt emits, a timer's function, a coroutine that a timer resumes, a task on Qt's
// thread pool. Each place is a function of its own, loseBlockIn<Place>, which the leak report must name.
// With "keep" the same function gives its block back, so the same path runs without losing anything.

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

namespace {

constexpr int blockSize = 4096;

bool keepBlocks = false;

// Where a block last was: the block escapes, so it cannot be optimised away, and the address is cleared
// at once, so nothing holds a lost block at exit.
char* volatile lastBlock = nullptr;

void settle(char* block)
{
    std::memset(block, 0x5A, blockSize);
    lastBlock = block;
    lastBlock = nullptr;
    if (keepBlocks)
        delete[] block;
}

// Each case's function stays a frame of its own, so that the report can name it.
[[gnu::noinline]] void loseBlockInLambda()
{
    settle(new char[blockSize]);
}

[[gnu::noinline]] void loseBlockInTimer()
{
    settle(new char[blockSize]);
}

[[gnu::noinline]] void loseBlockInPool()
{
    settle(new char[blockSize]);
}

class Probe final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    /// Emitted by a timer of the event loop, for the coroutine to wait on.
    void woke();

public Q_SLOTS:
    [[gnu::noinline]] void loseBlockInSlot()
    {
        settle(new char[blockSize]);
        QCoreApplication::quit();
    }
};

QCoro::Task<void> loseBlockInCoroutine(Probe& probe)
{
    QTimer::singleShot(std::chrono::milliseconds(1), &probe, &Probe::woke);
    co_await qCoro(&probe, &Probe::woke);
    settle(new char[blockSize]);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args.at(2) != QStringLiteral("keep"))) {
        std::fprintf(stderr, "usage: leak_probe slot|lambda|timer|coroutine|pool [keep]\n");
        return 2;
    }
    keepBlocks = args.size() == 3;
    const QString place = args.at(1);
    Probe probe;
    std::optional<QCoro::Task<void>> coroutine;
    if (place == QStringLiteral("slot")) {
        QMetaObject::invokeMethod(&probe, &Probe::loseBlockInSlot, Qt::QueuedConnection);
    } else if (place == QStringLiteral("lambda")) {
        QObject::connect(&probe, &QObject::objectNameChanged, &probe, [] {
            loseBlockInLambda();
            QCoreApplication::quit();
        });
        // Set from the event loop, so that Qt emits the signal there.
        QTimer::singleShot(0, &probe, [&probe] { probe.setObjectName(QStringLiteral("named")); });
    } else if (place == QStringLiteral("timer")) {
        QTimer::singleShot(0, &probe, [] {
            loseBlockInTimer();
            QCoreApplication::quit();
        });
    } else if (place == QStringLiteral("coroutine")) {
        coroutine.emplace(loseBlockInCoroutine(probe));
    } else if (place == QStringLiteral("pool")) {
        QThreadPool::globalInstance()->start(&loseBlockInPool);
        QThreadPool::globalInstance()->waitForDone();
        return 0;
    } else {
        std::fprintf(stderr, "leak_probe: no such place: %s\n", qPrintable(place));
        return 2;
    }
    return QCoreApplication::exec();
}

#include "leak_probe.moc"
