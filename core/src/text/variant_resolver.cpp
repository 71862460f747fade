/*
 * Turns one post into the variant that one account on one network publishes: text or thread,
 * media, title, options and the issues found on the way. `VariantResolver::resolve` builds a
 * `Resolution` for a single run, whose steps pass their results on in member fields, so a step
 * relies on those before it. The text is settled and fitted to the network's limit first, then
 * media are spread over the resulting posts, then title, options and further posts follow. A text
 * or a file that does not fit does not stop the run; it is recorded among the variant's issues.
 */
#include "text/variant_resolver.h"

#include "article/article_renderer.h"
#include "audio/post_audio_tags.h"
#include "characters/graphemes.h"
#include "model/paragraph_media.h"
#include "model/post_option.h"
#include "text/article_text.h"
#include "text/emphasis.h"
#include "text/network_text_transforms.h"
#include "text/text_counter.h"
#include "text/text_memo.h"
#include "text/text_splitter.h"
#include "text/thread_placement.h"
#include "text/url_detector.h"
#include "text/white_space.h"
#include "text/word_character.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace pelmora {
namespace {

// The article's composer text, from the memo in use where there is one.
QString composerTextOf(const ArticleDocument& article)
{
    TextMemo* memo = TextMemo::active();
    return memo ? memo->articleComposer().composerText(article) : toComposerText(article);
}

// A missing key, a map that is no object and a value that is no boolean all count as false, so 1
// or "true" does not switch an option on. The type is checked before `get<bool>()`, which throws
// on another type.
bool isTrue(const Json& map, std::string_view key)
{
    if (!map.is_object())
        return false;
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

// The result is an object whatever the account's configuration holds, so callers can look keys up
// and merge it without checking its type first.
Json postDefaults(const ConnectedAccount& account)
{
    if (!account.config.is_object())
        return Json::object();
    const auto it = account.config.find("postDefaults");
    if (it == account.config.end() || !it->is_object())
        return Json::object();
    return *it;
}

// "#tag" standing on its own in the text, compared without regard to case.
bool tagStands(const QString& text, const QString& tag)
{
    // For the tag "art" in "#artist #art", the hit at 0 is refused because "i" follows it; the
    // search goes on from 1 and accepts the hit at 8, which ends the text.
    const QString needle = u'#' + tag;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(needle, from, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        const qsizetype after = at + needle.size();
        const bool freeBefore = at == 0 || !isAsciiWordCharacter(text[at - 1].unicode());
        const bool freeAfter = after >= text.size() || !isAsciiWordCharacter(text[after].unicode());
        if (freeBefore && freeAfter)
            return true;
        // Going on one character after a refused hit keeps the loop moving and still sees a hit
        // that begins inside the refused one.
        from = at + 1;
    }
}

bool linkStands(const QString& body, const QString& link)
{
    const QString normalLink = QUrl(link).toString();
    const QList<UrlMatch> found = UrlDetector::find(body);
    return std::any_of(
        found.begin(), found.end(), [&](const UrlMatch& m) { return m.normalized() == normalLink || m.text == link; });
}

void addIssue(
    ValidationIssues& issues, IssueSeverity severity, const QString& code, const QString& message, const QString& field)
{
    issues.append(ValidationIssue { severity, code, message, field });
}

// Returns a list so that callers can append the result unchecked: an id the post does not hold
// adds nothing.
MediaList mediaWithId(const MediaList& media, const QString& id)
{
    MediaList out;
    for (const MediaAttachment& m : media)
        if (m.id == id)
            out.append(m);
    return out;
}

} // namespace

// Cuts to at most `units` UTF-16 code units without splitting a grapheme, so the result can be
// shorter than asked. An emoji of two units cut to one unit gives an empty text.
QString VariantResolver::cutToUnits(const QString& text, qsizetype units)
{
    qsizetype end = 0;
    for (const qsizetype boundary : graphemeBoundaries(text)) {
        if (boundary > units)
            break;
        end = boundary;
    }
    return text.left(end);
}

// Drops one leading "#" and then all white space, also inside the tag: " #new york " becomes
// "newyork". A tag of just "#" comes out empty, which is why `addTrailers` tests for empty tags
// again before it writes hashtags.
QString VariantResolver::cleanTag(const QString& tag)
{
    QString t = trimmedText(tag);
    if (t.startsWith(u'#'))
        t.remove(0, 1);
    QString out;
    out.reserve(t.size());
    for (const QChar c : std::as_const(t))
        if (!isWhiteSpace(c.unicode()))
            out.append(c);
    return out;
}

// `i` counts from 0 and the label from 1. The limit is measured in UTF-16 units, not with
// `TextCounter`. With a limit of 20, a title of 18 units and the label " (1/3)" of 6 units, the
// sum of 24 is too long, so the title is cut to 20 - 6 - 1 = 13 units, the 1 being kept for the
// ellipsis.
QString VariantResolver::numberedTitle(const QString& title, qsizetype i, qsizetype n, std::optional<int> titleLimit)
{
    const QString label = QStringLiteral(" (%1/%2)").arg(i + 1).arg(n);
    if (titleLimit && title.size() + label.size() > *titleLimit) {
        const qsizetype room = std::max<qsizetype>(0, *titleLimit - label.size() - 1);
        // White space left at the cut is removed so that the ellipsis follows a word directly.
        return trimmedEndView(cutToUnits(title, room)).toString() + TextSplitter::ellipsis + label;
    }
    return title + label;
}

namespace {

// One resolution: its inputs, and what each step has settled for the next.
class Resolution {
public:
    // Keeps references to its arguments, and `m_rules` and `m_name` point into the descriptor, so
    // the object must not outlive them. `resolve` uses it as a temporary within one expression.
    Resolution(const ResolverOptions& options, const Post& post, const PostTarget& target,
        const PlatformDescriptor& descriptor, const ConnectedAccount& account)
        : m_options(options)
        , m_post(post)
        , m_target(target)
        , m_overrides(target.overrides)
        , m_descriptor(descriptor)
        , m_rules(descriptor.text)
        , m_account(account)
        , m_name(descriptor.name)
        , m_automatic(isAutomatic(account.tier))
        , m_threadsPossible(m_rules.supportsThreads && m_automatic)
        , m_placer(options, descriptor, m_variant.issues)
    {
        m_variant.postId = post.id;
    }

