// The compose screen's text-card pictures. FirstPicture: a keystroke in a 1,000-word post asks for the card's
// picture (the request built, its key hashed, the drawing queued) and the event loop runs until the picture
// is drawn and kept; the baseline draws the same card at the same screen size with the card engine directly.
// CacheHit: the picture of a request already drawn is asked for again; the baseline draws it afresh.

#include "media/card_preview_request.h"
#include "media/text_card_render.h"
#include "metric.h"
#include "widgets/text_card_images.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

// Cycles through the 24 pool words: 1000 = 41 × 24 + 16, so the text stops at pool[15], "grey".
QString words()
{
    static const QStringList pool = QStringLiteral(
        "the quiet harbour wakes slowly while gulls argue over bread and a ferry hums across grey water toward "
        "morning light that spills on roofs")
                                        .split(u' ');
    QStringList out;
    for (int i = 0; i < 1000; ++i)
        out.append(pool[i % pool.size()]);
    return out.join(u' ');
}

pelmora::CardPreviewRequest requestAfterKeystroke(int keystroke)
{
    pelmora::CardPreviewRequest r;
    // The number is joined on without a space, so the post stays at 1,000 words and only its last
    // one changes: keystroke 1 ends the text in "grey1", keystroke 2 in "grey2".
    r.text = words() + QString::number(keystroke);
    r.platformId = QStringLiteral("instagram");
    r.size = QSizeF(1080, 1350);
    r.handle = QStringLiteral("@ana");
    return r;
}

// One holder serves both Preview cases, so pictures drawn in one run are still there in the next.
// It is made on first use, after main has built the application, and is never deleted, so no
// destructor runs at exit once the application is gone.
pelmora::TextCardPictures& pictures()
{
    static pelmora::TextCardPictures* one = new pelmora::TextCardPictures(
        [](std::shared_ptr<pelmora::AppStorage> storage, pelmora::CardPreviewRequest request,
            std::optional<pelmora::TextCardBackdrop> backdrop) {
            return pelmora::renderCardPreviewOver(std::move(storage), std::move(request), std::move(backdrop));
        });
    return *one;
}

void BM_Preview_FirstPicture(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    int keystroke = 0;
    for (auto _ : state) {
        const pelmora::CardPreviewRequest request = requestAfterKeystroke(++keystroke).scaledToFit();
        benchmark::DoNotOptimize(pictures().want(QStringLiteral("card"), request, nullptr));
        // The check comes before the wait, so a picture already held costs no wait for an event.
        // WaitForMoreEvents sleeps until something arrives instead of spinning.
        while (!pictures().has(request))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
BENCHMARK(BM_Preview_FirstPicture)->Unit(benchmark::kMillisecond);

void BM_Baseline_FirstPicture(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    int keystroke = 0;
    for (auto _ : state) {
        // Counts from 1 and scales as the Preview case does, inside the timed loop, so both sides
        // pay for building the request.
        const pelmora::CardPreviewRequest request = requestAfterKeystroke(++keystroke).scaledToFit();
        const QByteArray jpeg = QCoro::waitFor(pelmora::renderTextCardJpeg(request.inputs(), request.size));
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_Baseline_FirstPicture)->Unit(benchmark::kMillisecond);

void BM_Preview_CacheHit(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const pelmora::CardPreviewRequest request = requestAfterKeystroke(-1).scaledToFit();
    // Drawn and waited for ahead of the timed loop, so the loop times only the repeated want().
    pictures().want(QStringLiteral("kept"), request, nullptr);
    while (!pictures().has(request))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (auto _ : state)
        benchmark::DoNotOptimize(pictures().want(QStringLiteral("kept"), request, nullptr));
}
BENCHMARK(BM_Preview_CacheHit)->Unit(benchmark::kMillisecond);

void BM_Baseline_CacheHit(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    // The -1 ends the text in "grey-1", which the keystroke counts from 1 upwards never produce.
    // Built once outside the loop, as in the Preview case, so only the drawing is timed.
    const pelmora::CardPreviewRequest request = requestAfterKeystroke(-1).scaledToFit();
    for (auto _ : state) {
        const QByteArray jpeg = QCoro::waitFor(pelmora::renderTextCardJpeg(request.inputs(), request.size));
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_Baseline_CacheHit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QGuiApplication is constructed, so this has to be set
    // first; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
