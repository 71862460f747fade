#include "ui/compose/entity_highlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace pelmora {
namespace entity_highlighter_test {

// The highlighter's format at a position of the document: what is drawn there over the text's own style.
QTextCharFormat drawnAt(const QTextDocument& document, int position)
{
    const QTextBlock block = document.findBlock(position);
    const int inBlock = position - block.position();
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (inBlock >= range.start && inBlock < range.start + range.length)
            return range.format;
    }
    return QTextCharFormat();
}

class EntityHighlighting : public ::testing::Test {
protected:
    void SetUp() override
    {
        highlighter.setInfoColor(info);
        highlighter.setAccentColor(accent);
        document.setPlainText(text);
        // as in a text field: a document reports its changes (and so is highlighted as it changes) only
        // once it has a layout
        document.documentLayout();
        highlighter.setDocument(&document);
        // the first highlighting waits for the event loop, and until then typing is not highlighted
        QCoreApplication::processEvents();
    }
    int at(const QString& piece) const { return int(text.indexOf(piece)); }

    const QColor info = QColor(0x2B, 0x7F, 0xFF);
    const QColor accent = QColor(0xE0, 0x4F, 0x8C);
    const QString text = QStringLiteral("Morning over the harbour \U0001F305 #harbour\n"
                                        "Notes at https://example.com/notes#week-50 from @ferry@mastodon.social.\n"
                                        "\n"
                                        "C# and &#38; and 2024 #2024 stay plain, anna@example.org too");
    QTextDocument document;
    EntityHighlighter highlighter;
};

TEST_F(EntityHighlighting, DrawsEachPositionInItsEntitysStyle)
{
    const QString plainText = document.toPlainText();
    ASSERT_EQ(plainText, text);
    const QList<TextEntity> entities = findEntities(text);
    ASSERT_EQ(entities.size(), 3);
    QColor halfInfo = info;
    halfInfo.setAlphaF(0.5f);
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            continue;
        const QTextCharFormat drawn = drawnAt(document, i);
        const auto entity = std::find_if(
            entities.begin(), entities.end(), [&](const TextEntity& e) { return i >= e.start && i < e.end; });
        const std::string where = "at " + std::to_string(i) + " '" + text.mid(i, 1).toStdString() + "'";
        if (entity == entities.end()) {
            EXPECT_FALSE(drawn.hasProperty(QTextFormat::ForegroundBrush)) << where;
            EXPECT_FALSE(drawn.fontUnderline()) << where;
            continue;
        }
        if (entity->kind == EntityKind::link) {
            EXPECT_EQ(drawn.foreground().color(), info) << where;
            EXPECT_TRUE(drawn.fontUnderline()) << where;
            EXPECT_EQ(drawn.underlineColor(), halfInfo) << where;
        } else {
            EXPECT_EQ(drawn.foreground().color(), accent) << where;
            EXPECT_EQ(drawn.fontWeight(), QFont::DemiBold) << where;
            EXPECT_FALSE(drawn.fontUnderline()) << where;
        }
    }
    EXPECT_EQ(drawnAt(document, at(QStringLiteral("#harbour"))).fontWeight(), QFont::DemiBold);
    EXPECT_TRUE(drawnAt(document, at(QStringLiteral("https://"))).fontUnderline());
    EXPECT_EQ(drawnAt(document, at(QStringLiteral("@ferry"))).foreground().color(), accent);
    EXPECT_EQ(drawnAt(document, at(QStringLiteral("\U0001F305"))).fontFamilies().toStringList(),
        QStringList { QStringLiteral("Noto Color Emoji") });
}

TEST_F(EntityHighlighting, ComposingDrawsTheTextTheOrdinaryWay)
{
    ASSERT_TRUE(drawnAt(document, at(QStringLiteral("#harbour"))).hasProperty(QTextFormat::ForegroundBrush));
    QSignalSpy changed(&highlighter, &EntityHighlighter::composingChanged);
    highlighter.setComposing(true);
    EXPECT_EQ(changed.count(), 1);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        EXPECT_TRUE(block.layout()->formats().isEmpty()) << block.text().toStdString();
    // typing while composing adds no format either
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral(" #new"));
    EXPECT_TRUE(document.lastBlock().layout()->formats().isEmpty());

    highlighter.setComposing(false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(
        drawnAt(document, int(document.toPlainText().indexOf(QStringLiteral("#new")))).fontWeight(), QFont::DemiBold);
    EXPECT_EQ(drawnAt(document, at(QStringLiteral("#harbour"))).foreground().color(), accent);
}

