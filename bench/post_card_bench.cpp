// 200 post cards in a scrolling list against the same list of plain rectangles: the time from creating the
// list to its first frame, and the resident memory the list adds by then. Both lists are made whole (a
// Column, not a ListView that makes only the rows in sight), so that the cost of every card counts. The
// same card with two photo thumbnails, and with none, tells what its video thumbnails cost.

#include "first_frame.h"
#include "loopback_sink.h"
#include "metric.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRows = 200;

// The list around its rows; `%1` is the row, `%2` their number, `%3` the card's media.
const char* const kList = R"(
import QtQuick
import Pelmora.Widgets
Flickable {
    id: list
    width: 560
    height: 800
    contentHeight: column.height
    readonly property var card: PmPostCards.fromJson(JSON.stringify({
        id: "p1", text: "Launch day! The new build is out.\n\nRead the notes on the blog.",
        createdAt: "2026-03-01T12:00:00Z", updatedAt: "2026-03-01T12:30:00Z", status: "partial",
        targets: [{ accountId: "a1", status: "published" }, { accountId: "a2", status: "failed" },
                  { accountId: "a3", status: "awaitingHandoff" }, { accountId: "a4", status: "published" }],
        media: %3
    }), { a1: "mastodon", a2: "bluesky", a3: "instagram", a4: "x" })
    readonly property var actions: [{ label: "Retry", icon: "refresh" }, { label: "Delete", icon: "delete", destructive: true }]
    Column {
        id: column
        width: parent.width
        spacing: 12
        Repeater {
            model: %2
            delegate: %1
        }
    }
}
)";

const char* const kVideos = R"([{ id: "m1", path: "a.mp4", mimeType: "video/mp4", sizeBytes: 3400000 },
                { id: "m2", path: "b.mp4", mimeType: "video/mp4", sizeBytes: 1200000 },
                { id: "m3", path: "c.mp4", mimeType: "video/mp4", sizeBytes: 1 }])";
const char* const kPhotos = R"([{ id: "m1", path: "a.png", mimeType: "image/png", sizeBytes: 340000 },
                { id: "m2", path: "b.png", mimeType: "image/png", sizeBytes: 120000 },
                { id: "m3", path: "c.png", mimeType: "image/png", sizeBytes: 1 }])";
const char* const kNoMedia = "[]";

const char* const kCardRow = "PostCard { width: 560; card: list.card; actions: list.actions }";
const char* const kPlainRow
    = "Rectangle { width: 560; height: 132; radius: 20; color: \"white\"; border.color: \"#e4dfee\" }";

/// Makes the list in a fresh window and waits for its first frame; gives the time and the memory added.
void firstFrame(benchmark::State& state, const char* row, const char* media = kVideos)
{
    const QByteArray source
        = QString::fromUtf8(kList).arg(QString::fromUtf8(row)).arg(kRows).arg(QString::fromUtf8(media)).toUtf8();
    pelmora::bench::timeFirstFrame(state, source, QSize(560, 800), pelmora::bench::RootSize::Own);
}

void BM_PostCard_List200(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    firstFrame(state, kCardRow);
}

void BM_PhotoCard_List200(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    firstFrame(state, kCardRow, kPhotos);
}

void BM_TextCard_List200(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    firstFrame(state, kCardRow, kNoMedia);
}

void BM_Baseline_List200(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    firstFrame(state, kPlainRow);
}

} // namespace

BENCHMARK(BM_Baseline_List200)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PostCard_List200)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PhotoCard_List200)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_TextCard_List200)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
