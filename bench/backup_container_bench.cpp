// Sealing and opening a 50 MB transfer payload in the encrypted container (compact JSON, gzip, AES-256-GCM)
// against the same steps run as separate processes on the same bytes (the baseline): `gzip -6` and an
// AES-256-GCM step in its own process (Python's cryptography package, which runs OpenSSL's EVP, since
// `openssl enc` refuses AEAD ciphers). The key is derived once beforehand, so the ratio leaves Argon2id
// out; BM_Argon2id_Default reports the derivation with the file's default cost on its own.
//
// BM_SealMemory_50MB and BM_OpenMemory_50MB report the peak resident memory of one sealing or opening
// above the resident set before it (the kernel's high-water mark, reset through /proc/self/clear_refs),
// against the payload's size.

#include "backup/backup_cipher.h"
#include "metric.h"
#include "util/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

using namespace pelmora;

// The shift gives 50 * 1,048,576 = 52,428,800 bytes. makePayload() compares its running estimate
// with this, not the length of the final JSON.
constexpr qsizetype kPayloadBytes = qsizetype(50) << 20;
const QString kPassphrase = QStringLiteral("K7QM-2WXR-9PDA-Z4HT-NV8C-JE3F");

// Posts of plausible words: compresses about as well as a real history does (3 to 4 times).
Json makePayload()
{
    static const char* words[] = { "the", "launch", "photo", "thread", "today", "thanks", "everyone", "new", "release",
        "notes", "coffee", "morning", "meeting", "design", "draft", "ready", "link", "below", "weekend", "music",
        "video", "live", "stream", "question", "answer", "update", "version", "2026", "team", "fix" };
    // The fixed seed makes the same payload in every run, so times and file sizes from different
    // runs can be compared.
    QRandomGenerator random(52);
    Json posts = Json::array();
    qsizetype size = 0;
    int n = 0;
    while (size < kPayloadBytes) {
        std::string text;
        for (int w = 0; w < 60; ++w) {
            text += words[random.bounded(int(std::size(words)))];
            text += random.bounded(9) == 0 ? ". " : " ";
        }
        // A random 64-bit number at the end keeps the texts from repeating as a whole, which would
        // otherwise help the compressor.
        text += std::to_string(random.generate64());
        Json post = Json::object();
        post["id"] = "post-" + std::to_string(n++);
        post["text"] = text;
        post["status"] = "draft";
        post["createdAt"] = "2026-12-15T10:30:00.000";
        // The size is estimated so that the growing array need not be serialized to measure it. A
        // text averages roughly 410 bytes, so with the 90 added for the rest of the post the loop
        // ends after about 100,000 posts.
        size += qsizetype(text.size()) + 90;
        posts.push_back(std::move(post));
    }
    Json payload = Json::object();
    payload["app"] = "PELMORA";
    payload["payloadVersion"] = 1;
    payload["posts"] = std::move(posts);
    return payload;
}

// Drives a coroutine to its end from ordinary code by turning the event loop until the result is
// there. It needs the QCoreApplication that main() creates, and must not be called for a task that
// waits on something outside this thread's reach.
template<typename T> T run(QCoro::Task<T> task)
{
    std::optional<T> out;
    // The wrapper captures out by reference, and its closure must live as long as the coroutine.
    // Both stay in this frame until the loop below has seen the result. A task that finishes
    // without suspending fills out before the loop starts.
    auto wrapper = [&]() -> QCoro::Task<void> { out.emplace(co_await std::move(task)); };
    auto running = wrapper();
    while (!out)
        QCoreApplication::processEvents();
    return std::move(*out);
}

// Members are initialized in the order they are declared, and later ones use earlier ones: text
// needs payload, key needs salt, and the three paths need folder. Keep that order when adding or
// moving fields.
struct Fixture {
    QTemporaryDir folder;
    Json payload = makePayload();
    QByteArray text = QByteArray::fromStdString(payload.dump());
    QByteArray salt = QByteArray(16, 's');
    QByteArray key = deriveBackupKey(kPassphrase, salt, {});
    // Empty until a benchmark seals the payload. The opening benchmarks reuse what is stored here
    // and seal for themselves when it is still empty.
    QByteArray sealed;
    QString textPath = folder.filePath(QStringLiteral("payload.json"));
    QString gzPath = folder.filePath(QStringLiteral("payload.json.gz"));
    QString sealedPath = folder.filePath(QStringLiteral("payload.sealed"));

