#include "ui/compose/article_media_body.h"
#include "ui/compose/article_media_chooser.h"

#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QSignalSpy>
#include <QUrl>

#include <functional>

#include <gtest/gtest.h>

namespace pelmora {
namespace article_media_body_test {

using testing::composerMedia;
using testing::ComposerWorld;

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// A composer in article mode holding the given files and blocks.
struct Article {
    // The composer is built from the world's sources, so the world has to be declared first and is
    // destroyed last.
    ComposerWorld world;
    ComposerNotifier composer { world.sources() };

    // Files are added before the blocks that name them. setArticle then replaces the whole
    // document, so the article holds just the given blocks and has no cover or other fields set.
    Article(const MediaList& media, const ArticleBlocks& blocks)
    {
        if (!media.isEmpty())
            composer.addMedia(media);
        composer.enterArticleMode();
        ArticleDocument article;
        article.blocks = blocks;
        composer.setArticle(article);
    }
    // Relies on the constructor having entered article mode, since the optional is dereferenced
    // without a check.
    const ArticleDocument& article() const { return *composer.state().article; }
};

TEST(ArticleMediaBody, AGalleryShowsARemovedFileAsAPlaceholderWithoutCloseOrAltButton)
{
    Article a({ composerMedia(q("p1")), composerMedia(q("p2")), composerMedia(q("p3")) },
        { ArticleGallery { q("g"), { { q("p1") }, { q("p2") }, { q("p3") } }, q("Views") } });
    a.composer.removeMedia(q("p2"));
    // Removing the file through the composer takes it out of the blocks; a block read from elsewhere may
    // still name it, and then shows the placeholder.
    const ArticleGallery stale { q("g"), { { q("p1") }, { q("p2") }, { q("p3") } } };
    // The post holds p1 and p3 by now, while the hand-built gallery still names p2. The result has
    // one tile per reference, not per file, so the gap stays visible in its place.
    const QList<ArticleMediaTile> tiles = articleMediaTiles(stale, a.composer.state().media);
    // Stops the test on a wrong size, because the lines below index the list.
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_TRUE(tiles[0].attachment && tiles[0].closeButton);
    EXPECT_FALSE(tiles[1].attachment) << "File removed";
    EXPECT_FALSE(tiles[1].closeButton);
    EXPECT_TRUE(tiles[2].attachment && tiles[2].closeButton);
    EXPECT_FALSE(articleAltButton(stale, a.composer.state().media).shown);
}

// The ids are the complete new selection in its new order, not files to add to the old one.
TEST(ArticleMediaBody, ChoosingFilesRebuildsTheBlock)
{
    const ArticleMediaRef old { q("p1"), q("Caption"), q("Alt"), q("Credit") };
    struct Case {
        const char* name;
        ArticleBlock block;
        QStringList ids;
        // std::nullopt means that no block is left and it should be taken out of the article.
        std::optional<ArticleBlock> expected;
    };
    // A block for one file takes the first id and ignores the rest. A new file there inherits
    // caption and credit but not alt text, which described the old file. In the gallery going from
    // p1, p2 to p2, p3, p1, the kept photos move with their whole references, alt text included,
    // and p3 starts with a bare one.
    const Case cases[] = {
        { "an image keeps caption and credit, not the alt text", ArticleImage { q("i"), old }, { q("p2") },
            ArticleImage { q("i"), { q("p2"), q("Caption"), std::nullopt, q("Credit") } } },
        { "a video alike", ArticleVideo { q("v"), old }, { q("v2"), q("v3") },
            ArticleVideo { q("v"), { q("v2"), q("Caption"), std::nullopt, q("Credit") } } },
        { "an empty answer leaves a sound block", ArticleAudio { q("a"), old }, {}, ArticleAudio { q("a"), old } },
        { "a gallery reorders and keeps each kept photo's reference",
            ArticleGallery { q("g"), { old, { q("p2"), q("Two") } }, q("Views") }, { q("p2"), q("p3"), q("p1") },
            ArticleGallery { q("g"), { { q("p2"), q("Two") }, { q("p3") }, old }, q("Views") } },
        { "a gallery without photos goes", ArticleGallery { q("g"), { old } }, {}, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(articleBlockWithMediaIds(c.block, c.ids), c.expected) << c.name;
}

// An empty list has two meanings. articleBlockWithMediaIds drops a gallery that gets no ids, but
// from the chooser an empty answer means nothing was chosen, so mediaChosen must leave the block
// alone. Only takeOut may empty the gallery and so remove it.
TEST(ArticleMediaBody, TheLastPhotoTakenOutRemovesTheGalleryAndAnEmptyAnswerChangesNothing)
{
    Article a({ composerMedia(q("p1")) },
        { ArticleParagraph::plain(q("t"), q("Words")), ArticleGallery { q("g"), { { q("p1") } } } });
    ArticleMediaBodyModel body;
    body.setComposer(&a.composer);
    body.setBlockId(q("g"));
    body.mediaChosen({});
    EXPECT_NE(a.article().blockById(q("g")), nullptr);
    body.takeOut(q("p1"));
    EXPECT_EQ(a.article().blockById(q("g")), nullptr);
    EXPECT_NE(a.article().blockById(q("t")), nullptr);
}

TEST(ArticleMediaBody, SideFieldsAndTheEmbedAddress)
{
    // Side fields are addressed by name. A blank caption becomes nullopt and not an empty string,
    // and the rest of the reference stays as it was.
    const ArticleImage image { q("i"), { q("p1"), q("Old"), q("Alt"), q("By") } };
    EXPECT_EQ(articleBlockWithSideField(image, q("caption"), q("")),
        ArticleBlock(ArticleImage { q("i"), { q("p1"), std::nullopt, q("Alt"), q("By") } }));
    EXPECT_EQ(articleBlockWithSideField(image, q("credit"), q("Ana")),
        ArticleBlock(ArticleImage { q("i"), { q("p1"), q("Old"), q("Alt"), q("Ana") } }));
    const ArticleEmbed embed { q("e"), q("https://old.example"), q("Look") };
    struct Case {
        const char* typed;
        const char* stored;
        bool error;
    };
    // Unlike the canonical URL in the fields panel, this address is trimmed before it is stored. A
    // refused one is stored as an empty string, because the embed's url is a plain string, and the
    // old address does not survive it.
    const Case cases[] = {
        { " https://video.example/v/1 ", "https://video.example/v/1", false },
        { "", "", false },
        { "   ", "", false },
        { "javascript:alert(1)", "", true },
        { "mailto:a@example.com", "", true },
        { "video.example/v/1", "", true },
        { "/local", "", true },
    };
    // Both functions get the same text, which tells blank from refused: "   " and "/local" both
    // store an empty address, but only the second gives an error.
    for (const Case& c : cases) {
        EXPECT_EQ(articleBlockWithSideField(embed, q("url"), q(c.typed)),
            ArticleBlock(ArticleEmbed { q("e"), q(c.stored), q("Look") }))
            << c.typed;
        EXPECT_EQ(!articleEmbedUrlError(q(c.typed)).isEmpty(), c.error) << c.typed;
    }

    Article a({}, { ArticleEmbed { q("e") } });
    ArticleMediaBodyModel body;
    body.setComposer(&a.composer);
    body.setBlockId(q("e"));
    // An ftp address has a scheme and a host, so it is the scheme that gets it refused. The model
    // keeps the text and the block does not.
    body.setUrl(q("ftp://files.example/x"));
    EXPECT_EQ(a.article().blockById(q("e"))->as<ArticleEmbed>()->url, q(""));
    EXPECT_EQ(body.url(), q("ftp://files.example/x")) << "the person's words stay in the field";
    EXPECT_FALSE(body.urlError().isEmpty());
    body.setUrl(q("https://files.example/x"));
    EXPECT_EQ(a.article().blockById(q("e"))->as<ArticleEmbed>()->url, q("https://files.example/x"));
    EXPECT_TRUE(body.urlError().isEmpty());
}

// The button needs a file that is in the post and can be looked at. The audio case fails on the
// kind of file although s1 exists; the last case fails because no file has that id.
TEST(ArticleMediaBody, TheAltTextButtonIsForOneFileThatIsNoSound)
{
    MediaAttachment described = composerMedia(q("p1"));
    described.altText = q("Boats at dawn");
    const MediaList media
        = { described, composerMedia(q("v1"), q("video/mp4")), composerMedia(q("s1"), q("audio/mpeg")) };
    const ArticleAltButton photo = articleAltButton(ArticleImage { q("i"), { q("p1") } }, media);
    EXPECT_TRUE(photo.shown);
    EXPECT_TRUE(photo.hasAlt);
    // Existing alt text is repeated in the label; without any, the label is the bare words.
    EXPECT_EQ(photo.label, q("Alt text: Boats at dawn"));
    const ArticleAltButton video = articleAltButton(ArticleVideo { q("v"), { q("v1") } }, media);
    EXPECT_TRUE(video.shown);
    EXPECT_FALSE(video.hasAlt);
    EXPECT_EQ(video.label, q("Alt text"));
    EXPECT_FALSE(articleAltButton(ArticleAudio { q("a"), { q("s1") } }, media).shown);
    EXPECT_FALSE(articleAltButton(ArticleImage { q("i"), { q("gone") } }, media).shown);
}

// A file counts as in the article when a block or the cover names it. With p1 in a block, two
// files leave one outside and three leave two; making p2 the cover brings the count for the first
// pair to zero.
TEST(ArticleFiles, TheLineCountsTheFilesOutsideTheArticle)
{
    ArticleDocument article;
    EXPECT_EQ(articleFilesLine({}, article),
        q("Photos, videos and sound files you add here can be placed anywhere in the article."));
    article.blocks = { ArticleImage { q("i"), { q("p1") } } };
    const MediaList two = { composerMedia(q("p1")), composerMedia(q("p2")) };
    EXPECT_EQ(articleFilesLine(two, article),
        q("1 file is not in the article: the blogs leave it out, the social networks get it."));
    EXPECT_EQ(articleFilesLine({ composerMedia(q("p1")), composerMedia(q("p2")), composerMedia(q("p3")) }, article),
        q("2 files are not in the article: the blogs leave them out, the social networks get them."));
    article.cover = ArticleMediaRef { q("p2") };
    EXPECT_EQ(articleFilesLine(two, article),
        q("Every file is in the article. The social networks get them with the short version."));

    // This article has no cover, so p2 is outside it again and is marked as social only.
    Article a(two, { ArticleImage { q("i"), { q("p1") } } });
    ArticleFilesModel files;
    files.setComposer(&a.composer);
    const QVariantList shown = files.files();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].toMap()[q("caption")], q("In the article"));
    EXPECT_EQ(shown[1].toMap()[q("caption")], q("Social only"));
    EXPECT_EQ(shown[1].toMap()[q("removeTooltip")], q("Remove this file from the post"));
    // Removing here takes the file out of the post itself, and the image block that showed it goes
    // too.
    files.remove(q("p1"));
    EXPECT_EQ(a.article().blockById(q("i")), nullptr) << "the file leaves the blocks with the post";
}

// Words typed in the article leave the panel's thumbnails alone: it tells of a change only when a file comes,
// goes, or moves in or out of the article.
TEST(ArticleFiles, OnlyAChangeOfTheFilesIsTold)
{
    Article a({ composerMedia(q("p1")), composerMedia(q("p2")) },
        { ArticleParagraph::plain(q("t"), q("Boats")), ArticleImage { q("i"), { q("p1") } } });
    ArticleFilesModel files;
    files.setComposer(&a.composer);
    // Attached after setComposer, so what the model emits while connecting is not counted.
    QSignalSpy changed(&files, &ArticleFilesModel::changed);
    ArticleDocument typed = a.article();
    // The paragraph keeps its id and changes only its words, as typing would. The composer changes
    // twice here, and neither change may reach the panel.
    typed.blocks[0] = ArticleParagraph::plain(q("t"), q("Boats come in"));
    a.composer.setArticle(typed);
    a.composer.setTitle(q("Harbour"));
    EXPECT_EQ(changed.count(), 0);

    // Moves p2 from outside the article to inside it. The list of files stays the same, yet the
    // caption of p2 changes, so one signal is due.
    typed.blocks.append(ArticleImage { q("j"), { q("p2") } });
    a.composer.setArticle(typed);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(files.files()[1].toMap()[q("caption")], q("In the article"));
    // Removal touches both the media list and the image block, so the number of signals is left
    // open.
    a.composer.removeMedia(q("p1"));
    EXPECT_GT(changed.count(), 1) << "the file left the post";
    EXPECT_EQ(files.files().size(), 1);
}

// Words typed elsewhere in the article leave a media body alone; a change of its own block or of a file it
// shows is told.
TEST(ArticleMediaBody, OnlyAChangeOfItsBlockOrItsFilesIsTold)
{
    // p3 is in the post but not in the gallery, which makes its alt text a change the body must
    // not report.
    Article a({ composerMedia(q("p1")), composerMedia(q("p2")), composerMedia(q("p3")) },
        { ArticleParagraph::plain(q("t"), q("Boats")), ArticleGallery { q("g"), { { q("p1") }, { q("p2") } } } });
    ArticleMediaBodyModel body;
    body.setComposer(&a.composer);
    body.setBlockId(q("g"));
    QSignalSpy changed(&body, &ArticleMediaBodyModel::changed);
    ArticleDocument typed = a.article();
    typed.blocks[0] = ArticleParagraph::plain(q("t"), q("Boats come in"));
    a.composer.setArticle(typed);
    a.composer.setTitle(q("Harbour"));
    a.composer.setAltText(q("p3"), q("Not in this gallery"));
    EXPECT_EQ(changed.count(), 0);

    // The rows run in order on the same article and depend on it: p2 gets its alt text while still
    // in the gallery, then the files become p1 and p3, and removing p1 leaves p3 alone.
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        { "its caption", [&] { body.setCaption(q("Views")); } },
        { "a file's alt text", [&] { a.composer.setAltText(q("p2"), q("The pier")); } },
        { "its files",
            [&] {
                body.mediaChosen({ q("p1"), q("p3") });
            } },
        { "a file leaving the post", [&] { a.composer.removeMedia(q("p1")); } },
    };
    for (const auto& c : changes) {
        // Counted afresh for each row, so signals from an earlier change cannot make a later one
        // pass.
        const qsizetype before = changed.count();
        c.change();
        EXPECT_GT(changed.count(), before) << c.what;
    }
    EXPECT_EQ(body.chooserSelected(), QStringList { q("p3") });
}

// The chooser over a composer, importing "files" by their names and recording what it deletes again.
struct Chooser {
    Article article;
    ArticleMediaChooserModel model;
    QStringList discarded;
    // While this is null an import finishes without waiting. A test that sets it holds imports
    // back until it calls complete().
    std::shared_ptr<Completion> importGate;

