/*
 * Turns articles into JSON and back, and answers questions about their blocks, texts and media.
 * Reading goes from ArticleDocument::fromJson through ArticleBlock::fromJson to readKnownBlock and
 * the readers for spans and media, each handing down a phrase that tells error messages where they
 * are. A block of an unknown type, or one that cannot be read, is kept as raw JSON and written
 * back unchanged. Methods such as copyWith and withoutMedia return a changed copy and leave the
 * document alone. Blocks name their media by id, and lookups fall back on derivedFrom when no
 * attachment has that id itself.
 */
#include "model/article_document.h"

#include "model/field_change.h"

#include <QChar>
#include <QHashFunctions>
#include <QSet>
#include <QStringView>
#include <QUrl>

#include <algorithm>

namespace pelmora {

namespace {

Json spansJson(const ArticleSpans& spans)
{
    // Starts as an array, so that no spans are written as [] and not as null.
    Json out = Json::array();
    for (const auto& span : spans)
        out.push_back(span.toJson());
    return out;
}

// A list under the key whose every element must be an object; `read` gets the element and its 1-based place.
template<typename F> auto objectList(const JsonObjectReader& r, std::string_view key, F&& read)
{
    return r.list(key, [&](const Json& element, qsizetype index) {
        // Checked here so that the message can name the list and the item. The index counts from
        // 0, while the messages and `read` count from 1.
        if (!element.is_object()) {
            r.fail(key,
                QStringLiteral("must hold only objects, but its item %1 is %2")
                    .arg(index + 1)
                    .arg(jsonTypeWords(element)));
        }
        return read(element, index + 1);
    });
}

ArticleSpans readSpans(const JsonObjectReader& r, std::string_view key)
{
    // The place becomes part of the span's name, so an error further down can say "the span 2 of
    // the block 3 of" the article.
    return objectList(r, key, [&](const Json& element, qsizetype place) {
        return ArticleSpan::fromJson(element, QStringLiteral("the span %1 of %2").arg(place).arg(r.what()));
    });
}

ArticleMediaRef readMedia(const JsonObjectReader& r, std::string_view key)
{
    // A block of this kind makes no sense without its media, so a missing object is a failure. The
    // dereference below relies on fail() leaving by exception.
    const Json* media = r.optionalObject(key);
    if (!media)
        r.fail(key, QStringLiteral("is missing"));
    return ArticleMediaRef::fromJson(*media, QStringLiteral("the media of %1").arg(r.what()));
}

// Reads a block of a kind this version knows; any type error propagates to the caller's guard.
ArticleBlock::Variant readKnownBlock(std::string_view type, const JsonObjectReader& r, const QString& id)
{
    if (type == "paragraph")
        return ArticleParagraph { id, readSpans(r, "spans") };
    // A missing level is read as 2. toJson writes the level whatever it is, so the value taken
    // here is also the one stored next time.
    if (type == "heading")
        return ArticleHeading { id, readSpans(r, "spans"), r.integer("level", 2) };
    if (type == "quote")
        return ArticleQuote { id, readSpans(r, "spans"), r.optionalString("citation") };
    if (type == "list") {
        ArticleList list { id };
        list.items = r.list("items", [&](const Json& element, qsizetype index) {
            // A null item becomes an empty one and keeps its place, so the numbering of an ordered
            // list does not shift. It is written back as [].
            if (element.is_null())
                return ArticleSpans();
            if (!element.is_array()) {
                r.fail("items",
                    QStringLiteral("must hold only lists of spans, but its item %1 is %2")
                        .arg(index + 1)
                        .arg(jsonTypeWords(element)));
            }
            // An item is a bare array without a key, which objectList cannot take, so the spans
            // are read by hand here with the same 1-based places.
            ArticleSpans spans;
            qsizetype place = 0;
            for (const auto& span : element) {
                ++place;
                spans.push_back(ArticleSpan::fromJson(
                    span, QStringLiteral("the span %1 of item %2 of %3").arg(place).arg(index + 1).arg(r.what())));
            }
            return spans;
        });
        list.ordered = r.boolean("ordered");
        // Both are read, so that a mistyped one keeps the block as stored, but a list takes only its own: the
        // start of an ordered list, the marker of an unordered one. The writer keeps only that one, and a value
        // taken here that it then drops would make the article read back differ from the one first read.
        const std::int64_t start = r.integer("start", 1);
        const QString marker = r.string("marker", QStringLiteral("-"));
        if (list.ordered)
            list.start = start;
        else
            list.marker = marker;
        return list;
    }
    if (type == "code")
        return ArticleCode { id, r.string("code"), r.optionalString("language") };
    if (type == "divider")
        return ArticleDivider { id };
    if (type == "image")
        return ArticleImage { id, readMedia(r, "media") };
    if (type == "video")
        return ArticleVideo { id, readMedia(r, "media") };
    if (type == "audio")
        return ArticleAudio { id, readMedia(r, "media") };
    if (type == "gallery") {
        auto items = objectList(r, "items", [&](const Json& element, qsizetype place) {
            return ArticleMediaRef::fromJson(
                element, QStringLiteral("the gallery item %1 of %2").arg(place).arg(r.what()));
        });
        return ArticleGallery { id, std::move(items), r.optionalString("caption") };
    }
    if (type == "embed")
        return ArticleEmbed { id, r.string("url"), r.optionalString("caption") };
    // ArticleBlock::fromJson lets only names from blockTypeNames through, and each of those has
    // its branch above. A name added to that table without a branch here would end up as an
    // unknown block.
    return ArticleUnknownBlock { id, r.json() };
}

// The order must be that of ArticleBlock::Variant, because toJson picks the name by the variant's
// index. A new kind needs the same place in both and a branch in readKnownBlock. The unknown kind
// has no name here.
constexpr std::string_view blockTypeNames[]
    = { "paragraph", "heading", "image", "gallery", "video", "audio", "embed", "quote", "list", "code", "divider" };

bool isKnownType(std::string_view type)
{
    return std::find(std::begin(blockTypeNames), std::end(blockTypeNames), type) != std::end(blockTypeNames);
}

// Prints a value as plain text, with bare strings and no escapes: {"a": 1, "b": ["x", "y"]}
// becomes {a: 1, b: [x, y]}. The text serves to compare and hash unknown blocks and cannot be
// parsed back.
void appendPrinted(QString& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += u'{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            out += toQString(it.key());
            out += QStringLiteral(": ");
            appendPrinted(out, it.value());
        }
        out += u'}';
        return;
    }
    case Json::value_t::array: {
        out += u'[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            appendPrinted(out, element);
        }
        out += u']';
        return;
    }
    case Json::value_t::string:
        out += toQString(value.get_ref<const std::string&>());
        return;
    case Json::value_t::number_float:
        out += doubleText(value.get<double>());
        return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::boolean:
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        out += toQString(value.dump());
        return;
    }
}

