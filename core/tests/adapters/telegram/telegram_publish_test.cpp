/*
 * Publishes posts of different shapes and compares what the emulator recorded, field by field,
 * with what the Bot API expects. A post passes through formatting, the choice of a send method and
 * the options before it is sent, and the tests look at the far end of that path and at the ids,
 * address and notice in the result. The emulator's message list grows within a test, so the tests
 * that loop note its length first and read what was added. Two tests need no request at all: the
 * refusal of eleven files and the building of message addresses.
 */
#include "telegram_fixture.h"

#include "../chat/telegram_html.h"
#include "model/audio_tags.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <string>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

// The account is set to markdown, yet a text without markup goes out without parse_mode. The
// address is the chat's public username followed by the id the emulator gave. threadRemoteIds
// stays empty, as remoteId already names the one message.
TEST_F(TelegramTest, OneTextMessageWithItsAddress)
{
    const PublishResult result = publish(post(QStringLiteral("Hello from Pelmora")));
    ASSERT_TRUE(result.success) << (result.error ? result.error->message : QString()).toStdString();
    const QList<Json> messages = sent();
    ASSERT_EQ(messages.size(), 1);
    const Json& message = messages.at(0)["message"];
    EXPECT_EQ(stringOf(message["text"]), QStringLiteral("Hello from Pelmora"));
    EXPECT_EQ(stringOf(message["chat_id"]), QStringLiteral("-1001234567890"));
    EXPECT_FALSE(message.contains("reply_parameters"));
    EXPECT_FALSE(message.contains("parse_mode"));
    const QString id = QString::number(messages.at(0)["messageId"].get<int>());
    EXPECT_EQ(result.remoteId, id);
    EXPECT_EQ(result.remoteUrl, QStringLiteral("https://t.me/pelmora_news/") + id);
    EXPECT_TRUE(result.extras->threadRemoteIds.isEmpty());
}

// The text is checked by parsing it back, so the test does not depend on the exact tags chosen.
// The four entities are the bold, italic, link and code spans. The "<" in a<b has to be escaped,
// or Telegram would read "<b" as the start of a tag.
TEST_F(TelegramTest, MarkdownGoesOutAsHtmlTelegramAccepts)
{
    const PublishResult result
        = publish(post(QStringLiteral("**Big** news: _see_ [the notes](http://127.0.0.1:9/notes) and `a<b`")));
    ASSERT_TRUE(result.success);
    const Json message = sent().at(0)["message"];
    EXPECT_EQ(stringOf(message["parse_mode"]), QStringLiteral("HTML"));
    const TelegramParsed parsed = parseTelegramHtml(stringOf(message["text"]));
    EXPECT_EQ(parsed.refusal, QString());
    EXPECT_EQ(parsed.text, QStringLiteral("Big news: see the notes and a<b"));
    EXPECT_EQ(parsed.entities.size(), 4);

    // Plain formatting sends the text as written.
    const PublishResult plain = publish(post(QStringLiteral("**not bold**")), account({ { "formatting", "plain" } }));
    ASSERT_TRUE(plain.success);
    // The first publish's message is still at index 0, so this one is at index 1.
    const Json second = sent().at(1)["message"];
    EXPECT_EQ(stringOf(second["text"]), QStringLiteral("**not bold**"));
    EXPECT_FALSE(second.contains("parse_mode"));
}

// A part replies to the one directly before it, not to the first: with ids 5, 6 and 7, part 2
// would point at 5 and part 3 at 6. This relies on the parts being sent one after another, since
// an id is known only once its message is up.
TEST_F(TelegramTest, ThreadPartsFormAReplyChain)
{
    const PublishResult result
        = publish(thread({ QStringLiteral("1/3 one"), QStringLiteral("2/3 two"), QStringLiteral("3/3 three") }));
    ASSERT_TRUE(result.success);
    const QList<Json> messages = sent();
    ASSERT_EQ(messages.size(), 3);
    QStringList ids;
    for (const Json& m : messages)
        ids << QString::number(m["messageId"].get<int>());
    EXPECT_FALSE(messages.at(0)["message"].contains("reply_parameters"));
    EXPECT_EQ(messages.at(1)["message"]["reply_parameters"]["message_id"], ids.at(0).toInt());
    EXPECT_EQ(messages.at(2)["message"]["reply_parameters"]["message_id"], ids.at(1).toInt());
    // Lets the part go out even if the message it replies to has been deleted in the meantime.
    EXPECT_EQ(messages.at(2)["message"]["reply_parameters"]["allow_sending_without_reply"], true);
    EXPECT_EQ(result.extras->threadRemoteIds, ids);
    for (const char* label : { "Sending part 1 of 3", "Sending part 2 of 3", "Sending part 3 of 3" })
        EXPECT_TRUE(statuses.contains(QString::fromLatin1(label))) << label;
}

