// A second writer of one document, started by the storage tests:
//   storage_writer_helper <path> <tag> <count> rmw|plain
// "rmw" appends "<tag>-<i>" to the document's array under the cross-process lock, count times;
// "plain" writes a large document of its own count times without the lock.

#include "storage/json_file.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace pelmora;

namespace {

QCoro::Task<void> appendUnderLock(JsonFile& file, QString tag, int count)
{
    for (int i = 0; i < count; ++i) {
        // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice.
        std::function<QCoro::Task<void>()> body = [&file, tag, i]() -> QCoro::Task<void> {
            std::optional<Json> doc = co_await file.read();
            Json list = doc ? *doc : Json::array();
            list.push_back(toStd(tag + u'-' + QString::number(i)));
            co_await file.write(list);
        };
        co_await file.exclusive(std::move(body));
    }
}

QCoro::Task<void> writePlain(JsonFile& file, QString tag, int count)
{
    for (int i = 0; i < count; ++i) {
        Json doc = Json::array();
        for (int k = 0; k < 2000; ++k)
            doc.push_back({{"writer", toStd(tag)}, {"round", i}, {"item", k}, {"text", "é — a line of filler text"}});
        co_await file.write(doc);
    }
}

QCoro::Task<void> run(int* status)
{
    const QStringList args = QCoreApplication::arguments();
    JsonFile file(args.value(1), 20);
    try {
        if (args.value(4) == QStringLiteral("rmw"))
            co_await appendUnderLock(file, args.value(2), args.value(3).toInt());
        else
            co_await writePlain(file, args.value(2), args.value(3).toInt());
        *status = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        *status = 1;
    }
    QCoreApplication::exit(*status);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    int status = 3;
    // The task is kept until the loop ends: the coroutine frames live in it.
    std::optional<QCoro::Task<void>> task;
    QTimer::singleShot(0, [&status, &task] { task.emplace(run(&status)); });
    app.exec();
    return status;
}