    // The order of the steps matters. `chooseArticle` decides the branch that most later steps
    // take, `orderByParagraphs` sets the flag `writeParts` needs to strip markup, and `groupMedia`
    // needs the thread that `placeText` or `handleOverflow` made. `buildSeries` copies the title
    // and options, so these are settled before it, and `finishArticle` reports on the otherwise
    // complete variant.
    PostVariant run(bool delegateSchedule)
    {
        chooseArticle();
        gatherMedia();
        orderByParagraphs();
        writeParts();
        addTrailers();
        placeText();
        handleOverflow();
        groupMedia();
        markParagraphs();
        settleTitle();
        settlePollAndOptions();
        buildSeries();
        checkPostingLimits();
        if (m_hasArticle)
            finishArticle();
        // A variant with further posts in `m_series` gets no scheduled time here, even when the
        // network holds schedules and the caller wants to hand the schedule over.
        if (m_descriptor.holdsSchedules && delegateSchedule && m_series.isEmpty())
            m_variant.scheduledAt = m_post.dueAtFor(m_target);
        // Moves the result out, so a `Resolution` can run only once.
        return std::move(m_variant);
    }

private:
    void issue(IssueSeverity severity, const QString& code, const QString& message, const QString& field)
    {
        addIssue(m_variant.issues, severity, code, message, field);
    }

    // Extra data that is not an object counts as no choices at all. The keys go through the same
    // `canonicalOptionKeys` as the account's defaults, so that both can be looked up and merged by
    // one spelling.
    Json chosenOptions() const
    {
        return canonicalOptionKeys(
            m_descriptor.options, m_overrides.extra.is_object() ? m_overrides.extra : Json::object());
    }

    // The text without the white space at its end; the text itself (no copy) when it ends in none.
    static QString trimmedAtEnd(const QString& text)
    {
        const QStringView kept = trimmedEndView(text);
        return kept.size() == text.size() ? text : kept.toString();
    }

    // Reads `m_strip`, which `orderByParagraphs` sets; called earlier, it would leave the emphasis
    // markup in. The markup goes before the network's own transforms see the text.
    QString prepared(const QString& text) const
    {
        const QString bare = trimmedAtEnd(text);
        return NetworkTextTransforms::adapt(m_strip ? stripEmphasis(bare) : bare, m_descriptor);
    }

    // The article goes out only where the network takes articles and the person wants one there.
    void chooseArticle()
    {
        // Without an option key the network needs no choice, and the mode starts as true. With a
        // key it starts as false and can become true only for an automatic account.
        bool articleMode = !m_descriptor.articleOptionKey;
        if (m_descriptor.articleOptionKey && m_automatic) {
            const std::string key = m_descriptor.articleOptionKey->toStdString();
            const Json chosen = chosenOptions();
            const Json defaults = canonicalOptionKeys(m_descriptor.options, postDefaults(m_account));
            const auto it = chosen.find(key);
            // A choice made on the target wins over the account's default even when it is false.
            // If the key is present with a value that is no boolean, it still hides the default
            // and counts as false.
            articleMode = it != chosen.end() ? isTrue(chosen, key) : isTrue(defaults, key);
        }
        // A text written for this target also rules the article out, since that text replaces what
        // the post says.
        if (m_post.article && m_descriptor.articleFormat && !m_overrides.text && articleMode)
            m_variant.article = m_post.article->withoutBlocks(m_overrides.excludedBlockIds);
        m_hasArticle = m_variant.article.has_value();
    }

