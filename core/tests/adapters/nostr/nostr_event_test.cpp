/*
 * Checks keys, bech32 strings, event ids, signatures and the reading of events from JSON, against
 * published vectors and against nostr-tools, which runs in Node as an outside judge. Most tests
 * walk a table, and bad input is compared by the exact message of the NostrFormatException it
 * raises. The event tests go both ways: events signed here are verified by nostr-tools, and events
 * signed there are read with fromJson and verified here. The tests share one fixed secret and no
 * other state, so they can run in any order.
 */
#include "adapters/nostr/nostr_event.h"

#include "node_script.h"
#include "util/crypto.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace pelmora;
namespace t = pelmora::testing;

namespace {

// The "op" field picks the work, and the answer has its own field for each: "nip19" gives
// "encoded", "ids" gives "ids" and "serialized", "verify" gives "valid" and "sign" gives "events".
Json runOracle(const Json& request)
{
    return t::runNodeScript(QStringLiteral(PELMORA_NOSTR_TEST_DIR "/nostr_tools_oracle.js"), request);
}

// Turns a failure into text that can be compared. A call that does not throw gives "<no error>",
// so a missing failure shows up as a mismatch; an exception of another type passes through and
// fails the test.
QString formatError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const NostrFormatException& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// The hex form of the nsec string that the tests below use, so one key can be checked in both
// forms.
const QString kSecret = QStringLiteral("67d3c9d11118bf9c15eb5a18290db7239a217fd28552cd2de8a8a0332cdef733");

} // namespace

// The BIP-340 vectors: signing with the given auxiliary bytes gives the listed signature, and every row
// verifies as listed (the false rows are the malformed keys and signatures a relay list may carry).
TEST(NostrCrypto, Bip340Vectors)
{
    QFile file(QStringLiteral(PELMORA_NOSTR_FIXTURES "/bip340_test_vectors.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Skips the header row.
    file.readLine();
    int rows = 0;
    while (!file.atEnd()) {
        // A plain split is enough because the seven cells used here come first: a comma in a later
        // remark only adds cells behind them.
        const QStringList cells = QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char(','));
        ASSERT_GE(cells.size(), 7);
        SCOPED_TRACE(cells[0].toStdString());
        const QByteArray publicKey = QByteArray::fromHex(cells[2].toLatin1());
        const QByteArray message = QByteArray::fromHex(cells[4].toLatin1());
        const QByteArray signature = QByteArray::fromHex(cells[5].toLatin1());
        // Rows without a secret key only test verification.
        if (!cells[1].isEmpty()) {
            const QByteArray secret = QByteArray::fromHex(cells[1].toLatin1());
            EXPECT_EQ(crypto::schnorrPublicKey(secret), publicKey);
            // The auxiliary bytes come from the row; with them fixed, signing gives the same
            // signature each time and can be compared byte for byte.
            EXPECT_EQ(crypto::schnorrSign(message, secret, QByteArray::fromHex(cells[3].toLatin1())), signature);
        }
        // A malformed key or signature has to give false. An exception here would fail the test,
        // so callers need no check of their own before they verify.
        EXPECT_EQ(crypto::schnorrVerify(message, publicKey, signature), cells[6] == QLatin1String("TRUE"));
        ++rows;
    }
    // Guards against a cut or empty file, with which the loop would pass without checking much.
    EXPECT_EQ(rows, 15);
}

TEST(NostrBech32, Bip173Vectors)
{
    // These include the limits: "11", 82 times "q" and six checksum characters make 90, the
    // longest string allowed. Its separator is the last "1", so the prefix is "1".
    const QStringList valid = {
        QStringLiteral("A12UEL5L"),
        QStringLiteral("a12uel5l"),
        QStringLiteral("an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs"),
        QStringLiteral("abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw"),
        QStringLiteral("11") + QString(82, QLatin1Char('q')) + QStringLiteral("c8247j"),
        QStringLiteral("split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w"),
        QStringLiteral("?1ezyfcl"),
    };
    for (const QString& text : valid) {
        SCOPED_TRACE(text.toStdString());
        const bech32::Decoded decoded = bech32::decode(text);
        // Encoding writes lower case, so "A12UEL5L" comes back as "a12uel5l".
        EXPECT_EQ(bech32::encode(decoded.prefix, decoded.data), text.toLower());
    }
    struct Invalid {
        QString text;
        const char* why;
    };
    // Each row names the check that has to catch it. "li1dgmt3" has five characters after the
    // separator where a checksum needs six, and the last row differs from a valid string above in
    // one character, which the checksum finds.
    const Invalid invalid[] = {
        { QChar(0x20) + QStringLiteral("1nwldj5"), "invalid character" },
        { QChar(0x7F) + QStringLiteral("1axkwrx"), "invalid character" },
        { QChar(0x80) + QStringLiteral("1eym55h"), "invalid character" },
        { QStringLiteral("an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx"),
            "too long" },
        { QStringLiteral("pzry9x0s0muk"), "no separator" },
        { QStringLiteral("1pzry9x0s0muk"), "empty prefix" },
        { QStringLiteral("x1b4n0q5v"), "invalid data character" },
        { QStringLiteral("li1dgmt3"), "checksum too short" },
        { QStringLiteral("de1lg7wt") + QChar(0xFF), "invalid character" },
        { QStringLiteral("A1G7SGD8"), "invalid checksum" },
        { QStringLiteral("10a06t8"), "empty prefix" },
        { QStringLiteral("1qzzfhee"), "empty prefix" },
        { QStringLiteral("a12UEL5L"), "mixed case" },
        { QStringLiteral("split1checkupstagehandshakeupstreamerranterredcaperred2y9e2w"), "invalid checksum" },
    };
    for (const Invalid& row : invalid) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(formatError([&] { bech32::decode(row.text); }), QString::fromLatin1(row.why));
    }
}

