// A draft drawn while its custom font was missing is drawn again once the font is installed through the
// container's font downloads, from the font service on loopback; a published post is left as it went out,
// and an install that fails or is cancelled draws nothing again.
#include "font_service.h"

#include "media/caption_style.h"
#include "media/custom_fonts.h"
#include "media/rendition_pipeline.h"
#include "media/renditions.h"
#include "media/text_cards.h"
#include "platform/media_library.h"
#include "platform/notification_service.h"
#include "state/actions/derived_media.h"
#include "state/app_services.h"
#include "state/font_downloads.h"
#include "state/font_remake.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSet>

#include <functional>
#include <map>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// Accepts the calls to show and cancel and does nothing, so the container can run its posts
// without putting notifications on the desktop.
class RemakeQuietNotifications final : public NotificationService {
public:
    RemakeQuietNotifications()
        : NotificationService(nullptr)
    { }
    QCoro::Task<void> cancelPostNotifications(QString, QStringList) override { co_return; }
    QCoro::Task<void> show(QString, QString, QString, QString, bool) override { co_return; }
};

/// A write the store is about to take: the test looks at the data folder or saves the person's own edit.
using BeforeWrite = std::function<QCoro::Task<void>(std::shared_ptr<PostRepository> inner, PostPtr post)>;

/// The container's posts store, passed through; every write first runs the test's hook, if one is set.
class WatchedPosts final : public PostRepository {
public:
    // The hook is held through a shared pointer to the function, not as a copy of it. A test can
    // therefore set or clear *beforeWrite long after the container was built, and the next write
    // sees the change.
    WatchedPosts(std::shared_ptr<PostRepository> inner, std::shared_ptr<BeforeWrite> hook)
        : m_inner(std::move(inner))
        , m_hook(std::move(hook))
    { }

    QCoro::Task<QList<PostPtr>> all() override { return m_inner->all(); }
    QCoro::Task<PostPtr> get(const QString& id) override { return m_inner->get(id); }
    QCoro::Task<void> upsert(PostPtr post) override
    {
        // Gets its own copy of the pointer, since post is still needed for the write below. The
        // hook is awaited to its end first, so whatever it saves is in the store before this write
        // arrives.
        auto watching = watch(post);
        co_await std::move(watching);
        auto storing = m_inner->upsert(std::move(post));
        co_await std::move(storing);
    }
    // Goes straight to the inner store without running the hook, so a hook that counts writes sees
    // upserts and updates but no deletions.
    QCoro::Task<void> delete_(const QString& id) override { return m_inner->delete_(id); }
    QCoro::Task<PostPtr> update(QString id, PostUpdate change) override
    {
        // An update carries a change and not a post, so the stored post is read first to have
        // something to show the hook. The hook sees it as it was before the change. The id is
        // moved away further down and must be used here before that.
        auto current = m_inner->get(id);
        const PostPtr now = co_await std::move(current);
        auto watching = watch(now);
        co_await std::move(watching);
        auto storing = m_inner->update(std::move(id), std::move(change));
        co_return co_await std::move(storing);
    }
    QCoro::Task<QList<PostPtr>> due(DateTime now) override { return m_inner->due(now); }
    QCoro::Task<void> reload() override { return m_inner->reload(); }
    ChangeStream& changes() override { return m_inner->changes(); }

private:
    QCoro::Task<void> watch(PostPtr post)
    {
        // An empty std::function throws when called, so no hook means no call.
        if (!*m_hook)
            co_return;
        // Keeps the function alive for the whole wait. The test may replace or clear the shared
        // one while this coroutine is suspended, which would otherwise destroy the captures of a
        // running hook.
        const BeforeWrite hook = *m_hook;
        // The hook is given the inner store, so a post it saves itself does not run the hook a
        // second time.
        auto running = hook(m_inner, std::move(post));
        co_await std::move(running);
    }

    std::shared_ptr<PostRepository> m_inner;
    std::shared_ptr<BeforeWrite> m_hook;
};