// Missing and blank text become the same empty string, so that callers need a single test.
QString trimmedOrEmpty(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

// A media list the way a list of references names its attachments: by id first, else by derivedFrom.
qsizetype indexNaming(const MediaList& media, const QString& id, const std::function<bool(qsizetype)>& usable)
{
    // Goes through the whole list by id before derivedFrom is looked at, so an exact match late in
    // the list wins over a derived one before it. For "a" in a list of "b", derived from "a", and
    // then "a" itself, the result is 1. `usable` can rule out entries, and -1 means that none
    // fits.
    for (qsizetype i = 0; i < media.size(); ++i) {
        if (media[i].id == id && usable(i))
            return i;
    }
    for (qsizetype i = 0; i < media.size(); ++i) {
        if ((media[i].id == id || media[i].extras->derivedFrom == id) && usable(i))
            return i;
    }
    return -1;
}

} // namespace

// ---- spans ----

Json ArticleSpan::toJson() const
{
    JsonObjectWriter w;
    w.set("text", text);
    // Marks are written by name, and a span without any leaves the key out.
    if (!marks.empty())
        w.setList("marks", marks, [](ArticleMark m) { return Json(std::string(enumNameView(m))); });
    w.setIf("link", link);
    return w.take();
}

ArticleSpan ArticleSpan::fromJson(const Json& json, const QString& what)
{
    const JsonObjectReader r(json, what);
    ArticleSpan span;
    span.text = r.string("text");
    // The list is walked for its side effect: marks go into the span and the returned 0 is
    // dropped. Names this version does not know and elements that are not strings are passed over
    // without an error, so one new mark does not make the text unreadable.
    r.list("marks", [&](const Json& element, qsizetype) {
        if (element.is_string()) {
            if (auto mark = enumFromName<ArticleMark>(std::string_view(element.get_ref<const std::string&>())))
                span.marks.insert(*mark);
        }
        return 0;
    });
    span.link = r.optionalString("link");
    return span;
}