    // Media: the article's, else the ones the target names, else every medium the person added herself.
    void gatherMedia()
    {
        if (m_hasArticle) {
            m_media = m_variant.article->mediaIn(m_post.media);
        } else if (m_overrides.mediaIds) {
            // The order of the ids becomes the order of the media. A list that is present but
            // empty means no media, which differs from no list at all, where the post's own media
            // are taken.
            for (const QString& id : *m_overrides.mediaIds)
                m_media.append(mediaWithId(m_post.media, id));
        } else {
            // Generated media are passed over here; outside an article they are used only when the
            // target names them.
            for (const MediaAttachment& m : m_post.media)
                if (!m.extras->generated)
                    m_media.append(m);
        }
        m_media = PostAudioTags::withEffectiveAudioTags(m_post, m_media);
        // Story media are looked up in the whole post, so they need not be among the media chosen
        // above.
        if (m_overrides.storyMediaIds)
            for (const QString& id : *m_overrides.storyMediaIds)
                m_variant.storyMedia.append(mediaWithId(m_post.media, id));

        // The test for an empty list is needed because `all_of` is true for one, and a post
        // without media would otherwise lose its text. A generated medium derived from another one
        // is not a text card and also makes this false.
        m_textCardOnly = isTrue(m_overrides.extra, "textCardOnly") && !m_media.isEmpty()
            && std::all_of(m_media.begin(), m_media.end(),
                [](const MediaAttachment& m) { return m.extras->generated && !m.extras->derivedFrom; });
    }

    // Media that follow the paragraphs they belong to.
    void orderByParagraphs()
    {
        m_style = m_descriptor.media.paragraphMediaStyle;
        // Paragraph numbers refer to the post's own text, so they mean nothing for an article or
        // for a text written for this target. The sections style further needs an automatic
        // account.
        if (!m_hasArticle && m_style != ParagraphMediaStyle::none && m_post.hasParagraphMedia() && !isBlank(m_post.text)
            && !m_overrides.text && !m_textCardOnly && (m_style != ParagraphMediaStyle::sections || m_automatic)) {
            const qsizetype paragraphs = ParagraphMedia::split(m_post.text).size();
            m_paragraphMap = ParagraphMedia::present(
                ParagraphMedia::normalized(m_post.paragraphMedia, std::nullopt, paragraphs), m_media);
        }
        if (!m_paragraphMap.empty()) {
            m_media = ParagraphMedia::ordered(m_media, m_paragraphMap);
            // `m_paragraphMap` was built against `m_media`, and a story medium may be missing
            // there, so the story media are ordered by the post's own map.
            m_variant.storyMedia = ParagraphMedia::ordered(m_variant.storyMedia, m_post.paragraphMedia);
        }
        // Read by `handleOverflow`, which leaves a sectioned text alone on a network that supports
        // threads.
        m_sectioned = !m_paragraphMap.empty() && m_style == ParagraphMediaStyle::sections;
        // Markup is removed only where the post uses it and the network would not render it.
        // `prepared` and `deriveTitle` rely on this flag.
        m_strip = isTrue(m_overrides.extra, "emphasisMarkup") && !m_rules.rendersEmphasis;
    }

    // The parts the person wrote, and for each source part the written part it belongs to.
    void writeParts()
    {
        if (m_hasArticle) {
            const QString composer = composerTextOf(*m_variant.article);
            if (!isBlank(composer))
                m_written.append(prepared(composer));
            // An article counts as one source part and gives at most one written part, so
            // `placeText` never makes a thread of written parts from it.
            m_partMap.append(0);
            m_body = m_written.join(QStringLiteral("\n\n"));
        } else if (m_overrides.text) {
            // `m_written` and `m_partMap` stay empty for the target's own text, which keeps it one
            // text in `placeText` and keeps `groupMedia` from assigning media by part.
            m_body = prepared(*m_overrides.text);
        } else {
            QStringList sources { m_post.text };
            sources.append(m_post.additionalParts);
            for (const QString& source : std::as_const(sources)) {
                if (!isBlank(source))
                    m_written.append(prepared(source));
                // A blank source part gets the index of the written part before it, or 0 at the
                // start, so its media still have a place. The sources "A", "", "B" give two
                // written parts and the map 0, 0, 1.
                m_partMap.append(std::max<qsizetype>(0, m_written.size() - 1));
            }
            m_body = m_written.size() == 1 ? m_written.first() : m_written.join(QStringLiteral("\n\n"));
        }
        m_body = trimmedAtEnd(m_body);
    }