// An already finished step for hooks that do their work in plain code. Such a lambda is not a
// coroutine itself: its body runs when it is called, and its captures are not needed after it
// returns.
QCoro::Task<void> nothingMore()
{
    co_return;
}

const QString personsWords = QStringLiteral("Words the person wrote while the card was drawn");

/// The person saves other words in the draft just before the drawn post is stored.
QCoro::Task<void> personEdits(std::shared_ptr<PostRepository> inner, PostPtr post)
{
    // Acts on the draft alone, and just until it has the person's words, so later writes of the
    // same post do not save the edit again.
    if (!post || post->id != QStringLiteral("draft") || post->text == personsWords)
        co_return;
    // Stored posts are shared as const, so the edit is made on a copy and saved as a new post.
    Post edited = *post;
    edited.text = personsWords;
    auto saving = inner->upsert(std::make_shared<const Post>(edited));
    co_await std::move(saving);
}

// Paints a plain picture in memory and encodes it, so the test needs no image file. The buffer
// writes into bytes and must be open for writing before the image is saved to it.
QByteArray bayPhotoJpeg()
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 140));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The id and version match the path of the font file used further down, and the id is the one
// install() plans for. The drawing names this font before it is installed, which is what makes it
// fall back.
const CaptionFont remadeFont { QStringLiteral("Bricolage Grotesque"), std::nullopt, std::nullopt,
    CatalogFontSource { QStringLiteral("bricolage-grotesque"), QStringLiteral("5.3.0"), std::nullopt } };

/// What one saved post's drawn picture is: its file, bytes and whether it says it lacks the font.
struct Drawn {
    QString path;
    QByteArray bytes;
    bool fallback = false;
};

/// The container over the test's data folder, pointed at the font service on loopback, with text cards
/// on and font downloads allowed, and one Instagram account.
class FontRemakeFlow : public FontServiceTest {
protected:
    void SetUp() override
    {
        // Comes first because the storage folder and the font endpoints used below belong to the
        // base fixture.
        FontServiceTest::SetUp();
        // The registrations are process-wide: a family another test installed is forgotten first.
        forgetDownloadedFont(remadeFont.family);
        storage = waitForTask(openAppStorage(dir.path()));
        AppServices::Options o;
        o.storage = storage;
        o.keychain = std::make_shared<InMemorySecretStore>();
        o.notifications = std::make_shared<RemakeQuietNotifications>();
        o.fontEndpoints = endpoints;
        // Copied to a local so that the wrapper captures the shared hook and not the fixture. The
        // container and the test then hold the same hook object.
        const auto hook = beforeWrite;
        o.wrapPosts = [hook](std::shared_ptr<PostRepository> inner) -> std::shared_ptr<PostRepository> {
            return std::make_shared<WatchedPosts>(std::move(inner), hook);
        };
        services = waitForTask(AppServices::create(false, o));
        // Lets the work begun at start-up finish before the settings are changed and posts are
        // saved.
        waitForTask(services->backgroundWorkEnded());
        AppSettings next = services->settings();
        next.textCards = true;
        waitForTask(services->saveSettings(next));
        waitForTask(services->fontDownloads()->setMode(FontDownloadMode::on));
        ConnectedAccount account;
        // The posts built by post() target this id, and the caption switch in captionPost() is
        // keyed by the platform id below. Both have to stay in step with these values.
        account.id = QStringLiteral("gram");
        account.platformId = QStringLiteral("instagram");
        account.displayName = QStringLiteral("Ada");
        account.handle = QStringLiteral("@ada");
        account.createdAt = DateTime::utc(2026, 12, 1);
        waitForTask(services->accounts()->upsert(account));
    }

    void TearDown() override
    {
        // Undone here as well as in SetUp, because the registration lasts beyond this fixture.
        // Disposal comes last, after background work that may still use the services has ended.
        forgetDownloadedFont(remadeFont.family);
        waitForTask(services->backgroundWorkEnded());
        services->dispose();
    }

