/*
 * Rewrites a post's text to suit one network and works out which rewrites are worth offering.
 * usefulTransforms runs the candidates through applyTransform and keeps those whose result differs
 * from the text. The hashtag and link transforms first take the text apart into a body and a list
 * of tag words, and joinWithTags then puts the tags back after a blank line. styleFor supplies the
 * number of tags that the "fewer hashtags" transform keeps. Nothing is stored between calls except
 * regular expressions, which are built on first use.
 */
#include "state/composer/version_transforms.h"

#include "text/text_counter.h"
#include "text/text_splitter.h"
#include "text/url_detector.h"

#include <QRegularExpression>

#include <utility>

namespace pelmora {

namespace {

// JavaScript's \w is ASCII; \s is Unicode white space (PCRE's \s with Unicode properties).
const QRegularExpression& versionTagPattern()
{
    // The lookbehind refuses a # that follows an ASCII word character, another # or a slash, so
    // "a#b", "##b" and "/#b" hold no tag. Group 1 is the word without its #.
    static const QRegularExpression re(
        QStringLiteral("(?<![A-Za-z0-9_#/])#([\\p{L}\\p{N}_]+)"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& versionTagLinePattern()
{
    // Matches a line made of nothing but hashtags and white space. A single ordinary word makes it
    // fail, which keeps sentences with tags in them out of the trailing tag lines.
    static const QRegularExpression re(
        QStringLiteral("\\A\\s*(#[\\p{L}\\p{N}_]+\\s*)+\\z"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& versionLinkLabelPattern()
{
    // Finds a short label right before a link, such as "Read here: ". Group 1 is what came before
    // the label (the start, a sentence end with its space, or a line break) and has to be put
    // back; group 2 is the label, at most 31 characters before its colon.
    static const QRegularExpression re(
        QStringLiteral("(\\A|[.!?\u2026]\\s+|\\n)([\\p{L}\\p{N}][\\p{L}\\p{N} '\u2019-]{0,30}:\\s*)\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& versionSentenceEndPattern()
{
    // The lookarounds consume nothing, so a split here loses just the white space and the
    // punctuation stays with its sentence. A lower-case letter after the space prevents the split,
    // as in "wait... what".
    static const QRegularExpression re(QStringLiteral("(?<=[.!?\u2026])\\s+(?=[\\p{Lu}\\p{N}\"\u201C(])"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& versionParagraphBreakPattern()
{
    static const QRegularExpression re(QStringLiteral("\\n\\s*\\n"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString versionRightTrimmed(const QString& text)
{
    // Trims the end alone, so that indentation at the start of the text survives.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

QStringList tagWordsOf(const QString& text)
{
    QStringList words;
    auto it = versionTagPattern().globalMatch(text);
    while (it.hasNext())
        words.append(it.next().captured(1));
    return words;
}

// The tags are words without their #; joinWithTags adds it again.
struct BodyAndTags {
    QString body;
    QStringList tags;
};

// The hashtag-only lines at the end, taken off; `lines` gets them whole, in order.
QString withoutTrailingTagLines(const QString& text, QStringList& lines)
{
    QStringList rest = versionRightTrimmed(text).split(u'\n');
    while (!rest.isEmpty()) {
        // Blank lines are taken along with the tag lines, otherwise a gap between two tag lines
        // would end the search. "Hi", blank, "#a #b", blank, "#c" gives the body "Hi" and four
        // lines, of which the blank ones yield no tags. A text of nothing but tag lines gives an
        // empty body.
        const QString last = rest.last().trimmed();
        if (!last.isEmpty() && !versionTagLinePattern().match(last).hasMatch())
            break;
        lines.prepend(rest.takeLast());
    }
    return versionRightTrimmed(rest.join(u'\n'));
}

BodyAndTags splitTrailingTags(const QString& text)
{
    // Hashtags inside the body stay where they are, and repeated tags are kept, unlike in
    // splitHashtags.
    QStringList lines;
    BodyAndTags out;
    out.body = withoutTrailingTagLines(text, lines);
    for (const auto& line : lines)
        out.tags.append(tagWordsOf(line));
    return out;
}

BodyAndTags splitHashtags(const QString& text)
{
    QStringList lines;
    const QString body = withoutTrailingTagLines(text, lines);
    // Tags from the body come before those of the trailing lines, so the list follows reading
    // order and a later cut keeps the earliest ones.
    QStringList words = tagWordsOf(body);
    for (const auto& line : lines)
        words.append(tagWordsOf(line));
    BodyAndTags out;
    QString plain = body;
    // A tag inside a sentence loses its # but stays as a word, so the sentence still reads. "Love
    // #Qt" followed by the line "#qt #Cpp" gives the body "Love Qt" and the tags Qt and Cpp.
    plain.replace(versionTagPattern(), QStringLiteral("\\1"));
    out.body = versionRightTrimmed(plain);
    QStringList seen;
    for (const auto& w : words) {
        // Case is ignored when looking for repeats, and the first spelling wins.
        if (!seen.contains(w.toCaseFolded())) {
            seen.append(w.toCaseFolded());
            out.tags.append(w);
        }
    }
    return out;
}

QString joinWithTags(const QString& body, const QStringList& tags)
{
    if (tags.isEmpty())
        return body;
    QStringList marked;
    for (const auto& t : tags)
        marked.append(QStringLiteral("#") + t);
    return versionRightTrimmed(body) + QStringLiteral("\n\n") + marked.join(u' ');
}

QString removeLinks(const QString& text)
{
    const auto links = UrlDetector::find(text);
    // Without a link the text comes back untouched, without the white space clean-up below.
    if (links.isEmpty())
        return text;
    QString joined;
    qsizetype from = 0;
    for (const auto& link : links) {
        QString before = text.mid(from, link.start - from);
        // The label is looked for in the stretch since the previous link. With "New post. Read
        // here: " the match starts at the full stop, so the cut leaves "New post" and group 1
        // restores ". ".
        const auto label = versionLinkLabelPattern().match(before);
        if (label.hasMatch())
            before = before.left(label.capturedStart(0)) + label.captured(1);
        joined += before;
        from = link.end;
    }
    joined += text.mid(from);
    static const QRegularExpression spaceBeforePunctuation(QStringLiteral("[ \\t]+([.,;:!?])"));
    static const QRegularExpression spaceRuns(QStringLiteral("[ \\t]{2,}"));
    static const QRegularExpression spaceBeforeBreak(QStringLiteral("[ \\t]+\\n"));
    static const QRegularExpression breakRuns(QStringLiteral("\\n{3,}"));
    static const QRegularExpression endColons(
        QStringLiteral("[:\\s]+\\z"), QRegularExpression::UseUnicodePropertiesOption);
    // Closes the gaps that removed links leave, and the order matters: spaces before a line break
    // must go before the breaks are counted, because lines holding just spaces would otherwise
    // hide a run of three breaks.
    joined.replace(spaceBeforePunctuation, QStringLiteral("\\1"));
    joined.replace(spaceRuns, QStringLiteral(" "));
    joined.replace(spaceBeforeBreak, QStringLiteral("\n"));
    joined.replace(breakRuns, QStringLiteral("\n\n"));
    // Catches a colon left at the end when the words before the link did not match the label
    // pattern, for example because they were too long.
    joined.replace(endColons, QString());
    return joined.trimmed();
}

QString airy(const QString& text)
{
    QStringList paragraphs = text.split(versionParagraphBreakPattern());
    for (auto& paragraph : paragraphs) {
        // Paragraphs of up to 100 UTF-16 units stay whole, and so do those with line breaks of
        // their own, such as lists. At 101 units a single-line paragraph is split into its
        // sentences.
        if (paragraph.size() <= 100 || paragraph.contains(u'\n'))
            continue;
        QStringList pieces;
        for (const auto& piece : paragraph.split(versionSentenceEndPattern())) {
            const auto trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                pieces.append(trimmed);
        }
        paragraph = pieces.join(QStringLiteral("\n\n"));
    }
    // Gaps of several blank lines also shrink to one here, since the split consumed them.
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace

NetworkStyle styleFor(const QString& id)
{
    // Compares the id with several names, for networks that share a hint. The comparison is exact,
    // including case.
    auto in = [&id](std::initializer_list<const char*> ids) {
        for (const char* candidate : ids) {
            if (id == QLatin1String(candidate))
                return true;
        }
        return false;
    };
    // The number beside a hint is more than advice: applyTransform cuts the tag list to it for
    // fewerHashtags.
    if (id == QLatin1String("x"))
        return { QStringLiteral("Short and punchy; lead with the hook. One or two hashtags at most."), 2 };
    if (id == QLatin1String("linkedin"))
        return { QStringLiteral("Professional and personal: hook in the first two lines (the rest hides behind "
                                "\"\u2026see more\"), short paragraphs, up to 3 hashtags at the end."),
            3 };
    if (id == QLatin1String("instagram"))
        return { QStringLiteral("The caption supports the picture: front-load the first line, hashtags at the end. "
                                "Links in captions are not clickable, so say \"link in bio\"."),
            5 };
    if (id == QLatin1String("tiktok"))
        return {
            QStringLiteral("Short caption, a few relevant hashtags; links are not clickable, so point to your bio."), 5
        };
    if (id == QLatin1String("threads"))
        return { QStringLiteral("Conversational, like talking to friends. Threads shows one topic tag per post."), 1 };
    if (id == QLatin1String("facebook"))
        return {
            QStringLiteral("Friendly and conversational; a question invites comments. Hashtags matter little here."), 2
        };
    if (id == QLatin1String("bluesky"))
        return { QStringLiteral("Casual and direct, 300 characters. A hashtag or two at most."), 2 };
    if (in({ "mastodon", "misskey" }))
        return { QStringLiteral("Hashtags are how people find posts here (there is no algorithm), so keep a few at the "
                                "end; write them in CamelCase for screen readers."),
            5 };
    if (id == QLatin1String("nostr"))
        return { QStringLiteral("Plain notes; hashtags at the end help relays index them."), 3 };
    if (in({ "reddit", "lemmy" }))
        return {
            QStringLiteral("The title carries the post; write for that community, no hashtags, no marketing tone."), 3
        };
    if (id == QLatin1String("youtube_posts"))
        return { QStringLiteral("Talk to your subscribers: a question or a poll works well. About 280 characters show "
                                "before \"Read more\"."),
            3 };
    if (id == QLatin1String("youtube"))
        return { QStringLiteral("The description: first two lines matter most; hashtags at the end."), 3 };
    if (id == QLatin1String("pinterest"))
        return { QStringLiteral("Describe what people will find, with the words they would search for."), 3 };
    if (id == QLatin1String("snapchat"))
        return { QStringLiteral("A short caption on top of the picture."), 3 };
    if (id == QLatin1String("tumblr"))
        return { QStringLiteral("Tags go in the tags field, and people browse by them; the post can be playful."), 3 };
    if (id == QLatin1String("google_business"))
        return { QStringLiteral("What customers need: an offer, an event, opening hours. No hashtags."), 3 };
    if (id == QLatin1String("parler"))
        return { QStringLiteral("Short and direct: 300 characters, or 2000 with Parler Premium."), 3 };
    if (id == QLatin1String("locals"))
        return { QStringLiteral("Talk to your community: the people who read it chose to support you."), 3 };
    if (in({ "telegram", "discord", "matrix", "whatsapp" }))
        return { QStringLiteral("A message to people who joined your channel: conversational, no hashtags needed."),
            3 };
    if (in({ "wordpress", "ghost", "emdash", "writefreely", "micropub", "devto", "hashnode", "substack" }))
        return { QStringLiteral(
                     "Long form: a clear title, a strong first paragraph. Tags go in the tags field, not the "
                     "text."),
            3 };
    // An id without a branch above gets this general hint and the limit of 3.
    return { QStringLiteral("Write it the way people there talk."), 3 };
}

QString versionTransformLabel(VersionTransform transform)
{
    switch (transform) {
    case VersionTransform::fit:
        return QStringLiteral("Fit to the limit");
    case VersionTransform::hashtagsToEnd:
        return QStringLiteral("Hashtags to the end");
    case VersionTransform::fewerHashtags:
        return QStringLiteral("Fewer hashtags");
    case VersionTransform::noHashtags:
        return QStringLiteral("No hashtags");
    case VersionTransform::linkInBio:
        return QStringLiteral("\"Link in bio\"");
    case VersionTransform::noLink:
        return QStringLiteral("Remove link");
    case VersionTransform::airy:
        return QStringLiteral("Airy paragraphs");
    }
    return {};
}

QString applyTransform(VersionTransform transform, const QString& text, const PlatformDescriptor& descriptor)
{
    switch (transform) {
    case VersionTransform::fit:
        // A descriptor without a limit never shortens the text.
        if (descriptor.text.limit && !TextCounter::fits(text, descriptor.text))
            return TextSplitter::truncate(text, descriptor.text);
        return text;
    case VersionTransform::hashtagsToEnd: {
        const auto split = splitHashtags(text);
        return joinWithTags(split.body, split.tags);
    }
    case VersionTransform::fewerHashtags: {
        const auto split = splitHashtags(text);
        // Tags past the limit that stood in a sentence remain there as plain words, while those
        // from trailing tag lines disappear. With a limit of 1, "Love #Qt" and the line "#qt #Cpp"
        // become "Love Qt" and, after a blank line, "#Qt".
        return joinWithTags(split.body, split.tags.mid(0, styleFor(descriptor.id).hashtags));
    }
    case VersionTransform::noHashtags:
        return splitHashtags(text).body;
    case VersionTransform::linkInBio: {
        // Taking off just the trailing tag lines lets the new sentence go between the body and the
        // tags. "Out now." with a link, then "#Qt", becomes "Out now.", "Link in bio." and "#Qt",
        // with blank lines between them.
        const auto split = splitTrailingTags(text);
        const QString stripped = removeLinks(split.body);
        if (stripped == split.body.trimmed())
            return text;
        return joinWithTags(versionRightTrimmed(stripped) + QStringLiteral("\n\nLink in bio."), split.tags);
    }
    case VersionTransform::noLink: {
        const auto split = splitTrailingTags(text);
        return joinWithTags(removeLinks(split.body), split.tags);
    }
    case VersionTransform::airy:
        return airy(text);
    }
    return text;
}

QList<VersionTransform> usefulTransforms(const QString& text, const PlatformDescriptor& descriptor)
{
    QList<VersionTransform> out;
    for (const auto& entry : enumNames<VersionTransform>) {
        const auto transform = entry.value;
        if (transform == VersionTransform::fit && descriptor.text.supportsThreads)
            continue;
        // Outer white space does not count as a change. For the text "#Qt", hashtagsToEnd returns
        // the same tag behind two line breaks, so it is not offered.
        if (applyTransform(transform, text, descriptor).trimmed() != text.trimmed())
            out.append(transform);
    }
    return out;
}

} // namespace pelmora