    // Link and hashtags go after the text as paragraphs of their own.
    void addTrailers()
    {
        // A link set on the target replaces the post's link even when it is empty, and an empty
        // one is not appended to the text.
        m_link = m_overrides.link ? m_overrides.link : m_post.link;
        m_variant.link = m_link;
        if (m_link && !m_link->isEmpty() && !m_descriptor.hasLinkField && m_options.appendLink && m_rules.linkInText
            && !linkStands(m_body, *m_link))
            m_trailers.append(*m_link);
        // Tags are also looked for in the link about to be appended: a link ending in "/#news"
        // keeps "#news" from being added once more.
        const QString searched
            = m_trailers.isEmpty() ? m_body : QString(m_body + QStringLiteral("\n\n") + m_trailers.first());

        // The tags are stored in the variant whether or not they are written into its text as
        // well.
        for (const QString& tag : m_post.tags)
            if (!isBlank(tag))
                m_variant.tags.append(VariantResolver::cleanTag(tag));
        // A text written for this target gets no hashtags added, while the link above is still
        // appended to it.
        if (!m_variant.tags.isEmpty() && m_rules.hashtagsInText && !m_rules.hasTagField && m_options.appendHashtags
            && !m_overrides.text) {
            QStringList hashtags;
            for (const QString& tag : std::as_const(m_variant.tags))
                if (!tag.isEmpty() && !tagStands(searched, tag))
                    hashtags.append(u'#' + tag);
            if (!hashtags.isEmpty())
                m_trailers.append(hashtags.join(u' '));
        }
    }

    // A text card alone, a thread of the written parts, or the parts as one post.
    void placeText()
    {
        // In this case `m_variant.text` and `m_sourceList` stay unset, and the trailers are not
        // used.
        if (m_textCardOnly) {
            issue(IssueSeverity::info, QStringLiteral("text.card_only"),
                QStringLiteral("%1 gets only the text card; your words are in the picture and its description")
                    .arg(m_name),
                QStringLiteral("text"));
        } else if (m_written.size() >= 2 && m_threadsPossible) {
            // The trailers join the last written part before the thread is made, so they are
            // counted when it is split: "A" and "B" with a link L become "A" and "B", blank line,
            // L. An empty last part is left out of the join, or the result would start with a
            // blank line.
            QStringList source = m_written;
            QStringList last;
            if (!source.last().isEmpty())
                last.append(source.last());
            last.append(m_trailers);
            source.last() = last.join(QStringLiteral("\n\n"));
            SplitParts split = m_placer.writtenThread(source);
            m_variant.threadParts = split.parts;
            // The index of the thread post at which each written part begins; `groupMedia` uses it
            // to find the post for a part's media.
            m_starts = split.starts;
            // `value(0)` gives an empty string for an empty list, where `first()` must not be
            // called.
            m_variant.text = m_variant.threadParts.value(0);
            m_sourceList = source;
        } else {
            QStringList pieces;
            if (!m_body.isEmpty())
                pieces.append(m_body);
            pieces.append(m_trailers);
            // Networks that write a long text alike share one copy of it, which the text memo's
            // lookups then tell equal at a glance: the same pieces are joined once.
            TextMemo* memo = TextMemo::active();
            const bool longText = memo && m_body.size() >= 4096;
            m_variant.text = longText ? memo->joined(pieces, u"\n\n") : pieces.join(QStringLiteral("\n\n"));
            if (longText && m_variant.text.size() >= 4096)
                m_variant.text = memo->shared(m_variant.text);
            m_sourceList = QStringList { m_variant.text };
            if (m_written.size() >= 2)
                issue(IssueSeverity::info, QStringLiteral("text.parts_joined"),
                    QStringLiteral("%1 gets the %2 parts as one post").arg(m_name).arg(m_written.size()),
                    QStringLiteral("text"));
        }
    }