    Fixture()
    {
        // gzip reads its input from disk, so the JSON text is written out once. The file is
        // flushed and closed when f goes out of scope, before a child process can open it.
        QFile f(textPath);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    /// A cipher that holds the key already: sealing and opening derive nothing.
    BackupCipher cipher() const
    {
        // The lambda captures its own copy of the key, so the cipher does not refer back to the
        // fixture. It ignores the passphrase, salt and cost it is called with.
        const QByteArray k = key;
        return BackupCipher(
            kPassphrase, [k](QString, QByteArray, BackupKdfParams) -> QCoro::Task<QByteArray> { co_return k; });
    }
};

Fixture& fixture()
{
    // Built on the first call and then shared. The benchmarks call this before their loops, so
    // generating the payload and deriving the key are not timed.
    static Fixture f;
    return f;
}

// Run through python3 -c, which puts "-c" in sys.argv[0], so the mode, hex key, source and
// destination start at index 1. Decryption raises an exception when the authentication tag does
// not match; Python then exits with a non-zero code and runProcess() returns false.
const char* kPythonGcm = R"(import sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
mode, key, src, dst = sys.argv[1], bytes.fromhex(sys.argv[2]), sys.argv[3], sys.argv[4]
data = open(src, 'rb').read()
nonce = b'\x00' * 12
out = AESGCM(key).encrypt(nonce, data, None) if mode == 'seal' else AESGCM(key).decrypt(nonce, data, None)
open(dst, 'wb').write(out)
)";

bool runProcess(
    const QString& program, const QStringList& arguments, const QString& stdoutFile = {}, const QString& stdinFile = {})
{
    QProcess process;
    // Sending the output straight to a file keeps 50 MB from passing through this process's
    // QProcess buffers.
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    if (!stdinFile.isEmpty())
        process.setStandardInputFile(stdinFile);
    process.start(program, arguments);
    // Waits up to ten minutes instead of QProcess's default 30 seconds. A program that cannot be
    // started, crashes or exits with another code than 0 gives false.
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString tool(const char* name)
{
    // With an explicit folder list the PATH is not searched. A missing tool gives an empty string,
    // which then fails in runProcess() and skips the benchmark.
    return QStandardPaths::findExecutable(QString::fromLatin1(name), { QStringLiteral("/usr/bin") });
}

void BM_Container_Seal50MB(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Fixture& f = fixture();
    for (auto _ : state) {
        BackupCipher cipher = f.cipher();
        // The result stays in the fixture, both for the fileMiB counter and as input for the
        // opening benchmarks.
        f.sealed = run(cipher.seal(f.payload));
        benchmark::DoNotOptimize(f.sealed.data());
    }
    state.counters["payloadMiB"] = double(f.text.size()) / (1 << 20);
    state.counters["fileMiB"] = double(f.sealed.size()) / (1 << 20);
}

void BM_Baseline_Seal50MB(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Fixture& f = fixture();
    const QString gzip = tool("gzip");
    const QString python = tool("python3");
    const QString sealedOut = f.folder.filePath(QStringLiteral("baseline.sealed"));
    for (auto _ : state) {
        // The steps are joined by a file: gzip writes gzPath and Python encrypts it. With -c gzip
        // leaves textPath in place for the next iteration, and || keeps Python from running after
        // a failed gzip.
        if (!runProcess(gzip, { QStringLiteral("-6"), QStringLiteral("-c"), f.textPath }, f.gzPath)
            || !runProcess(python,
                { QStringLiteral("-c"), QString::fromLatin1(kPythonGcm), QStringLiteral("seal"),
                    QString::fromLatin1(f.key.toHex()), f.gzPath, sealedOut })) {
            state.SkipWithError("gzip or python3-cryptography is missing (tools/setup installs them)");
            return;
        }
    }
    state.counters["fileMiB"] = double(QFile(sealedOut).size()) / (1 << 20);
}

void BM_Container_Open50MB(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Fixture& f = fixture();
    // With a benchmark filter the sealing benchmark may not have run. Sealing here, ahead of the
    // loop, keeps that work out of the measured time.
    if (f.sealed.isEmpty()) {
        BackupCipher cipher = f.cipher();
        f.sealed = run(cipher.seal(f.payload));
    }
    for (auto _ : state) {
        BackupCipher cipher = f.cipher();
        Json opened = run(cipher.open(f.sealed));
        benchmark::DoNotOptimize(opened.size());
    }
}

void BM_Baseline_Open50MB(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    Fixture& f = fixture();
    const QString gzip = tool("gzip");
    const QString python = tool("python3");
    const QString sealedIn = f.folder.filePath(QStringLiteral("baseline.sealed"));
    const QString gzOut = f.folder.filePath(QStringLiteral("baseline.json.gz"));
    const QString textOut = f.folder.filePath(QStringLiteral("baseline.json"));
    // Prepares the baseline's own encrypted input before the loop, so this benchmark does not
    // depend on BM_Baseline_Seal50MB and times decryption and decompression alone.
    runProcess(gzip, { QStringLiteral("-6"), QStringLiteral("-c"), f.textPath }, f.gzPath);
    runProcess(python,
        { QStringLiteral("-c"), QString::fromLatin1(kPythonGcm), QStringLiteral("seal"),
            QString::fromLatin1(f.key.toHex()), f.gzPath, sealedIn });
    for (auto _ : state) {
        // The reverse of sealing: decrypt to the gzip file first, then decompress that.
        if (!runProcess(python,
                { QStringLiteral("-c"), QString::fromLatin1(kPythonGcm), QStringLiteral("open"),
                    QString::fromLatin1(f.key.toHex()), sealedIn, gzOut })
            || !runProcess(gzip, { QStringLiteral("-d"), QStringLiteral("-c"), gzOut }, textOut)) {
            state.SkipWithError("gzip or python3-cryptography is missing (tools/setup installs them)");
            return;
        }
    }
}

// Reads the high-water mark in KiB, or -1 if it is not available. For "VmHWM:   204800 kB", mid(6)
// drops the label, simplified() leaves "204800 kB" and the first word becomes 204800.
qint64 peakKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong();
    return -1;
}

