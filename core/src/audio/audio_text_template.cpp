/*
 * Turns a template into text in two passes: the parser splits it into a tree of literals, tokens
 * and bracketed groups, then the tree is filled from the tags. Parsing never looks at the tags, so
 * the structure depends on the template alone. Filling works from the inside out: a group in which
 * nothing has a value reports none to its parent, which then drops it and its separators just as
 * it does for a token without a value.
 */
#include "audio/audio_text_template.h"

#include "util/text_values.h"

#include <QList>

#include <algorithm>
#include <vector>

namespace pelmora {

namespace {

// A name not listed here stays in the text with its braces. A new token needs an entry here and a
// branch in audioTextTokenValue; with the entry alone it would parse but never have a value.
constexpr QStringView tokenNames[] = { u"title", u"artist", u"album", u"albumArtist", u"year", u"genre", u"track" };

// A group holds at least one token or inner group among its children, since the parser folds
// brackets without one into literal text.
struct Node {
    enum class Kind { literal, token, group };
    Kind kind = Kind::literal;
    /// The literal text, the token's name, or the group's opening bracket (with the space that stood
    /// right before it, so that the space vanishes with the group).
    QString text;
    QChar close;
    std::vector<Node> children;
};

// Active nodes can turn out to have no value; literals are the text between them.
bool isActive(const Node& node)
{
    return node.kind != Node::Kind::literal;
}

// Recursive descent over one shared position, which nested calls move on. An instance serves one
// parse(): a second would start at the end and give no nodes.
class Parser {
public:
    explicit Parser(QStringView text)
        : m_text(text)
    { }

    std::vector<Node> parse()
    {
        bool closed = false;
        // With a null closing character, a stray ")" or "]" at the top level is plain text.
        return sequence(QChar(), closed);
    }

private:
    // The length of a known token such as {title} at the position; 0 when there is none.
    qsizetype tokenLengthAt(qsizetype at) const
    {
        if (m_text[at] != u'{')
            return 0;
        qsizetype end = at + 1;
        // Only ASCII letters make a name, so "{track1}" and "{ title }" stay plain text.
        while (end < m_text.size()
            && ((m_text[end] >= u'a' && m_text[end] <= u'z') || (m_text[end] >= u'A' && m_text[end] <= u'Z')))
            ++end;
        if (end == at + 1 || end >= m_text.size() || m_text[end] != u'}')
            return 0;
        const QStringView name = m_text.sliced(at + 1, end - at - 1);
        if (std::find(std::begin(tokenNames), std::end(tokenNames), name) == std::end(tokenNames))
            return 0;
        // Both braces count: "{title}" gives 7, from which the caller cuts a name of 7 - 2 = 5
        // characters.
        return end + 1 - at;
    }

    // The nodes up to the closing character (none for the whole template); `closed` tells whether it was met.
    std::vector<Node> sequence(QChar closing, bool& closed)
    {
        std::vector<Node> nodes;
        QString buffer;
        // Must run before an active node is added, or the text gathered so far would land behind
        // it.
        auto flush = [&] {
            if (!buffer.isEmpty()) {
                nodes.push_back(Node { Node::Kind::literal, buffer, {}, {} });
                buffer.clear();
            }
        };
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (!closing.isNull() && c == closing) {
                ++m_pos;
                flush();
                closed = true;
                return nodes;
            }
            if (const qsizetype length = tokenLengthAt(m_pos)) {
                flush();
                nodes.push_back(Node { Node::Kind::token, m_text.sliced(m_pos + 1, length - 2).toString(), {}, {} });
                m_pos += length;
                continue;
            }
            if (c == u'(' || c == u'[') {
                const QChar close = c == u'(' ? u')' : u']';
                // A bracket with no partner further on is plain text. A partner found here can
                // still be taken by a nested group, as in "(a (b {title})", so groupClosed is
                // checked after the descent.
                if (m_text.indexOf(close, m_pos + 1) >= 0) {
                    const qsizetype start = m_pos++;
                    bool groupClosed = false;
                    std::vector<Node> children = sequence(close, groupClosed);
                    if (std::none_of(children.begin(), children.end(), isActive)) {
                        // No token inside, as in "(live)": the source text goes back whole,
                        // brackets included, and counts as an ordinary literal.
                        buffer += m_text.sliced(start, m_pos - start);
                    } else if (!groupClosed) {
                        // A nested group took the closing bracket: this one never closes, so its opening
                        // bracket is plain text rather than a group that would write a bracket of its own.
                        buffer += c;
                        // The children move up to this level. "(a (b {title})" becomes the literal
                        // "(a" followed by a group opening with " (".
                        for (Node& child : children) {
                            if (isActive(child)) {
                                flush();
                                nodes.push_back(std::move(child));
                            } else {
                                buffer += child.text;
                            }
                        }
                    } else {
                        QString open(c);
                        // In "{title} ({year})" the space moves into the opening " (", so the
                        // title "Song" gives "Song (1999)" with a year and "Song" without.
                        if (buffer.endsWith(u' ')) {
                            buffer.chop(1);
                            open.prepend(u' ');
                        }
                        flush();
                        nodes.push_back(Node { Node::Kind::group, open, close, std::move(children) });
                    }
                    continue;
                }
            }
            buffer += c;
            ++m_pos;
        }
        flush();
        closed = false;
        return nodes;
    }