    Post post(const char* id, PostStatus status, const QString& text) const
    {
        Post p;
        p.id = QString::fromLatin1(id);
        p.status = status;
        p.text = text;
        PostTarget target;
        target.accountId = QStringLiteral("gram");
        p.targets = { target };
        return p;
    }

    /// The post drawn by the saving pipeline in the chosen font, saved.
    Post drawAndSave(Post p, RenditionSteps steps)
    {
        // Only still pictures matter here, so the video and sound steps are turned off for both
        // kinds of post.
        steps.shrinkVideos = false;
        steps.renderSound = false;
        RenditionInputs inputs = waitForTask(renditionInputsOf(services, p));
        const Post drawn = waitForTask(renditionsOf(std::move(inputs), p, services->settings(), std::move(steps)));
        // Saved through the container's store and so through the hook. The tests draw their posts
        // while no hook is set, which keeps these saves out of their records.
        waitForTask(services->posts()->upsert(std::make_shared<const Post>(drawn)));
        return drawn;
    }

    Post cardPost(const char* id, PostStatus status)
    {
        RenditionSteps steps;
        TextCardRenderChoices cards;
        // The card takes the font as JSON, directly in its choices; the caption below carries it
        // inside a style. The post has no media, so its words are all there is to draw.
        cards.customFont = remadeFont.toJson();
        steps.cards = cards;
        return drawAndSave(post(id, status, QStringLiteral("Words for a card of their own")), steps);
    }

    Post captionPost(const char* id, PostStatus status)
    {
        Post p = post(id, status, QStringLiteral("A caption on the bay"));
        p.media = { waitForTask(services->mediaLibrary()->importBytes(bayPhotoJpeg(), QStringLiteral("bay.jpg"))) };
        RenditionSteps steps;
        // Turned off so that the one generated picture is the captioned copy. drawnOf() returns
        // the first it finds and would otherwise not tell a card from a caption.
        steps.textCards = false;
        steps.captions = Json { { "instagram", true } };
        CaptionStyle style;
        style.customFont = remadeFont;
        steps.captionStyle = style.toJson();
        return drawAndSave(p, steps);
    }

    /// The post's one drawn picture (a card or a captioned copy), read from its stored post.
    std::optional<Drawn> drawnOf(const QString& id) const
    {
        // Reads the post back from the store, so it shows what was really saved and not what the
        // pipeline returned.
        const PostPtr saved = waitForTask(services->posts()->get(id));
        if (!saved)
            return std::nullopt;
        for (const MediaAttachment& m : saved->media) {
            // Passes over the imported photo and other media that were not generated or carry no
            // render parameters.
            if (!m.extras->generated || !m.extras->renderParameters)
                continue;
            const Json& params = *m.extras->renderParameters;
            Drawn d;
            d.path = m.path;
            d.bytes = waitForTask(storage->readMedia(m.path));
            // Either key marks a picture drawn without its font, and a missing key counts as
            // false. The same check thus serves cards and captions.
            d.fallback = params.value("customFontFallback", false) || params.value("fontFallback", false);
            return d;
        }
        return std::nullopt;
    }

    // Plans and installs as two steps and returns the installed font. The result is empty when the
    // install is cancelled; a failure throws instead.
    std::optional<DownloadedFont> install()
    {
        const FontInstallPlan plan
            = waitForTask(services->fontDownloads()->plan(QStringLiteral("bricolage-grotesque")));
        return waitForTask(services->fontDownloads()->install(plan));
    }

    /// The files of the media folder that no stored post refers to.
    QStringList strayMedia(const QString& mediaDir) const
    {
        QSet<QString> referred;
        for (const PostPtr& p : waitForTask(services->posts()->all())) {
            // Canonical paths make two spellings of one file equal. A file that does not exist has
            // an empty canonical path, which matches nothing in the folder.
            for (const MediaAttachment& m : p->media)
                referred.insert(QFileInfo(m.path).canonicalFilePath());
        }
        QStringList stray;
        // Hidden files are listed too, so a leftover whose name starts with a dot is also found.
        for (const QFileInfo& file : QDir(mediaDir).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (!referred.contains(file.canonicalFilePath()))
                stray << file.fileName();
        }
        return stray;
    }