TEST(NostrNip19, ExamplesAndRoundTrips)
{
    // The examples of NIP-19.
    const Nip19::Decoded npub
        = Nip19::decode(QStringLiteral("npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg"));
    EXPECT_EQ(npub.prefix, QStringLiteral("npub"));
    EXPECT_EQ(npub.hex, QStringLiteral("7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e"));
    // The spaces in front and the newline at the end stand for a careless paste; decode has to
    // ignore them.
    const Nip19::Decoded nsec
        = Nip19::decode(QStringLiteral("  nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5\n"));
    EXPECT_EQ(nsec.prefix, QStringLiteral("nsec"));
    EXPECT_EQ(nsec.hex, kSecret);

    // A real event id, so the "note" prefix is tested with a value that the program itself would
    // encode.
    const QString id = nostrEventId(QStringLiteral("hi"), 1, 1, npub.hex, {});
    const QString note = Nip19::encode(QStringLiteral("note"), id);
    const Nip19::Decoded back = Nip19::decode(note);
    EXPECT_EQ(back.hex, id);
    EXPECT_EQ(back.prefix, QStringLiteral("note"));

    // nostr-tools writes the same strings.
    const Json answer = runOracle({ { "op", "nip19" },
        { "items",
            Json::array({ Json { { "prefix", "npub" }, { "hex", toStd(npub.hex) } },
                Json { { "prefix", "nsec" }, { "hex", toStd(kSecret) } },
                Json { { "prefix", "note" }, { "hex", toStd(id) } } }) } });
    ASSERT_TRUE(answer.contains("encoded"));
    // The answers stand in the order of the items: npub, nsec, note.
    EXPECT_EQ(answer["encoded"][0].get<QString>(), Nip19::encode(QStringLiteral("npub"), npub.hex));
    EXPECT_EQ(answer["encoded"][1].get<QString>(), Nip19::encode(QStringLiteral("nsec"), kSecret));
    EXPECT_EQ(answer["encoded"][2].get<QString>(), note);

    // One byte is not a key, and encode refuses it instead of writing a string that decode would
    // reject.
    EXPECT_THROW(Nip19::encode(QStringLiteral("npub"), QStringLiteral("00")), std::invalid_argument);
    // 33 bytes under a valid checksum.
    QList<int> bytes33(33, 7);
    // The checksum is right and the string is within the length limit, so only the check on the
    // decoded size can refuse it. 33 bytes are 264 bits, which take 53 groups of five with
    // padding.
    const QString long33 = bech32::encode(QStringLiteral("nsec"), convertBits(bytes33, 8, 5, true));
    EXPECT_EQ(
        formatError([&] { Nip19::decode(long33); }), QStringLiteral("A bech32 key must encode exactly 32 bytes."));
}