    // A view, so the template must outlive the parser; the nodes own copies of their text.
    QStringView m_text;
    qsizetype m_pos = 0;
};

// Declared ahead because valueOf and render call each other for nested groups.
std::optional<QString> render(const std::vector<Node>& nodes, const AudioTags& tags);

std::optional<QString> valueOf(const Node& node, const AudioTags& tags)
{
    std::optional<QString> value;
    if (node.kind == Node::Kind::token) {
        value = audioTextTokenValue(node.text, tags);
    } else if (const std::optional<QString> inside = render(node.children, tags)) {
        value = node.text + *inside + node.close;
    }
    // An empty value counts as missing, so that no separators are written around it.
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

std::optional<QString> render(const std::vector<Node>& nodes, const AudioTags& tags)
{
    // literals[i] stands before the i-th active node; the last one after the last active node.
    QList<QString> literals { QString() };
    std::vector<std::optional<QString>> values;
    for (const Node& node : nodes) {
        if (isActive(node)) {
            values.push_back(valueOf(node, tags));
            literals.append(QString());
        } else {
            literals.back() += node.text;
        }
    }
    // Reached only for a template without tokens, which is shown as it stands.
    if (values.empty())
        return literals.front();
    // The literals go too: "Year: {year}" gives nothing without a year.
    if (std::none_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }))
        return std::nullopt;

    const auto count = qsizetype(values.size());
    QString out = literals.front();
    bool written = false;
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<QString>& value = values[size_t(i)];
        // The literal before a missing value is dropped with it: "{artist}, {album} - {title}"
        // without an album gives the artist, " - " and the title.
        if (!value)
            continue;
        if (i > 0) {
            // A separator only between two values; text after a line break belongs to the value after it.
            const QString& before = literals[i];
            // The part before the break was already written after the preceding value, if that had
            // one, so adding it here would double it.
            const qsizetype lineBreak = before.indexOf(u'\n');
            if (written)
                out += lineBreak < 0 ? before : before.sliced(lineBreak);
            else if (lineBreak >= 0)
                out += before.sliced(lineBreak + 1);
        }
        out += *value;
        written = true;
        if (i + 1 < count) {
            // ... and text before a line break to the value before it.
            const QString& after = literals[i + 1];
            const qsizetype lineBreak = after.indexOf(u'\n');
            if (lineBreak > 0)
                out += after.first(lineBreak);
        }
    }
    // The last literal, like the first, is written once any value exists, even if the value next
    // to it is missing.
    out += literals.back();
    return out;
}

} // namespace

std::optional<QString> audioTextTokenValue(QStringView name, const AudioTags& tags)
{
    if (name == u"title")
        return trimmedOrNone(tags.title);
    if (name == u"artist")
        return trimmedOrNone(tags.artist);
    if (name == u"album")
        return trimmedOrNone(tags.album);
    if (name == u"albumArtist")
        return trimmedOrNone(tags.albumArtist);
    if (name == u"genre")
        return trimmedOrNone(tags.genre);
    if (name == u"track")
        return tags.trackNumber ? std::optional(QString::number(*tags.trackNumber)) : std::nullopt;
    if (name == u"year") {
        if (tags.year)
            return QString::number(*tags.year);
        if (!tags.date)
            return std::nullopt;
        bool ok = false;
        // A date of "2004-05-01" gives 2004; if the part before the first hyphen is not a number,
        // there is no year.
        const qlonglong year = tags.date->section(u'-', 0, 0).toLongLong(&ok);
        return ok ? std::optional(QString::number(year)) : std::nullopt;
    }
    return std::nullopt;
}

QString renderAudioText(const QString& templateText, const AudioTags& tags)
{
    return render(Parser(templateText).parse(), tags).value_or(QString()).trimmed();
}

} // namespace pelmora
