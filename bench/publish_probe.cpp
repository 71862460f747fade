// One run of the real application in a process of its own, for e2e_publish_bench's memory cases: starts it
// through the App library's entry point as the host does, waits for the window's first frame and reads what
// the process holds; then answers the first start's questions as a new person does, stores the accounts it is
// given, writes the three-network post into the running application's composer, publishes it through the
// application's own post actions, and reads again once the run has ended, and once more when the window has
// drawn the run's end and a fixed moment has passed. With "publishes" in the input above 1 it goes on
// publishing the post (numbered) that many times in all and reads at the end of the middle run and of the
// last. Prints labelled lines "<label> <Private_Dirty> <Pss> <Rss>" in KiB from /proc/self/smaps_rollup
// (resident_memory.h): "frame", "after", "settled", then "publish-<n>" for the middle and last runs, and exits.
//
// Input, one JSON line: {"accounts": [{"account": <stored account>, "secrets": {...}}], "text": "...",
// "publishes": N (optional, 1 when left out)}.
// The data folder is wherever XDG_DATA_HOME points; PELMORA_PROBE_CACHE_HOME, when set, is the QML disk
// cache's folder (the keyring's wrapper gives the process a home of its own). PELMORA_PROBE_SMAPS_DIR, when
// set, is a folder that gets, at each figure of the first run and once more before it ("start", "before",
// "after", "settled"), the process's /proc/self/smaps with malloc's figures (".smaps"), each of malloc's arenas
// (malloc_info's XML, ".malloc.xml"), the windows' object tree (".tree"), which pages of the probe's own file
// are resident (".pages"), the process's threads by name (".threads"), the windows' objects counted by class
// and by the file that declared them, with the face each text item is drawn in (".census"); and, once for the
// run, the QML files the engine loaded ("qml.loaded"). PELMORA_PROBE_DEADLINE_S gives the run longer than four
// minutes, for a run under valgrind.
#include "main/app_entry.h"
#include "platform/host_channels.h"
#include "state/app_state.h"

#include "resident_memory.h"
#include "three_network_post.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMetaObject>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWindow>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>

#include <malloc.h>

namespace {

using namespace pelmora;

class NoHostChannels final : public HostChannels {
public:
    HostChannel* channel(const QString&) override { return nullptr; }
};

// The figures are out once the process is done; the application's static objects are left to the system,
// as the host does for its background runs.
[[noreturn]] void finish(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

// The breakdown folder (PELMORA_PROBE_SMAPS_DIR); empty when none is asked for.
QString breakdownFolder()
{
    return qEnvironmentVariable("PELMORA_PROBE_SMAPS_DIR");
}

// Every object under `object`, through its children and, for items a Loader or a view made, its child items.
void collectObjects(QObject* object, QSet<QObject*>& seen)
{
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    for (QObject* child : object->children())
        collectObjects(child, seen);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems())
            collectObjects(child, seen);
    }
}

// One line per object holding 20 objects or more: how many, its class, its object name and whether it is out
// of sight, indented by depth.
void writeObjectTree(QObject* object, int depth, QSet<QObject*>& written, QFile& file)
{
    QSet<QObject*> under;
    collectObjects(object, under);
    if (under.size() < 20)
        return;
    // An item out of sight is marked: what it holds is built for nothing until it shows.
    const auto* shown = qobject_cast<QQuickItem*>(object);
    file.write(QByteArray(depth * 2, ' ') + QByteArray::number(under.size()) + ' ' + object->metaObject()->className()
        + ' ' + object->objectName().toUtf8() + (shown && !shown->isVisible() ? " (hidden)" : "") + '\n');
    QList<QObject*> next = object->children();
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (!next.contains(child))
                next.append(child);
        }
    }
    for (QObject* child : std::as_const(next)) {
        if (!written.contains(child)) {
            written.insert(child);
            writeObjectTree(child, depth + 1, written, file);
        }
    }
}