// The caption limit of 1024 units is the emulator's too: a longer text follows the album as its own message.
TEST_F(TelegramTest, CaptionsUpTo1024UnitsAndTheRestAfterTheMedia)
{
    // The emulator keeps one message per album item, so the two pictures already count as 2.
    struct Case {
        int length;
        int messages;
    };
    // 1024 is the longest text that still fits the caption; one unit more moves the whole text
    // into a third message instead of splitting it.
    for (const Case c : { Case { 1024, 2 }, Case { 1025, 3 } }) {
        SCOPED_TRACE(c.length);
        const int before = int(sent().size());
        // Plain ASCII letters hold no markup and take one unit each, so the length given is the
        // length Telegram counts.
        const QString text(c.length, QLatin1Char('a'));
        const PublishResult result = publish(post(text,
            { media(QStringLiteral("p1"), QStringLiteral("image/jpeg")),
                media(QStringLiteral("p2"), QStringLiteral("image/png")) }));
        ASSERT_TRUE(result.success) << (result.error ? result.error->message : QString()).toStdString();
        const QList<Json> messages = sent().mid(before);
        ASSERT_EQ(messages.size(), c.messages);
        EXPECT_EQ(stringOf(messages.at(0)["method"]), QStringLiteral("sendMediaGroup"));
        EXPECT_EQ(stringOf(messages.at(1)["method"]), QStringLiteral("sendMediaGroup"));
        EXPECT_EQ(stringOf(messages.at(0)["message"]["media"]), QStringLiteral("attach://file0"));
        if (c.length <= 1024) {
            EXPECT_EQ(stringOf(messages.at(0)["message"]["caption"]), text);
            EXPECT_TRUE(result.extras->threadRemoteIds.isEmpty());
        } else {
            EXPECT_FALSE(messages.at(0)["message"].contains("caption"));
            EXPECT_EQ(stringOf(messages.at(2)["message"]["text"]), text);
            // Not a reply: the album carried no caption.
            EXPECT_FALSE(messages.at(2)["message"].contains("reply_parameters"));
            // Three messages but two ids: the album counts once and the text after it once.
            EXPECT_EQ(result.extras->threadRemoteIds.size(), 2);
        }
    }
}

// The MIME type picks the method. Ogg sound goes out as a document while MP3 goes out as audio,
// and a GIF is sent as an animation and not as a photo.
TEST_F(TelegramTest, MediaKindsGoToTheirMethods)
{
    MediaAttachment gif = media(QStringLiteral("g1"), QStringLiteral("image/gif"));
    MediaAttachment ogg = media(QStringLiteral("s1"), QStringLiteral("audio/ogg"));
    // Set so that the check for a missing "duration" on the document means something: the value
    // was there and was left out.
    ogg.durationMs = 61'400;
    MediaAttachment mp3 = media(QStringLiteral("s2"), QStringLiteral("audio/mpeg"));
    // The audio title is taken from the file name without its extension, as this track has no
    // tags.
    mp3.fileName = QStringLiteral("Morning Walk.mp3");
    MediaAttachment video = media(QStringLiteral("v1"), QStringLiteral("video/mp4"));
    video.width = 1280;
    video.height = 720;
    // 9600 ms has to come out as 10 s; cutting off the fraction would give 9.
    video.durationMs = 9'600;
    struct Case {
        MediaAttachment item;
        const char* method;
        const char* field;
    };
    for (const Case& c : { Case { gif, "sendAnimation", "animation" }, Case { ogg, "sendDocument", "document" },
             Case { mp3, "sendAudio", "audio" }, Case { video, "sendVideo", "video" },
             Case { media(QStringLiteral("p1"), QStringLiteral("image/webp")), "sendPhoto", "photo" } }) {
        SCOPED_TRACE(c.method);
        const int before = int(sent().size());
        // The markup shows that captions are formatted for all five methods, not just for text
        // messages.
        ASSERT_TRUE(publish(post(QStringLiteral("*one*"), { c.item })).success);
        const QList<Json> messages = sent().mid(before);
        ASSERT_EQ(messages.size(), 1);
        const Json& m = messages.at(0)["message"];
        EXPECT_EQ(stringOf(messages.at(0)["method"]), QString::fromLatin1(c.method));
        EXPECT_TRUE(m.contains(c.field));
        EXPECT_EQ(stringOf(m["caption"]), QStringLiteral("<i>one</i>"));
        EXPECT_EQ(stringOf(m["parse_mode"]), QStringLiteral("HTML"));
        // Wrapped in QByteArray because == on two const char pointers would compare addresses and
        // not the names.
        if (QByteArray(c.method) == "sendDocument") {
            // Keeps Telegram from working out the content type itself, so the file stays a
            // document.
            EXPECT_EQ(stringOf(m["disable_content_type_detection"]), QStringLiteral("true"));
            EXPECT_FALSE(m.contains("duration"));
            EXPECT_FALSE(m.contains("title"));
        }
        if (QByteArray(c.method) == "sendAudio") {
            EXPECT_EQ(stringOf(m["title"]), QStringLiteral("Morning Walk"));
        }
        if (QByteArray(c.method) == "sendVideo") {
            EXPECT_EQ(stringOf(m["duration"]), QStringLiteral("10"));
            EXPECT_EQ(stringOf(m["width"]), QStringLiteral("1280"));
            EXPECT_EQ(stringOf(m["supports_streaming"]), QStringLiteral("true"));
        }
    }
}

