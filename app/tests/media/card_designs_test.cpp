/*
 * Checks how the designs of text and audio cards are kept on a post, found again and turned into
 * what a card shows. A design comes from a choice stored in a target's options or from the render
 * parameters of a generated attachment, and the tests follow that order of preference. Throughout,
 * an empty map means the classic card, which differs from having no value at all. Later tests
 * cover the words on a card, the waveform of a sound, the decoding of a picture and the readiness
 * of fonts. The asynchronous calls are awaited with waitForTask, and files are written to a
 * temporary directory.
 */
#include "media/card_designs.h"
#include "media/render_parameters.h"
#include "media/text_card_choices.h"
#include "media/text_card_selection.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"

#include "wait_for.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

namespace pelmora {
namespace card_designs_tests {

Json parsed(const char* text)
{
    return Json::parse(text);
}

/// A valid stored design as a designer would write it.
Json neonDesign()
{
    // The design goes through toJson, so the result already has the written form. Reading it and
    // writing it again gives the same JSON, and the tests can compare with it directly.
    CardDesign design;
    design.templateId = QStringLiteral("neon");
    design.margin = 40;
    CardTextBlock words;
    words.role = CardBlockRole::postText;
    design.blocks = { words };
    return design.toJson();
}

/// A post with one target per entry; each entry is that target's options, or null for none.
Post postWithOptions(const std::vector<Json>& options)
{
    Post post;
    post.id = QStringLiteral("post-1");
    int n = 0;
    for (const Json& extra : options) {
        PostTarget target;
        target.accountId = QStringLiteral("account-%1").arg(++n);
        // A null entry leaves the target's overrides untouched, while an empty object sets options
        // that hold nothing. Both kinds of target must be passed over when a design is looked for.
        if (!extra.is_null())
            target.overrides.edit().extra = extra;
        post.targets.append(target);
    }
    return post;
}

MediaAttachment generated(const char* id, std::optional<Json> params)
{
    // Without params the attachment is still marked as generated, as a card whose parameters are
    // not known. Tests that need a user's own file clear the mark afterwards. The type stays
    // image/jpeg even for the sound videos below, which are recognised by the kind in their
    // parameters.
    MediaAttachment m;
    m.id = QString::fromLatin1(id);
    m.path = QStringLiteral("media/%1.jpg").arg(m.id);
    m.mimeType = QStringLiteral("image/jpeg");
    m.extras.edit().generated = true;
    m.extras.edit().renderParameters = std::move(params);
    return m;
}

/// An audio card with every field at its default.
CardDesign audioDesign()
{
    // Serves as the expected value for a recorded design that states its kind and a flag equal to
    // the default.
    CardDesign design;
    design.kind = CardKind::audio;
    return design;
}

// The two keys are searched separately. In the third row the first target holds a string and a
// list, which are no maps, so the text search moves on to the second target and the audio search
// finds nothing. An empty map does end the search, since it is a choice of its own.
TEST(CardDesignsOfAPost, TheStoredDesignIsTheFirstTargetsMap)
{
    const Json neon = neonDesign();
    const struct {
        const char* name;
        std::vector<Json> options;
        std::optional<Json> text;
        std::optional<Json> audio;
    } cases[] = {
        { "no targets", {}, std::nullopt, std::nullopt },
        { "targets without options", { Json(), Json() }, std::nullopt, std::nullopt },
        { "the first target's value is not a map",
            { Json { { "textCardDesign", "neon" }, { "audioCardDesign", Json::array() } },
                Json { { "textCardDesign", neon } } },
            neon, std::nullopt },
        { "the second target has it", { Json::object(), Json { { "audioCardDesign", neon } } }, std::nullopt, neon },
        { "the first map wins", { Json { { "textCardDesign", Json::object() } }, Json { { "textCardDesign", neon } } },
            Json::object(), std::nullopt },
        // Stored maps are handed on as stored: the readers of the designs parse them.
        { "a map that is not a design", { Json { { "audioCardDesign", parsed(R"({"kind": "quote"})") } } },
            std::nullopt, parsed(R"({"kind": "quote"})") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Post post = postWithOptions(c.options);
        EXPECT_EQ(textCardDesignChoiceOfPost(post), c.text);
        EXPECT_EQ(audioCardDesignChoiceOfPost(post), c.audio);
    }
}

TEST(CardDesignsOfAPost, TheTextCardDesignIsTheStoredOneElseTheFirstCardsDesign)
{
    const Json neon = neonDesign();
    // The parameters of a classic card: they have no design entry. The helper below copies them
    // and adds one, so the rows differ in nothing else.
    const Json cardParams = { { "kind", "textCard" }, { "theme", "dark" } };
    const auto cardWithDesign = [&cardParams](const char* id, const Json& design) {
        Json params = cardParams;
        params["design"] = design;
        return generated(id, params);
    };
    // The photo stands in front of the card in some rows. As it is not generated, it must not
    // count as the first card.
    MediaAttachment photo = generated("photo", std::nullopt);
    photo.extras.edit().generated = false;
    // A design stored with its keys in another order and with a value out of range: read and written again.
    const Json unordered = parsed(R"({"margin": 500, "kind": "text"})");
    Json rewritten = CardDesign::tryParse(unordered)->toJson();
    // Makes sure that the rewritten design really differs from the stored one, 240 against 500.
    // Otherwise the row that expects it would also pass if the card's map were handed on unread.
    ASSERT_EQ(rewritten["margin"], Json(240.0));
    // The result has three states: nothing known, an empty map for the classic card, or a design.
    // A generated card without a usable design gives the empty map, because the card exists and
    // was drawn the classic way. The search also stops there: a second card with a design does not
    // change the answer.
    const struct {
        const char* name;
        std::vector<Json> options;
        MediaList media;
        std::optional<Json> design;
    } cases[] = {
        { "no card and nothing stored", { Json() }, { photo }, std::nullopt },
        { "the stored choice without a card", { Json { { "textCardDesign", neon } } }, {}, neon },
        { "the stored classic choice wins over the card's design", { Json { { "textCardDesign", Json::object() } } },
            { cardWithDesign("card", neon) }, Json::object() },
        { "the first card's design", { Json() }, { photo, cardWithDesign("card", neon) }, neon },
        { "read and written afresh", { Json() }, { cardWithDesign("card", unordered) }, rewritten },
        { "a classic card", { Json() }, { generated("card", cardParams) }, Json::object() },
        { "a card without parameters", { Json() }, { generated("card", std::nullopt) }, Json::object() },
        { "an invalid design", { Json() }, { cardWithDesign("card", parsed(R"({"kind": "quote"})")) }, Json::object() },
        { "a design that is not a map", { Json() }, { cardWithDesign("card", Json("neon")) }, Json::object() },
        { "only the first card counts", { Json() }, { generated("card", cardParams), cardWithDesign("second", neon) },
            Json::object() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Post post = postWithOptions(c.options);
        post.media = c.media;
        EXPECT_EQ(textCardDesignOfPost(post), c.design);
    }
}

TEST(CardDesignsOfAPost, TheAudioCardDesignIsTheStoredOneElseThatOfTheFirstSoundVideo)
{
    const Json neon = neonDesign();
    // A video made with the classic picture has no design key at all, so the helper leaves it out
    // and does not store null.
    const auto video = [](const char* id, std::optional<Json> design) {
        Json params = { { "kind", "audioVideo" } };
        if (design)
            params["design"] = *design;
        return generated(id, params);
    };
    // This one keeps its audioVideo parameters and its design and loses only the generated mark.
    // That alone must be enough to have it ignored.
    MediaAttachment own = video("own", neon);
    own.extras.edit().generated = false;
    // As with text cards, a generated sound video without a usable design yields the empty map,
    // even when the entry is the number 3. A rendition of another kind, such as a transcoded
    // sound, yields nothing, so it says neither designed nor classic.
    const struct {
        const char* name;
        std::vector<Json> options;
        MediaList media;
        std::optional<Json> design;
    } cases[] = {
        { "nothing", { Json() }, {}, std::nullopt },
        { "a video made with a design", { Json() }, { video("v", neon) }, neon },
        { "a video made with the classic picture", { Json() }, { video("v", std::nullopt) }, Json::object() },
        { "a video whose design is not a map", { Json() }, { video("v", Json(3)) }, Json::object() },
        { "a video that was not generated", { Json() }, { own }, std::nullopt },
        { "another rendition", { Json() }, { generated("t", Json { { "kind", "audioTranscode" } }) }, std::nullopt },
        { "the stored choice wins", { Json { { "audioCardDesign", Json::object() } } }, { video("v", neon) },
            Json::object() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Post post = postWithOptions(c.options);
        post.media = c.media;
        EXPECT_EQ(audioCardDesignOfPost(post), c.design);
    }
}

// The default steps in only when the post has no design value of its own. An own map that is empty
// or cannot be read as a design still blocks it, and the classic card is the result.
TEST(CardDesignsOfAPost, TheEffectiveDesignIsTheOwnOneElseTheDefault)
{
    const Json neon = neonDesign();
    const Json audio = parsed(R"({"kind": "audio"})");
    // The fallback is plain Json and not optional, so an empty object is its way of saying that
    // there is no default.
    const struct {
        const char* name;
        std::optional<Json> own;
        Json fallback;
        std::optional<Json> design;
    } cases[] = {
        { "no own design and no default", std::nullopt, Json::object(), std::nullopt },
        { "the default", std::nullopt, neon, neon },
        { "the own design wins", audio, neon, CardDesign::tryParse(audio)->toJson() },
        { "an empty own map is the classic card, whatever the default", Json::object(), neon, std::nullopt },
        { "an own map that is not a design", parsed(R"({"kind": "quote"})"), neon, std::nullopt },
        { "a default that is not a design", std::nullopt, Json("neon"), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto design = effectiveCardDesign(c.own, c.fallback);
        // The design is compared in its written form. Naming the optional type in the first branch
        // is needed so that the conditional has one type for both outcomes.
        EXPECT_EQ(design ? std::optional<Json>(design->toJson()) : std::nullopt, c.design);
    }
}

TEST(CardDesignsOfAPost, StoringWritesTheGivenDesignsOnEveryTargetAndRemovesTheOthers)
{
    const Json neon = neonDesign();
    // Its margin of 1 sets it apart from the neon design, so a stored value that was not replaced
    // is noticed.
    const Json old = parsed(R"({"kind": "text", "margin": 1})");
    const struct {
        const char* name;
        std::optional<Json> audio;
        std::optional<Json> text;
    } cases[] = {
        { "both", neon, Json::object() },
        { "only a text design", std::nullopt, neon },
        { "only an audio design", neon, std::nullopt },
        { "none removes the stored ones", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One target starts with both designs and an unrelated option, the other without options.
        // Storing must reach both of them and must create the options where there are none.
        Post post = postWithOptions(
            { Json { { "textCardDesign", old }, { "audioCardDesign", old }, { "mentionEveryone", true } }, Json() });
        post.targets[1].overrides.edit().text = QStringLiteral("own words");
        // An absent argument means removal and not "leave as it is", so a caller that wants to
        // keep one of the two designs has to pass it again.
        const Post out = withCardDesigns(post, c.audio, c.text);
        ASSERT_EQ(out.targets.size(), 2);
        for (const auto& target : out.targets) {
            const Json& extra = target.overrides->extra;
            // The key is tested before it is read, because indexing a const Json with a missing
            // key is undefined. Missing and absent then compare as equal, while an empty map stays
            // a value.
            EXPECT_EQ(
                extra.contains("textCardDesign") ? std::optional<Json>(extra["textCardDesign"]) : std::nullopt, c.text);
            EXPECT_EQ(extra.contains("audioCardDesign") ? std::optional<Json>(extra["audioCardDesign"]) : std::nullopt,
                c.audio);
        }
        EXPECT_EQ(out.targets[0].overrides->extra.value("mentionEveryone", false), true) << "other options stay";
        EXPECT_EQ(out.targets[1].overrides->text, QStringLiteral("own words")) << "other fields stay";
        // Read back as stored.
        EXPECT_EQ(textCardDesignChoiceOfPost(out), c.text);
        EXPECT_EQ(audioCardDesignChoiceOfPost(out), c.audio);
    }
}

TEST(CardDesignsOfAPost, RemovingTakesOutBothDesignsAndNothingElse)
{
    PostOverrides plain;
    plain.text = QStringLiteral("own words");
    // The text card style is a neighbouring card choice and has to stay: only the two design keys
    // may go.
    plain.extra = { { "mentionEveryone", true }, { "textCardStyle", Json::object() } };
    EXPECT_EQ(withoutCardDesigns(plain), plain);
    EXPECT_EQ(withoutCardDesigns(PostOverrides {}), PostOverrides {});

    for (const char* key : { "textCardDesign", "audioCardDesign" }) {
        SCOPED_TRACE(key);
        PostOverrides designed = plain;
        designed.extra[key] = neonDesign();
        // Comparing with the overrides as they were before the key was added covers the text and
        // the other options in one step.
        EXPECT_EQ(withoutCardDesigns(designed), plain);
        // The card choices go too when all of them are taken out.
        EXPECT_FALSE(withoutTextCardChoices(designed).extra.contains(key));
    }
}

// This looks at one attachment, not at a post, and has two outcomes: a design or none. A classic
// card gives none here, whereas the lookup over a post answers with an empty map for the same
// card.
TEST(CardDesignsOfAPost, ACardsRecordedDesignIsReadThroughTheDesignReader)
{
    const Json params = { { "kind", "textCard" } };
    const auto card = [&params](Json design) {
        Json p = params;
        p["design"] = std::move(design);
        return generated("card", p);
    };
    EXPECT_EQ(textCardDesignOf(generated("card", params)), std::nullopt);
    EXPECT_EQ(textCardDesignOf(card(Json::object())), std::nullopt);
    EXPECT_EQ(textCardDesignOf(card(parsed(R"({"kind": "quote"})"))), std::nullopt)
        << "a kind that is not a kind is no design";
    EXPECT_EQ(textCardDesignOf(card(neonDesign())), neonDesign());
    // A flag that is false is not written, so the placeWords entry disappears and the result
    // equals the default audio design. The recorded kind is taken as it is, even though the
    // attachment is a text card.
    EXPECT_EQ(textCardDesignOf(card(parsed(R"({"kind": "audio", "placeWords": false})"))), audioDesign().toJson());
}

using testing::waitForTask;

TEST(CardDesignsOfAPost, OnlyWavAndAiffFilesAreMeasured)
{
    struct Case {
        const char* mime;
        bool measured;
    };
    // The decision rests on the declared type alone, before a file is opened, and ignores case, as
    // audio/WAVE shows. Sounds with a false entry get a decorative shape instead of a measured
    // one.
    const Case cases[] = {
        { "audio/wav", true },
        { "audio/x-wav", true },
        { "audio/WAVE", true },
        { "audio/aiff", true },
        { "audio/x-aiff", true },
        { "audio/x-aifc", true },
        { "audio/mpeg", false },
        { "audio/flac", false },
        { "audio/mp4", false },
        { "audio/ogg", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(measuresWaveformOf(QString::fromLatin1(c.mime)), c.measured) << c.mime;
}

// The decorative waveform is computed from this seed, so a change to the hash would give the same
// text or sound a different picture from then on. The expected number for the empty text is
// written out to notice that.
TEST(CardDesignsOfAPost, TheSeedOfATextIsItsStableHashAsANumber)
{
    EXPECT_EQ(waveformSeed(QString()), 0x811C9DC5);
    // The comparison goes through base 16, which QString::number writes in lower case and without
    // leading zeros; the hash text has to have that form for these inputs. The last text adds a
    // character outside the basic plane.
    for (const QString& text : { QStringLiteral("a"), QStringLiteral("Hello, world"), QStringLiteral("🎵 late") })
        EXPECT_EQ(QString::number(waveformSeed(text), 16), stableHash(text)) << text.toStdString();
}

TEST(CardDesignsOfAPost, ASoundsPictureShowsItsTags)
{
    struct Case {
        AudioTags tags;
        const char* title;
        const char* artist;
        const char* albumYear;
    };
    // Tags are trimmed, and one that is blank afterwards counts as missing. The title then gives
    // way to the fallback and the artist to the album artist. Album and year are joined by the dot
    // only when both are there, so a year alone gives "2021" and an album alone gives "Live".
    const Case cases[] = {
        { AudioTags { .title = QStringLiteral("  Song "),
              .artist = QStringLiteral(" Band "),
              .album = QStringLiteral("Record"),
              .year = 2021 },
            "Song", "Band", "Record · 2021" },
        { AudioTags { .album = QString(), .albumArtist = QStringLiteral("Various"), .year = 2021 }, "fallback",
            "Various", "2021" },
        { AudioTags { .title = QStringLiteral("   "), .album = QStringLiteral(" Live ") }, "fallback", "", "Live" },
        { AudioTags {}, "fallback", "", "" },
    };
    for (const auto& c : cases) {
        const CardBlockTexts texts = audioCardTexts(c.tags, QStringLiteral("fallback"));
        EXPECT_EQ(texts.at(CardBlockRole::title), QString::fromUtf8(c.title));
        EXPECT_EQ(texts.at(CardBlockRole::artist), QString::fromUtf8(c.artist));
        EXPECT_EQ(texts.at(CardBlockRole::albumYear), QString::fromUtf8(c.albumYear));
        // The handle is present with an empty text, while the post's words are missing from the
        // map altogether. The two must be kept apart; at() would throw for a role that is missing.
        EXPECT_EQ(texts.at(CardBlockRole::handle), QString());
        EXPECT_FALSE(texts.contains(CardBlockRole::postText));
    }
}

TEST(CardDesignsOfAPost, ADesignedTextCardShowsTheWordsTheHandleAndTheBrandOnlyWhenBranded)
{
    // Branding is expressed by what the map leaves out: the branded card has no entry for the
    // signature, and the unbranded one has an entry with an empty text. An absent handle becomes
    // an empty text as well.
    const CardBlockTexts branded = designedTextCardTexts(QStringLiteral("Hi"), QStringLiteral("@me"), true);
    EXPECT_EQ(branded.at(CardBlockRole::postText), QStringLiteral("Hi"));
    EXPECT_EQ(branded.at(CardBlockRole::handle), QStringLiteral("@me"));
    EXPECT_FALSE(branded.contains(CardBlockRole::signature));
    const CardBlockTexts plain = designedTextCardTexts(QStringLiteral("Hi"), std::nullopt, false);
    EXPECT_EQ(plain.at(CardBlockRole::handle), QString());
    EXPECT_EQ(plain.at(CardBlockRole::signature), QString());

    // A default design has an invisible waveform, and then no levels are worked out at all. Once
    // it is visible they follow from the text alone: the same words give the same shape, and
    // changing one letter changes it.
    CardDesign design;
    EXPECT_FALSE(designedTextCardLevels(design, QStringLiteral("Hi")));
    design.waveform.visible = true;
    const auto levels = designedTextCardLevels(design, QStringLiteral("Hi"));
    ASSERT_TRUE(levels);
    EXPECT_EQ(*levels, decorativeWaveform(waveformSeed(QStringLiteral("Hi"))));
    EXPECT_EQ(designedTextCardLevels(design, QStringLiteral("Hi")), levels);
    EXPECT_NE(designedTextCardLevels(design, QStringLiteral("Ho")), levels);
}

/// A mono 16-bit WAV whose loudness rises across the file.
QByteArray risingWav(int frames, int seed)
{
    // Two bytes per frame. The buffer may start uninitialised because the loop below writes each
    // sample.
    QByteArray data(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        // Since 7919 is odd, the sign flips from one frame to the next, and the seed's parity
        // decides which sign comes first. The height climbs from 100 to just under 30100, which
        // fits 16 bits; with 20000 frames the last one reaches 100 + 29998. The product i * 30000
        // stays within an int up to i = 71582, so much longer files would need a wider type.
        const int value = ((i * 7919 + seed) % 2 ? 1 : -1) * (100 + i * 30000 / frames);
        qToLittleEndian<qint16>(qint16(value), data.data() + i * 2);
    }
    // Writes a number with the lowest byte first, as WAV demands whatever the machine's own order:
    // 8000 is 0x1F40 and becomes 40 1F 00 00.
    auto le = [](std::uint32_t v, int bytes) {
        QByteArray out(bytes, '\0');
        for (int i = 0; i < bytes; ++i)
            out[i] = char((v >> (8 * i)) & 0xFF);
        return out;
    };
    // In order: PCM, one channel, 8000 frames a second, 16000 bytes a second, 2 bytes per frame
    // and 16 bits per sample. The fields add up to the 16 bytes announced in front of this chunk,
    // and the byte rate has to be 8000 × 2.
    const QByteArray fmt = le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2);
    const QByteArray body
        = "WAVE" + QByteArray("fmt ") + le(16, 4) + fmt + QByteArray("data") + le(std::uint32_t(data.size()), 4) + data;
    // The RIFF size counts what follows it, not the 8 bytes before. For 20000 frames that is 4 +
    // 24 + 8 + 40000 = 40036.
    return "RIFF" + le(std::uint32_t(body.size()), 4) + body;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    // The file is closed, and its content flushed, when this object goes out of scope, so a caller
    // can read it right after the call. A failed open ends this helper but not the test that
    // called it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

MediaAttachment soundAt(const QString& path, const char* mime, const char* name)
{
    // The sounds share one id, although the tests expect a different waveform for different files.
    // A result must therefore not be looked up by the id alone.
    MediaAttachment sound;
    sound.id = QStringLiteral("sound-1");
    sound.path = path;
    sound.mimeType = QString::fromLatin1(mime);
    sound.fileName = QString::fromLatin1(name);
    // Size and duration are made up and do not match the file. They matter for the decorative
    // shape, whose seed is built from them and the file name.
    sound.sizeBytes = 5000;
    sound.durationMs = 1234;
    return sound;
}

TEST(CardDesignsOfAPost, AWavIsMeasuredAndAnMp3GetsTheSameDecorativeShapeEachTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wavPath = dir.filePath(QStringLiteral("rising.wav"));
    const QByteArray wav = risingWav(20000, 1);
    writeBytes(wavPath, wav);
    // The expected levels are measured from the same bytes in memory, so the comparison below is
    // about finding and reading the file and not about how loudness is calculated.
    PcmBytes source(wav);
    const auto expected = measurePcmSource(source);
    ASSERT_TRUE(expected);
    EXPECT_EQ(waitForTask(waveformOfSound(soundAt(wavPath, "audio/wav", "rising.wav"))), *expected);

    const QString mp3Path = dir.filePath(QStringLiteral("song.mp3"));
    // These bytes are no playable sound, and they need not be: the type audio/mpeg rules out
    // measuring.
    writeBytes(mp3Path, QByteArray("ID3\x04", 4) + QByteArray(400, '\xff'));
    const MediaAttachment mp3 = soundAt(mp3Path, "audio/mpeg", "song.mp3");
    const WaveformLevels decorative = waitForTask(waveformOfSound(mp3));
    // The seed text is size, name and duration joined by bars. Neither the path nor the content
    // takes part, so a sound keeps its shape when its file is moved.
    EXPECT_EQ(decorative, decorativeWaveform(waveformSeed(QStringLiteral("5000|song.mp3|1234"))));
    EXPECT_EQ(decorative, decorativeWaveformOfSound(mp3));
    MediaAttachment unnamed = mp3;
    // Missing parts are written as the word null, which keeps the three places in the seed text
    // apart.
    unnamed.fileName.reset();
    unnamed.durationMs.reset();
    EXPECT_EQ(decorativeWaveformOfSound(unnamed), decorativeWaveform(waveformSeed(QStringLiteral("5000|null|null"))));

    // A file called WAV that holds no samples it can read is drawn decoratively too.
    const QString brokenPath = dir.filePath(QStringLiteral("broken.wav"));
    writeBytes(brokenPath, QByteArray("RIFF----WAVEjunk", 16));
    const MediaAttachment broken = soundAt(brokenPath, "audio/wav", "broken.wav");
    EXPECT_EQ(waitForTask(waveformOfSound(broken)), decorativeWaveformOfSound(broken));
    // A file that cannot be opened leads to the decorative shape and not to an error, so the
    // caller has something to draw in this case too.
    const MediaAttachment missing = soundAt(dir.filePath(QStringLiteral("gone.wav")), "audio/x-wav", "gone.wav");
    EXPECT_EQ(waitForTask(waveformOfSound(missing)), decorativeWaveformOfSound(missing));
}

TEST(CardDesignsOfAPost, AsksForTheSameSoundShareOneMeasurement)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("shared.wav"));
    const QByteArray first = risingWav(30000, 3);
    writeBytes(path, first);
    // Measured before the file is replaced, so it stands for the first content throughout the
    // test.
    PcmBytes source(first);
    const auto expected = measurePcmSource(source);
    ASSERT_TRUE(expected);
    const MediaAttachment sound = soundAt(path, "audio/wav", "shared.wav");
    // Both asks are made before either is awaited; then the file changes at the same path.
    auto one = waveformOfSound(sound);
    auto two = waveformOfSound(sound);
    const WaveformLevels a = waitForTask(std::move(one));
    const WaveformLevels b = waitForTask(std::move(two));
    EXPECT_EQ(a, *expected);
    EXPECT_EQ(b, *expected);
    // The second content holds no WAV at all. If the last ask read the file again it would get the
    // decorative shape, so equality shows that the first result was kept. It follows that a sound
    // rewritten in place under the same attachment keeps its old waveform.
    writeBytes(path, QByteArray(64, '\0'));
    EXPECT_EQ(waitForTask(waveformOfSound(sound)), *expected);
}

TEST(CardDesignsOfAPost, ACardsPictureIsDecodedSmallOrLeftOutWithANote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto storage = waitForTask(openAppStorage(dir.path()));
    // The picture is larger than a card needs. The result must be 1600 by 800: the width is halved
    // from 3200, and the height is halved with it, so the proportions stay at two to one.
    QImage image(3200, 1600, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const QString picture = waitForTask(storage->saveMedia(QStringLiteral("cover"), QStringLiteral("png"), png));
    const auto pixels = waitForTask(decodeCardPicture(storage, picture));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 1600);
    EXPECT_EQ(pixels->height, 800);

    // Named as PNG but filled with plain words, so the failure has to come from decoding the bytes
    // and not from the name.
    const QString junk
        = waitForTask(storage->saveMedia(QStringLiteral("junk"), QStringLiteral("png"), "not a picture"));
    // The capture begins after the successful decoding, so the two lines counted below belong to
    // the two failures.
    DebugConsoleCapture console;
    EXPECT_FALSE(waitForTask(decodeCardPicture(storage, junk)));
    EXPECT_FALSE(waitForTask(decodeCardPicture(storage, dir.filePath(QStringLiteral("media/gone.png")))));
    ASSERT_EQ(console.lines().size(), 2);
    EXPECT_EQ(console.lines()[0], QStringLiteral("Could not read the picture for the card: it is no picture"));
    // Only the beginning is fixed for the missing file; the cause after the colon is left open.
    // Both failures give an empty result and one line each, and neither is thrown at the caller.
    EXPECT_TRUE(console.lines()[1].startsWith(QStringLiteral("Could not read the picture for the card: ")));
}

TEST(CardDesignsOfAPost, ADesignWithoutCustomFontsIsReadyAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto storage = waitForTask(openAppStorage(dir.path()));
    CardDesign design;
    // One visible block without a custom font, so there is nothing to load and the answer is true.
    design.blocks = { CardTextBlock {} };
    EXPECT_TRUE(waitForTask(prepareCardDesignFonts(storage, design, QStringLiteral("the text card"))));
    // An imported font whose file is gone is not ready; the card is drawn with the fallback.
    design.blocks[0].customFont
        = CaptionFont { .family = QStringLiteral("Gone Sans"), .path = dir.filePath(QStringLiteral("fonts/gone.ttf")) };
    EXPECT_FALSE(waitForTask(prepareCardDesignFonts(storage, design, QStringLiteral("the text card"))));
    // The same missing font no longer counts, because customFonts lists the fonts of visible
    // blocks alone. Hiding the block is enough to make the design ready again.
    design.blocks[0].visible = false;
    EXPECT_TRUE(waitForTask(prepareCardDesignFonts(storage, design, QStringLiteral("the text card"))));
}

} // namespace card_designs_tests
} // namespace pelmora
