/*
 * Checks how paragraphs of a post are linked to its photos and videos. One function derives the
 * summary row from the composer's state alone; the sheet's model builds a box per paragraph, each
 * with the media that can be picked for it. Picks go through the model into the composer, and the
 * boxes are read again afterwards to see the result. Which box is open belongs to the model, while
 * the links belong to the post.
 */
#include "ui/compose/paragraph_media_sheet.h"

#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace paragraph_media_sheet_test {

// The file name differs from the id and path on purpose, so a label such as "Photo p.file" shows
// that it was built from the file name.
MediaAttachment item(const QString& id, const QString& mime)
{
    MediaAttachment m;
    m.id = id;
    m.path = id;
    m.mimeType = mime;
    m.fileName = id + QStringLiteral(".file");
    return m;
}

class ParagraphMediaSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        composer = std::make_unique<ComposerNotifier>(world.sources());
        model.setComposer(composer.get());
    }
    // Asks the model for its boxes again on each call and returns a copy, so a result held across
    // a pick shows the state before it. The index must be in range.
    QVariantMap box(int i) const { return model.boxes().at(i).toMap(); }
    // Gives an empty map when the box does not offer the id. Values read from that are false or
    // empty, not an error.
    QVariantMap tile(int box, const QString& id) const
    {
        // The parameter hides the method of the same name, hence the explicit this.
        for (const QVariant& v : this->box(box).value(QStringLiteral("picks")).toList()) {
            if (v.toMap().value(QStringLiteral("mediaId")).toString() == id)
                return v.toMap();
        }
        return {};
    }

    testing::ComposerWorld world;
    std::unique_ptr<ComposerNotifier> composer;
    ParagraphMediaModel model;
};