// Encodes a one-coloured picture in memory. The buffer has to be open for writing before save, and
// what it writes lands straight in bytes.
QByteArray pictureBytes(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, format);
    return bytes;
}

// A sound file's cover goes with it as a JPEG thumbnail within Telegram's 320 pixels and 200 kB.
TEST_F(TelegramTest, ASoundFileCarriesItsCoverAsAThumbnail)
{
    struct Case {
        const char* mime;
        const char* method;
        QByteArray cover;
        int side; // the thumbnail's longer side; 0 for none
    };
    // 1200 x 900 is scaled by 320/1200 to 320 x 240 and turned from PNG into JPEG. 200 x 150 is
    // already within the limit and is not enlarged.
    const Case cases[] = {
        { "audio/mpeg", "sendAudio", pictureBytes(1200, 900, "PNG"), 320 },
        { "audio/ogg", "sendDocument", pictureBytes(200, 150, "JPEG"), 200 },
        // Bytes that are no picture: the sound file goes without one.
        { "audio/mpeg", "sendAudio", QByteArray("not a picture"), 0 },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + std::to_string(c.side));
        // The counter gives each row its own medium id and cover path, so no row can pick up the
        // cover of an earlier one.
        MediaAttachment track = media(QStringLiteral("s%1").arg(++n), QString::fromLatin1(c.mime));
        track.fileName = QStringLiteral("walk.bin");
        AudioTags tags;
        tags.title = QStringLiteral("Morning Walk");
        tags.coverPath = QStringLiteral("/media/cover%1").arg(n);
        track.extras.edit().audioTags = tags;
        // The cover is looked up by its path during publish, so the entry has to be in place
        // before that call.
        files[*tags.coverPath] = c.cover;
        const int before = int(sent().size());
        const auto warned = warnings().size();
        ASSERT_TRUE(publish(post(QStringLiteral("listen"), { track })).success);
        const QList<Json> messages = sent().mid(before);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(stringOf(messages.at(0)["method"]), QString::fromLatin1(c.method));
        const Json& m = messages.at(0)["message"];
        // An unreadable cover costs exactly one more warning and not the post, which was already
        // asserted to succeed.
        if (c.side == 0) {
            EXPECT_FALSE(m.contains("thumbnail"));
            ASSERT_EQ(warnings().size(), warned + 1);
            EXPECT_TRUE(warnings().last().startsWith(QStringLiteral("Could not read the cover of walk.bin: ")))
                << warnings().last().toStdString();
            continue;
        }
        ASSERT_TRUE(m.contains("thumbnail")) << m.dump();
        const Json& thumb = m["thumbnail"];
        EXPECT_EQ(stringOf(thumb["filename"]), QStringLiteral("cover.jpg"));
        EXPECT_EQ(stringOf(thumb["type"]), QStringLiteral("image/jpeg"));
        EXPECT_EQ(thumb["jpeg"], true);
        // 204'800 is 200 x 1024 bytes.
        EXPECT_LE(thumb["size"].get<int>(), 204'800);
        EXPECT_EQ(std::max(thumb["width"].get<int>(), thumb["height"].get<int>()), c.side);
    }
}