    // Text longer than the network takes.
    void handleOverflow()
    {
        // An article, a text card and a sectioned text on a network with threads are not measured
        // here. A thread of written parts was already made by the placer, and without a limit
        // nothing can be too long.
        if (m_hasArticle || m_textCardOnly || (m_sectioned && m_rules.supportsThreads)
            || !m_variant.threadParts.isEmpty() || !m_rules.limit)
            return;
        // The length comes from `TextCounter` under the network's rules and can differ from the
        // number of code units in the string.
        const qint64 count = TextCounter::count(m_variant.text, m_rules);
        const int limit = *m_rules.limit;
        if (count <= limit)
            return;
        const OverflowStrategy overflow = m_options.overflow;
        // The strategy that prefers a thread falls back to cutting the text where the account or
        // the network allows no thread.
        if (overflow == OverflowStrategy::truncate
            || (overflow == OverflowStrategy::threadOrTruncate && !m_threadsPossible)) {
            m_variant.text = TextSplitter::truncate(m_variant.text, m_rules);
            issue(IssueSeverity::warning, QStringLiteral("text.truncated"),
                QStringLiteral("Truncated from %1 to %2 characters for %3").arg(count).arg(limit).arg(m_name),
                QStringLiteral("text"));
        } else if (overflow == OverflowStrategy::error) {
            // The text is kept whole and only the error is recorded.
            issue(IssueSeverity::error, QStringLiteral("text.too_long"),
                QStringLiteral("Text is %1/%2 characters for %3").arg(count).arg(limit).arg(m_name),
                QStringLiteral("text"));
        } else if (m_threadsPossible) {
            // The whole thread comes from a single source text here, so `m_starts` keeps its one
            // entry of 0.
            m_variant.threadParts = TextSplitter::split(m_variant.text, m_rules, m_options.threadNumbering);
            m_variant.text = m_variant.threadParts.value(0);
            issue(IssueSeverity::info, QStringLiteral("text.threaded"),
                QStringLiteral("Published as a %1-part thread on %2").arg(m_variant.threadParts.size()).arg(m_name),
                QStringLiteral("text"));
        } else {
            // Reached when the strategy asks for a thread but none is possible: the text stays
            // uncut and the person has to shorten it.
            issue(IssueSeverity::error, QStringLiteral("text.too_long"),
                QStringLiteral("Text is %1/%2 characters for %3; shorten it or add a per-network version")
                    .arg(count)
                    .arg(limit)
                    .arg(m_name),
                QStringLiteral("text"));
        }
    }

    // Media groups, by the written part each medium belongs to.
    void groupMedia()
    {
        const bool mediaInThread
            = m_threadsPossible && m_descriptor.media.mediaInLaterParts && !m_textCardOnly && !m_hasArticle;
        // One bucket for each written part, and at least one, so that `groups[0]` exists below
        // even without any media.
        const qsizetype writtenCount = std::max<qsizetype>(1, m_starts.size());
        QList<MediaList> byPart(writtenCount);
        // Media are told apart by part only when there is a thread made of two or more written
        // parts and the post assigns media to parts. Otherwise they all go to part 0.
        const bool perPart = mediaInThread && m_variant.threadParts.size() >= 2 && m_written.size() >= 2
            && !m_post.mediaParts.isEmpty();
        bool beyondFirst = false;
        for (const MediaAttachment& m : std::as_const(m_media)) {
            qsizetype part = 0;
            if (perPart) {
                // A medium without an entry of its own follows the one it was derived from, and
                // with neither it belongs to source part 0.
                qsizetype index = 0;
                if (const std::int64_t* own = m_post.mediaParts.find(m.id))
                    index = qsizetype(*own);
                else if (const std::int64_t* from
                    = m.extras->derivedFrom ? m_post.mediaParts.find(*m.extras->derivedFrom) : nullptr)
                    index = qsizetype(*from);
                // The post counts source parts, the thread counts written ones. With the map 0, 0,
                // 1, source part 2 leads to written part 1, and an index outside the map, such as
                // 7, leads to the last written part.
                part = index < 0 || index >= m_partMap.size() ? m_written.size() - 1 : m_partMap[index];
                // Keeps the index inside `byPart`, whose size comes from `m_starts` and not from
                // `m_written`.
                part = std::clamp<qsizetype>(part, 0, writtenCount - 1);
            }
            beyondFirst = beyondFirst || part != 0;
            byPart[part].append(m);
        }
        QList<MediaGroups> groups(writtenCount);
        // A second loop, because `beyondFirst` is known only after every medium has its part. The
        // starting post, counted from 1, is passed on only if some medium belongs after the first
        // part.
        for (qsizetype part = 0; part < writtenCount; ++part)
            if (!byPart[part].isEmpty())
                groups[part] = m_placer.mediaGroups(
                    byPart[part], beyondFirst ? std::optional<qsizetype>(m_starts[part] + 1) : std::nullopt);

        // Media are assigned to later parts only when `mediaInThread` is true, so in the other
        // branch `groups[0]` holds them all.
        if (mediaInThread)
            placeMediaInThread(groups);
        else
            placeMediaInFirstPost(groups[0]);
    }

    void placeMediaInThread(const QList<MediaGroups>& groups)
    {
        const bool threaded = !m_variant.threadParts.isEmpty();
        // A text that is no thread goes in as a list of one part starting at 0, so the placer
        // handles both cases alike.
        const ThreadPlacement placed
            = m_placer.placeInThread(threaded ? m_variant.threadParts : QStringList { m_variant.text },
                threaded ? m_starts : QList<qsizetype> { 0 }, groups, m_textCardOnly ? std::nullopt : m_sourceList);
        // Placing the media can turn a single post into a thread. With fewer than two parts the
        // text stays as the earlier steps left it.
        if (placed.parts.size() >= 2) {
            m_variant.threadParts = placed.parts;
            m_variant.text = placed.parts.first();
        }
        m_variant.media = placed.media;
        // The indexes are stored only when there is exactly one for each medium and at least one
        // points past the first post. An empty list therefore also stands for media that all sit
        // on the first post.
        if (placed.media.size() == placed.mediaPartIndexes.size()
            && std::any_of(
                placed.mediaPartIndexes.begin(), placed.mediaPartIndexes.end(), [](qsizetype i) { return i >= 1; }))
            for (const qsizetype i : placed.mediaPartIndexes)
                m_variant.mediaPartIndexes.append(int(i));
    }