// The windows' objects counted by class and by the file whose context made them, most first, and each text
// item's font as asked for and the face the font database gives it ("family weight pixel size"), with how
// many items draw in each: what the objects' creation and the font engines cost, by where it comes from.
void writeCensus(QFile& file)
{
    QSet<QObject*> all;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window))
            collectObjects(quick->contentItem(), all);
    }
    QHash<QByteArray, int> byClass, byFile, byFont;
    QHash<QByteArray, QByteArray> fontExample;
    for (QObject* object : std::as_const(all)) {
        ++byClass[object->metaObject()->className()];
        const QQmlContext* context = qmlContext(object);
        ++byFile[context ? context->baseUrl().fileName().toUtf8() : QByteArrayLiteral("(no context)")];
        const QVariant font = object->property("font");
        if (font.metaType() == QMetaType::fromType<QFont>() && object->property("text").isValid()) {
            const QFont asked = font.value<QFont>();
            const QFontInfo drawn(asked);
            const auto* item = qobject_cast<QQuickItem*>(object);
            const QByteArray face = asked.family().toUtf8() + " -> " + drawn.family().toUtf8() + ' '
                + QByteArray::number(drawn.weight()) + ' ' + QByteArray::number(drawn.pixelSize())
                + (item && !item->isVisible() ? " (hidden)" : "");
            ++byFont[face];
            // Where the first item of each is declared, and what it says.
            if (!fontExample.contains(face)) {
                fontExample.insert(face,
                    (context ? context->baseUrl().fileName().toUtf8() : QByteArray()) + " \""
                        + object->property("text").toString().left(24).toUtf8() + '"');
            }
        }
    }
    const auto write = [&file](const char* title, const QHash<QByteArray, int>& counts,
                           const QHash<QByteArray, QByteArray>& examples = {}) {
        std::multimap<int, QByteArray, std::greater<>> sorted;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            sorted.emplace(it.value(), it.key());
        file.write(QByteArray("# ") + title + '\n');
        for (const auto& [count, name] : sorted) {
            const QByteArray example = examples.value(name);
            const QByteArray where = example.isEmpty() ? QByteArray() : QByteArray(" in " + example);
            file.write(QByteArray::number(count) + ' ' + name + where + '\n');
        }
    };
    file.write("# objects " + QByteArray::number(all.size()) + '\n');
    write("by class", byClass);
    write("by file", byFile);
    write(
        "text items by font (asked -> drawn, weight, pixel size; the first one's file and text)", byFont, fontExample);
}

// The pages of the probe's own file that are resident, as "<file offset in pages> <count>" runs, one a line
// (from /proc/self/pagemap's present bit), so that they can be set against the file's sections.
void writeResidentPages(QFile& out)
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    QFile maps(QStringLiteral("/proc/self/maps"));
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    if (!maps.open(QIODevice::ReadOnly) || !pagemap.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || QFile::decodeName(fields[5]) != self)
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const quint64 begin = range.value(0).toULongLong(nullptr, 16) / 4096;
        const quint64 end = range.value(1).toULongLong(nullptr, 16) / 4096;
        const quint64 offset = fields[2].toULongLong(nullptr, 16) / 4096;
        pagemap.seek(qint64(begin * 8));
        const QByteArray entries = pagemap.read(qint64((end - begin) * 8));
        quint64 runStart = 0, runLength = 0;
        for (quint64 page = 0; page * 8 < quint64(entries.size()); ++page) {
            quint64 entry = 0;
            std::memcpy(&entry, entries.constData() + page * 8, 8);
            if (entry >> 63) {
                if (runLength == 0)
                    runStart = offset + page;
                ++runLength;
            } else if (runLength > 0) {
                out.write(QByteArray::number(runStart) + ' ' + QByteArray::number(runLength) + ' ' + fields[1] + '\n');
                runLength = 0;
            }
        }
        if (runLength > 0)
            out.write(QByteArray::number(runStart) + ' ' + QByteArray::number(runLength) + ' ' + fields[1] + '\n');
    }
}

// The process's threads, "<id> <name>" one a line (each one's /proc/self/task/<id>/comm): which pools and
// libraries have threads standing, each with its stack and, for those that allocate, its share of malloc.
void writeThreads(QFile& out)
{
    const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& id : ids) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(id));
        if (comm.open(QIODevice::ReadOnly))
            out.write(id.toUtf8() + ' ' + comm.readAll().trimmed() + '\n');
    }
}