    explicit Chooser(const MediaList& media)
        : article(media, {})
    {
        model.setComposer(&article.composer);
        // The file's name decides the outcome: ".txt" throws as unsupported, ".mp4" becomes a
        // video and anything else a JPEG. For "/picked/a.jpg" the id is "new-a.jpg". The path is
        // taken by value because a coroutine may outlive its caller's argument while it is
        // suspended.
        model.setFiles(
            [this](QString path) -> QCoro::Task<MediaAttachment> {
                // A copy of the shared pointer keeps the gate alive for as long as this import
                // waits on it.
                if (auto gate = importGate) {
                    auto waiting = gate->wait();
                    co_await std::move(waiting);
                }
                const QString name = path.section(u'/', -1);
                if (name.endsWith(q(".txt")))
                    throw UnsupportedMediaException(name, q("text/plain"));
                const QString mime = name.endsWith(q(".mp4")) ? q("video/mp4") : q("image/jpeg");
                MediaAttachment made = composerMedia(q("new-") + name, mime);
                made.fileName = name;
                co_return made;
            },
            [this](MediaAttachment attachment) -> QCoro::Task<void> {
                // Only notes the id, so a test can tell which imported files were given back and
                // in what order.
                discarded.append(attachment.id);
                co_return;
            });
    }
    static QList<QUrl> files(const QStringList& names)
    {
        QList<QUrl> out;
        for (const QString& name : names)
            out.append(QUrl::fromLocalFile(q("/picked/") + name));
        return out;
    }
};

// A title passed in replaces the one made from kind and count.
TEST(ArticleMediaChooser, TitlesLinesAndWhatIsOffered)
{
    EXPECT_EQ(articleChooserTitle(ArticleMediaKind::photo, true), q("Choose photos"));
    EXPECT_EQ(articleChooserTitle(ArticleMediaKind::sound, false), q("Choose a sound file"));
    EXPECT_EQ(
        articleChooserTitle(ArticleMediaKind::photo, false, q("Choose the cover photo")), q("Choose the cover photo"));
    EXPECT_EQ(articleChooserLine(ArticleMediaKind::photo, false),
        q("This post has no photos yet. Add one from this device."));
    // The card is a PNG like the first photo but is marked as generated, so it is not offered. The
    // GIF counts as a photo, not as a video.
    const MediaList media = { composerMedia(q("p"), q("image/png")), composerMedia(q("card"), q("image/png"), true),
        composerMedia(q("g"), q("image/gif")), composerMedia(q("v"), q("video/mp4")),
        composerMedia(q("s"), q("audio/mpeg")) };
    const auto ids = [](const MediaList& list) {
        QStringList out;
        for (const MediaAttachment& m : list)
            out.append(m.id);
        return out;
    };
    EXPECT_EQ(ids(articleMediaOffered(media, ArticleMediaKind::photo)), (QStringList { q("p"), q("g") }));
    EXPECT_EQ(ids(articleMediaOffered(media, ArticleMediaKind::video)), QStringList { q("v") });
    EXPECT_EQ(ids(articleMediaOffered(media, ArticleMediaKind::sound)), QStringList { q("s") });
}

// The answer carries one id, since one file fits, but both imported files stay in the post and
// nothing is deleted.
TEST(ArticleMediaChooser, SingleChoiceClosesWithTheFirstPhotoAddedAndKeepsBothInThePost)
{
    Chooser c({});
    QSignalSpy answered(&c.model, &ArticleMediaChooserModel::answered);
    testing::waitForTask(c.model.addFilesTask(Chooser::files({ q("a.jpg"), q("b.jpg") })));
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered[0][0].toStringList(), QStringList { q("new-a.jpg") });
    EXPECT_EQ(c.article.composer.state().media.size(), 2);
    EXPECT_TRUE(c.discarded.isEmpty());
}

