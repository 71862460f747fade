// What the first page is made of: starts the application as startup_probe does, waits for the composer ready
// and drawn, then walks the window's object tree and prints the objects by class (a QML type's class without
// its generated suffix) and by the QML file whose declarations made them, with how many of them are items out
// of sight (invisible, or a Loader active while hidden). Not part of a start: a tool for reading what a page
// costs. `page_census [top N]`; PELMORA_CENSUS_PNG names a file for the picture of the page's frame, to tell
// that a change left what it shows alone. With PELMORA_CENSUS_PROFILE set the engine takes a QML profiler
// (`qmlprofiler -o trace.qtd page_census`: the time of each object made and each binding, by file and line) and
// the process ends through the event loop, so the profiler gets its data. The data folder is wherever
// XDG_DATA_HOME points.

#include "main/app_entry.h"
#include "platform/host_channels.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLibrary>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlDebuggingEnabler>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

class NoHostChannels final : public pelmora::HostChannels {
public:
    pelmora::HostChannel* channel(const QString&) override { return nullptr; }
};

[[noreturn]] void finish(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

template<typename Done> bool spinUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Every object under `root`: its QObject children and the items placed under it by a Loader or a view.
void collect(QObject* object, QSet<QObject*>& seen, std::vector<QObject*>& all)
{
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    all.push_back(object);
    for (QObject* child : object->children())
        collect(child, seen, all);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems())
            collect(child, seen, all);
    }
}

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    QSet<QObject*> seen;
    std::vector<QObject*> all;
    collect(root, seen, all);
    for (QObject* object : all) {
        if (object->objectName() == name)
            return qobject_cast<QQuickItem*>(object);
    }
    return nullptr;
}

bool composerReady(QQuickWindow* window)
{
    const QQuickItem* field = findItem(window->contentItem(), QStringLiteral("editor-text"));
    return field && field->isVisible() && field->isEnabled() && field->width() > 0 && field->height() > 0
        && !field->property("readOnly").toBool();
}

QString typeName(const QObject* object)
{
    static const QRegularExpression suffix(QStringLiteral("_QML(TYPE)?_[0-9]+$"));
    return QString::fromLatin1(object->metaObject()->className()).remove(suffix);
}

QString fileName(const QObject* object)
{
    const QQmlContext* context = qmlContext(object);
    if (!context)
        return QStringLiteral("(made in C++)");
    const QString file = context->baseUrl().fileName();
    return file.isEmpty() ? QStringLiteral("(no file)") : file;
}

// Out of sight: an item that is not effectively visible.
bool hidden(const QObject* object)
{
    const auto* item = qobject_cast<const QQuickItem*>(object);
    return item && !item->isVisible();
}

// A mark in the profiler's trace: an expression evaluated under the file name `name`.
void markTrace(QQuickWindow* window, const char* name)
{
    QQmlExpression expression(qmlContext(window), window, QStringLiteral("0"));
    expression.setSourceLocation(QString::fromLatin1(name), 1, 1);
    expression.evaluate();
}

struct Tally {
    int objects = 0;
    int hidden = 0;
};

void printTop(const char* title, const QHash<QString, Tally>& tallies, int top)
{
    std::vector<std::pair<QString, Tally>> rows(tallies.keyValueBegin(), tallies.keyValueEnd());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second.objects != b.second.objects ? a.second.objects > b.second.objects : a.first < b.first;
    });
    std::printf("\n%s (objects, of them hidden)\n", title);
    for (int i = 0; i < top && i < int(rows.size()); ++i)
        std::printf("%6d %6d  %s\n", rows[i].second.objects, rows[i].second.hidden, qPrintable(rows[i].first));
}