// The photo takes the first part as its caption, so two parts make two messages. The upload's
// options are compared as text, such as "true" and "42", while the plain message carries real JSON
// values. The silent flag and the topic have to be on both messages, as Telegram applies them per
// message.
TEST_F(TelegramTest, SendOptionsReachEveryMessage)
{
    MediaAttachment photo = media(QStringLiteral("p1"), QStringLiteral("image/jpeg"));
    // spoilerMedia lists medium ids, so "p1" has to match the photo above for has_spoiler to be
    // set.
    const Json extra { { "silent", true }, { "protectContent", true }, { "topicId", 42 },
        { "spoilerMedia", Json::array({ "p1" }) }, { "disableLinkPreview", true }, { "pin", true } };
    PostVariant v = thread({ QStringLiteral("first http://127.0.0.1:9/a"), QStringLiteral("second") }, { photo });
    // thread() takes no options, so they are put in afterwards, before the publish.
    v.extra = extra;
    // Overrides the chat type alone; the other settings stay those of the default account. Topics
    // belong to supergroups, not to channels.
    const PublishResult result = publish(v, account({ { "chatType", "supergroup" } }));
    ASSERT_TRUE(result.success) << (result.error ? result.error->message : QString()).toStdString();
    const QList<Json> messages = sent();
    ASSERT_EQ(messages.size(), 2);
    const Json& photoMessage = messages.at(0)["message"];
    EXPECT_EQ(stringOf(photoMessage["disable_notification"]), QStringLiteral("true"));
    EXPECT_EQ(stringOf(photoMessage["protect_content"]), QStringLiteral("true"));
    EXPECT_EQ(stringOf(photoMessage["message_thread_id"]), QStringLiteral("42"));
    EXPECT_EQ(stringOf(photoMessage["has_spoiler"]), QStringLiteral("true"));
    const Json& text = messages.at(1)["message"];
    EXPECT_EQ(text["disable_notification"], true);
    EXPECT_EQ(text["message_thread_id"], 42);
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(text["link_preview_options"], (Json { { "is_disabled", true } }));
    // The first message is pinned, silently.
    EXPECT_TRUE(messages.at(0)["pinned"].get<bool>());
    // A pin that worked leaves no notice, unlike the refused one in the next test.
    EXPECT_EQ(result.extras->notice, std::nullopt);
}

// Pinning follows the send, so by the time it is refused the message is live. The result therefore
// stays a success, and the refusal's description is passed on in the notice.
TEST_F(TelegramTest, ARefusedPinLeavesANotice)
{
    bot.fault("pinChatMessage", 400,
        { { "ok", false }, { "error_code", 400 },
            { "description", "Bad Request: not enough rights to pin a message" } });
    const PublishResult result = publish(post(QStringLiteral("pinned?"), {}, { { "pin", true } }));
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.extras->notice,
        QStringLiteral("Posted, but Telegram did not pin it (Bad Request: not enough rights to pin a message). The bot "
                       "needs the \"Edit messages of others\" right to pin."));
}

// Eleven is one over the album limit. The count is checked before anything is sent, so an
// oversized post cannot end up half published.
TEST_F(TelegramTest, ElevenFilesAreRefusedBeforeAnyRequest)
{
    MediaList many;
    for (int i = 0; i < 11; ++i)
        many.append(media(QStringLiteral("p") + QString::number(i), QStringLiteral("image/jpeg")));
    const PublishResult result = publish(post(QStringLiteral("too many"), many));
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->message, QStringLiteral("Telegram albums take at most 10 files"));
    EXPECT_EQ(result.error->kind, PublishErrorKind::validation);
    EXPECT_TRUE(bot.calls().empty());
}

// A public chat is addressed by its username. Otherwise an id starting with -100 loses that prefix
// and goes under /c/, so -1001234567890 becomes 1234567890. An id such as -4567 lacks the prefix
// and belongs to a basic group, whose messages have no link.
TEST_F(TelegramTest, MessageAddresses)
{
    struct Case {
        Json config;
        std::optional<const char*> url;
    };
    for (const Case& c : { Case { { { "chatUsername", "pelmora_news" } }, "https://t.me/pelmora_news/7" },
             Case { { { "chatUsername", "" }, { "chatId", "-1001234567890" } }, "https://t.me/c/1234567890/7" },
             Case { { { "chatUsername", "" }, { "chatId", "-4567" } }, std::nullopt } }) {
        // The row's config is laid over the default account, so keys it does not name keep their
        // default values.
        const std::optional<QString> url = adapter->messageUrl(account(c.config), QStringLiteral("7"));
        if (c.url)
            EXPECT_EQ(url, QString::fromLatin1(*c.url));
        else
            EXPECT_EQ(url, std::nullopt);
    }
}

} // namespace
} // namespace pelmora::testing