TEST(ArticleMediaChooser, MultipleChoicePicksOnlyMatchingFilesAndSaysSo)
{
    Chooser c({ composerMedia(q("p1")) });
    c.model.setMultiple(true);
    c.model.setSelected({ q("p1") });
    QSignalSpy toasts(&c.model, &ArticleMediaChooserModel::toastAsked);
    QSignalSpy answered(&c.model, &ArticleMediaChooserModel::answered);
    // Three files meet three outcomes: the video joins the post without being picked, the photo is
    // added and picked, and the text file is skipped without ending the import. Along with p1 that
    // makes three files in the post and two picks.
    testing::waitForTask(c.model.addFilesTask(Chooser::files({ q("clip.mp4"), q("b.jpg"), q("notes.txt") })));
    EXPECT_EQ(answered.count(), 0) << "the sheet stays open";
    EXPECT_EQ(c.model.picked(), (QStringList { q("p1"), q("new-b.jpg") }));
    EXPECT_EQ(c.article.composer.state().media.size(), 3) << "the video joins the post too";
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts[0][0].toString(), q("Added to the post. Only photos can go in this block."));
    EXPECT_EQ(c.model.useLabel(), q("Use 2"));
    // A tap toggles, and a newly picked file goes to the end. Clearing both and tapping the new
    // photo first therefore reverses the answer.
    c.model.tap(q("p1"));
    c.model.tap(q("new-b.jpg"));
    EXPECT_EQ(c.model.useLabel(), q("Use"));
    EXPECT_FALSE(c.model.canUse());
    c.model.tap(q("new-b.jpg"));
    c.model.tap(q("p1"));
    c.model.use();
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered[0][0].toStringList(), (QStringList { q("new-b.jpg"), q("p1") })) << "in picking order";
}