    // Created with the fixture, before SetUp copies the pointer, so the wrapper has a hook object
    // from the start; the function in it is empty until a test sets one.
    std::shared_ptr<BeforeWrite> beforeWrite = std::make_shared<BeforeWrite>();
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<AppServices> services;
};

TEST_F(FontRemakeFlow, CardsAndCaptionsDrawnWithoutTheFontAreDrawnAgainOnceItIsInstalled)
{
    struct Case {
        const char* name;
        bool caption;
    };
    const Case cases[] = { { "a text card", false }, { "a captioned photo", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first round installs the font, so the second has to begin without its files and
        // registration. Otherwise the captioned photo would be drawn in the font at once and there
        // would be no fallback to replace.
        forgetAndDeleteDownloadedFonts(dir.path());
        waitForTask(services->fontDownloads()->setMode(FontDownloadMode::on));
        for (const auto& [id, status] : { std::pair { "draft", PostStatus::draft },
                 std::pair { "scheduled", PostStatus::scheduled }, std::pair { "published", PostStatus::published } }) {
            if (c.caption)
                captionPost(id, status);
            else
                cardPost(id, status);
        }
        std::map<QString, Drawn> before;
        for (const char* id : { "draft", "scheduled", "published" }) {
            const auto d = drawnOf(QString::fromLatin1(id));
            ASSERT_TRUE(d) << id;
            // The starting point of the whole test: a picture already drawn in the font would not
            // need to be drawn again.
            EXPECT_TRUE(d->fallback) << id << ": drawn while the font is missing";
            before[QString::fromLatin1(id)] = *d;
        }

        std::map<QString, bool> oldFileAtSave;
        *beforeWrite = [&before, &oldFileAtSave](std::shared_ptr<PostRepository>, PostPtr p) {
            // Looks at the disk just before the write. The old picture must still be there, since
            // the stored post refers to it until the new one is saved.
            if (p)
                oldFileAtSave[p->id] = QFileInfo::exists(before[p->id].path);
            return nothingMore();
        };
        // The checks below follow without a further wait, so the drawing that an install sets off
        // must be finished by the time install() returns.
        ASSERT_TRUE(install());
        *beforeWrite = nullptr;
        // The whole map is compared, so it also shows that the published post was not written: it
        // would have added a third entry.
        EXPECT_EQ(oldFileAtSave,
            (std::map<QString, bool> { { QStringLiteral("draft"), true }, { QStringLiteral("scheduled"), true } }))
            << "the fallback's file stays until the post that drops it is saved";

        for (const char* id : { "draft", "scheduled" }) {
            const Drawn& old = before[QString::fromLatin1(id)];
            const auto now = drawnOf(QString::fromLatin1(id));
            ASSERT_TRUE(now) << id;
            EXPECT_FALSE(now->fallback) << id;
            // A new path as well as new bytes: the picture goes into a file of its own and the old
            // file is removed afterwards, not overwritten.
            EXPECT_NE(now->path, old.path) << id;
            EXPECT_NE(now->bytes, old.bytes) << id << ": drawn in the font";
            EXPECT_FALSE(QFileInfo::exists(old.path)) << id << ": the fallback's file goes once the post is saved";
        }
        const auto published = drawnOf(QStringLiteral("published"));
        ASSERT_TRUE(published);
        EXPECT_TRUE(published->fallback) << "a published post keeps what went out";
        EXPECT_EQ(published->path, before[QStringLiteral("published")].path);
        EXPECT_TRUE(QFileInfo::exists(published->path));
        // The next round uses the same three ids and must not find these posts.
        for (const char* id : { "draft", "scheduled", "published" })
            waitForTask(services->posts()->delete_(QString::fromLatin1(id)));
        forgetDownloadedFont(remadeFont.family);
    }
}

TEST_F(FontRemakeFlow, AnInstallThatFailsOrIsCancelledDrawsNothingAgain)
{
    cardPost("draft", PostStatus::draft);
    const auto before = drawnOf(QStringLiteral("draft"));
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->fallback);

    // Set up after the draft was saved, so a count above zero can come just from the installs
    // below.
    int writes = 0;
    *beforeWrite = [&writes](std::shared_ptr<PostRepository>, PostPtr) {
        ++writes;
        return nothingMore();
    };

    // A file the service does not have: the install fails.
    const QString bold = QStringLiteral("/fontsource/fonts/bricolage-grotesque@5.3.0/latin-700-normal.ttf");
    // Kept so that the same file can be served again for the second half, after the 404.
    const Behaviour boldAnswer = answers.value(bold);
    answers[bold] = Behaviour::reply(404, "Not Found");
    // Made once and used for both installs. Planning succeeds although the bold file would be
    // answered with a 404, so the failure comes from the install itself.
    const FontInstallPlan plan = waitForTask(services->fontDownloads()->plan(QStringLiteral("bricolage-grotesque")));
    EXPECT_ANY_THROW(waitForTask(services->fontDownloads()->install(plan)));

    // Cancelled while its second file is on its way.
    answers[bold] = boldAnswer;
    // Cancels at the moment the request for the bold file arrives, which places the cancellation
    // in the middle of the install without relying on a delay.
    server.whenReceived([this](const ReceivedRequest& r) {
        if (r.target.endsWith("latin-700-normal.ttf"))
            services->fontDownloads()->cancelInstall(QStringLiteral("bricolage-grotesque"));
    });
    // A cancelled install returns an empty result, where the failed one above threw.
    EXPECT_EQ(waitForTask(services->fontDownloads()->install(plan)), std::nullopt);
    *beforeWrite = nullptr;
    EXPECT_EQ(writes, 0) << "no post is drawn again or saved";

    const auto after = drawnOf(QStringLiteral("draft"));
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->fallback);
    // The same path and the same bytes: the picture was neither replaced by a new file nor drawn
    // over in place.
    EXPECT_EQ(after->path, before->path);
    EXPECT_EQ(after->bytes, before->bytes);
}

