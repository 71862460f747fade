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

bool isTrue(const Json& map, std::string_view key)
{
    if (!map.is_object())
        return false;
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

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

MediaList mediaWithId(const MediaList& media, const QString& id)
{
    MediaList out;
    for (const MediaAttachment& m : media)
        if (m.id == id)
            out.append(m);
    return out;
}

} // namespace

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

QString VariantResolver::numberedTitle(const QString& title, qsizetype i, qsizetype n, std::optional<int> titleLimit)
{
    const QString label = QStringLiteral(" (%1/%2)").arg(i + 1).arg(n);
    if (titleLimit && title.size() + label.size() > *titleLimit) {
        const qsizetype room = std::max<qsizetype>(0, *titleLimit - label.size() - 1);
        return trimmedEndView(cutToUnits(title, room)).toString() + TextSplitter::ellipsis + label;
    }
    return title + label;
}

PostVariant VariantResolver::resolve(const Post& post, const PostTarget& target, const PlatformDescriptor& descriptor,
    const ConnectedAccount& account, bool delegateSchedule) const
{
    const PostOverrides& overrides = target.overrides;
    const TextRules& rules = descriptor.text;
    const QString& name = descriptor.name;
    const bool automatic = isAutomatic(account.tier);
    const bool threadsPossible = rules.supportsThreads && automatic;

    PostVariant variant;
    ValidationIssues& issues = variant.issues;
    variant.postId = post.id;

    // The article goes out only where the network takes articles and the person wants one there.
    bool articleMode = !descriptor.articleOptionKey;
    if (descriptor.articleOptionKey && automatic) {
        const std::string key = descriptor.articleOptionKey->toStdString();
        const Json chosen
            = canonicalOptionKeys(descriptor.options, overrides.extra.is_object() ? overrides.extra : Json::object());
        const Json defaults = canonicalOptionKeys(descriptor.options, postDefaults(account));
        const auto it = chosen.find(key);
        articleMode = it != chosen.end() ? isTrue(chosen, key) : isTrue(defaults, key);
    }
    if (post.article && descriptor.articleFormat && !overrides.text && articleMode)
        variant.article = post.article->withoutBlocks(overrides.excludedBlockIds);
    const bool hasArticle = variant.article.has_value();

    // Media: the article's, else the ones the target names, else every medium the person added herself.
    MediaList media;
    if (hasArticle) {
        media = variant.article->mediaIn(post.media);
    } else if (overrides.mediaIds) {
        for (const QString& id : *overrides.mediaIds)
            media.append(mediaWithId(post.media, id));
    } else {
        for (const MediaAttachment& m : post.media)
            if (!m.generated)
                media.append(m);
    }
    media = PostAudioTags::withEffectiveAudioTags(post, media);
    if (overrides.storyMediaIds)
        for (const QString& id : *overrides.storyMediaIds)
            variant.storyMedia.append(mediaWithId(post.media, id));

    const bool textCardOnly = isTrue(overrides.extra, "textCardOnly") && !media.isEmpty()
        && std::all_of(
            media.begin(), media.end(), [](const MediaAttachment& m) { return m.generated && !m.derivedFrom; });

    // Media that follow the paragraphs they belong to.
    const ParagraphMediaStyle style = descriptor.media.paragraphMediaStyle;
    ParagraphMediaMap paragraphMap;
    if (!hasArticle && style != ParagraphMediaStyle::none && post.hasParagraphMedia() && !isBlank(post.text)
        && !overrides.text && !textCardOnly && (style != ParagraphMediaStyle::sections || automatic)) {
        const qsizetype paragraphs = ParagraphMedia::split(post.text).size();
        paragraphMap
            = ParagraphMedia::present(ParagraphMedia::normalized(post.paragraphMedia, std::nullopt, paragraphs), media);
    }
    if (!paragraphMap.empty()) {
        media = ParagraphMedia::ordered(media, paragraphMap);
        variant.storyMedia = ParagraphMedia::ordered(variant.storyMedia, post.paragraphMedia);
    }
    const bool sectioned = !paragraphMap.empty() && style == ParagraphMediaStyle::sections;

    const bool strip = isTrue(overrides.extra, "emphasisMarkup") && !rules.rendersEmphasis;
    const auto prepared = [&](const QString& text) {
        const QString bare = trimmedEndView(text).toString();
        return NetworkTextTransforms::adapt(strip ? stripEmphasis(bare) : bare, descriptor);
    };

    // The parts the person wrote, and for each source part the written part it belongs to.
    QStringList written;
    QList<qsizetype> partMap;
    QString body;
    if (hasArticle) {
        const QString composer = toComposerText(*variant.article);
        if (!isBlank(composer))
            written.append(prepared(composer));
        partMap.append(0);
        body = written.join(QStringLiteral("\n\n"));
    } else if (overrides.text) {
        body = prepared(*overrides.text);
    } else {
        QStringList sources { post.text };
        sources.append(post.additionalParts);
        for (const QString& source : std::as_const(sources)) {
            if (!isBlank(source))
                written.append(prepared(source));
            partMap.append(std::max<qsizetype>(0, written.size() - 1));
        }
        body = written.join(QStringLiteral("\n\n"));
    }
    body = trimmedEndView(body).toString();

    // Link and hashtags go after the text as paragraphs of their own.
    QStringList trailers;
    const std::optional<QString> link = overrides.link ? overrides.link : post.link;
    variant.link = link;
    if (link && !link->isEmpty() && !descriptor.hasLinkField && m_options.appendLink && rules.linkInText
        && !linkStands(body, *link))
        trailers.append(*link);
    const QString searched = trailers.isEmpty() ? body : QString(body + QStringLiteral("\n\n") + trailers.first());

    for (const QString& tag : post.tags)
        if (!isBlank(tag))
            variant.tags.append(cleanTag(tag));
    if (!variant.tags.isEmpty() && rules.hashtagsInText && !rules.hasTagField && m_options.appendHashtags
        && !overrides.text) {
        QStringList hashtags;
        for (const QString& tag : std::as_const(variant.tags))
            if (!tag.isEmpty() && !tagStands(searched, tag))
                hashtags.append(u'#' + tag);
        if (!hashtags.isEmpty())
            trailers.append(hashtags.join(u' '));
    }

    ThreadPlacer placer(m_options, descriptor, issues);
    std::optional<QStringList> sourceList;
    QList<qsizetype> starts { 0 };
    if (textCardOnly) {
        addIssue(issues, IssueSeverity::info, QStringLiteral("text.card_only"),
            QStringLiteral("%1 gets only the text card; your words are in the picture and its description").arg(name),
            QStringLiteral("text"));
    } else if (written.size() >= 2 && threadsPossible) {
        QStringList source = written;
        QStringList last;
        if (!source.last().isEmpty())
            last.append(source.last());
        last.append(trailers);
        source.last() = last.join(QStringLiteral("\n\n"));
        SplitParts split = placer.writtenThread(source);
        variant.threadParts = split.parts;
        starts = split.starts;
        variant.text = variant.threadParts.value(0);
        sourceList = source;
    } else {
        QStringList pieces;
        if (!body.isEmpty())
            pieces.append(body);
        pieces.append(trailers);
        variant.text = pieces.join(QStringLiteral("\n\n"));
        sourceList = QStringList { variant.text };
        if (written.size() >= 2)
            addIssue(issues, IssueSeverity::info, QStringLiteral("text.parts_joined"),
                QStringLiteral("%1 gets the %2 parts as one post").arg(name).arg(written.size()),
                QStringLiteral("text"));
    }

    // Text longer than the network takes.
    if (!hasArticle && !textCardOnly && !(sectioned && rules.supportsThreads) && variant.threadParts.isEmpty()
        && rules.limit && !TextCounter::fits(variant.text, rules)) {
        const qint64 count = TextCounter::count(variant.text, rules);
        const int limit = *rules.limit;
        const OverflowStrategy overflow = m_options.overflow;
        if (overflow == OverflowStrategy::truncate
            || (overflow == OverflowStrategy::threadOrTruncate && !threadsPossible)) {
            variant.text = TextSplitter::truncate(variant.text, rules);
            addIssue(issues, IssueSeverity::warning, QStringLiteral("text.truncated"),
                QStringLiteral("Truncated from %1 to %2 characters for %3").arg(count).arg(limit).arg(name),
                QStringLiteral("text"));
        } else if (overflow == OverflowStrategy::error) {
            addIssue(issues, IssueSeverity::error, QStringLiteral("text.too_long"),
                QStringLiteral("Text is %1/%2 characters for %3").arg(count).arg(limit).arg(name),
                QStringLiteral("text"));
        } else if (threadsPossible) {
            variant.threadParts = TextSplitter::split(variant.text, rules, m_options.threadNumbering);
            variant.text = variant.threadParts.value(0);
            addIssue(issues, IssueSeverity::info, QStringLiteral("text.threaded"),
                QStringLiteral("Published as a %1-part thread on %2").arg(variant.threadParts.size()).arg(name),
                QStringLiteral("text"));
        } else {
            addIssue(issues, IssueSeverity::error, QStringLiteral("text.too_long"),
                QStringLiteral("Text is %1/%2 characters for %3; shorten it or add a per-network version")
                    .arg(count)
                    .arg(limit)
                    .arg(name),
                QStringLiteral("text"));
        }
    }

    // Media groups, by the written part each medium belongs to.
    const bool mediaInThread = threadsPossible && descriptor.media.mediaInLaterParts && !textCardOnly && !hasArticle;
    const qsizetype writtenCount = std::max<qsizetype>(1, starts.size());
    QList<MediaList> byPart(writtenCount);
    const bool perPart
        = mediaInThread && variant.threadParts.size() >= 2 && written.size() >= 2 && !post.mediaParts.isEmpty();
    bool beyondFirst = false;
    for (const MediaAttachment& m : std::as_const(media)) {
        qsizetype part = 0;
        if (perPart) {
            qsizetype index = 0;
            if (const std::int64_t* own = post.mediaParts.find(m.id))
                index = qsizetype(*own);
            else if (const std::int64_t* from = m.derivedFrom ? post.mediaParts.find(*m.derivedFrom) : nullptr)
                index = qsizetype(*from);
            part = index < 0 || index >= partMap.size() ? written.size() - 1 : partMap[index];
            part = std::clamp<qsizetype>(part, 0, writtenCount - 1);
        }
        beyondFirst = beyondFirst || part != 0;
        byPart[part].append(m);
    }
    QList<MediaGroups> groups(writtenCount);
    for (qsizetype part = 0; part < writtenCount; ++part)
        if (!byPart[part].isEmpty())
            groups[part] = placer.mediaGroups(
                byPart[part], beyondFirst ? std::optional<qsizetype>(starts[part] + 1) : std::nullopt);

    MediaGroups series;
    if (mediaInThread) {
        const bool threaded = !variant.threadParts.isEmpty();
        const ThreadPlacement placed
            = placer.placeInThread(threaded ? variant.threadParts : QStringList { variant.text },
                threaded ? starts : QList<qsizetype> { 0 }, groups, textCardOnly ? std::nullopt : sourceList);
        if (placed.parts.size() >= 2) {
            variant.threadParts = placed.parts;
            variant.text = placed.parts.first();
        }
        variant.media = placed.media;
        if (placed.media.size() == placed.mediaPartIndexes.size()
            && std::any_of(
                placed.mediaPartIndexes.begin(), placed.mediaPartIndexes.end(), [](qsizetype i) { return i >= 1; }))
            for (const qsizetype i : placed.mediaPartIndexes)
                variant.mediaPartIndexes.append(int(i));
    } else {
        const MediaGroups& first = groups[0];
        if (!first.isEmpty())
            variant.media = first.first();
        if (hasArticle) {
            // Every medium the article keeps, in its order, as long as some post can carry it.
            QSet<QString> grouped;
            for (const MediaGroup& group : first)
                for (const MediaAttachment& m : group)
                    grouped.insert(m.id);
            MediaList kept;
            for (const MediaAttachment& m : std::as_const(media))
                if (grouped.contains(m.id))
                    kept.append(m);
            variant.media = kept;
        } else if (first.size() >= 2) {
            const QString perPost = ThreadPlacer::perPost(descriptor.media);
            if (!automatic) {
                qsizetype more = 0;
                for (qsizetype g = 1; g < first.size(); ++g)
                    more += first[g].size();
                addIssue(issues, IssueSeverity::warning, QStringLiteral("media.left_out"),
                    QStringLiteral("A hand-off to %1 is one post (%2): %3 more file(s) left out")
                        .arg(name, perPost)
                        .arg(more),
                    QStringLiteral("media"));
            } else {
                series = first.mid(1);
                const QString tail = rules.supportsThreads
                    ? QStringLiteral(", and media only on the first post of a thread")
                    : QString();
                addIssue(issues, IssueSeverity::info, QStringLiteral("media.series"),
                    QStringLiteral("%1 takes %2 per post%3: it gets %4 posts, one after the other")
                        .arg(name, perPost, tail)
                        .arg(first.size()),
                    QStringLiteral("media"));
            }
        }
    }

    // Paragraph markers: the numbers of each paragraph's media after it, where they still fit.
    const ParagraphMediaMap shown = !paragraphMap.empty() && variant.threadParts.isEmpty()
        ? ParagraphMedia::present(paragraphMap, variant.media)
        : ParagraphMediaMap {};
    if (!shown.empty() && style == ParagraphMediaStyle::markers && variant.media.size() >= 2) {
        const QString marked = ParagraphMedia::withMarkers(variant.text, shown, variant.media);
        if (!rules.limit || TextCounter::fits(marked, rules) || !TextCounter::fits(variant.text, rules)) {
            variant.text = marked;
            addIssue(issues, IssueSeverity::info, QStringLiteral("media.paragraphs"),
                QStringLiteral("%1 gets the photos and videos in the order of their paragraphs, each paragraph "
                               "ending with their numbers")
                    .arg(name),
                QStringLiteral("media"));
        } else {
            addIssue(issues, IssueSeverity::info, QStringLiteral("media.paragraph_numbers"),
                QStringLiteral("%1 gets the photos and videos in the order of their paragraphs; the numbers after "
                               "each paragraph would make the text too long, so they are left out")
                    .arg(name),
                QStringLiteral("media"));
        }
    } else if (!shown.empty() && style == ParagraphMediaStyle::sections) {
        addIssue(issues, IssueSeverity::info, QStringLiteral("media.paragraphs"),
            QStringLiteral("%1 gets each linked paragraph followed by its photos and videos").arg(name),
            QStringLiteral("media"));
    }
    variant.paragraphMedia = shown;

    // Title: the target's, else the post's; derived from the first line where the network requires one.
    variant.title = overrides.title ? overrides.title : post.title;
    if (rules.supportsTitle && rules.requiresTitle && (!variant.title || isBlank(*variant.title))) {
        QString source;
        if (hasArticle) {
            source = toPlainText(*variant.article);
        } else if (overrides.text) {
            source = *overrides.text;
        } else {
            QStringList sources { post.text };
            sources.append(post.additionalParts);
            const auto it = std::find_if(sources.begin(), sources.end(), [](const QString& s) { return !isBlank(s); });
            if (it != sources.end())
                source = *it;
        }
        if (strip)
            source = stripEmphasis(source);
        for (const QString& line : source.split(u'\n')) {
            QString title = trimmedText(line);
            if (title.isEmpty())
                continue;
            if (rules.titleLimit && title.size() > *rules.titleLimit)
                title = cutToUnits(title, std::max(0, *rules.titleLimit - 1)) + TextSplitter::ellipsis;
            variant.title = title;
            addIssue(issues, IssueSeverity::info, QStringLiteral("title.derived"),
                QStringLiteral("Title taken from the first line for %1").arg(name), QStringLiteral("title"));
            break;
        }
    }
    if (!rules.supportsTitle && !hasArticle)
        variant.title.reset();

    variant.poll = post.poll;
    if (post.poll && !descriptor.pollRules) {
        addIssue(issues, IssueSeverity::info, QStringLiteral("poll.unsupported"),
            QStringLiteral("%1 has no polls; it gets the post without the poll").arg(name), QStringLiteral("poll"));
        variant.poll.reset();
    }

    // Options: the account's defaults, then the target's choices.
    Json extra = canonicalOptionKeys(descriptor.options, postDefaults(account));
    const Json chosen
        = canonicalOptionKeys(descriptor.options, overrides.extra.is_object() ? overrides.extra : Json::object());
    for (const auto& [key, value] : chosen.items())
        extra[key] = value;
    variant.extra = extra;

    if (rules.supportsContentWarning)
        variant.contentWarning = overrides.contentWarning ? overrides.contentWarning : post.contentWarning;
    variant.sensitive = overrides.sensitive.value_or(post.sensitive);
    variant.visibility = overrides.visibility.value_or(post.visibility);
    variant.language = post.language;
    variant.artwork = post.artwork;

    // Series: the further groups go out as posts of their own after the main one.
    const qsizetype n = series.size() + 1;
    if (!series.isEmpty()) {
        Json seriesExtra = variant.extra;
        seriesExtra.erase("placement");
        seriesExtra.erase("storyMode");
        for (qsizetype k = 2; k <= n; ++k) {
            PostVariant part;
            if (m_options.threadNumbering)
                part.text = TextSplitter::label(k - 1, n).mid(1);
            part.title = variant.title && m_options.threadNumbering
                ? std::optional<QString>(numberedTitle(*variant.title, k - 1, n, rules.titleLimit))
                : variant.title;
            part.media = series[k - 2];
            part.contentWarning = variant.contentWarning;
            part.sensitive = variant.sensitive;
            part.visibility = variant.visibility;
            part.language = variant.language;
            part.tags = variant.tags;
            part.postId = variant.postId;
            part.artwork = variant.artwork;
            part.extra = seriesExtra;
            variant.seriesParts.push_back(std::move(part));
        }
        if (m_options.threadNumbering) {
            if (variant.threadParts.isEmpty()) {
                const QString numbered = trimmedText(QString(variant.text + TextSplitter::label(0, n)));
                if (TextCounter::fits(numbered, rules))
                    variant.text = numbered;
            }
            if (variant.title)
                variant.title = numberedTitle(*variant.title, 0, n, rules.titleLimit);
        }
    }

    // Posting limits of the network.
    const qsizetype posts = std::max<qsizetype>(1, variant.threadParts.size()) + qsizetype(variant.seriesParts.size());
    if (posts >= 2) {
        for (const QuotaRule& rule : descriptor.quotaRules) {
            if ((!rule.tier || *rule.tier == account.tier) && rule.limit < posts) {
                addIssue(issues, IssueSeverity::warning, QStringLiteral("quota.too_many_posts"),
                    QStringLiteral("%1 takes %2 %3: these %4 posts are more than that")
                        .arg(name)
                        .arg(rule.limit)
                        .arg(rule.description)
                        .arg(posts),
                    QStringLiteral("media"));
                break;
            }
        }
    }

    if (hasArticle) {
        const QString trimmedLink = link ? trimmedText(*link) : QString();
        if (!trimmedLink.isEmpty() && !descriptor.hasLinkField && rules.linkInText
            && !toComposerText(*variant.article).contains(trimmedLink)) {
            ArticleParagraph paragraph;
            paragraph.id = variant.article->newBlockId(QStringLiteral("link"));
            paragraph.spans = { ArticleSpan { trimmedLink, {}, trimmedLink } };
            ArticleBlocks blocks = variant.article->blocks;
            blocks.append(ArticleBlock(std::move(paragraph)));
            variant.article = variant.article->copyWith(ArticleDocumentChanges { .blocks = blocks });
        }
        // Until a renderer serves the format there is nothing to report, and that is no fault of the post.
        const ArticleFormat format = automatic ? *descriptor.articleFormat : ArticleFormat::handoffHtml;
        const ArticleRenderer renderer;
        if (renderer.renders(format))
            issues.append(renderer
                              .report(*variant.article, format, ArticleRenderer::excerptOption(variant.extra, format),
                                  variant.media, name)
                              .toValidationIssues());
    }

    if (descriptor.holdsSchedules && delegateSchedule && series.isEmpty())
        variant.scheduledAt = post.dueAtFor(target);
    return variant;
}

} // namespace pelmora