TEST_F(ParagraphMediaSheet, TheRowFollowsWhatCanBeLinkedAndWhatIs)
{
    struct Case {
        const char* name;
        QString text;
        bool photo;
        bool thread;
        // Index from 0 of the paragraph to link to the photo, or -1 for no link.
        int linkParagraph;
        bool shown;
        QString label;
        bool strong;
        QString button;
        bool enabled;
    };
    const QString two = QStringLiteral("one\n\ntwo");
    const Case cases[] = {
        { "one paragraph", QStringLiteral("one"), true, false, -1, false, {}, false, {}, false },
        { "no photo", two, false, false, -1, false, {}, false, {}, false },
        { "nothing linked", two, true, false, -1, true, QStringLiteral("No paragraph linked to a photo or video"),
            false, QStringLiteral("Link paragraphs to media"), true },
        { "one linked", two, true, false, 1, true, QStringLiteral("1 paragraph linked to photos or videos"), true,
            QStringLiteral("Edit paragraph links"), true },
        { "a thread", two, true, true, 0, true, QStringLiteral("Paragraph links are off in a thread"), false,
            QStringLiteral("Edit paragraph links"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears text, media and parts left by the row before. The steps after it keep their
        // order: the paragraphs and the photo have to exist before they can be linked.
        composer->clearPost();
        composer->setText(c.text);
        if (c.photo)
            composer->addMedia({ item(QStringLiteral("p"), QStringLiteral("image/jpeg")) });
        if (c.linkParagraph >= 0)
            composer->toggleParagraphMedia(c.linkParagraph, QStringLiteral("p"));
        // The part is added after the link, so this row has a link that is not in use: the button
        // still says "Edit", but it is disabled and the label is not strong.
        if (c.thread)
            composer->setPart(composer->addPart(), QStringLiteral("more"));
        const ParagraphMediaRowView row = paragraphMediaRow(composer->state());
        EXPECT_EQ(row.shown, c.shown);
        EXPECT_EQ(row.label, c.label);
        EXPECT_EQ(row.strong, c.strong);
        EXPECT_EQ(row.button, c.button);
        EXPECT_EQ(row.enabled, c.enabled);
    }
    composer->clearPost();
    composer->setText(QStringLiteral("a\n\nb\n\nc"));
    composer->addMedia({ item(QStringLiteral("p"), QStringLiteral("image/jpeg")),
        item(QStringLiteral("q"), QStringLiteral("video/mp4")) });
    composer->toggleParagraphMedia(0, QStringLiteral("p"));
    // Paragraphs 1 and 3 of three are linked, so the label counts 2, in the plural. The table
    // above covers the singular.
    composer->toggleParagraphMedia(2, QStringLiteral("q"));
    EXPECT_EQ(model.rowLabel(), QStringLiteral("2 paragraphs linked to photos or videos"));
}

TEST_F(ParagraphMediaSheet, WithoutTwoParagraphsAndAPhotoTheSheetShowsItsHint)
{
    composer->setText(QStringLiteral("only one"));
    composer->addMedia({ item(QStringLiteral("p"), QStringLiteral("image/jpeg")) });
    EXPECT_FALSE(model.hasBoxes());
    // The photo was there already, so the second paragraph alone is what brings the boxes.
    composer->setText(QStringLiteral("one\n\ntwo"));
    EXPECT_TRUE(model.hasBoxes());
    EXPECT_EQ(model.boxes().size(), 2);
    // Keys count paragraphs from 0 and texts for people from 1: box 1 has the key "paragraph-1"
    // but its tooltip says paragraph 2.
    EXPECT_EQ(box(1).value(QStringLiteral("key")).toString(), QStringLiteral("paragraph-1"));
    EXPECT_EQ(box(1).value(QStringLiteral("linkKey")).toString(), QStringLiteral("paragraph-link-1"));
    EXPECT_EQ(
        box(1).value(QStringLiteral("tooltip")).toString(), QStringLiteral("Link photos and videos to paragraph 2"));
}

TEST_F(ParagraphMediaSheet, APickMovesAPhotoFromOneParagraphToAnother)
{
    composer->setText(QStringLiteral("one\n\ntwo\n\nthree"));
    composer->addMedia({ item(QStringLiteral("p"), QStringLiteral("image/jpeg")),
        item(QStringLiteral("song"), QStringLiteral("audio/mpeg")),
        item(QStringLiteral("v"), QStringLiteral("video/mp4")) });
    // Only the open box is used for picking; box 0 is opened first and its picks are counted:
    // three attachments, two of them offered.
    model.toggleOpen(0);
    EXPECT_EQ(model.openParagraph(), 0);
    EXPECT_EQ(box(0).value(QStringLiteral("picks")).toList().size(), 2) << "a sound file is never offered";
    model.pick(0, QStringLiteral("p"));
    EXPECT_TRUE(tile(0, QStringLiteral("p")).value(QStringLiteral("selected")).toBool());
    EXPECT_TRUE(model.clearShown());

    model.toggleOpen(2);
    EXPECT_FALSE(box(0).value(QStringLiteral("open")).toBool()) << "one box open at a time";
    EXPECT_TRUE(box(0).value(QStringLiteral("active")).toBool()) << "closed with a link: drawn active";
    EXPECT_EQ(box(0).value(QStringLiteral("badge")).toString(), QStringLiteral("1"));
    EXPECT_EQ(box(2).value(QStringLiteral("tooltip")).toString(), QStringLiteral("Done"));
    // A photo belongs to at most one paragraph, so picking it here also takes it from paragraph 1,
    // whose entry disappears altogether.
    model.pick(2, QStringLiteral("p"));
    EXPECT_EQ(composer->state().postParagraphMedia().count(0), 0u) << "paragraph 1 lost it";

    model.toggleOpen(0);
    // Paragraph 1 still offers the photo, so it can be taken back, but dims it and marks it with
    // the paragraph that holds it: index 2, shown as "¶ 3".
    const QVariantMap moved = tile(0, QStringLiteral("p"));
    EXPECT_FALSE(moved.value(QStringLiteral("selected")).toBool());
    EXPECT_TRUE(moved.value(QStringLiteral("dimmed")).toBool());
    EXPECT_EQ(moved.value(QStringLiteral("chip")).toString(), QStringLiteral("\u00b6 3"));
    EXPECT_EQ(moved.value(QStringLiteral("key")).toString(), QStringLiteral("paragraph-0-pick-p"));
    EXPECT_EQ(moved.value(QStringLiteral("accessibleName")).toString(),
        QStringLiteral("Photo p.file, linked to paragraph 3"));
    // The kind comes from the MIME type, and an item without a link has no ending about a
    // paragraph.
    EXPECT_EQ(tile(0, QStringLiteral("v")).value(QStringLiteral("accessibleName")).toString(),
        QStringLiteral("Video v.file"));

    model.clearAll();
    EXPECT_FALSE(model.clearShown());
    // Box 0 is still open at this point, so closing the sheet is what resets the open paragraph to
    // -1, meaning none.
    model.closed();
    EXPECT_EQ(model.openParagraph(), -1);
}

} // namespace paragraph_media_sheet_test
} // namespace pelmora
