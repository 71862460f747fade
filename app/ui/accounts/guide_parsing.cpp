/*
 * Cuts guide Markdown into sections and gives each the anchors that links can reach. The parser
 * walks the text line by line, collects into a builder and flushes it at each second-level heading
 * and at the end. Anchors are made by the same slug function for every heading, and lookup
 * compares them exactly. Picking the words for one device is a separate pass over the raw text.
 */
#include "guide_parsing.h"

#include <QRegularExpression>

namespace pelmora {
namespace {

const QRegularExpression& guideLinkPattern()
{
    // Group 1 is the label, which replaces the whole link: "[Sync](sync.md)" is reduced to "Sync".
    static const QRegularExpression pattern(QStringLiteral(R"(\[([^\]]*)\]\([^)]*\))"));
    return pattern;
}

const QRegularExpression& guideFencePattern()
{
    // Group 1 is the full run of markers, whose character and length parseGuide needs to find the
    // matching end.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(`{3,}|~{3,})"));
    return pattern;
}

const QRegularExpression& guideHeadingPattern()
{
    // Closing hashes stay out of group 2: "## Setup ##" gives "Setup". Without a space after the
    // hashes, as in "##Setup", the line is no heading.
    static const QRegularExpression pattern(QStringLiteral("^\\s{0,3}(#{1,6})\\s+(.*?)(?:\\s+#+)?\\s*$"));
    return pattern;
}

struct GuideSectionBuilder {
    std::optional<QString> title;
    QString heading;
    QStringList lines;
    QSet<QString> anchors;
    // Stays true until the first titled section that is no procedure, then false for the rest of
    // the guide; it becomes each section's open flag.
    bool leading = true;

    void close(QList<GuideSection>& out)
    {
        const QString body = lines.join(u'\n').trimmed();
        // Blank text before the first heading makes no section, but a titled section is kept even
        // with an empty body.
        if (!title && body.isEmpty())
            return;
        // Updated before the append, so the section that ends the run is itself closed.
        // Introduction, "Steps", "Notes", "Steps again" come out open, open, closed, closed.
        if (title && !isGuideProcedureHeading(*title))
            leading = false;
        out.append(GuideSection { title, heading, body, anchors, leading });
    }
};

} // namespace

bool isGuideProcedureHeading(const QString& title)
{
    // The word boundary accepts "Steps: phone" and refuses "Stepson".
    static const QRegularExpression pattern(QStringLiteral("^steps\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(title.trimmed()).hasMatch();
}

QString plainGuideHeading(const QString& heading)
{
    QString text = heading;
    text.replace(guideLinkPattern(), QStringLiteral("\\1"));
    text.remove(u'*');
    text.remove(u'`');
    return text.trimmed();
}

QString guideSlug(const QString& heading)
{
    static const QRegularExpression dropped(
        QStringLiteral("[^\\p{L}\\p{M}\\p{N} _-]"), QRegularExpression::UseUnicodePropertiesOption);
    QString slug = plainGuideHeading(heading).trimmed().toLower();
    // Other characters vanish without a substitute: "Wi-Fi (5 GHz)" gives "wi-fi-5-ghz". Equal
    // headings get equal slugs, as no counter is added.
    slug.remove(dropped);
    slug.replace(u' ', u'-');
    return slug;
}

QString guideForDevice(const QString& markdown, HandoffDevice device)
{
    // Spans do not nest and stay on one line, so the shortest match is the whole span.
    static const QRegularExpression span(QStringLiteral("<span class=\"(phone|desktop)\">(.*?)</span>"));
    const QString own = device == HandoffDevice::phone ? QStringLiteral("phone") : QStringLiteral("desktop");
    QString out;
    // End of the last span handled; the text from here to the next span is copied unchanged, and
    // the tail after the loop.
    qsizetype at = 0;
    for (const QRegularExpressionMatch& match : span.globalMatch(markdown)) {
        out += QStringView(markdown).mid(at, match.capturedStart() - at);
        if (match.captured(1) == own)
            out += match.captured(2);
        at = match.capturedEnd();
    }
    out += QStringView(markdown).mid(at);
    return out;
}

QList<GuideSection> parseGuide(const QString& markdown)
{
    QString text = markdown;
    // Leaves one kind of line end, so no carriage return stays inside a section's body.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(u'\n');

    QList<GuideSection> sections;
    GuideSectionBuilder current;
    QString fence; // the opening marker while a fence is open
    for (const QString& line : lines) {
        const QRegularExpressionMatch marker = guideFencePattern().match(line);
        // Fences are checked before headings, so a "## " line inside a code block does not start a
        // section.
        if (marker.hasMatch()) {
            const QString run = marker.captured(1);
            // A fence ends at a run of the same character that is at least as long: after four
            // backticks, a line with three is still content.
            if (fence.isEmpty())
                fence = run;
            else if (run.at(0) == fence.at(0) && run.size() >= fence.size())
                fence.clear();
            current.lines.append(line);
            continue;
        }
        if (!fence.isEmpty()) {
            current.lines.append(line);
            continue;
        }
        const QRegularExpressionMatch heading = guideHeadingPattern().match(line);
        if (heading.hasMatch() && heading.capturedLength(1) == 2) {
            // The finished section must be flushed before its title, lines and anchors are
            // overwritten below.
            current.close(sections);
            current.title = plainGuideHeading(heading.captured(2));
            current.heading = line.trimmed();
            current.lines.clear();
            current.anchors = { guideSlug(heading.captured(2)) };
            continue;
        }
        current.lines.append(line);
        // Headings of other levels stay in the body and only add an anchor to the section around
        // them.
        if (heading.hasMatch())
            current.anchors.insert(guideSlug(heading.captured(2)));
    }
    // No heading follows the last section, so it is flushed here, also when a fence was left open.
    current.close(sections);
    return sections;
}

QList<GuideSection> guideBodySections(const QString& markdown, const std::optional<QString>& title)
{
    QList<GuideSection> sections = parseGuide(markdown);
    if (!title || sections.isEmpty() || sections.first().title)
        return sections;
    static const QRegularExpression titleLine(QStringLiteral("^#\\s+(.*?)\\s*$"));
    QStringList lines = sections.first().body.split(u'\n');
    const QRegularExpressionMatch match = titleLine.match(lines.first());
    if (!match.hasMatch())
        return sections;
    const QString written = plainGuideHeading(match.captured(1)).toLower();
    const QString expected = title->trimmed().toLower();
    const QString suffix = QStringLiteral(" setup guide");
    // Two titles that both end in " setup guide" count as the same even if the names before it
    // differ.
    if (written != expected && !(written.endsWith(suffix) && expected.endsWith(suffix)))
        return sections;
    lines.removeFirst();
    const QString rest = lines.join(u'\n').trimmed();
    // An introduction that held just the title goes away entirely, which moves the later sections
    // up by one index.
    if (rest.isEmpty()) {
        sections.removeFirst();
        return sections;
    }
    sections.first().body = rest;
    sections.first().open = true;
    return sections;
}

int guideSectionOfAnchor(const QList<GuideSection>& sections, const QString& anchor)
{
    // When several sections hold the same anchor, the earliest wins.
    for (int i = 0; i < sections.size(); ++i) {
        if (sections[i].anchors.contains(anchor))
            return i;
    }
    return -1;
}

} // namespace pelmora
