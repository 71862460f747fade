#pragma once

// The posts the storage and model benchmarks read and write: what a person's "posts.json" holds after
// some weeks of use, two photos and three published targets each.

#include "model/post.h"
#include "util/json.h"

#include <string>
#include <string_view>

namespace pelmora::bench {

/// As the post store writes its document: each post's stored form straight from the record. `post(i)`
/// gives the i-th of `count` posts.
template<typename PostAt> std::string writeStoredPosts(qsizetype count, PostAt post)
{
    std::string out;
    StoredText text(out);
    text.put('[');
    for (qsizetype i = 0; i < count; ++i) {
        text.put(i == 0 ? std::string_view() : std::string_view(","));
        text.breakLine(1);
        appendStoredRecord(text, post(i), 1);
    }
    text.put(count == 0 ? std::string_view("]") : std::string_view("\n]"));
    return out;
}

inline MediaAttachment photo(int post, int n)
{
    MediaAttachment m;
    m.id = QStringLiteral("0193a1b2-7c3d-7e4f-8a9b-%1").arg(post * 10 + n, 12, 10, QLatin1Char('0'));
    m.path = QStringLiteral("media/") + m.id + QStringLiteral(".jpg");
    m.mimeType = QStringLiteral("image/jpeg");
    m.sizeBytes = 2483917 + n;
    m.width = 4032;
    m.height = 3024;
    m.altText = QStringLiteral("Ferries crossing the harbour at sunrise, gulls over the pier.");
    m.fileName = QStringLiteral("IMG_%1.jpg").arg(post * 10 + n);
    return m;
}

inline Post realisticPost(int i)
{
    Post p;
    p.id = QStringLiteral("0190f1c2-7a3b-7c4d-8e9f-%1").arg(i, 12, 10, QLatin1Char('0'));
    p.text = QStringLiteral("Morning light over the harbour, ferries leaving one by one.\n\n"
                            "Café au lait, a croissant, and the first draft of the week's thread. 🌅 #harbour #morning");
    p.createdAt = DateTime::utc(2026, 12, 16, 8, 15, 30, 123).toLocal();
    p.updatedAt = DateTime::utc(2026, 12, 16, 8, 17, 2, 456, 789).toLocal();
    p.media = { photo(i, 0), photo(i, 1) };
    p.language = QStringLiteral("en");
    p.tags = { QStringLiteral("harbour"), QStringLiteral("morning") };
    p.status = i % 3 == 0 ? PostStatus::published : PostStatus::partial;
    for (const char* network : { "mastodon", "bluesky", "threads" }) {
        PostTarget t;
        t.accountId = QString::fromLatin1(network) + QStringLiteral("-acct-1");
        t.status = TargetStatus::published;
        t.attempts = 1;
        t.lastAttemptAt = DateTime::utc(2026, 12, 16, 8, 20).toLocal();
        PublishOkDetails details;
        details.remoteUrl = QStringLiteral("https://%1.example/p/%2").arg(QString::fromLatin1(network)).arg(i);
        t.result = PublishResult::ok(DateTime::utc(2026, 12, 16, 8, 20), QString::number(1000000 + i), details);
        p.targets.append(t);
    }
    return p;
}

} // namespace pelmora::bench
