#pragma once

#include <QByteArray>

#include <string_view>

namespace pelmora {

class FileReading;

/// The stored form's frame of a list of records, the array "[\n  <element>,\n  <element>\n]", found in a file
/// that comes whole or a piece at a time: each element, an object nesting at most `depthLimit` levels, is handed
/// on as soon as its last byte has come, and what was handed on is let go, so that a large file is never held
/// whole. Strings are skipped as JSON writes them, so a bracket inside a text never counts. Any other text is
/// `otherFrame`, to be read as a whole document.
class StoredFrameReader {
public:
    enum class Found { more, element, end, otherFrame };

    explicit StoredFrameReader(int depthLimit);

    void feed(const QByteArray& piece);
    /// Appends the reading's next piece, read straight into the reader's own room; answers the bytes added
    /// (valid until the next call), none at the reading's end. The room is reused from one piece to the next and
    /// grows to what a piece and the element it cuts take, no further.
    std::string_view feedFrom(FileReading& reading);
    /// The bytes the reader holds room for.
    qsizetype heldBytes() const { return m_text.capacity(); }
    /// The next element, valid until the next call, with `Found::element`; `more` asks for the next piece.
    /// `atEnd` says that no piece will come.
    Found next(std::string_view& element, bool atEnd);

private:
    enum class Phase { opening, element, separator };

    void startElement();
    void dropHandedOn();

    int m_depthLimit;
    QByteArray m_text;
    qsizetype m_from = 0; // where the element being looked for begins, or the end of the one handed on
    qsizetype m_at = 0;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_closedObject = false; // the element handed on last closed with a brace
    Phase m_phase = Phase::opening;
};

} // namespace pelmora