void census(QQuickItem* root, const char* title, int top)
{
    QSet<QObject*> seen;
    std::vector<QObject*> all;
    collect(root, seen, all);
    QHash<QString, Tally> byType;
    QHash<QString, Tally> byFile;
    QHash<QString, Tally> byFileAndType;
    int hiddenCount = 0;
    int autoTexts = 0;
    int autoTextsMarked = 0;
    int hiddenLoaders = 0;
    QStringList hiddenLoaderNames;
    for (QObject* object : all) {
        const bool isHidden = hidden(object);
        hiddenCount += isHidden ? 1 : 0;
        const QString type = typeName(object);
        const QString file = fileName(object);
        for (Tally* tally : { &byType[type], &byFile[file], &byFileAndType[file + QStringLiteral("  ") + type] }) {
            ++tally->objects;
            tally->hidden += isHidden ? 1 : 0;
        }
        if (object->inherits("QQuickText") && object->property("textFormat").toInt() == 2) {
            ++autoTexts;
            if (object->property("text").toString().contains(QLatin1Char('<')))
                ++autoTextsMarked;
        }
        if (object->inherits("QQuickLoader") && object->property("active").toBool() && isHidden) {
            ++hiddenLoaders;
            hiddenLoaderNames << file + QStringLiteral(" ") + object->objectName();
        }
    }
    std::printf("\n== %s: %zu objects, %d items hidden; Text in AutoText %d (%d with '<'); hidden active "
                "Loaders %d\n",
        title, all.size(), hiddenCount, autoTexts, autoTextsMarked, hiddenLoaders);
    if (!hiddenLoaderNames.isEmpty())
        std::printf("hidden active Loaders in: %s\n", qPrintable(hiddenLoaderNames.join(QStringLiteral(", "))));
    printTop("by class", byType, top);
    printTop("by file", byFile, top);
    printTop("by file and class", byFileAndType, top);
}

} // namespace

int main(int argc, char** argv)
{
    const int top = argc >= 3 && std::strcmp(argv[1], "top") == 0 ? std::atoi(argv[2]) : 25;
    const bool profiled = qEnvironmentVariableIsSet("PELMORA_CENSUS_PROFILE");
    if (profiled)
        QQmlDebuggingEnabler::enableDebugging(true);
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("pelmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("PELMORA"));

    static QLibrary library(QStringLiteral(PELMORA_APP_LIBRARY));
    if (!library.load()) {
        std::fprintf(stderr, "could not load the App library: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    auto start = reinterpret_cast<PelmoraAppStart>(library.resolve("pelmora_app_start"));
    if (!start) {
        std::fprintf(stderr, "the App library has no pelmora_app_start\n");
        return 1;
    }
    NoHostChannels channels;
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &engine, [top](QObject* object, const QUrl&) {
        auto* window = qobject_cast<QQuickWindow*>(object);
        if (!window)
            return;
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [window, top] {
                if (qEnvironmentVariableIsSet("PELMORA_CENSUS_PROFILE"))
                    markTrace(window, "census-first-frame");
                QTimer::singleShot(0, window, [window, top] {
                    if (!spinUntil([window] { return composerReady(window); })) {
                        std::fprintf(stderr, "no page within two minutes\n");
                        finish(1);
                    }
                    bool framed = false;
                    QObject::connect(
                        window, &QQuickWindow::frameSwapped, window, [&framed] { framed = true; },
                        Qt::SingleShotConnection);
                    window->update();
                    if (!spinUntil([&framed] { return framed; }))
                        finish(1);
                    if (qEnvironmentVariableIsSet("PELMORA_CENSUS_PROFILE"))
                        markTrace(window, "census-page");
                    const QString png = qEnvironmentVariable("PELMORA_CENSUS_PNG");
                    if (!png.isEmpty())
                        window->grabWindow().save(png);
                    census(window->contentItem(), "the window", top);
                    if (QQuickItem* page = findItem(window->contentItem(), QStringLiteral("composeScreen")))
                        census(page, "the compose screen", top);
                    if (qEnvironmentVariableIsSet("PELMORA_CENSUS_PROFILE")) {
                        std::fflush(nullptr);
                        QCoreApplication::exit(0);
                        return;
                    }
                    finish(0);
                });
            },
            Qt::SingleShotConnection);
    });
    if (!start(&engine, &channels)) {
        std::fprintf(stderr, "pelmora_app_start refused\n");
        return 1;
    }
    const int code = QGuiApplication::exec();
    // The engine is let go before the process ends, which hands the profiler its data.
    if (profiled)
        return code;
    finish(1);
}
