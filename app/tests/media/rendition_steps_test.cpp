#include "media/rendition_pipeline.h"

#include "adapters/builtin_adapters.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"

#include "data_folder.h"
#include "wait_for.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace pelmora {
namespace {

using testing::waitForTask;

/// Where a step's task ended and what it gave.
struct WorkerRun {
    std::optional<Post> post;
    std::exception_ptr error;
    QThread* worker = nullptr;
    QThread* finishedOn = nullptr;
};

QCoro::Task<Post> notingThread(QCoro::Task<Post> step, QThread** finishedOn)
{
    Post post = co_await std::move(step);
    *finishedOn = QThread::currentThread();
    co_return post;
}

/// Starts the step on a thread of its own, with that thread's event loop running until it ends.
WorkerRun runOnWorker(const std::function<QCoro::Task<Post>()>& step)
{
    WorkerRun run;
    std::atomic_bool done = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            run.post = waitForTask(notingThread(step(), &run.finishedOn));
        } catch (...) {
            run.error = std::current_exception();
        }
        done = true;
    }));
    run.worker = worker.get();
    worker->start();
    EXPECT_TRUE(testing::waitUntil([&] { return done.load(); }));
    worker->wait();
    return run;
}

/// A picture the uploads cannot clean of its location, so every network gets a fitted JPEG of it.
QByteArray tiffPicture()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 40));
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "tiff").write(picture);
    return tiff;
}

/// Every step on its plain inputs, over a data folder of the test's own: no service container, and no
/// main thread.
class RenditionStepsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const auto storage = waitForTask(openAppStorage(folder.path()));
        inputs.folder = MediaFolder { storage, std::make_shared<MediaLibrary>(storage) };
        ConnectedAccount account;
        account.id = QStringLiteral("sky");
        account.platformId = QStringLiteral("bluesky");
        account.tier = PlatformTier::openApi;
        account.displayName = account.id;
        account.createdAt = DateTime::utc(2026, 12, 1);
        inputs.networks.insert(account.id, TargetNetwork { account, builtinRegistry()->byId(account.platformId) });
        scan = waitForTask(inputs.folder.library->importBytes(tiffPicture(), QStringLiteral("scan.tiff")));
        ASSERT_EQ(scan.mimeType, QStringLiteral("image/tiff"));
        post.id = QStringLiteral("post-1");
        post.text = QStringLiteral("A letter");
        post.media = { scan };
        PostTarget target;
        target.accountId = account.id;
        post.targets = { target };
    }

    /// The post with one fitted JPEG of the scan for its Bluesky target.
    void expectFittedCopy(const Post& out) const
    {
        ASSERT_EQ(out.media.size(), 2);
        EXPECT_EQ(out.media[1].extras->derivedFrom, scan.id);
        EXPECT_EQ(out.media[1].mimeType, QStringLiteral("image/jpeg"));
        EXPECT_EQ(out.targets[0].overrides->mediaIds, QStringList { out.media[1].id });
    }

    testing::DataFolder folder;
    RenditionInputs inputs;
    MediaAttachment scan;
    Post post;
    AppSettings settings;
};

TEST_F(RenditionStepsTest, EveryStepRunsOnAWorkerThreadFromItsPlainInputs)
{
    const auto same
        = [](const Post& before) { return [before](const Post& out) { EXPECT_EQ(out.toJson(), before.toJson()); }; };
    const auto fittedCopy = [this](const Post& out) { expectFittedCopy(out); };
    const auto plain = [](Post p) -> QCoro::Task<Post> { co_return p; };
    struct Step {
        const char* name;
        std::function<QCoro::Task<Post>()> run;
        std::function<void(const Post&)> check;
    };
    const Step steps[] = {
        // A post without sound: the sound steps hand it on as it came.
        { "withoutAudioRenditions", [&] { return plain(withoutAudioRenditions(post, true)); }, same(post) },
        { "attachAudioRenditions", [&] { return attachAudioRenditions(inputs, post, settings); }, same(post) },
        // Cards are off in these settings, and the post holds none: it goes on as it came.
        { "attachTextCards",
            [&] { return attachTextCards(inputs.folder, inputs.networks, post, settings, TextCardRenderChoices {}); },
            same(post) },
        // No account takes captions here: nothing is read back and nothing is drawn.
        { "captionChoicesOfSavedPost",
            [&]() -> QCoro::Task<Post> {
                EXPECT_EQ(captionChoicesOfSavedPost(post, inputs.networks), Json::object());
                // A copy: QCoro's co_return moves from any non-const lvalue, a member too.
                co_return Post(post);
            },
            same(post) },
        { "attachCaptionedPhotos",
            [&] { return attachCaptionedPhotos(inputs, post, settings, Json::object(), std::nullopt); }, same(post) },
        { "attachShrunkVideos",
            [&] {
                return attachShrunkVideos(
                    inputs, post, settings, {}, std::make_shared<CancellationSignal>(), QSet { QStringLiteral("sky") });
            },
            same(post) },
        { "withTextCardChoices",
            [&] {
                const auto networkIdOf = [](const QString&) -> std::optional<QString> { return std::nullopt; };
                return plain(withTextCardChoices(post, true, networkIdOf, TextCardStyle {}, NetworkFlags {}));
            },
            [](const Post& out) {
                for (const auto& target : out.targets)
                    EXPECT_EQ(target.overrides->extra.value("textCardEveryNetwork", Json()), Json(true));
            } },
        // The classic cards chosen for both: every target stores the empty maps.
        { "withCardDesigns", [&] { return plain(withCardDesigns(post, Json::object(), Json::object())); },
            [](const Post& out) {
                for (const auto& target : out.targets) {
                    EXPECT_EQ(target.overrides->extra.value("textCardDesign", Json()), Json::object());
                    EXPECT_EQ(target.overrides->extra.value("audioCardDesign", Json()), Json::object());
                }
            } },
        // Built: a fitted copy is made, read back from the folder and taken away again.
        { "attachFittedPhotos", [&] { return attachFittedPhotos(inputs.folder, inputs.networks, post, settings); },
            fittedCopy },
        { "withoutFittedPhotos",
            [&]() -> QCoro::Task<Post> {
                const Post fitted = co_await attachFittedPhotos(inputs.folder, inputs.networks, post, settings);
                co_return withoutFittedPhotos(fitted);
            },
            same(post) },
        { "prepareMedia",
            [&] {
                return prepareMedia(
                    inputs, post, settings, MediaChoices {}, {}, std::make_shared<CancellationSignal>(), std::nullopt);
            },
            fittedCopy },
        { "renditionsOf a saved post",
            [&] {
                RenditionSteps saved;
                saved.textCards = false;
                return renditionsOf(inputs, post, settings, saved);
            },
            fittedCopy },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const WorkerRun run = runOnWorker(step.run);
        ASSERT_FALSE(run.error);
        ASSERT_TRUE(run.post);
        EXPECT_NE(run.worker, QCoreApplication::instance()->thread());
        EXPECT_EQ(run.finishedOn, run.worker);
        step.check(*run.post);
    }
}

TEST_F(RenditionStepsTest, ACancelledRunStopsBeforeItsVideosAreShrunk)
{
    const auto cancelled = std::make_shared<CancellationSignal>();
    cancelled->cancel();
    const WorkerRun run = runOnWorker(
        [&] { return prepareMedia(inputs, post, settings, MediaChoices {}, {}, cancelled, std::nullopt); });
    ASSERT_TRUE(run.error);
    EXPECT_THROW(std::rethrow_exception(run.error), OperationCancelledException);
}

} // namespace
} // namespace pelmora
