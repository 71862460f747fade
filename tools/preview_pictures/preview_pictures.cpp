// Pictures of the preview pane for a person to look at: every layout family (feed post and thread,
// community post, chat bubble, article teaser, photo network) with a thread, photos, a link card and a
// content warning, in the wide and the compact layout, light and dark. Not a test: it asserts only that
// each picture could be taken. tools/preview_pictures/run FOLDER runs it.
#include "main_window_fixture.h"

#include "platform/media_library.h"
#include "state/account_store.h"
#include "state/composer/composer_notifier.h"
#include "storage/account_repository.h"
#include "theme/pm_theme_state.h"

#include "test_adapter.h"
#include "test_photos.h"

#include <QDir>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::MainWindowTest;

// The window fixture plus what taking pictures needs: an output folder, stilled motion, extra
// networks and helpers that act on the live window. Networks and accounts go in through `services`
// before the test calls `open`; `shoot` and `click` need the window and so come after it.
class PreviewPictures : public MainWindowTest {
protected:
    void SetUp() override
    {
        // Read before the base set-up, so a missing variable or a folder that cannot be made ends
        // the run before the window fixture is built; after a fatal failure here googletest does
        // not run the test body.
        folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
        ASSERT_FALSE(folder.isEmpty()) << "PELMORA_SCREENSHOTS names no folder (tools/preview_pictures/run sets it)";
        // `mkpath` also makes missing parents and succeeds when the folder already exists, so a
        // second run replaces pictures of the same name.
        ASSERT_TRUE(QDir().mkpath(folder));
        MainWindowTest::SetUp();
        // Keeps pictures from depending on how far an animation has got. The state is a singleton
        // that outlives the test, which is why `TearDown` turns it off again.
        PmThemeState::instance()->setPlatformReduceMotion(true);
    }
    void TearDown() override
    {
        PmThemeState::instance()->setPlatformReduceMotion(false);
        MainWindowTest::TearDown();
    }
    void shoot(const QString& name)
    {
        testing::drainEvents();
        // An expectation, not an assertion: a failed save is reported by name and the remaining
        // pictures are still taken. Qt picks the image format from the suffix, so `name` must
        // carry one.
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(name))) << name.toStdString();
    }
    void click(const QString& name)
    {
        QQuickItem* item = shownItem(window->contentItem(), name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // The centre is worked out in the item's own coordinates, then mapped to the scene, where
        // the click is sent. An unscaled item of 100 by 40 at scene position (20, 10) is clicked
        // at (70, 30).
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    /// A network of a family the built-in adapters do not have, with an account on it.
    void addNetwork(const QString& id, const QString& name, const QString& account, int limit, int maxImages)
    {
        auto adapter = std::make_shared<testing::TestAdapter>(id, name);
        // A limit of 0 keeps the adapter's own default instead of setting a limit of zero
        // characters.
        if (limit > 0)
            adapter->desc.text.limit = limit;
        adapter->desc.media.maxImages = maxImages;
        adapter->desc.media.maxVideos = 1;
        adapter->desc.media.imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png") };
        adapter->desc.media.supportsAltText = true;
        adapter->desc.text.supportsContentWarning = true;
        services->registry()->register_(adapter);
        ConnectedAccount a;
        a.id = account;
        a.platformId = id;
        a.displayName = QStringLiteral("Rowan");
        a.handle = QStringLiteral("@rowan");
        a.tier = PlatformTier::openApi;
        a.createdAt = DateTime::utc(2026, 1, 2, 12);
        // Waits for the write to finish, so the account is stored before the caller goes on to
        // open the window.
        testing::waitForTask(services->accounts()->upsert(a));
    }
    MediaAttachment photo(const QString& name, int w, int h, std::uint32_t seed, const QString& alt)
    {
        MediaAttachment m
            = testing::waitForTask(services->mediaLibrary()->importBytes(testing::jpegPhoto(w, h, 90, seed), name));
        m.altText = alt;
        return m;
    }

    QString folder;
};

TEST_F(PreviewPictures, EveryFamilyWideAndCompactLightAndDark)
{
    addNetwork(QStringLiteral("instagram"), QStringLiteral("Instagram"), QStringLiteral("ig1"), 2200, 10);
    addNetwork(QStringLiteral("telegram"), QStringLiteral("Telegram"), QStringLiteral("tg1"), 4096, 10);
    addNetwork(QStringLiteral("ghost"), QStringLiteral("Ghost"), QStringLiteral("gh1"), 0, 1);
    open(1280, 900);
    ASSERT_TRUE(testing::waitUntil([this] { return shownNamed(QStringLiteral("editor-text")) != nullptr; }));

    ComposerNotifier* composer = testing::openedWorkspace().composer;
    // Prefilled, so that the editor shows the words too.
    composer->prefill(QStringLiteral(
        "Morning at the harbour: the ferries leave one by one, the gulls are loud and the market opens early. "
        "Three stalls sell nothing but lemons, one sells only bread, and the café by the lighthouse has the best "
        "coffee on the coast. Thanks to @marta for the walk. We go to the end of the pier and back before the "
        "rain comes in from the west. #harbour #morning"));
    composer->setTitle(QStringLiteral("A morning at the harbour"));
    composer->setContentWarning(QStringLiteral("Seasickness"));
    composer->setLink(QStringLiteral("https://www.harbour.test/notes/week-50"));
    // One landscape and one portrait photo, 4:3 and 3:4, so the previews have to fit both shapes.
    // Two photos are also more than the single image that the `ghost` network allows.
    composer->addMedia({ photo(QStringLiteral("pier.jpg"), 1600, 1200, 3, QStringLiteral("The pier at dawn")),
        photo(QStringLiteral("gulls.jpg"), 1200, 1600, 11, QStringLiteral("Gulls on a post")) });
    QStringList all;
    for (const ConnectedAccount& a : testing::openedWorkspace().accounts->accounts())
        all.append(a.id);
    composer->selectAccounts(all);
    testing::drainEvents();

    QQuickItem* list = find(QStringLiteral("compose-preview-list"));
    ASSERT_NE(list, nullptr);
    for (const bool dark : { false, true }) {
        setSetting(QStringLiteral("themeMode"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        window->resize(1280, 900);
        testing::drainEvents();
        // The list from top to bottom, a screen at a time.
        for (int page = 0; page < 8; ++page) {
            testing::drainEvents();
            shoot(QStringLiteral("previews-wide-%1-%2.png").arg(theme).arg(page));
            // Each step is nine tenths of the view, so neighbouring pictures overlap. With a view
            // of 800 and content of 2000, `end` is 1200 and the pictures are taken at 0, 720 and
            // 1200.
            const qreal next = list->property("contentY").toReal() + list->height() * 0.9;
            const qreal end = list->property("contentHeight").toReal() - list->height();
            // Checked after the picture, so the last position is captured too. Content shorter
            // than the view makes `end` negative and stops after one picture; the 1 absorbs
            // fractional positions.
            if (list->property("contentY").toReal() >= end - 1)
                break;
            list->setProperty("contentY", std::min(next, end));
        }
        list->setProperty("contentY", 0);
        window->resize(400, 800);
        testing::drainEvents();
        click(QStringLiteral("compose-pane-preview"));
        testing::drainEvents();
        shoot(QStringLiteral("previews-compact-%1-0.png").arg(theme));
        list = find(QStringLiteral("compose-preview-list"));
        // Two view heights down: a list 600 high moves to 1200, so the second compact picture
        // starts at the third screenful.
        list->setProperty("contentY", list->height() * 2);
        shoot(QStringLiteral("previews-compact-%1-1.png").arg(theme));
        // Goes back to the writing pane, so the next theme starts from the same pane as the first.
        click(QStringLiteral("compose-pane-write"));
        list->setProperty("contentY", 0);
    }
}

} // namespace
} // namespace pelmora