TEST(NostrKeys, ParseTable)
{
    const QString nsec = QStringLiteral("nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5");
    // Changes the last character alone, so that prefix, length and alphabet stay right and only
    // the checksum fails.
    QString broken = nsec;
    broken[broken.size() - 1] = QLatin1Char('4');
    // The upper end of the range of keys: n is the first value refused, and nMinus1 the last one
    // accepted. Zero, the lower end, is refused in the table too.
    const QString n = QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");
    const QString nMinus1 = QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140");
    const QString invalidKey = QStringLiteral("This is not a valid secp256k1 private key.");
    struct Row {
        QString input;
        QString error; // empty: parses
        QString hex;
    };
    // Empty input, public keys and remote signer links get messages of their own, whatever their
    // case and the blanks around them. Hex has to be exactly 64 digits: 63 digits fail, and so do
    // 64 characters with a "g" among them.
    const Row rows[] = {
        { QStringLiteral("  \n"), QStringLiteral("Paste your private key (nsec1... or 64 hex characters)."), {} },
        { QStringLiteral(" NPUB10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg"),
            QStringLiteral(
                "That is your public key (npub). PELMORA needs the private key, which starts with \"nsec1\"."),
            {} },
        { QStringLiteral("bunker://abc?relay=wss://x"),
            QStringLiteral(
                "Remote signers (NIP-46 bunker links) are not supported yet. Paste an nsec private key instead."),
            {} },
        { QStringLiteral("NostrConnect://abc"),
            QStringLiteral(
                "Remote signers (NIP-46 bunker links) are not supported yet. Paste an nsec private key instead."),
            {} },
        { QStringLiteral("\t") + nsec + QStringLiteral("\r\n"), {}, kSecret },
        { broken, QStringLiteral("Not a valid bech32 key (invalid checksum)."), {} },
        { kSecret.toUpper(), {}, kSecret },
        { kSecret.left(63),
            QStringLiteral("The private key must start with \"nsec1\" or be exactly 64 hex characters."), {} },
        { kSecret.left(63) + QLatin1Char('g'),
            QStringLiteral("The private key must start with \"nsec1\" or be exactly 64 hex characters."), {} },
        { QString(64, QLatin1Char('0')), invalidKey, {} },
        { n, invalidKey, {} },
        { QString(64, QLatin1Char('f')), invalidKey, {} },
        { nMinus1, {}, nMinus1.toLower() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input.toStdString());
        if (row.error.isEmpty()) {
            const NostrKeys keys = NostrKeys::parse(row.input);
            // The key is kept in lower case, also when it was typed in upper case.
            EXPECT_EQ(keys.privateKeyHex(), row.hex);
            EXPECT_TRUE(keys.npub().startsWith(QLatin1String("npub1")));
            // 32 bytes are 256 bits, which take 52 groups of five; with "npub", the separator and
            // six checksum characters that is 4 + 1 + 52 + 6 = 63.
            EXPECT_EQ(keys.npub().size(), 63);
        } else {
            EXPECT_EQ(formatError([&] { NostrKeys::parse(row.input); }), row.error);
        }
    }
    // "nsec1" of another prefix's checksum: a bech32 string whose prefix is not nsec.
    const QString nsecLookalike = Nip19::encode(QStringLiteral("nsec1x"), kSecret);
    EXPECT_EQ(formatError([&] { NostrKeys::parse(nsecLookalike); }), QStringLiteral("Not an nsec key."));
}