// Keeps /proc/self/smaps with the heap's figures ("<name>.smaps") and the windows' object tree ("<name>.tree")
// in the breakdown folder when there is one.
void keepBreakdown(const char* name)
{
    const QString folder = breakdownFolder();
    if (folder.isEmpty())
        return;
    const QString base = folder + QLatin1Char('/') + QLatin1String(name);
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    QFile copy(base + QStringLiteral(".smaps"));
    if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        copy.write(smaps.readAll());
        const struct mallinfo2 heap = mallinfo2();
        copy.write(QByteArrayLiteral("# heap in use ") + QByteArray::number(qulonglong(heap.uordblks))
            + QByteArrayLiteral(" mapped ") + QByteArray::number(qulonglong(heap.hblkhd)) + QByteArrayLiteral(" free ")
            + QByteArray::number(qulonglong(heap.fordblks)) + '\n');
    }
    // Each arena's own figures (the main heap's and each thread's), where mallinfo2 gives their sum.
    if (FILE* arenas = std::fopen(QFile::encodeName(base + QStringLiteral(".malloc.xml")).constData(), "w")) {
        malloc_info(0, arenas);
        std::fclose(arenas);
    }
    QFile pages(base + QStringLiteral(".pages"));
    if (pages.open(QIODevice::WriteOnly | QIODevice::Truncate))
        writeResidentPages(pages);
    QFile threads(base + QStringLiteral(".threads"));
    if (threads.open(QIODevice::WriteOnly | QIODevice::Truncate))
        writeThreads(threads);
    QFile census(base + QStringLiteral(".census"));
    if (census.open(QIODevice::WriteOnly | QIODevice::Truncate))
        writeCensus(census);
    QFile tree(base + QStringLiteral(".tree"));
    if (!tree.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
            QSet<QObject*> written;
            writeObjectTree(quick->contentItem(), 0, written, tree);
        }
    }
}

// With a breakdown asked for, the QML and JavaScript files the engine resolves, in the order it first does
// ("qml.loaded" in the breakdown folder, one address a line): the files the run loads.
class LoadedQmlFiles final : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType type) override
    {
        if ((type == QmlFile || type == JavaScriptFile) && !m_seen.contains(url)) {
            m_seen.insert(url);
            QFile list(breakdownFolder() + QStringLiteral("/qml.loaded"));
            if (list.open(QIODevice::WriteOnly | QIODevice::Append))
                list.write(url.toEncoded() + '\n');
        }
        return url;
    }

private:
    QSet<QUrl> m_seen;
};

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    finish(1);
}

struct Input {
    QList<ConnectedAccount> accounts;
    QList<SecretMap> secrets;
    QString text;
    int publishes = 1;
};

Input readInput()
{
    std::string line;
    std::getline(std::cin, line);
    const Json json = Json::parse(line, nullptr, false);
    if (!json.is_object() || !json.contains("accounts") || !json.contains("text"))
        fail(QStringLiteral("the input is not the probe's JSON line"));
    Input input;
    for (const Json& entry : json["accounts"]) {
        input.accounts.append(ConnectedAccount::fromJson(entry["account"]));
        SecretMap keys;
        for (const auto& [key, value] : entry["secrets"].items())
            keys.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        input.secrets.append(keys);
    }
    input.text = QString::fromStdString(json["text"].get<std::string>());
    input.publishes = json.value("publishes", 1);
    if (input.publishes < 1)
        fail(QStringLiteral("the input asks for no publish"));
    return input;
}