    void placeMediaInFirstPost(const MediaGroups& first)
    {
        if (!first.isEmpty())
            m_variant.media = first.first();
        // An article is not divided into posts, so the groups serve only as a filter: a medium
        // found in any group is kept, in the order of `m_media`, and this replaces the first group
        // set above.
        if (m_hasArticle) {
            // Every medium the article keeps, in its order, as long as some post can carry it.
            QSet<QString> grouped;
            for (const MediaGroup& group : first)
                for (const MediaAttachment& m : group)
                    grouped.insert(m.id);
            MediaList kept;
            for (const MediaAttachment& m : std::as_const(m_media))
                if (grouped.contains(m.id))
                    kept.append(m);
            m_variant.media = kept;
        } else if (first.size() >= 2) {
            const QString perPost = ThreadPlacer::perPost(m_descriptor.media);
            if (!m_automatic) {
                // Counts the files after the first group: groups of 4, 4 and 2 leave out 4 + 2 =
                // 6.
                qsizetype more = 0;
                for (qsizetype g = 1; g < first.size(); ++g)
                    more += first[g].size();
                issue(IssueSeverity::warning, QStringLiteral("media.left_out"),
                    QStringLiteral("A hand-off to %1 is one post (%2): %3 more file(s) left out")
                        .arg(m_name, perPost)
                        .arg(more),
                    QStringLiteral("media"));
            } else {
                // Everything after the first group becomes further posts, which `buildSeries`
                // makes once title and options are settled.
                m_series = first.mid(1);
                const QString tail = m_rules.supportsThreads
                    ? QStringLiteral(", and media only on the first post of a thread")
                    : QString();
                issue(IssueSeverity::info, QStringLiteral("media.series"),
                    QStringLiteral("%1 takes %2 per post%3: it gets %4 posts, one after the other")
                        .arg(m_name, perPost, tail)
                        .arg(first.size()),
                    QStringLiteral("media"));
            }
        }
    }

    // Paragraph markers: the numbers of each paragraph's media after it, where they still fit.
    void markParagraphs()
    {
        // A thread gets an empty map, so neither the markers nor the message about sections apply
        // to it.
        const ParagraphMediaMap shown = !m_paragraphMap.empty() && m_variant.threadParts.isEmpty()
            ? ParagraphMedia::present(m_paragraphMap, m_variant.media)
            : ParagraphMediaMap {};
        if (!shown.empty() && m_style == ParagraphMediaStyle::markers && m_variant.media.size() >= 2) {
            const QString marked = ParagraphMedia::withMarkers(m_variant.text, shown, m_variant.media);
            // The markers are left out only when they are what makes the text too long. With a
            // limit of 300 and a text counted as 295, markers that add 8 give 303 and are dropped;
            // a text already over the limit keeps them, as leaving them out would not make it fit.
            if (!m_rules.limit || TextCounter::fits(marked, m_rules) || !TextCounter::fits(m_variant.text, m_rules)) {
                m_variant.text = marked;
                issue(IssueSeverity::info, QStringLiteral("media.paragraphs"),
                    QStringLiteral("%1 gets the photos and videos in the order of their paragraphs, each paragraph "
                                   "ending with their numbers")
                        .arg(m_name),
                    QStringLiteral("media"));
            } else {
                issue(IssueSeverity::info, QStringLiteral("media.paragraph_numbers"),
                    QStringLiteral("%1 gets the photos and videos in the order of their paragraphs; the numbers after "
                                   "each paragraph would make the text too long, so they are left out")
                        .arg(m_name),
                    QStringLiteral("media"));
            }
        } else if (!shown.empty() && m_style == ParagraphMediaStyle::sections) {
            issue(IssueSeverity::info, QStringLiteral("media.paragraphs"),
                QStringLiteral("%1 gets each linked paragraph followed by its photos and videos").arg(m_name),
                QStringLiteral("media"));
        }
        m_variant.paragraphMedia = shown;
    }

    // Title: the target's, else the post's; derived from the first line where the network requires one.
    void settleTitle()
    {
        // A title set on the target wins even when it is blank. Where the network requires a
        // title, a blank one is then derived from the text and the post's own title is not tried.
        m_variant.title = m_overrides.title ? m_overrides.title : m_post.title;
        if (m_rules.supportsTitle && m_rules.requiresTitle && (!m_variant.title || isBlank(*m_variant.title)))
            deriveTitle();
        // An article keeps its title even where the text rules of the network know no titles.
        if (!m_rules.supportsTitle && !m_hasArticle)
            m_variant.title.reset();
    }