// With the marks a and b and a link x, the text "t" prints as ArticleSpan(a+b -> x "t").
QString ArticleSpan::toString() const
{
    QStringList names;
    for (ArticleMark m : marks)
        names << enumName(m);
    QString out = QStringLiteral("ArticleSpan(") + names.join(u'+');
    if (link)
        out += QStringLiteral(" -> ") + *link;
    return out + QStringLiteral(" \"") + text + QStringLiteral("\")");
}

QString articleSpansText(const ArticleSpans& spans)
{
    // Joined without a separator, since spans are pieces of one running text: "Hel" and "lo" give
    // "Hello".
    QString out;
    for (const auto& span : spans)
        out += span.text;
    return out;
}

// ---- media references ----

Json ArticleMediaRef::toJson() const
{
    JsonObjectWriter w;
    w.set("mediaId", mediaId).setIf("caption", caption).setIf("altText", altText).setIf("credit", credit);
    return w.take();
}

ArticleMediaRef ArticleMediaRef::fromJson(const Json& json, const QString& what)
{
    // Only the media id is required. Its absence throws: inside a block that turns the block into
    // an unknown one, but for the cover it fails the whole article.
    const JsonObjectReader r(json, what);
    return { r.requiredString("mediaId"), r.optionalString("caption"), r.optionalString("altText"),
        r.optionalString("credit") };
}

// The caption "Sea" and the credit "Studio" give "Sea · Studio". With only one of them there is no
// dot, and with neither the line is empty. Blank text counts as missing.
QString ArticleMediaRef::captionLine() const
{
    const QString c = trimmedOrEmpty(caption);
    const QString k = trimmedOrEmpty(credit);
    if (c.isEmpty())
        return k;
    if (k.isEmpty())
        return c;
    return c + QStringLiteral(" \u00b7 ") + k;
}

// The alt text given in the article wins over the attachment's own. A blank one does not count, so
// it cannot hide the attachment's text.
QString ArticleMediaRef::altFor(const MediaAttachment& attachment) const
{
    const QString own = trimmedOrEmpty(altText);
    return own.isEmpty() ? trimmedOrEmpty(attachment.altText) : own;
}

// ---- blocks ----

ArticleParagraph ArticleParagraph::plain(const QString& id, const QString& text)
{
    return { id, { ArticleSpan { text } } };
}

bool operator==(const ArticleUnknownBlock& a, const ArticleUnknownBlock& b)
{
    // Compares the printed text, the same text that qHash uses, so that equal blocks also get
    // equal hashes.
    return a.id == b.id && printedMapText(a.raw) == printedMapText(b.raw);
}

QString printedMapText(const Json& value)
{
    QString out;
    appendPrinted(out, value);
    return out;
}

// Works for each kind without a branch, which obliges every type in the variant to have an `id`
// member. The reference is good only as long as the block lives.
const QString& ArticleBlock::id() const
{
    return std::visit([](const auto& b) -> const QString& { return b.id; }, m_block);
}