// The first start's questions, open over the window one after the other: a person answers them before
// writing, as each dialog covers the composer: "No, I'm new to PELMORA" to the one about another device,
// "Don't check" to the one about updates (no run of the probe reaches the network). Answers what opens
// until none has for a second.
QCoro::Task<void> answerFirstQuestions()
{
    const std::pair<const char*, QVariant> answers[] = {
        { "syncOfferDialog", QVariant(QStringLiteral("newUser")) },
        { "updateCheckDialog", QVariant(false) },
    };
    for (int quiet = 0; quiet < 100; ++quiet) {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            for (const auto& [name, answer] : answers) {
                QObject* dialog = window->findChild<QObject*>(QLatin1String(name));
                if (dialog && dialog->property("opened").toBool()) {
                    QMetaObject::invokeMethod(dialog, "respond", Q_ARG(QVariant, answer));
                    quiet = 0;
                }
            }
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
}

/// One publish of the post written anew; fails the probe when the run fails.
QCoro::Task<void> publishWritten(const Input& input, const QStringList& ids, const QString& text, bool breakdown)
{
    AppState* state = AppState::instance();
    ComposerNotifier* composer = state->composer();
    co_await bench::writeThreeNetworkPost(state->services(), composer, text, ids);
    if (composer->selectedIds().size() != ids.size())
        fail(QStringLiteral("the composer did not take the accounts"));
    // With a breakdown asked for, the page with the post written, before the run, once its previews settled.
    if (breakdown && !breakdownFolder().isEmpty()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
        keepBreakdown("before");
    }
    const Post published = co_await state->postActions()->publishNow();
    const QString failure = bench::runFailure(published, input.accounts.size());
    if (!failure.isEmpty())
        fail(QStringLiteral("the run failed: ") + failure);
}

/// The second half: the accounts stored, the post written and published, the figures after the run.
QCoro::Task<void> publishOnce(Input input, bench::ProcessMemory atFrame)
{
    co_await answerFirstQuestions();
    AppState* state = AppState::instance();
    const std::shared_ptr<AppServices> services = state->services();
    QStringList ids;
    for (qsizetype i = 0; i < input.accounts.size(); ++i) {
        co_await bench::storeConnected(services, input.accounts[i], input.secrets[i]);
        ids.append(input.accounts[i].id);
    }
    // The composer offers the accounts once the workspace's list holds them.
    while (!(state->accountStore() && state->accountStore()->accounts().size() == ids.size()))
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_await publishWritten(input, ids, input.text, true);
    const bench::ProcessMemory after = bench::processMemory();
    keepBreakdown("after");
    // What stays once the run is over: the window has drawn the run's end twice and the application has
    // had a fixed moment more for what it does after a run, the same for every build.
    for (int frame = 0; frame < 2; ++frame) {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (!quick || !quick->isExposed())
                continue;
            quick->update();
            co_await qCoro(quick, &QQuickWindow::frameSwapped);
        }
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    const bench::ProcessMemory settled = bench::processMemory();
    keepBreakdown("settled");
    bench::printMemory("frame", atFrame);
    bench::printMemory("after", after);
    bench::printMemory("settled", settled);
    // Each further run read where the first was read, the moment its publish returns.
    for (int n = 2; n <= input.publishes; ++n) {
        co_await publishWritten(input, ids, input.text + QStringLiteral(" (%1)").arg(n), false);
        if (n == input.publishes / 2 || n == input.publishes) {
            const QByteArray label = "publish-" + QByteArray::number(n);
            bench::printMemory(label.constData(), bench::processMemory());
        }
    }
    finish(0);
}

QCoro::Task<void> guarded(Input input, bench::ProcessMemory atFrame)
{
    try {
        co_await publishOnce(std::move(input), atFrame);
    } catch (const std::exception& e) {
        fail(QStringLiteral("publishing failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray cache = qgetenv("PELMORA_PROBE_CACHE_HOME");
    if (!cache.isEmpty())
        qputenv("XDG_CACHE_HOME", cache);
    Input input = readInput();
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("pelmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("PELMORA"));

    NoHostChannels channels;
    QQmlApplicationEngine engine;
    LoadedQmlFiles loadedQml;
    if (!breakdownFolder().isEmpty()) {
        QFile::remove(breakdownFolder() + QStringLiteral("/qml.loaded"));
        engine.addUrlInterceptor(&loadedQml);
    }
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &engine, [&input](QObject* object, const QUrl&) {
        auto* window = qobject_cast<QQuickWindow*>(object);
        if (!window)
            return;
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&input] {
                const bench::ProcessMemory atFrame = bench::processMemory();
                keepBreakdown("start");
                // The window is up; the workspace may still be reading its folder.
                auto* ready = new QTimer(QCoreApplication::instance());
                QObject::connect(ready, &QTimer::timeout, ready, [ready, &input, atFrame] {
                    AppState* state = AppState::instance();
                    if (!state->ready() || !state->accountStore() || !state->accountStore()->loaded())
                        return;
                    ready->deleteLater();
                    ready->stop();
                    auto running = guarded(std::move(input), atFrame);
                    Q_UNUSED(running);
                });
                ready->start(10);
            },
            Qt::SingleShotConnection);
    });
    // A run that never ends is a failure, not a hang. PELMORA_PROBE_DEADLINE_S gives it longer, for a run under
    // valgrind.
    const int deadlineSeconds = qEnvironmentVariableIntValue("PELMORA_PROBE_DEADLINE_S");
    // Each further publish gets ten seconds more.
    QTimer::singleShot(deadlineSeconds > 0 ? deadlineSeconds * 1000 : 240000 + 10000 * (input.publishes - 1), &engine,
        [] { fail(QStringLiteral("no run's end within its deadline")); });

    if (!pelmora_app_start(&engine, &channels))
        fail(QStringLiteral("pelmora_app_start refused"));
    QGuiApplication::exec();
    fail(QStringLiteral("the event loop ended before the run"));
}