    // Works from the raw texts and not from `m_body`, so that the network's transforms and the
    // appended link and hashtags cannot end up in the title.
    void deriveTitle()
    {
        QString source;
        if (m_hasArticle) {
            source = toPlainText(*m_variant.article);
        } else if (m_overrides.text) {
            source = *m_overrides.text;
        } else {
            QStringList sources { m_post.text };
            sources.append(m_post.additionalParts);
            const auto it = std::find_if(sources.begin(), sources.end(), [](const QString& s) { return !isBlank(s); });
            if (it != sources.end())
                source = *it;
        }
        // The raw source has not been through `prepared`, so its markup has to be removed here
        // too.
        if (m_strip)
            source = stripEmphasis(source);
        // Takes the first line that is not blank. If there is none, the title stays as it was and
        // no issue is added.
        for (const QString& line : source.split(u'\n')) {
            QString title = trimmedText(line);
            if (title.isEmpty())
                continue;
            // One unit is kept for the ellipsis: with a limit of 80, a line of 100 units is cut to
            // at most 79. The lower bound of 0 covers a limit of 0.
            if (m_rules.titleLimit && title.size() > *m_rules.titleLimit)
                title
                    = VariantResolver::cutToUnits(title, std::max(0, *m_rules.titleLimit - 1)) + TextSplitter::ellipsis;
            m_variant.title = title;
            issue(IssueSeverity::info, QStringLiteral("title.derived"),
                QStringLiteral("Title taken from the first line for %1").arg(m_name), QStringLiteral("title"));
            break;
        }
    }

    void settlePollAndOptions()
    {
        m_variant.poll = m_post.poll;
        if (m_post.poll && !m_descriptor.pollRules) {
            issue(IssueSeverity::info, QStringLiteral("poll.unsupported"),
                QStringLiteral("%1 has no polls; it gets the post without the poll").arg(m_name),
                QStringLiteral("poll"));
            m_variant.poll.reset();
        }

        // Options: the account's defaults, then the target's choices.
        Json extra = canonicalOptionKeys(m_descriptor.options, postDefaults(m_account));
        const Json chosen = chosenOptions();
        // A choice overwrites the default of the same key, and defaults without a choice stay.
        for (const auto& [key, value] : chosen.items())
            extra[key] = value;
        m_variant.extra = extra;

        // A content warning is carried over only where the network supports one, while the
        // sensitive flag and the visibility are set in any case.
        if (m_rules.supportsContentWarning)
            m_variant.contentWarning = m_overrides.contentWarning ? m_overrides.contentWarning : m_post.contentWarning;
        m_variant.sensitive = m_overrides.sensitive.value_or(m_post.sensitive);
        m_variant.visibility = m_overrides.visibility.value_or(m_post.visibility);
        m_variant.language = m_post.language;
        m_variant.artwork = m_post.artwork;
    }

    // Series: the further groups go out as posts of their own after the main one.
    void buildSeries()
    {
        if (m_series.isEmpty())
            return;
        // Counts the main post as well: two further groups make three posts.
        const qsizetype n = m_series.size() + 1;
        Json seriesExtra = m_variant.extra;
        // The further posts get the options without these two keys; the main post keeps them.
        seriesExtra.erase("placement");
        seriesExtra.erase("storyMode");
        // `k` is the post's number counted from 1, with the main post as 1. Post 2 therefore takes
        // `m_series[0]`, while the labels expect an index from 0 and get `k - 1`.
        for (qsizetype k = 2; k <= n; ++k) {
            PostVariant part;
            // The label without its first character is the whole text of a further post; without
            // numbering the text stays empty. The link and the poll are not copied and remain with
            // the main post.
            if (m_options.threadNumbering)
                part.text = TextSplitter::label(k - 1, n).mid(1);
            part.title = m_variant.title && m_options.threadNumbering
                ? std::optional<QString>(VariantResolver::numberedTitle(*m_variant.title, k - 1, n, m_rules.titleLimit))
                : m_variant.title;
            part.media = m_series[k - 2];
            part.contentWarning = m_variant.contentWarning;
            part.sensitive = m_variant.sensitive;
            part.visibility = m_variant.visibility;
            part.language = m_variant.language;
            part.tags = m_variant.tags;
            part.postId = m_variant.postId;
            part.artwork = m_variant.artwork;
            part.extra = seriesExtra;
            m_variant.seriesParts.push_back(std::move(part));
        }
        // The main post is numbered after the loop because the loop reads its title. Numbered
        // earlier, the second post would be titled "Title (1/3) (2/3)".
        if (m_options.threadNumbering) {
            if (m_variant.threadParts.isEmpty()) {
                const QString numbered = trimmedText(QString(m_variant.text + TextSplitter::label(0, n)));
                // The number is left off when it would make the text too long. A text that is
                // already a thread gets none either.
                if (TextCounter::fits(numbered, m_rules))
                    m_variant.text = numbered;
            }
            if (m_variant.title)
                m_variant.title = VariantResolver::numberedTitle(*m_variant.title, 0, n, m_rules.titleLimit);
        }
    }