// Words for sentences, not the stored type names: an image is a "photo" and audio a "sound file".
// An unknown kind leaves the switch and is just a "block".
QString ArticleBlock::noun() const
{
    switch (type()) {
    case ArticleBlockType::paragraph:
        return QStringLiteral("paragraph");
    case ArticleBlockType::heading:
        return QStringLiteral("heading");
    case ArticleBlockType::image:
        return QStringLiteral("photo");
    case ArticleBlockType::gallery:
        return QStringLiteral("gallery");
    case ArticleBlockType::video:
        return QStringLiteral("video");
    case ArticleBlockType::audio:
        return QStringLiteral("sound file");
    case ArticleBlockType::embed:
        return QStringLiteral("embed");
    case ArticleBlockType::quote:
        return QStringLiteral("quote");
    case ArticleBlockType::list:
        return QStringLiteral("list");
    case ArticleBlockType::code:
        return QStringLiteral("code block");
    case ArticleBlockType::divider:
        return QStringLiteral("divider");
    case ArticleBlockType::unknown:
        break;
    }
    return QStringLiteral("block");
}

// Image, video and audio give exactly one reference, and withoutMedia relies on that when it takes
// the first. A gallery gives its items in order and may give none.
QList<ArticleMediaRef> ArticleBlock::mediaRefs() const
{
    if (const auto* b = as<ArticleImage>())
        return { b->media };
    if (const auto* b = as<ArticleVideo>())
        return { b->media };
    if (const auto* b = as<ArticleAudio>())
        return { b->media };
    if (const auto* b = as<ArticleGallery>())
        return b->items;
    return {};
}

// Only paragraphs, headings and quotes count as text here. A list or a code block gives nullopt,
// which is not the same as the empty string of an empty paragraph.
std::optional<QString> ArticleBlock::text() const
{
    if (const auto* b = as<ArticleParagraph>())
        return b->text();
    if (const auto* b = as<ArticleHeading>())
        return b->text();
    if (const auto* b = as<ArticleQuote>())
        return b->text();
    return std::nullopt;
}

// The union of the marks of all spans in the block. Unlike text(), it looks into list items as
// well; kinds without spans give an empty set.
ArticleMarks ArticleBlock::marksOf(const Variant& block)
{
    ArticleMarks marks;
    const auto add = [&marks](const ArticleSpans& spans) {
        for (const ArticleSpan& span : spans)
            marks |= span.marks;
    };
    if (const auto* paragraph = std::get_if<ArticleParagraph>(&block))
        add(paragraph->spans);
    else if (const auto* heading = std::get_if<ArticleHeading>(&block))
        add(heading->spans);
    else if (const auto* quote = std::get_if<ArticleQuote>(&block))
        add(quote->spans);
    else if (const auto* list = std::get_if<ArticleList>(&block))
        for (const ArticleSpans& item : list->items)
            add(item);
    return marks;
}

Json ArticleBlock::toJson() const
{
    // Written back as it was read, so that a block from a newer version survives. Returning here
    // also keeps the name lookup below within the table, which has no entry for this kind.
    if (const auto* unknown = as<ArticleUnknownBlock>())
        return unknown->raw;
    JsonObjectWriter w;
    w.set("id", id()).set("type", Json(std::string(blockTypeNames[m_block.index()])));
    // Adds the fields of the kind after id and type. A divider has none, so no branch takes it.
    std::visit(
        [&w](const auto& b) {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, ArticleParagraph>) {
                w.set("spans", spansJson(b.spans));
            } else if constexpr (std::is_same_v<T, ArticleHeading>) {
                w.set("level", Json(b.level)).set("spans", spansJson(b.spans));
            } else if constexpr (std::is_same_v<T, ArticleQuote>) {
                w.set("spans", spansJson(b.spans)).setIf("citation", b.citation);
            } else if constexpr (std::is_same_v<T, ArticleList>) {
                // The start belongs to ordered lists and the marker to unordered ones; each is written only
                // when it is not the default.
                if (b.ordered) {
                    // Written only when true; a list without the key is an unordered one.
                    w.set("ordered", Json(true));
                    if (b.start != 1)
                        w.set("start", Json(b.start));
                } else if (b.marker != u"-") {
                    w.set("marker", b.marker);
                }
                w.setList("items", b.items, [](const ArticleSpans& item) { return spansJson(item); });
            } else if constexpr (std::is_same_v<T, ArticleCode>) {
                w.set("code", b.code).setIf("language", b.language);
            } else if constexpr (
                std::is_same_v<T, ArticleImage> || std::is_same_v<T, ArticleVideo> || std::is_same_v<T, ArticleAudio>) {
                w.set("media", b.media.toJson());
            } else if constexpr (std::is_same_v<T, ArticleGallery>) {
                w.setList("items", b.items, [](const ArticleMediaRef& ref) { return ref.toJson(); });
                w.setIf("caption", b.caption);
            } else if constexpr (std::is_same_v<T, ArticleEmbed>) {
                w.set("url", b.url).setIf("caption", b.caption);
            }
        },
        m_block);
    return w.take();
}