qint64 currentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong();
    return -1;
}

template<typename Step> void measurePeak(benchmark::State& state, Step step)
{
    Fixture& f = fixture();
    double peakMiB = 0;
    for (auto _ : state) {
        // Hands freed heap pages back to the kernel first. Left resident, they would count in the
        // starting value, and a step reusing them would seem to need less memory.
        malloc_trim(0);
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) {
            state.SkipWithError("the peak resident memory cannot be reset here");
            return;
        }
        // QFile buffers the byte, so it reaches the kernel when the file is closed. This has to
        // come before the starting value is read and the step runs.
        reset.close();
        const qint64 before = currentKib();
        step(f);
        // Keeps the largest growth of all iterations. With 204,800 KiB before and a peak of
        // 358,400 KiB the growth is 153,600 / 1024 = 150 MiB, three times a 50 MiB payload.
        peakMiB = std::max(peakMiB, double(peakKib() - before) / 1024);
    }
    state.counters["peakMiB"] = peakMiB;
    state.counters["peakOverPayload"] = peakMiB / (double(f.text.size()) / (1 << 20));
}

void BM_SealMemory_50MB(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    measurePeak(state, [](Fixture& f) {
        BackupCipher cipher = f.cipher();
        // The sealed bytes are local, so they are released before the next iteration takes its
        // starting value.
        QByteArray sealed = run(cipher.seal(f.payload));
        benchmark::DoNotOptimize(sealed.data());
    });
}

void BM_OpenMemory_50MB(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    measurePeak(state, [](Fixture& f) {
        if (f.sealed.isEmpty()) {
            BackupCipher cipher = f.cipher();
            f.sealed = run(cipher.seal(f.payload));
        }
        BackupCipher cipher = f.cipher();
        Json opened = run(cipher.open(f.sealed));
        benchmark::DoNotOptimize(opened.size());
    });
}

void BM_Argon2id_Default(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    // Unlike the other benchmarks, which reuse the fixture's key, this one derives a key in every
    // iteration.
    const QByteArray salt(16, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(deriveBackupKey(kPassphrase, salt, {}).data());
}

} // namespace

// The baselines work in child processes, whose CPU time is not counted as this process's own.
// Wall-clock time makes both sides comparable.
BENCHMARK(BM_Baseline_Seal50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Container_Seal50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_Open50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Container_Open50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
// Two passes are enough here, because the result is the peak in the counters and not the time.
BENCHMARK(BM_SealMemory_50MB)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OpenMemory_50MB)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Argon2id_Default)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