TEST_F(EntityHighlighting, NeverChangesTheTextTheUndoHistoryOrTheCursor)
{
    QTextCursor cursor(&document);
    cursor.setPosition(at(QStringLiteral("#harbour")) + 3);
    const int undoSteps = document.availableUndoSteps();
    document.setModified(false);

    highlighter.rehighlight();
    highlighter.setAccentColor(QColor(0x11, 0x22, 0x33));
    highlighter.setEmojiFontFamily(QStringLiteral("Twemoji"));
    highlighter.setComposing(true);
    highlighter.setComposing(false);

    EXPECT_EQ(document.toPlainText(), text);
    EXPECT_EQ(document.availableUndoSteps(), undoSteps);
    EXPECT_FALSE(document.isModified());
    EXPECT_EQ(cursor.position(), at(QStringLiteral("#harbour")) + 3);
    EXPECT_EQ(drawnAt(document, at(QStringLiteral("#harbour"))).foreground().color(), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(drawnAt(document, at(QStringLiteral("\U0001F305"))).fontFamilies().toStringList(),
        QStringList { QStringLiteral("Twemoji") });
}

TEST_F(EntityHighlighting, TypingRedrawsTheLineItFallsIn)
{
    // "#2024" becomes a hashtag once a letter follows; the line's other text stays as it was
    const int pos = at(QStringLiteral("#2024 ")) + 5;
    QTextCursor cursor(&document);
    cursor.setPosition(pos);
    cursor.insertText(QStringLiteral("g"));
    EXPECT_EQ(drawnAt(document, pos - 5).fontWeight(), QFont::DemiBold);
    EXPECT_EQ(drawnAt(document, pos).fontWeight(), QFont::DemiBold);
    EXPECT_FALSE(drawnAt(document, at(QStringLiteral("C#")) + 1).hasProperty(QTextFormat::ForegroundBrush));
    // and a line break ends the link it splits
    const int inLink = at(QStringLiteral("notes#week"));
    cursor.setPosition(inLink);
    cursor.insertText(QStringLiteral("\n"));
    EXPECT_TRUE(drawnAt(document, inLink - 1).fontUnderline());
    EXPECT_FALSE(drawnAt(document, inLink + 1).fontUnderline()) << "\"notes\" starts the next line, no link";
}

TEST(EntityHighlighterDocument, HighlightsTheDocumentOfAQmlTextEdit)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Pelmora.Compose
        TextEdit {
            id: edit
            text: "Hello #world"
            property alias highlighter: highlighter
            EntityHighlighter {
                id: highlighter
                textDocument: edit.textDocument
                composing: edit.inputMethodComposing
                accentColor: "#e04f8c"
            }
        }
    )",
        QUrl());
    std::unique_ptr<QObject> edit(component.create());
    ASSERT_TRUE(edit) << component.errorString().toStdString();
    auto* highlighter = edit->property("highlighter").value<EntityHighlighter*>();
    ASSERT_NE(highlighter, nullptr);
    auto* quickDocument = edit->property("textDocument").value<QQuickTextDocument*>();
    ASSERT_NE(quickDocument, nullptr);
    EXPECT_EQ(highlighter->textDocument(), quickDocument);
    QTextDocument* document = quickDocument->textDocument();
    ASSERT_EQ(highlighter->document(), document);
    EXPECT_FALSE(highlighter->composing());
    QCoreApplication::processEvents();
    EXPECT_EQ(drawnAt(*document, 7).fontWeight(), QFont::DemiBold);
    EXPECT_EQ(drawnAt(*document, 7).foreground().color(), QColor(0xE0, 0x4F, 0x8C));
    EXPECT_FALSE(drawnAt(*document, 2).hasProperty(QTextFormat::FontWeight));
    EXPECT_EQ(edit->property("text").toString(), QStringLiteral("Hello #world"));

    QSignalSpy changed(highlighter, &EntityHighlighter::textDocumentChanged);
    highlighter->setTextDocument(nullptr);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(highlighter->document(), nullptr);
    EXPECT_TRUE(document->firstBlock().layout()->formats().isEmpty()) << "letting go clears its formats";
    EXPECT_EQ(highlighter->emojiFontFamily(), QStringLiteral("Noto Color Emoji"));
}

} // namespace entity_highlighter_test
} // namespace pelmora