ArticleBlock ArticleBlock::fromJson(const Json& json, const QString& what)
{
    const JsonObjectReader r(json, what);
    // The id is read outside the guard: a mistyped id fails the whole article.
    const QString id = r.string("id");
    // Looked up directly and not through the reader, so that a missing type, one that is not a
    // string and an unknown name all lead to an unknown block instead of an exception.
    const auto type = json.find("type");
    if (type == json.end() || !type->is_string() || !isKnownType(type->get_ref<const std::string&>()))
        return ArticleUnknownBlock { id, json };
    try {
        return readKnownBlock(type->get_ref<const std::string&>(), r, id);
    } catch (const JsonReadException&) {
        // A block this version knows but cannot read is kept as it is stored, so that it survives.
        return ArticleUnknownBlock { id, json };
    }
}

// ---- document ----

Json ArticleDocument::toJson() const
{
    JsonObjectWriter w;
    w.set("v", Json(1));
    w.setList("blocks", blocks, [](const ArticleBlock& b) { return b.toJson(); });
    w.setIf("subtitle", subtitle);
    if (cover)
        w.set("cover", cover->toJson());
    w.setIf("excerpt", excerpt).setIf("slug", slug).setIf("canonicalUrl", canonicalUrl);
    if (status)
        w.set("status", *status);
    return w.take();
}

// Most trouble inside a block ends in ArticleBlock::fromJson, which keeps the block raw. What
// still fails the whole article is, for example, an entry of "blocks" that is not an object, a
// mistyped block id or a cover that cannot be read.
ArticleDocument ArticleDocument::fromJson(const Json& json, const QString& what)
{
    const JsonObjectReader r(json, what);
    ArticleDocument d;
    d.blocks = objectList(r, "blocks", [&](const Json& element, qsizetype place) {
        return ArticleBlock::fromJson(element, QStringLiteral("the block %1 of %2").arg(place).arg(what));
    });
    d.subtitle = r.optionalString("subtitle");
    if (const Json* cover = r.optionalObject("cover"))
        d.cover = ArticleMediaRef::fromJson(*cover, QStringLiteral("the cover of %1").arg(what));
    d.excerpt = r.optionalString("excerpt");
    d.slug = r.optionalString("slug");
    d.canonicalUrl = r.optionalString("canonicalUrl");
    // A status this version does not know lets each network follow its account's setting.
    if (const Json* status = r.find("status"); status && status->is_string())
        d.status = enumFromName<ArticleStatus>(std::string_view(status->get_ref<const std::string&>()));
    return d;
}

// The optional fields come with a clear flag beside the new value, since an unset value by itself
// could not tell "leave it" from "remove it". Blocks need no such flag, as an empty list is a
// value of its own.
ArticleDocument ArticleDocument::copyWith(const ArticleDocumentChanges& c) const
{
    ArticleDocument d = *this;
    changeField(d.blocks, c.blocks);
    changeField(d.subtitle, c.subtitle, c.clearSubtitle);
    changeField(d.cover, c.cover, c.clearCover);
    changeField(d.excerpt, c.excerpt, c.clearExcerpt);
    changeField(d.slug, c.slug, c.clearSlug);
    changeField(d.canonicalUrl, c.canonicalUrl, c.clearCanonicalUrl);
    changeField(d.status, c.status, c.clearStatus);
    return d;
}

