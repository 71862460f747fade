// Stored records: a document of the data folder, read by decodeJson and each record's reader. Whatever a
// reader takes, writing it, reading that and writing again gives the same bytes, the two writers of the
// stored form agree, and the record read back equals the one first read.

#include "support/fuzz_support.h"

#include "auth/sign_in_lifetime.h"
#include "model/article_document.h"
#include "model/audio_tags.h"
#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/paragraph_media.h"
#include "model/poll.h"
#include "model/post.h"
#include "model/publish_result.h"
#include "publish/publish_journal.h"
#include "quota/quota_tracker.h"
#include "signin/sign_in_status.h"
#include "signin/sign_in_warnings.h"
#include "storage/record_list.h"
#include "util/json.h"

#include <optional>
#include <string>

using namespace pelmora;
using fuzz::broken;
using fuzz::check;

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

/// The stored text of a record through its JSON writer, and through its direct writer when it has one.
template<typename R> std::string written(const R& record)
{
    const std::string viaJson = encodeJson(record.toJson());
    if constexpr (requires(const R& r, StoredObjectWriter& w) { r.writeStored(w); }) {
        std::string direct;
        {
            StoredText out(direct);
            appendStoredRecord(out, record, 0);
        }
        check(direct == viaJson, "the direct stored writer agrees with encodeJson(toJson())",
            text(viaJson) + QStringLiteral("\n---- direct:\n") + text(direct));
    }
    return viaJson;
}

/// Reads `value` with `read`; a refusal (our exception) ends the round, anything else is a bug and
/// propagates. What was read is written, read back and written again.
template<typename Read> void roundTrip(const Json& value, Read read)
{
    std::optional<decltype(read(value))> first;
    try {
        first.emplace(read(value));
    } catch (const PelmoraException&) {
        return;
    }
    const std::string once = written(*first);
    Json again;
    try {
        again = decodeJson(once, QStringLiteral("the written record"));
    } catch (const PelmoraException& e) {
        broken("the written record is JSON", e.message() + u'\n' + text(once));
    }
    std::optional<decltype(read(value))> second;
    try {
        second.emplace(read(again));
    } catch (const PelmoraException& e) {
        broken("a written record reads back", e.message() + u'\n' + text(once));
    }
    const std::string twice = written(*second);
    check(once == twice, "write-read-write gives the same bytes",
        text(once) + QStringLiteral("\n---- then:\n") + text(twice));
    if constexpr (requires { *first == *second; })
        check(*first == *second, "the record read back equals the one first read", text(once));
}

void everyRecordReader(const Json& value)
{
    roundTrip(value, [](const Json& v) { return Post::fromJson(v); });
    roundTrip(value, [](const Json& v) { return PostTarget::fromJson(v); });
    roundTrip(value, [](const Json& v) { return PostOverrides::fromJson(v); });
    roundTrip(value, [](const Json& v) { return ConnectedAccount::fromJson(v); });
    roundTrip(value, [](const Json& v) { return ArticleDocument::fromJson(v); });
    roundTrip(value, [](const Json& v) { return ArticleBlock::fromJson(v); });
    roundTrip(value, [](const Json& v) { return ArticleSpan::fromJson(v); });
    roundTrip(value, [](const Json& v) { return MediaAttachment::fromJson(v); });
    roundTrip(value, [](const Json& v) { return AudioTags::fromJson(v); });
    roundTrip(value, [](const Json& v) { return PostPoll::fromJson(v); });
    roundTrip(value, [](const Json& v) { return ArtworkDetails::fromJson(v); });
    roundTrip(value, [](const Json& v) { return PublishResult::fromJson(v); });
    roundTrip(value, [](const Json& v) { return PublishError::fromJson(v); });
    roundTrip(value, [](const Json& v) { return CreateAttempt::fromJson(v); });
    roundTrip(value, [](const Json& v) { return QuotaEvent::fromJson(v); });
    roundTrip(value, [](const Json& v) { return SignInServerRead::fromJson(v); });
}

/// A paragraph-media map as the record that holds it writes it.
struct ParagraphMediaRecord {
    ParagraphMediaMap map;
    Json toJson() const { return ParagraphMedia::toJson(map); }
    bool operator==(const ParagraphMediaRecord&) const = default;
};

/// A list of records keyed by id, as posts.json and accounts.json are read.
template<typename T> struct RecordMapDocument {
    OrderedMap<std::shared_ptr<const T>> map;
    Json toJson() const { return writeRecordMap(map); }
};

void documentReaders(const Json& doc)
{
    roundTrip(doc, [](const Json& v) {
        return RecordMapDocument<Post> { readRecordMap<Post>(v, QStringLiteral("\"posts.json\""), &Post::fromJson) };
    });
    roundTrip(doc, [](const Json& v) {
        return RecordMapDocument<ConnectedAccount> { readRecordMap<ConnectedAccount>(
            v, QStringLiteral("\"accounts.json\""), &ConnectedAccount::fromJson) };
    });
    roundTrip(doc, [](const Json& v) { return SignInWarningLedger::fromJson(v); });
    roundTrip(doc, [](const Json& v) { return ParagraphMediaRecord { ParagraphMedia::fromJson(v) }; });
    if (doc.is_object()) {
        // The publish journal and the sign-in states: an object of records keyed by post or account.
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            const QString key = toQString(it.key());
            roundTrip(it.value(), [&key](const Json& v) { return PublishJournalEntry::fromJson(key, v); });
            roundTrip(it.value(), [&key](const Json& v) { return SignInStatus::fromJson(key, v); });
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Json doc;
    try {
        doc = decodeJson(fuzz::bytesOf(data, size), QStringLiteral("the fuzz input"));
    } catch (const JsonReadException&) {
        return 0;
    }
    documentReaders(doc);
    everyRecordReader(doc);
    if (doc.is_array())
        for (const Json& element : doc)
            everyRecordReader(element);
    return 0;
}