// The drawing takes a while: a draft the person saved meanwhile keeps their words and what they saved, and
// the pictures drawn for the older draft do not stay behind in the media folder.
TEST_F(FontRemakeFlow, ADraftThePersonSavedWhileItWasDrawnKeepsTheirWords)
{
    cardPost("draft", PostStatus::draft);
    const auto before = drawnOf(QStringLiteral("draft"));
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->fallback);
    const QString mediaDir = QFileInfo(before->path).absolutePath();
    // Checked before the install, so a stray file found at the end must come from the drawing that
    // was given up.
    ASSERT_TRUE(strayMedia(mediaDir).isEmpty());

    *beforeWrite = personEdits;
    // The install itself still succeeds; just the new picture for the edited draft is given up.
    ASSERT_TRUE(install());
    *beforeWrite = nullptr;

    const PostPtr stored = waitForTask(services->posts()->get(QStringLiteral("draft")));
    ASSERT_TRUE(stored);
    // The hook saved these words after the drawing had begun from the older draft, so storing the
    // drawn post whole would have lost them.
    EXPECT_EQ(stored->text.toStdString(), personsWords.toStdString());
    const auto after = drawnOf(QStringLiteral("draft"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->path, before->path) << "the draft keeps the card it was saved with";
    EXPECT_TRUE(QFileInfo::exists(after->path));
    // The draft did not take the new card, so its file has no post that refers to it and must be
    // gone from the folder.
    EXPECT_EQ(strayMedia(mediaDir), QStringList {});
}

} // namespace