// A private key must never reach a message: every failure over key-like text leaves the text out.
TEST(NostrKeys, ErrorsNeverQuoteTheKey)
{
    const QString nsec = QStringLiteral("nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5");
    // Five ways to spoil a key: a changed last character, one character too many, mixed case, a
    // string over the length limit, and 64 characters that are not all hex.
    const QStringList inputs = { nsec.left(nsec.size() - 1) + QLatin1Char('q'), nsec + QStringLiteral("x"),
        nsec.toUpper().left(20) + nsec.mid(20), nsec + QString(40, QLatin1Char('q')),
        kSecret.left(60) + QStringLiteral("zz00") };
    for (const QString& input : inputs) {
        const QString message = formatError([&] { NostrKeys::parse(input); });
        // Makes sure that the input does fail; otherwise the two checks below would pass on "<no
        // error>" and prove nothing.
        EXPECT_NE(message, QStringLiteral("<no error>"));
        // Starts after "nsec1", which a message may well mention, and looks at twelve characters
        // of the key itself. Case is ignored because the text may have been lowered before the
        // message was made.
        EXPECT_FALSE(message.contains(input.mid(5, 12), Qt::CaseInsensitive)) << message.toStdString();
        // The same for the hex form, in case the key was decoded before the failure.
        EXPECT_FALSE(message.contains(kSecret.left(12), Qt::CaseInsensitive)) << message.toStdString();
    }
}

TEST(NostrEvent, SerializationTable)
{
    const QString pk = QStringLiteral("7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e");
    struct Row {
        QString content;
        NostrTags tags;
        QString expected; // what follows the kind and its comma
    };
    // Quote, backslash, newline, tab, backspace, form feed and carriage return get a short escape;
    // other control characters, the slash and the emoji are written as they are. An empty tag
    // stays as "[]" and an empty value as "".
    const Row rows[] = {
        { QStringLiteral("a\nb\tc\"d\\e"), {}, QStringLiteral("[],\"a\\nb\\tc\\\"d\\\\e\"]") },
        { QStringLiteral("\b\f\r"), {}, QStringLiteral("[],\"\\b\\f\\r\"]") },
        { QStringLiteral("x") + QChar(0x01) + QChar(0x7F) + QStringLiteral("\U0001F600/"), {},
            QStringLiteral("[],\"x") + QChar(0x01) + QChar(0x7F) + QStringLiteral("\U0001F600/\"]") },
        { QString(), { QStringList {} }, QStringLiteral("[[]],\"\"]") },
        { QStringLiteral("é"),
            { { QStringLiteral("e"), QStringLiteral("id"), QString(), QStringLiteral("root") },
                { QStringLiteral("t"), QStringLiteral("a\"b") } },
            QStringLiteral("[[\"e\",\"id\",\"\",\"root\"],[\"t\",\"a\\\"b\"]],\"é\"]") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.content.toStdString());
        // The time comes before the kind, and a negative time is written as a plain number.
        EXPECT_EQ(nip01Serialize(row.content, -5, 30023, pk, row.tags),
            QStringLiteral("[0,\"") + pk + QStringLiteral("\",-5,30023,") + row.expected);
    }
}