// Counts up from the number of blocks until the id is free: with b0, b1 and b3 and the prefix "b"
// it tries b3, finds it taken and gives b4. Gaps such as b2 are not filled. The id is not
// reserved, so a second call gives the same one until a block with it has been added.
QString ArticleDocument::newBlockId(const QString& prefix) const
{
    // The cover's id counts as taken because withoutBlocks treats it like a block id; a block
    // sharing it would be removed together with the cover.
    QSet<QString> taken { coverId() };
    for (const auto& b : blocks)
        taken.insert(b.id());
    qsizetype n = blocks.size();
    while (taken.contains(prefix + QString::number(n)))
        ++n;
    return prefix + QString::number(n);
}

// Gives the first block with the id, or null. The pointer leads into `blocks` and must not be used
// after that list has changed.
const ArticleBlock* ArticleDocument::blockById(const QString& id) const
{
    for (const auto& b : blocks) {
        if (b.id() == id)
            return &b;
    }
    return nullptr;
}

// The cover comes first, then the blocks in their order. A medium used several times keeps only
// its first reference, so the cover's caption wins over that of a later image of the same medium.
QList<ArticleMediaRef> ArticleDocument::mediaRefs() const
{
    QList<ArticleMediaRef> all;
    if (cover)
        all.push_back(*cover);
    for (const auto& b : blocks)
        all += b.mediaRefs();
    QList<ArticleMediaRef> out;
    QSet<QString> seen;
    for (const auto& ref : all) {
        if (!seen.contains(ref.mediaId)) {
            seen.insert(ref.mediaId);
            out.push_back(ref);
        }
    }
    return out;
}

QStringList ArticleDocument::mediaIds() const
{
    QStringList out;
    for (const auto& ref : mediaRefs())
        out.push_back(ref.mediaId);
    return out;
}

// Picks the attachments the article names and puts them in the article's order. Ids that match no
// attachment are skipped.
MediaList ArticleDocument::mediaIn(const MediaList& media) const
{
    MediaList out;
    QList<qsizetype> taken;
    for (const auto& id : mediaIds()) {
        const qsizetype i = indexNaming(media, id, [](qsizetype) { return true; });
        // Two different ids can lead to the same attachment, one by its id and one by its
        // derivedFrom. The list of taken places keeps it from being given twice.
        if (i >= 0 && !taken.contains(i)) {
            taken.push_back(i);
            out.push_back(media[i]);
        }
    }
    return out;
}

// The cover can be removed like a block, through coverId(). Ids that belong to nothing in the
// article are ignored.
ArticleDocument ArticleDocument::withoutBlocks(const QStringList& ids) const
{
    if (ids.isEmpty())
        return *this;
    ArticleDocument d = *this;
    d.blocks.clear();
    for (const auto& b : blocks) {
        if (!ids.contains(b.id()))
            d.blocks.push_back(b);
    }
    if (ids.contains(coverId()))
        d.cover.reset();
    return d;
}

// Removes the cover and the image, video and audio blocks that show the medium, and takes it out
// of galleries. The id must match exactly; derivedFrom plays no part here.
ArticleDocument ArticleDocument::withoutMedia(const QString& mediaId) const
{
    ArticleDocument d = *this;
    d.blocks.clear();
    for (const auto& b : blocks) {
        if (const auto* gallery = b.as<ArticleGallery>()) {
            const auto names = [&](const ArticleMediaRef& ref) { return ref.mediaId == mediaId; };
            if (std::any_of(gallery->items.begin(), gallery->items.end(), names)) {
                // Works on a copy that keeps the id and the caption. A gallery that loses its last
                // item goes altogether, while one that was empty before never gets here and stays.
                ArticleGallery kept = *gallery;
                kept.items.removeIf(names);
                if (!kept.items.isEmpty())
                    d.blocks.push_back(std::move(kept));
                // Without this the untouched gallery would be added below as well.
                continue;
            }
        } else if (b.type() == ArticleBlockType::image || b.type() == ArticleBlockType::video
            || b.type() == ArticleBlockType::audio) {
            if (b.mediaRefs().constFirst().mediaId == mediaId)
                continue;
        }
        d.blocks.push_back(b);
    }
    if (d.cover && d.cover->mediaId == mediaId)
        d.cover.reset();
    return d;
}

// ---- hashes ----