    // Posting limits of the network.
    void checkPostingLimits()
    {
        // Adds up the thread and the further posts: a thread of 5 with 2 more posts counts as 7. A
        // post without a thread counts as 1, and one post alone is not checked against the quotas.
        const qsizetype posts
            = std::max<qsizetype>(1, m_variant.threadParts.size()) + qsizetype(m_variant.seriesParts.size());
        if (posts < 2)
            return;
        for (const QuotaRule& rule : m_descriptor.quotaRules) {
            // A rule without a tier applies to every account. Only the first rule exceeded is
            // reported.
            if ((!rule.tier || *rule.tier == m_account.tier) && rule.limit < posts) {
                issue(IssueSeverity::warning, QStringLiteral("quota.too_many_posts"),
                    QStringLiteral("%1 takes %2 %3: these %4 posts are more than that")
                        .arg(m_name)
                        .arg(rule.limit)
                        .arg(rule.description)
                        .arg(posts),
                    QStringLiteral("media"));
                break;
            }
        }
    }

    // The link as the article's last paragraph, and the renderer's report on the article.
    void finishArticle()
    {
        const QString trimmedLink = m_link ? trimmedText(*m_link) : QString();
        // The link is added only if the article's composer text does not contain it yet. Leading
        // and trailing white space is removed first, as it would spoil that search and end up in
        // the paragraph.
        if (!trimmedLink.isEmpty() && !m_descriptor.hasLinkField && m_rules.linkInText
            && !composerTextOf(*m_variant.article).contains(trimmedLink)) {
            ArticleParagraph paragraph;
            paragraph.id = m_variant.article->newBlockId(QStringLiteral("link"));
            paragraph.spans = { ArticleSpan { trimmedLink, {}, trimmedLink } };
            ArticleBlocks blocks = m_variant.article->blocks;
            blocks.append(ArticleBlock(std::move(paragraph)));
            // The paragraph goes into the variant's article, and the post, held by const
            // reference, keeps its own unchanged.
            m_variant.article = m_variant.article->copyWith(ArticleDocumentChanges { .blocks = blocks });
        }
        // What the article's format (the hand-off HTML for a hand-off account) loses, with the variant's media
        // and options, as the renderers' dispatch reports it for any target.
        TextMemo* memo = TextMemo::active();
        // Runs after the link paragraph was added, so the report covers the article as it will go
        // out.
        m_variant.issues.append((memo ? memo->articleReports().reportFor(m_variant, m_descriptor, m_account.tier)
                                      : ArticleRenderer().reportFor(m_variant, m_descriptor, m_account.tier))
                                    .toValidationIssues());
    }

    const ResolverOptions& m_options;
    const Post& m_post;
    const PostTarget& m_target;
    const PostOverrides& m_overrides;
    const PlatformDescriptor& m_descriptor;
    const TextRules& m_rules;
    const ConnectedAccount& m_account;
    const QString& m_name;
    const bool m_automatic;
    const bool m_threadsPossible;

    // Must be declared before `m_placer`, whose constructor receives `m_variant.issues`: members
    // are initialized in the order of their declaration. For the same reason `m_rules` and
    // `m_automatic` stand before `m_threadsPossible`.
    PostVariant m_variant;
    ThreadPlacer m_placer;
    bool m_hasArticle = false;
    MediaList m_media;
    bool m_textCardOnly = false;
    ParagraphMediaStyle m_style = ParagraphMediaStyle::none;
    ParagraphMediaMap m_paragraphMap;
    bool m_sectioned = false;
    bool m_strip = false;
    // The parts the person wrote, for each source part the written part it belongs to, and their text.
    QStringList m_written;
    QList<qsizetype> m_partMap;
    QString m_body;
    std::optional<QString> m_link;
    QStringList m_trailers;
    // The text by source part, as handed to `placeInThread`; unset for a text card alone.
    std::optional<QStringList> m_sourceList;
    // Starts with a single 0, which is right for any text that is not a thread of written parts:
    // its media belong to the first post.
    QList<qsizetype> m_starts { 0 };
    MediaGroups m_series;
};

} // namespace

PostVariant VariantResolver::resolve(const Post& post, const PostTarget& target, const PlatformDescriptor& descriptor,
    const ConnectedAccount& account, bool delegateSchedule) const
{
    return Resolution(m_options, post, target, descriptor, account).run(delegateSchedule);
}

} // namespace pelmora