// Ids agree with nostr-tools for text within JSON's own escapes; the C0 controls beyond them are where
// JavaScript (JSON.stringify writes \u0001) and NIP-01's verbatim rule part.
TEST(NostrEvent, IdsAgreeWithNostrTools)
{
    const QString pk = QStringLiteral("7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e");
    // Line separator, no-break space, DEL and the HTML characters are here because some JSON
    // writers escape them; a single one escaped here would change the id.
    const QStringList contents = { QStringLiteral("hello"), QStringLiteral("a\nb\tc\"d\\e\b\f\r"),
        QStringLiteral("\U0001F600 é ñ \u2028 \u00A0 \u007F"), QString(), QStringLiteral("</script> & <b>") };
    // The same tags as the raw JSON below, with an empty tag and with quotes inside a value. The
    // two have to be changed together.
    const NostrTags tags = { { QStringLiteral("t"), QStringLiteral("art") }, {},
        { QStringLiteral("r"), QStringLiteral("https://x/\"y\"") } };
    Json events = Json::array();
    for (const QString& content : contents)
        events.push_back({ { "pubkey", pk }, { "created_at", 1700000000 }, { "kind", 1 },
            { "tags", Json::parse(R"([["t","art"],[],["r","https://x/\"y\""]])") }, { "content", content } });
    const Json answer = runOracle({ { "op", "ids" }, { "events", events } });
    ASSERT_TRUE(answer.contains("ids"));
    for (qsizetype i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE(i);
        // The text is compared before its hash, so a mismatch shows where the two forms part.
        EXPECT_EQ(nip01Serialize(contents[i], 1700000000, 1, pk, tags), answer["serialized"][i].get<QString>());
        EXPECT_EQ(nostrEventId(contents[i], 1700000000, 1, pk, tags), answer["ids"][i].get<QString>());
    }
    const QString control = QStringLiteral("a") + QChar(0x01) + QStringLiteral("b");
    const Json controlAnswer = runOracle({ { "op", "ids" },
        { "events",
            Json::array({ Json { { "pubkey", pk }, { "created_at", 1 }, { "kind", 1 }, { "tags", Json::array() },
                { "content", control } } }) } });
    // nostr-tools writes six characters where nip01Serialize writes the one control character, so
    // the hashed texts differ, and with them the ids.
    EXPECT_EQ(controlAnswer["serialized"][0].get<QString>(), QStringLiteral("[0,\"%1\",1,1,[],\"a\\u0001b\"]").arg(pk));
    EXPECT_NE(nostrEventId(control, 1, 1, pk, {}), controlAnswer["ids"][0].get<QString>());
}

TEST(NostrEvent, SignaturesVerifyWithNostrTools)
{
    const NostrKeys keys = NostrKeys::parse(kSecret);
    const NostrTags tags = { { QStringLiteral("t"), QStringLiteral("x") } };
    const NostrEvent a = keys.sign(QStringLiteral("same"), 1700000000, 1, tags);
    const NostrEvent b = keys.sign(QStringLiteral("same"), 1700000000, 1, tags);
    // The id is a hash of the fields, so it is the same for both. The signatures differ, so
    // nothing may rely on signing twice giving equal events.
    EXPECT_EQ(a.id, b.id);
    EXPECT_NE(a.sig, b.sig);
    // 64 bytes in hex.
    EXPECT_EQ(a.sig.size(), 128);
    EXPECT_TRUE(verifyNostrSignature(a));

    NostrEvent tampered = a;
    // Picks a digit that is sure to differ from the present one: "0" becomes "1", and anything
    // else becomes "0".
    tampered.sig[0] = tampered.sig[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_FALSE(verifyNostrSignature(tampered));

    const Json answer
        = runOracle({ { "op", "verify" }, { "events", Json::array({ a.toJson(), b.toJson(), tampered.toJson() }) } });
    ASSERT_TRUE(answer.contains("valid"));
    // In the order sent: both signatures hold, and the altered one does not.
    EXPECT_EQ(answer["valid"], Json::parse("[true,true,false]"));

    // nostr-tools' own signature verifies here, and its id is ours.
    const Json signedByTools = runOracle({ { "op", "sign" }, { "secret", toStd(kSecret) },
        { "events",
            Json::array({ Json { { "kind", 1 }, { "created_at", 1700000000 }, { "tags", Json::parse(R"([["t","x"]])") },
                { "content", "same" } } }) } });
    const std::optional<NostrEvent> read = NostrEvent::fromJson(signedByTools["events"][0]);
    ASSERT_TRUE(read);
    // nostr-tools signed the same fields with the same secret, so its event has to have the id of
    // the event signed here.
    EXPECT_EQ(read->id, a.id);
    EXPECT_EQ(read->pubkey, keys.publicKeyHex());
    EXPECT_TRUE(verifyNostrSignature(*read));
}

TEST(NostrEvent, FromJsonChecks)
{
    const NostrKeys keys = NostrKeys::parse(kSecret);
    const NostrEvent event
        = keys.sign(QStringLiteral("body"), 1700000000, 1, { { QStringLiteral("p"), keys.publicKeyHex() } });
    const Json good = event.toJson();
    // The output keeps the order in which the fields were written, with the id first.
    EXPECT_EQ(good.dump().substr(0, 7), R"({"id":")");
    // Signing, writing and reading back gives an equal event.
    ASSERT_EQ(NostrEvent::fromJson(good), event);

    Json upper = good;
    upper["id"] = toStd(event.id.toUpper());
    upper["pubkey"] = toStd(event.pubkey.toUpper());
    // The id is computed from the pubkey as received: an upper-case pubkey changes the id.
    EXPECT_FALSE(NostrEvent::fromJson(upper));
    // With the id alone in upper case the hashed text is unchanged, so the event is accepted and
    // its id is stored in lower case.
    Json upperId = good;
    upperId["id"] = toStd(event.id.toUpper());
    const std::optional<NostrEvent> readUpper = NostrEvent::fromJson(upperId);
    ASSERT_TRUE(readUpper);
    EXPECT_EQ(readUpper->id, event.id);

    // Each entry spoils one thing: a wrong type, a missing field, a time that is not whole, an id
    // of the wrong length, or content that no longer fits the id. All have to give an empty result
    // and no exception.
    const std::function<void(Json&)> breaks[] = {
        [](Json& j) { j["tags"][0][1] = 5; },
        [](Json& j) { j["tags"][0] = "p"; },
        [](Json& j) { j["created_at"] = "1700000000"; },
        [](Json& j) { j["created_at"] = 1.5; },
        [](Json& j) { j.erase("tags"); },
        [](Json& j) { j["tags"] = nullptr; },
        [](Json& j) { j["content"] = "changed"; },
        [](Json& j) { j["sig"] = 1; },
        [](Json& j) { j["id"] = "abc"; },
        [](Json& j) { j["kind"] = "1"; },
        [](Json& j) { j = Json::array(); },
    };
    for (std::size_t i = 0; i < std::size(breaks); ++i) {
        SCOPED_TRACE(i);
        // A fresh copy for each entry, so that one fault cannot hide behind another.
        Json broken = good;
        breaks[i](broken);
        EXPECT_FALSE(NostrEvent::fromJson(broken));
    }
}

// Events made by nostr-tools (and relays built on JSON.stringify) hash the control characters beyond JSON's
// seven escapes as "\u0001"; such an event is read under that id as well as under the NIP-01 one, and an id
// that matches neither form is still refused.
TEST(NostrEvent, FromJsonAcceptsEitherFormOfStrayControls)
{
    const NostrKeys keys = NostrKeys::parse(kSecret);
    // Mixes the characters on which the two forms part (0x01, 0x1F, 0x00) with some they write
    // alike: DEL as it is, tab and newline with short escapes.
    const QString content = QStringLiteral("a") + QChar(0x01) + QStringLiteral("b") + QChar(0x1F) + QChar(0x7F)
        + QChar(0x00) + QStringLiteral("\t\n");
    // A control character in a tag too, because the tags are part of the hashed text as well.
    const Json tags = Json::array({ Json::array({ "t", toStd(QStringLiteral("x") + QChar(0x1B)) }),
        Json::array({ "p", toStd(keys.publicKeyHex()) }) });
    const Json plainTags = Json::array({ Json::array({ "t", "x" }) });
    const Json made = runOracle({ { "op", "sign" }, { "secret", toStd(kSecret) },
        { "events",
            Json::array(
                { Json { { "kind", 1 }, { "created_at", 1700000000 }, { "tags", tags }, { "content", toStd(content) } },
                    Json { { "kind", 10002 }, { "created_at", 1700000001 }, { "tags", plainTags },
                        { "content", toStd(QStringLiteral("relay list") + QChar(0x02)) } } }) } });
    ASSERT_TRUE(made.contains("events"));
    const NostrTags ourTags
        = { { QStringLiteral("t"), QStringLiteral("x") + QChar(0x1B) }, { QStringLiteral("p"), keys.publicKeyHex() } };

    for (const Json& byTools : made["events"]) {
        SCOPED_TRACE(byTools.dump());
        const std::optional<NostrEvent> read = NostrEvent::fromJson(byTools);
        ASSERT_TRUE(read);
        // The id has to stay as received. The signature was made over that id, so putting the
        // other form in its place would break the check on the next line.
        EXPECT_EQ(read->id, byTools["id"].get<QString>());
        EXPECT_TRUE(verifyNostrSignature(*read));
        // Upper-case hex is read as before.
        Json upper = byTools;
        upper["id"] = toStd(byTools["id"].get<QString>().toUpper());
        ASSERT_TRUE(NostrEvent::fromJson(upper));
        EXPECT_EQ(NostrEvent::fromJson(upper)->id, read->id);
    }
    const Json& note = made["events"][0];
    const std::optional<NostrEvent> read = NostrEvent::fromJson(note);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->content, content);
    EXPECT_EQ(read->tags, ourTags);
    // The tools' id is the JSON.stringify form's, not the NIP-01 one this system computes.
    EXPECT_NE(read->id, nostrEventId(content, 1700000000, 1, keys.publicKeyHex(), ourTags));

    // The NIP-01 id of the same event still counts.
    Json nip01 = note;
    // The signature still belongs to the old id, and yet the event is read: fromJson compares the
    // id with the fields and leaves the signature to verifyNostrSignature.
    nip01["id"] = toStd(nostrEventId(content, 1700000000, 1, keys.publicKeyHex(), ourTags));
    ASSERT_TRUE(NostrEvent::fromJson(nip01));
    EXPECT_EQ(NostrEvent::fromJson(nip01)->id, nip01["id"].get<QString>());

    // Ids that match neither form.
    const std::function<void(Json&)> breaks[] = {
        [](Json& j) { j["content"] = toStd(j["content"].get<QString>() + QChar(0x01)); },
        [](Json& j) { j["tags"][0][1] = "x"; },
        [](Json& j) { j["created_at"] = 1700000002; },
        [](Json& j) { j["id"] = std::string(64, 'a'); },
        // An escape in upper-case hex, as no serializer writes it, is not a form of its own.
        [&](Json& j) {
            QString serialized = nip01Serialize(content, 1700000000, 1, keys.publicKeyHex(), ourTags);
            serialized.replace(QChar(0x1F), QStringLiteral("\\u001F"))
                .replace(QChar(0x01), QStringLiteral("\\u0001"))
                .replace(QChar(0x1B), QStringLiteral("\\u001B"))
                .replace(QChar(0x00), QStringLiteral("\\u0000"));
            const std::string utf8 = toStd(serialized);
            j["id"] = toStd(hexEncode(crypto::sha256(QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())))));
        },
    };
    for (std::size_t i = 0; i < std::size(breaks); ++i) {
        SCOPED_TRACE(i);
        // Starts from the event as nostr-tools made it, which is accepted above, so the refusal
        // can only come from the change.
        Json broken = note;
        breaks[i](broken);
        EXPECT_FALSE(NostrEvent::fromJson(broken));
    }
}

TEST(NostrHex, DecodeAndBits)
{
    // Hex is read in either case and written in lower case.
    EXPECT_EQ(hexDecode(QStringLiteral("00ffA0")), QByteArray::fromHex("00ffa0"));
    EXPECT_EQ(hexEncode(QByteArray::fromHex("00ffa0")), QStringLiteral("00ffa0"));
    EXPECT_EQ(formatError([] { hexDecode(QStringLiteral("abc")); }), QStringLiteral("Odd-length hex"));
    // Some number parsers take a sign; here "+1" has the right length and still is not hex.
    EXPECT_NE(formatError([] { hexDecode(QStringLiteral("+1")); }), QStringLiteral("<no error>"));
    // The largest value that fits in five bits is 31.
    EXPECT_EQ(formatError([] { convertBits({ 32 }, 5, 8, false); }), QStringLiteral("Invalid data for bit conversion"));
    // Five bits do not fill a byte, and the bits left over are not zero, so they cannot be
    // padding.
    EXPECT_EQ(formatError([] { convertBits({ 1 }, 5, 8, false); }), QStringLiteral("Invalid padding in bech32 data"));
    // 11111111 splits into 11111 and 111; two zero bits fill the second group to 11100, which
    // gives 31 and 28.
    EXPECT_EQ(convertBits({ 0xff }, 8, 5, true), (QList<int> { 31, 28 }));
}
