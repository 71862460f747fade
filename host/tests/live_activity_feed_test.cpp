// The content state the host makes of the application's snapshots, and how the desktop shows it.

#include "live_activity_feed.h"
#include "state/run/publish_surface.h"

#include <QColor>

#include <gtest/gtest.h>

namespace pelmora::host {
namespace {

using live_activity::ContentState;
using live_activity::present;

// The fraction is a quarter, which a double holds exactly, so the states can be compared with
// plain equality and the JSON text ends in 788918400.25 without rounding digits.
constexpr double at = 788918400.25;

// A run with 1 of 3 networks posted, used by three tests. The expected texts, the 41 percent of
// the notification and the "1/3" of the tooltip are written out by hand from these values, so a
// change here has to be followed there.
PublishSurfaceState runningSurface()
{
    PublishSurfaceState surface;
    surface.postId = QStringLiteral("p1");
    surface.phase = PublishSurfacePhase::posting;
    // The headline differs from the activity label on purpose of the comparison: the expected
    // label is "Posting 2 of 3", so a headline may stand in only where the activity label is
    // missing.
    surface.headline = QStringLiteral("Posting to Bluesky");
    surface.detail = QStringLiteral("Uploading the photo · Posted to 1 of 3");
    surface.activityLabel = QStringLiteral("Posting 2 of 3");
    surface.activityShortLabel = QStringLiteral("1/3");
    surface.pausedLabel = QStringLiteral("Paused. 1 of 3 posted. Open PELMORA to finish.");
    surface.pausedShortLabel = QStringLiteral("1/3");
    surface.stageLabel = QStringLiteral("Uploading the photo");
    surface.currentNetwork = QStringLiteral("Bluesky");
    surface.postPermille = 412;
    surface.posted = 1;
    surface.total = 3;
    // Neither this number nor the subtitle and the detail text has a counterpart in the expected
    // state. The detail begins like the stage label but goes on, so taking the one for the other
    // would break the comparison.
    surface.systemUnits = 412000;
    surface.systemSubtitle = QStringLiteral("Uploading the photo");
    return surface;
}

TEST(LiveActivityFeed, EachSnapshotKeyFillsItsFieldAndTheOthersReachNoField)
{
    struct Case {
        const char* name;
        PublishSurfaceState surface;
        ContentState expected;
    };
    std::vector<Case> cases;

    // No failed label is set here, so the comparison also proves that a run without failures gets
    // none.
    ContentState running;
    running.phase = QStringLiteral("posting");
    running.label = QStringLiteral("Posting 2 of 3");
    running.shortLabel = QStringLiteral("1/3");
    running.pausedLabel = QStringLiteral("Paused. 1 of 3 posted. Open PELMORA to finish.");
    running.pausedShortLabel = QStringLiteral("1/3");
    running.stageLabel = QStringLiteral("Uploading the photo");
    running.network = QStringLiteral("Bluesky");
    running.permille = 412;
    running.paused = false;
    running.updatedAt = at;
    cases.push_back({ "running", runningSurface(), running });

    // Both sides start as copies of the running case, so only the lines below can make a
    // difference. The failure reaches the state as its ready-made label; the count beside it has
    // no field of its own.
    PublishSurfaceState pausedSurface = runningSurface();
    pausedSurface.phase = PublishSurfacePhase::paused;
    pausedSurface.activityPaused = true;
    pausedSurface.activityFailedLabel = QStringLiteral("1 failed");
    pausedSurface.failed = 1;
    ContentState paused = running;
    paused.phase = QStringLiteral("paused");
    paused.paused = true;
    paused.failedLabel = QStringLiteral("1 failed");
    cases.push_back({ "paused with a failure", pausedSurface, paused });

    // Preparing, stopped and closed runs have no activity labels: the host fills them in.
    PublishSurfaceState stoppedSurface;
    stoppedSurface.postId = QStringLiteral("p1");
    stoppedSurface.phase = PublishSurfacePhase::stopped;
    // With no activity label, the headline becomes both the label and the paused label, ahead of
    // the title passed in below. The short labels are built from the counts: 1 posted of 3 gives
    // "1/3".
    stoppedSurface.headline = QStringLiteral("Stopped");
    stoppedSurface.postPermille = 333;
    stoppedSurface.posted = 1;
    stoppedSurface.total = 3;
    ContentState stopped;
    stopped.phase = QStringLiteral("stopped");
    stopped.label = QStringLiteral("Stopped");
    stopped.shortLabel = QStringLiteral("1/3");
    stopped.pausedLabel = QStringLiteral("Stopped");
    stopped.pausedShortLabel = QStringLiteral("1/3");
    stopped.permille = 333;
    stopped.paused = false;
    stopped.updatedAt = at;
    cases.push_back({ "stopped", stoppedSurface, stopped });

    // The phase is left at its default, which has to come out as "preparing". There is no headline
    // either, so the title is the last resort for the label, and an untouched posted count with a
    // total of 2 gives "0/2". The permille stays unset on both sides.
    PublishSurfaceState preparingSurface;
    preparingSurface.postId = QStringLiteral("p1");
    preparingSurface.total = 2;
    ContentState preparing;
    preparing.phase = QStringLiteral("preparing");
    preparing.label = QStringLiteral("Spring sale");
    preparing.shortLabel = QStringLiteral("0/2");
    preparing.pausedLabel = QStringLiteral("Spring sale");
    preparing.pausedShortLabel = QStringLiteral("0/2");
    preparing.paused = false;
    preparing.updatedAt = at;
    cases.push_back({ "preparing", preparingSurface, preparing });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets the same title, though only the preparing one may show it. Going through
        // toSnapshot() tests the application's keys together with the host's reading of them.
        const ContentState made = contentStateOfSnapshot(c.surface.toSnapshot(), at, QStringLiteral("Spring sale"));
        EXPECT_EQ(made, c.expected) << made.toJson().toStdString();
        // What it writes is what a decoder of the wire form reads.
        EXPECT_EQ(ContentState::fromJson(made.toJson()), made);
    }
}

TEST(LiveActivityFeed, ABeginningRunShowsItsTitleAndItsNetworks)
{
    // The text is compared byte for byte, so the order of the keys counts. Fields without a value,
    // such as the stage, the network and the permille, must be left out altogether, not written as
    // null or empty.
    const ContentState begun = beginningContentState(QStringLiteral("Spring sale"), 30, at);
    EXPECT_EQ(begun.toJson(),
        QByteArray(R"({"phase":"preparing","label":"Spring sale","shortLabel":"0/30","pausedLabel":"Spring sale",)"
                   R"("pausedShortLabel":"0/30","paused":false,"updatedAt":788918400.25})"));
}

TEST(LiveActivityFeed, ThePhoneSymbolsHaveIconsOfTheIconTheme)
{
    // The two pause symbols share one icon. A symbol outside the mapping gives an empty name,
    // which the last row checks.
    const std::pair<const char*, const char*> names[] = {
        { "paperplane.fill", "document-send" },
        { "pause.fill", "media-playback-pause" },
        { "pause.circle.fill", "media-playback-pause" },
        { "exclamationmark.circle.fill", "dialog-error" },
        { "star", "" },
    };
    for (const auto& [symbol, icon] : names)
        EXPECT_EQ(iconNameOfSymbol(QString::fromUtf8(symbol)), QString::fromUtf8(icon)) << symbol;
}

TEST(LiveActivityFeed, TheNotificationAndTheTooltipShowWhatTheViewsShow)
{
    ContentState state = contentStateOfSnapshot(runningSurface().toSnapshot(), at, QString());
    // The failure is added by hand because the running snapshot has none; it has to appear as the
    // last line of the body in each case below.
    state.failedLabel = QStringLiteral("1 failed");
    struct Case {
        const char* name;
        bool paused;
        bool stale;
        ActivityNotification notification;
        QString toolTip;
    };
    // 412 permille becomes 41 percent, rounded to a whole number. Pausing changes only the icon,
    // while the texts and the bar stay. The tooltip is the short label's line followed by the
    // notification's title and body.
    const Case cases[] = {
        { "running", false, false,
            { QStringLiteral("Posting 2 of 3"), QStringLiteral("Uploading the photo\n1 failed"), 41,
                QStringLiteral("document-send") },
            QStringLiteral("PELMORA · 1/3\nPosting 2 of 3\nUploading the photo\n1 failed") },
        { "paused", true, false,
            { QStringLiteral("Posting 2 of 3"), QStringLiteral("Uploading the photo\n1 failed"), 41,
                QStringLiteral("media-playback-pause") },
            QStringLiteral("PELMORA · 1/3\nPosting 2 of 3\nUploading the photo\n1 failed") },
        // Out of date: the paused labels, no stage and no bar; the failure stays.
        { "stale", false, true,
            { QStringLiteral("Paused. 1 of 3 posted. Open PELMORA to finish."), QStringLiteral("1 failed"),
                std::nullopt, QStringLiteral("media-playback-pause") },
            QStringLiteral("PELMORA · 1/3\nPaused. 1 of 3 posted. Open PELMORA to finish.\n1 failed") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one case's pause out of the next. The stale case has
        // paused set to false, so its paused labels and icon can come only from the second
        // argument of present().
        ContentState shown = state;
        shown.paused = c.paused;
        const live_activity::Presentation presentation = present(shown, c.stale);
        EXPECT_EQ(notificationOf(presentation), c.notification);
        EXPECT_EQ(trayToolTipOf(presentation), c.toolTip);
    }
    // The bar's value beyond its range is a full or an empty bar.
    state.permille = 1700;
    // 1700 permille would be 170 percent, and -4 would fall below zero; both are held to the range
    // 0 to 100.
    EXPECT_EQ(notificationOf(present(state, false)).percent, 100);
    state.permille = -4;
    EXPECT_EQ(notificationOf(present(state, false)).percent, 0);
}

TEST(LiveActivityFeed, TheOverlayDrawsTheArcFromTheTopClockwiseAndTheBadge)
{
    ContentState state = contentStateOfSnapshot(runningSurface().toSnapshot(), at, QString());
    // Ranges instead of one exact colour leave room for smoothed edges. The alpha bound rejects
    // pixels that are mostly see-through.
    const auto accentAt = [](const QImage& image, int x, int y) {
        const QColor colour = image.pixelColor(x, y);
        return colour.blue() > 180 && colour.red() < 120 && colour.alpha() > 200;
    };
    const auto redAt = [](const QImage& image, int x, int y) {
        const QColor colour = image.pixelColor(x, y);
        return colour.red() > 180 && colour.green() < 80 && colour.alpha() > 200;
    };
    // The ring's stroke runs 4.4 pixels in from the edge of a 64-pixel picture.
    const int edge = 4;
    state.permille = 250; // the upper right quarter
    QImage quarter = trayOverlayOf(present(state, false));
    // Seen from the centre at 32, 32, this pixel lies 18 to the right and 19 up, about an eighth
    // of the way round. The one at 13, 50 lies opposite, about five eighths round, past the end of
    // a quarter arc.
    EXPECT_TRUE(accentAt(quarter, 50, 13)) << "arc in the upper right";
    EXPECT_FALSE(accentAt(quarter, 13, 50)) << "no arc in the lower left";
    EXPECT_FALSE(accentAt(quarter, 32, 64 - edge)) << "no arc at the bottom";
    // A full turn must reach the same two pixels that the quarter left bare, which shows that they
    // do lie on the ring.
    state.permille = 1000;
    QImage full = trayOverlayOf(present(state, false));
    EXPECT_TRUE(accentAt(full, 13, 50));
    EXPECT_TRUE(accentAt(full, 32, 64 - edge));
    // Stale: the track alone, and no badge without a failure.
    QImage stale = trayOverlayOf(present(state, true));
    EXPECT_FALSE(accentAt(stale, 50, 13));
    EXPECT_FALSE(redAt(stale, 56, 8));
    state.failedLabel = QStringLiteral("1 failed");
    // The state is still shown as stale here, so the badge depends on the failure alone and not on
    // how fresh the state is.
    EXPECT_TRUE(redAt(trayOverlayOf(present(state, true)), 58, 8)) << "the badge in the upper right";
}

} // namespace
} // namespace pelmora::host
