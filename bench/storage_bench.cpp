// "posts.json" with 2,000 posts through the post repository: a cold load (read, parse, Post::fromJson)
// and one upsert into the loaded store (Post::toJson of every post, the stored writer, write, fsync,
// rename, stamp), against writing the same bytes with a plain write + fsync + rename. Two more cases
// split the costs: the parse alone, and the encoding alone.

#include "model/post.h"
#include "realistic_post.h"
#include "storage/json_file.h"
#include "storage/post_repository.h"
#include "util/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

using namespace pelmora;

using bench::realisticPost;

// The folder sits beside the working directory, on a real disk rather than a memory file system.
struct Folder {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/storage-bench-XXXXXX")};
    QString path = dir.filePath(QStringLiteral("posts.json"));
    QByteArray bytes;

    Folder()
    {
        Json posts = Json::array();
        for (int i = 0; i < 2000; ++i)
            posts.push_back(realisticPost(i).toJson());
        bytes = encodeJsonBytes(posts);
        plainWrite(path, bytes);
    }

    static void plainWrite(const QString& path, const QByteArray& bytes)
    {
        const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".tmp"));
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
            std::abort();
        ::close(fd);
        if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0)
            std::abort();
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

// The tasks here finish without waiting (nothing fails), so running the loop once afterwards is enough.
template <typename T>
T finish(QCoro::Task<T>&& task)
{
    std::optional<T> out;
    auto runner = [](QCoro::Task<T> t, std::optional<T>* o) -> QCoro::Task<void> { o->emplace(co_await std::move(t)); };
    auto r = runner(std::move(task), &out);
    while (!out)
        QCoreApplication::processEvents();
    return std::move(*out);
}

void finish(QCoro::Task<void>&& task)
{
    bool done = false;
    auto runner = [](QCoro::Task<void> t, bool* d) -> QCoro::Task<void> {
        co_await std::move(t);
        *d = true;
    };
    auto r = runner(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents();
}

void BM_Repository_ColdLoad(benchmark::State& state)
{
    Folder& f = folder();
    for (auto _ : state) {
        JsonPostRepository repo(std::make_shared<JsonFile>(f.path, 20));
        auto posts = finish(repo.all());
        if (posts.size() != 2000)
            state.SkipWithError("wrong number of posts");
        benchmark::DoNotOptimize(posts);
    }
}

void BM_RawParse_ColdLoad(benchmark::State& state)
{
    Folder& f = folder();
    for (auto _ : state) {
        QFile file(f.path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        Json doc = decodeJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), QStringLiteral("posts.json"));
        benchmark::DoNotOptimize(doc);
    }
}

void BM_Baseline_ColdLoad(benchmark::State& state)
{
    Folder& f = folder();
    for (auto _ : state)
        Folder::plainWrite(f.path, f.bytes);
}

void BM_Repository_Upsert(benchmark::State& state)
{
    Folder& f = folder();
    JsonPostRepository repo(std::make_shared<JsonFile>(f.path, 20));
    finish(repo.all());
    Post changed = realisticPost(1000);
    int n = 0;
    for (auto _ : state) {
        changed.updatedAt = changed.updatedAt.add(std::chrono::seconds(++n));
        finish(repo.upsert(std::make_shared<const Post>(changed)));
    }
    QCoreApplication::processEvents();
}

void BM_EncodeOnly_Upsert(benchmark::State& state)
{
    Folder& f = folder();
    JsonPostRepository repo(std::make_shared<JsonFile>(f.path, 20));
    const auto posts = finish(repo.all());
    for (auto _ : state) {
        Json list = Json::array();
        for (const auto& p : posts)
            list.push_back(p->toJson());
        QByteArray bytes = encodeJsonBytes(list);
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_Baseline_Upsert(benchmark::State& state)
{
    Folder& f = folder();
    for (auto _ : state)
        Folder::plainWrite(f.path, f.bytes);
}

BENCHMARK(BM_Baseline_ColdLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repository_ColdLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParse_ColdLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Upsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repository_Upsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOnly_Upsert)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