// Files still being imported when the sheet went away never reach the post: they are deleted from the
// media folder rather than left there.
TEST(ArticleMediaChooser, FilesImportedAfterTheSheetClosedAreDeleted)
{
    Chooser c({});
    // Has to be set before the files are added, because the importer reads it as it starts.
    c.importGate = std::make_shared<Completion>();
    QSignalSpy answered(&c.model, &ArticleMediaChooserModel::answered);
    auto adding = c.model.addFilesTask(Chooser::files({ q("a.jpg"), q("b.jpg") }));
    // Closing the sheet answers with an empty list, the same answer that mediaChosen treats as no
    // change.
    c.model.dismiss();
    ASSERT_EQ(answered.count(), 1);
    EXPECT_TRUE(answered[0][0].toStringList().isEmpty());
    c.importGate->complete();
    // The task must run to its end before the checks, since the imports finish only after the gate
    // opens.
    testing::waitForTask(std::move(adding));
    EXPECT_TRUE(c.article.composer.state().media.isEmpty());
    EXPECT_EQ(c.discarded, (QStringList { q("new-a.jpg"), q("new-b.jpg") }));
    EXPECT_EQ(answered.count(), 1) << "no second answer";
}

// An unsupported file is merely skipped, but any other failure ends the whole batch. The first
// photo was already imported by then, so it is handed to the deleter and does not join the post.
TEST(ArticleMediaChooser, APickerFailureLeavesTheSheetOpenAndDeletesWhatItImported)
{
    Chooser c({});
    // Replaces the pair of functions that the Chooser constructor set.
    c.model.setFiles(
        [](QString path) -> QCoro::Task<MediaAttachment> {
            if (path.endsWith(q("b.jpg")))
                throw std::runtime_error("The disk is full");
            co_return composerMedia(q("new-a"));
        },
        [&c](MediaAttachment attachment) -> QCoro::Task<void> {
            c.discarded.append(attachment.id);
            co_return;
        });
    QSignalSpy toasts(&c.model, &ArticleMediaChooserModel::toastAsked);
    testing::waitForTask(c.model.addFilesTask(Chooser::files({ q("a.jpg"), q("b.jpg") })));
    EXPECT_TRUE(c.model.shown());
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts[0][0].toString(), q("Could not open the picker: The disk is full"));
    // The second argument of the signal gives the kind of message, the first its text.
    EXPECT_EQ(toasts[0][1].toString(), q("error"));
    EXPECT_EQ(c.discarded, QStringList { q("new-a") });
    EXPECT_TRUE(c.article.composer.state().media.isEmpty());
}

TEST(ArticleMediaChooser, GeneratedFilesAreNeverOfferedAndTheGridFollowsThePost)
{
    Chooser c({ composerMedia(q("card"), q("image/png"), true) });
    EXPECT_TRUE(c.model.tiles().isEmpty());
    EXPECT_EQ(c.model.line(), q("This post has no photos yet. Add one from this device."));
    // Added straight to the composer after the model was attached: the grid must pick up the new
    // photo without another setComposer.
    c.article.composer.addMedia({ composerMedia(q("p")) });
    ASSERT_EQ(c.model.tiles().size(), 1);
    EXPECT_EQ(c.model.tiles()[0].toMap()[q("id")], q("p"));
}

} // namespace article_media_body_test
} // namespace pelmora
