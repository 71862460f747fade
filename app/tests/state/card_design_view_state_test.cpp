#include "state/card_design_view_state.h"
#include "util/completion.h"
#include "util/exceptions.h"

#include "wait_for.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace pelmora {
namespace card_design_view_tests {

using namespace std::chrono_literals;

/// The request of a letter: its words are the letter, its size as given.
CardPreviewRequest requestOf(const char* words, QSizeF size = { 270, 338 })
{
    CardPreviewRequest r;
    r.text = QString::fromUtf8(words);
    r.platformId = QStringLiteral("instagram");
    r.size = size;
    return r;
}

/// A picture of one colour, so a test can tell which drawing a picture came from.
QByteArray pictureOf(QColor colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// Renders that finish only when the test lets them, each by its words; and waits the test ends by hand.
struct Stage {
    struct Render {
        QString words;
        QSizeF size;
        std::shared_ptr<Completion> finish = std::make_shared<Completion>();
        bool fails = false;
        QColor colour;
    };
    std::vector<std::shared_ptr<Render>> renders;
    std::vector<std::pair<std::chrono::milliseconds, std::shared_ptr<Completion>>> waits;
    std::map<QString, QColor> colours { { QStringLiteral("A"), Qt::red }, { QStringLiteral("B"), Qt::green },
        { QStringLiteral("C"), Qt::blue } };
    std::map<QString, bool> failing;

    /// Lets every drawing and wait still pending end, so that no coroutine is left suspended; the view is
    /// gone by then (it is made after the stage) and ignores them.
    ~Stage()
    {
        for (const auto& r : renders)
            r->finish->complete();
        for (auto& [ms, done] : waits)
            done->complete();
        testing::drainEvents();
    }

    CardDesignViewState::Renderer renderer()
    {
        return [this](CardPreviewRequest request) -> QCoro::Task<QByteArray> {
            auto r = std::make_shared<Render>();
            r->words = request.text;
            r->size = request.size;
            r->fails = failing[request.text];
            r->colour = colours[request.text];
            renders.push_back(r);
            co_await r->finish->wait();
            if (r->fails)
                throw PelmoraException(QStringLiteral("no fonts"));
            co_return pictureOf(r->colour);
        };
    }
    Delay delay()
    {
        return [this](std::chrono::milliseconds ms) -> QCoro::Task<void> {
            auto done = std::make_shared<Completion>();
            waits.emplace_back(ms, done);
            co_await done->wait();
        };
    }
    /// Ends every pending wait (the settle delay passing) and lets the event loop resume the waiters.
    void passTime()
    {
        for (auto& [ms, done] : waits)
            done->complete();
        waits.clear();
        testing::drainEvents();
    }
    void finish(std::size_t index)
    {
        renders.at(index)->finish->complete();
        testing::drainEvents();
    }
};

QColor colourOf(const QImage& picture)
{
    return picture.isNull() ? QColor() : picture.pixelColor(1, 1);
}

TEST(CardDesignViewState, OvertakenRenderNeverShowsOverANewerOne)
{
    Stage stage;
    CardDesignViewState view(stage.renderer(), stage.delay(), 180ms);
    view.start(requestOf("A"));
    ASSERT_EQ(stage.renders.size(), 1U) << "the first request is drawn at once";
    EXPECT_TRUE(stage.waits.empty());
    EXPECT_TRUE(view.isDrawing());

    // B and C arrive, each after the settle delay, while A is drawing.
    view.setRequest(requestOf("B"));
    ASSERT_EQ(stage.waits.size(), 1U);
    EXPECT_EQ(stage.waits.front().first, 180ms);
    stage.passTime();
    view.setRequest(requestOf("C"));
    stage.passTime();
    EXPECT_EQ(stage.renders.size(), 1U) << "one drawing at a time";

    // A ends: overtaken, its picture is dropped and C (not B) is drawn next.
    stage.finish(0);
    EXPECT_TRUE(view.picture().isNull());
    ASSERT_EQ(stage.renders.size(), 2U);
    EXPECT_EQ(stage.renders[1]->words, QStringLiteral("C"));
    stage.finish(1);
    EXPECT_EQ(colourOf(view.picture()), QColor(Qt::blue));
    EXPECT_FALSE(view.isDrawing());
    EXPECT_EQ(view.renders(), 2);
}

TEST(CardDesignViewState, BLateNeverCoversC)
{
    // Edits A, B, C, with B's render finishing last: B is overtaken by C, so its late picture is dropped.
    Stage stage;
    CardDesignViewState view(stage.renderer(), stage.delay(), 180ms);
    view.start(requestOf("A"));
    stage.finish(0);
    EXPECT_EQ(colourOf(view.picture()), QColor(Qt::red));
    view.setRequest(requestOf("B"));
    stage.passTime();
    ASSERT_EQ(stage.renders.size(), 2U);
    view.setRequest(requestOf("C"));
    stage.passTime();
    EXPECT_EQ(stage.renders.size(), 2U) << "C waits for B's drawing to end";
    stage.finish(1);
    EXPECT_EQ(colourOf(view.picture()), QColor(Qt::red)) << "B was overtaken: A stays until C is ready";
    ASSERT_EQ(stage.renders.size(), 3U);
    stage.finish(2);
    EXPECT_EQ(colourOf(view.picture()), QColor(Qt::blue));
}

TEST(CardDesignViewState, SettleRestartsAndABackToADrawsNothing)
{
    Stage stage;
    CardDesignViewState view(stage.renderer(), stage.delay(), 180ms);
    view.start(requestOf("A"));
    stage.finish(0);
    view.setRequest(requestOf("B"));
    view.setRequest(requestOf("A"));
    stage.passTime();
    EXPECT_EQ(stage.renders.size(), 1U) << "A is on screen already";

    // Quick changes: only the last one after the delay is drawn.
    view.setRequest(requestOf("B"));
    view.setRequest(requestOf("C"));
    stage.passTime();
    ASSERT_EQ(stage.renders.size(), 2U);
    EXPECT_EQ(stage.renders[1]->words, QStringLiteral("C"));
}

TEST(CardDesignViewState, FailuresKeepTheLastGoodPicture)
{
    struct Row {
        bool firstFails;
        bool secondFails;
        bool failedAtEnd;
        QColor shown;
    };
    const std::vector<Row> rows = {
        { true, false, false, Qt::green }, // a later success replaces the broken picture
        { false, true, true, Qt::red }, // a later failure keeps the earlier picture
        { true, true, true, QColor() },
    };
    for (const Row& row : rows) {
        Stage stage;
        stage.failing[QStringLiteral("A")] = row.firstFails;
        stage.failing[QStringLiteral("B")] = row.secondFails;
        CardDesignViewState view(stage.renderer(), stage.delay(), 180ms);
        view.start(requestOf("A"));
        stage.finish(0);
        EXPECT_EQ(view.failed(), row.firstFails);
        view.setRequest(requestOf("B"));
        stage.passTime();
        stage.finish(1);
        EXPECT_EQ(view.failed(), row.failedAtEnd);
        EXPECT_EQ(colourOf(view.picture()), row.shown);
        // A failed request is not drawn again until a different one comes.
        view.setRequest(requestOf("B"));
        stage.passTime();
        EXPECT_EQ(stage.renders.size(), 2U);
    }
}

TEST(CardDesignViewState, ClosedViewIgnoresTheRunningRender)
{
    Stage stage;
    CardDesignViewState view(stage.renderer(), stage.delay(), 180ms);
    int changes = 0;
    QObject::connect(&view, &CardDesignViewState::changed, [&] { ++changes; });
    view.start(requestOf("A"));
    view.setRequest(requestOf("B"));
    view.close();
    const int before = changes;
    stage.passTime();
    stage.finish(0);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(stage.renders.size(), 1U);
    EXPECT_TRUE(view.picture().isNull());
}

TEST(CardDesignViewState, DrawsAtMost720OnTheLongestSide)
{
    Stage stage;
    CardDesignViewState view(stage.renderer(), stage.delay(), 0ms);
    view.start(requestOf("A", { 1080, 1920 }));
    ASSERT_EQ(stage.renders.size(), 1U);
    EXPECT_EQ(stage.renders[0]->size, QSizeF(405, 720));
    EXPECT_EQ(view.request().size, QSizeF(1080, 1920)) << "the box keeps the unscaled request";
    // A zero delay still waits for the next turn of the loop.
    stage.finish(0);
    view.setRequest(requestOf("B", { 200, 200 }));
    EXPECT_EQ(stage.renders.size(), 1U);
    ASSERT_EQ(stage.waits.size(), 1U);
    EXPECT_EQ(stage.waits[0].first, 0ms);
    stage.passTime();
    ASSERT_EQ(stage.renders.size(), 2U);
    EXPECT_EQ(stage.renders[1]->size, QSizeF(200, 200));
}

} // namespace card_design_view_tests
} // namespace pelmora