size_t qHash(const ArticleSpan& span, size_t seed)
{
    size_t marks = 0;
    for (ArticleMark m : span.marks)
        marks ^= size_t(1) << static_cast<int>(m); // the same whatever order the marks came in
    // Hashing has_value too keeps a span without a link apart from one whose link is empty.
    return qHashMulti(seed, span.text, span.link.value_or(QString()), span.link.has_value(), marks);
}

size_t qHash(const ArticleMediaRef& ref, size_t seed)
{
    // Missing and empty texts hash alike here. That costs at most a collision: equal references
    // still get equal hashes, which is all a hash must keep.
    return qHashMulti(seed, ref.mediaId, ref.caption.value_or(QString()), ref.altText.value_or(QString()),
        ref.credit.value_or(QString()));
}

size_t qHash(const ArticleBlock& block, size_t seed)
{
    // Hashes the text that the comparison of unknown blocks uses, so the two stay in step. The
    // other kinds are hashed through their stored JSON, id included.
    if (const auto* unknown = block.as<ArticleUnknownBlock>())
        return qHashMulti(seed, unknown->id, printedMapText(unknown->raw));
    return qHash(QByteArray::fromStdString(block.toJson().dump()), seed);
}

size_t qHash(const ArticleDocument& document, size_t seed)
{
    // Each block's hash is the seed for the next, so the order of the blocks counts.
    for (const auto& b : document.blocks)
        seed = qHash(b, seed);
    // The added 1 keeps a status whose value is 0 apart from a missing status, which is hashed as
    // 0.
    return qHashMulti(seed, document.subtitle.value_or(QString()), document.excerpt.value_or(QString()),
        document.slug.value_or(QString()), document.canonicalUrl.value_or(QString()),
        document.cover ? qHash(*document.cover) : 0, document.status ? int(*document.status) + 1 : 0);
}

// ---- assets ----

const ArticleAsset* ArticleAssets::find(const QString& mediaId) const
{
    // The same precedence as in indexNaming: an exact id anywhere in the list comes before any
    // match by derivedFrom. The pointer leads into `assets`, and null means that nothing matches.
    for (const auto& a : assets) {
        if (a.attachment.id == mediaId)
            return &a;
    }
    for (const auto& a : assets) {
        if (a.attachment.id == mediaId || a.attachment.extras->derivedFrom == mediaId)
            return &a;
    }
    return nullptr;
}

namespace {

// Whether the character stands for itself in a URI component.
bool unescapedInComponent(QChar c)
{
    // Spelled out as ASCII ranges, since QChar's own letter test would also accept "é", which must
    // be escaped. The set must stay the same as the one toPercentEncoding leaves alone in
    // placeholders, or an id would be encoded differently depending on the path taken.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || QStringView(u"-_.!~*'()").contains(c);
}

} // namespace

// Gives each attachment an address of its own without uploading anything. The top-level domain
// "invalid" is reserved and never resolves, so such an address cannot reach a real server.
ArticleAssets ArticleAssets::placeholders(const MediaList& media)
{
    // Reports ask for these on every change: one address per attachment and nothing copied twice.
    static const QString base = QStringLiteral("https://media.pelmora.invalid/");
    ArticleAssets out;
    out.assets.reserve(media.size());
    std::int64_t position = 0;
    for (const auto& attachment : media) {
        // Encoded as a URI component: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
        QString url;
        // An id that needs no escaping is appended as it is, into a string reserved at its final
        // length. An empty id takes this way too and gives the bare base.
        if (std::all_of(attachment.id.cbegin(), attachment.id.cend(), unescapedInComponent)) {
            url.reserve(base.size() + attachment.id.size());
            url.append(base).append(attachment.id);
        } else {
            // Escapes the UTF-8 bytes, so "a b" becomes "a%20b" and "é" becomes "%C3%A9". The
            // characters - . _ ~ are left alone by Qt itself; the argument adds the others.
            url = base + QString::fromLatin1(attachment.id.toUtf8().toPercentEncoding("!~*'()"));
        }
        // Raised before use, so the first attachment gets position 1.
        out.assets.push_back({ attachment, std::move(url), Json(++position), Json::object() });
    }
    return out;
}

} // namespace pelmora
