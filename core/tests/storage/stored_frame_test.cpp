// The stored form's frame read a piece at a time: the elements it hands on, and the room it holds for them.

#include "storage/file_system.h"
#include "storage/stored_frame.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace pelmora {
namespace {

// A frame of `count` elements, the i-th with a text of 40 + (i * 37) % 3000 bytes, so that the pieces cut
// elements everywhere and some elements are longer than others before them.
QByteArray frameOf(int count, qsizetype& longest)
{
    QByteArray text("[\n  ");
    longest = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray element = "{\"id\": \"p" + QByteArray::number(i) + "\", \"text\": \""
            + QByteArray(40 + (i * 37) % 3000, char('a' + i % 26)) + "\"}";
        longest = std::max(longest, element.size());
        if (i > 0)
            text += ",\n  ";
        text += element;
    }
    return text + "\n]";
}

// Reads a large frame from a file in pieces, both as pieces handed to the reader and read straight into its
// room: every element comes whole and in order, and the reader never holds room for more than a piece beside
// the longest element (growing by appending alone holds up to twice what it needs, and a room that creeps
// along its text is made anew each time it runs out).
TEST(StoredFrameReader, AFrameReadInPiecesHoldsAPieceAndTheElementItCuts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qsizetype longest = 0;
    const QByteArray text = frameOf(4000, longest);
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }
    constexpr qsizetype pieceSize = 64 * 1024;
    // A little for the allocator's own rounding of a block.
    constexpr qsizetype rounding = 64;
    const std::shared_ptr<FileSystem> machine = localFileSystem();
    struct Case {
        const char* name;
        bool straightIntoRoom;
    };
    for (const Case& c : { Case { "pieces handed over", false }, Case { "read into the room", true } }) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<FileReading> reading = machine->readInPieces(path, pieceSize);
        ASSERT_TRUE(reading);
        StoredFrameReader frame(8);
        QList<QByteArray> elements;
        qsizetype read = 0;
        qsizetype mostHeld = 0;
        bool atEnd = false;
        for (;;) {
            std::string_view element;
            const StoredFrameReader::Found found = frame.next(element, atEnd);
            if (found == StoredFrameReader::Found::end)
                break;
            ASSERT_NE(found, StoredFrameReader::Found::otherFrame);
            if (found == StoredFrameReader::Found::element) {
                elements.append(QByteArray(element.data(), qsizetype(element.size())));
                continue;
            }
            if (c.straightIntoRoom) {
                const std::string_view piece = frame.feedFrom(*reading);
                ASSERT_EQ(QByteArray(piece.data(), qsizetype(piece.size())), text.mid(read, qsizetype(piece.size())));
                read += qsizetype(piece.size());
                atEnd = piece.empty();
            } else {
                const QByteArray piece = reading->next();
                EXPECT_LE(piece.capacity(), pieceSize + rounding);
                read += piece.size();
                atEnd = piece.isEmpty();
                frame.feed(piece);
            }
            mostHeld = std::max(mostHeld, frame.heldBytes());
        }
        EXPECT_EQ(read, text.size());
        ASSERT_EQ(elements.size(), 4000);
        EXPECT_TRUE(elements.front().startsWith("{\"id\": \"p0\""));
        EXPECT_TRUE(elements.back().startsWith("{\"id\": \"p3999\""));
        EXPECT_LE(mostHeld, pieceSize + longest + rounding);
    }
}

} // namespace
} // namespace pelmora
