#include "backup/aes_gcm.h"
#include "backup/backup_cipher.h"
#include "backup/gzip_codec.h"

#include "oracle_process.h"
#include "wait_for.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

const QString python = QStringLiteral(PELMORA_ORACLE_PYTHON3);
const QString oracle = QStringLiteral(PELMORA_BACKUP_ORACLE);

Json sample()
{
    return Json::parse(R"({"app":"PELMORA","n":[1,2.5,null,true],"text":"Grüße, 🙂 \u2028","nested":{"k":"v"}})");
}

BackupErrorKind kindOfDecrypt(const QByteArray& bytes, const QString& passphrase = u"pass phrase"_s)
{
    try {
        decryptBackup(bytes, passphrase);
    } catch (const BackupException& e) {
        return e.kind();
    }
    ADD_FAILURE() << "the file opened";
    return BackupErrorKind::invalidContent;
}

// Thrown by a recording key derivation: the file got past the envelope checks to the key.
struct ReachedTheKey { };

// A cipher whose key derivation is recorded and then stops the opening: the envelope checks can be driven to
// their edges without deriving with a gigabyte of memory or decrypting 200 MB.
struct RecordingDerive {
    std::shared_ptr<QList<BackupKdfParams>> calls = std::make_shared<QList<BackupKdfParams>>();
    BackupCipher::Derive fn()
    {
        return [calls = calls](QString, QByteArray, BackupKdfParams params) -> QCoro::Task<QByteArray> {
            calls->append(params);
            throw ReachedTheKey {};
            co_return QByteArray();
        };
    }
};

QByteArray withHeaderField(QByteArray bytes, int offset, QByteArray value)
{
    bytes.replace(offset, value.size(), value);
    return bytes;
}

QByteArray le32(quint32 v)
{
    QByteArray out;
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((v >> shift) & 0xFF));
    return out;
}

QByteArray validHeaderFile(qsizetype size = 200)
{
    QByteArray bytes(size, '\0');
    bytes.replace(0, 8, "PELMORAB");
    bytes[8] = 1;
    bytes[9] = 1;
    bytes.replace(10, 4, le32(19456));
    bytes[14] = 2;
    bytes[15] = 1;
    bytes[32] = 1;
    return bytes;
}

} // namespace

// RFC 9106, section 5.3: Argon2id with secret and associated data.
TEST(Argon2id, matchesTheRfcTestVector)
{
    const QByteArray tag = argon2id(QByteArray(32, '\x01'), QByteArray(16, '\x02'), QByteArray(8, '\x03'),
        QByteArray(12, '\x04'), { 32, 3, 4 }, 32);
    EXPECT_EQ(tag.toHex(), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, derivesWhatTheArgon2ToolDerives)
{
    struct Case {
        QString passphrase;
        QString toolInput; // the NFC form the tool is given
        QByteArray salt;
        BackupKdfParams params;
    };
    const QList<Case> cases {
        { u"correct horse battery staple"_s, u"correct horse battery staple"_s, "0123456789abcdef", {} },
        { u"ABCD-EFGH-JKLM-NPQR-STUV-WXYZ"_s, u"ABCD-EFGH-JKLM-NPQR-STUV-WXYZ"_s, "saltsaltsaltsalt", { 19456, 3, 1 } },
        { u"Cafe\u0301 au lait"_s, u"Caf\u00e9 au lait"_s, "~!@#$%^&*()_+{}|", { 20000, 2, 2 } },
        { u"\U0001F642 emoji"_s, u"\U0001F642 emoji"_s, "  spaces  inside", { 19456, 2, 4 } },
    };
    for (const Case& c : cases) {
        const ProcessResult run = runProcess(QStringLiteral(PELMORA_ARGON2),
            { QString::fromLatin1(c.salt), u"-id"_s, u"-t"_s, QString::number(c.params.iterations), u"-k"_s,
                QString::number(c.params.memoryKiB), u"-p"_s, QString::number(c.params.parallelism), u"-l"_s, u"32"_s,
                u"-r"_s },
            c.toolInput.toUtf8());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(deriveBackupKey(c.passphrase, c.salt, c.params).toHex(), run.out.trimmed())
            << c.toolInput.toStdString();
    }
}

TEST(Argon2id, refusesCostsBeyondTheCapsWithoutDeriving)
{
    const QByteArray salt(16, 's');
    for (const BackupKdfParams& params : { BackupKdfParams { 4194304, 2, 1 }, BackupKdfParams { 19456, 1000000000, 1 },
             BackupKdfParams { 19456, 2, 64 }, BackupKdfParams { 1024, 2, 1 } })
        EXPECT_THROW(deriveBackupKey(u"p"_s, salt, params), std::invalid_argument) << params.memoryKiB;
    EXPECT_THROW(deriveBackupKey(u"p"_s, QByteArray(8, 's'), {}), std::invalid_argument);
}

// A few cases of NIST CAVP gcmEncryptExtIV256.rsp, read from the fixture in its own notation.
TEST(AesGcm, matchesNistVectors)
{
    QFile file(QStringLiteral(PELMORA_BACKUP_FIXTURES "/gcm_encrypt_ext_iv256.rsp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QHash<QString, QByteArray> fields;
    int cases = 0;
    static const QRegularExpression line(u"^(Key|IV|PT|AAD|CT|Tag) = ?([0-9a-f]*)$"_s);
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const auto m = line.match(QString::fromLatin1(raw.trimmed()));
        if (!m.hasMatch())
            continue;
        fields[m.captured(1)] = QByteArray::fromHex(m.captured(2).toLatin1());
        if (m.captured(1) != u"Tag"_s)
            continue;
        ++cases;
        const AesGcmSealed sealed = aesGcmEncrypt(fields[u"Key"_s], fields[u"IV"_s], fields[u"PT"_s], fields[u"AAD"_s]);
        EXPECT_EQ(sealed.ciphertext.toHex(), fields[u"CT"_s].toHex());
        EXPECT_EQ(sealed.tag.toHex(), fields[u"Tag"_s].toHex());
        EXPECT_EQ(aesGcmDecrypt(fields[u"Key"_s], fields[u"IV"_s], fields[u"CT"_s], fields[u"Tag"_s], fields[u"AAD"_s]),
            fields[u"PT"_s]);
        QByteArray badTag = fields[u"Tag"_s];
        badTag[0] = char(badTag[0] ^ 1);
        EXPECT_THROW(aesGcmDecrypt(fields[u"Key"_s], fields[u"IV"_s], fields[u"CT"_s], badTag, fields[u"AAD"_s]),
            AesGcmAuthenticationFailed);
        QByteArray badAad = fields[u"AAD"_s] + "x";
        EXPECT_THROW(aesGcmDecrypt(fields[u"Key"_s], fields[u"IV"_s], fields[u"CT"_s], fields[u"Tag"_s], badAad),
            AesGcmAuthenticationFailed);
    }
    EXPECT_EQ(cases, 4);
}

TEST(Gzip, writesWhatGzipReadsAndReadsItBack)
{
    QByteArray data;
    for (int i = 0; i < 5000; ++i)
        data += "line " + QByteArray::number(i * 7919 % 1000) + " of the payload\n";
    const QByteArray packed = gzipCompress(data);
    const ProcessResult run = runProcess(QStringLiteral(PELMORA_GZIP), { u"-d"_s, u"-c"_s }, packed);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, data);
    EXPECT_EQ(gzipDecompress(packed, data.size()), data);

    const ProcessResult theirs = runProcess(QStringLiteral(PELMORA_GZIP), { u"-9"_s, u"-c"_s }, data);
    EXPECT_EQ(gzipDecompress(theirs.out, data.size()), data);
    EXPECT_EQ(gzipDecompress(gzipCompress({}), 0), QByteArray());
}

TEST(Gzip, refusesBadDataAndStopsABombAtItsCap)
{
    const QByteArray packed = gzipCompress("hello, hello, hello");
    EXPECT_THROW(gzipDecompress("not gzip at all", 100), GzipException);
    EXPECT_THROW(gzipDecompress(packed.left(packed.size() - 3), 100), GzipException);
    EXPECT_THROW(gzipDecompress(packed + "x", 100), GzipException);
    EXPECT_THROW(gzipDecompress({}, 100), GzipException);
    EXPECT_THROW(gzipDecompress(packed, 18), GzipException);
    EXPECT_EQ(gzipDecompress(packed, 19), "hello, hello, hello");

    // 64 MiB of zeros pack into some 64 KiB; with a 1 MiB cap the inflater stops soon after the cap.
    const QByteArray bomb = gzipCompress(QByteArray(qsizetype(64) << 20, '\0'), 9);
    EXPECT_LT(bomb.size(), 128 * 1024);
    EXPECT_THROW(gzipDecompress(bomb, qsizetype(1) << 20), GzipException);
}

TEST(BackupContainer, sealsAndOpensWithTheLayoutInTheClear)
{
    const QByteArray file = encryptBackup(sample(), u"pass phrase"_s);
    EXPECT_TRUE(looksLikeBackup(file));
    EXPECT_EQ(file.left(8), "PELMORAB");
    EXPECT_EQ(file.mid(8, 2), QByteArray::fromHex("0101"));
    EXPECT_EQ(file.mid(10, 6), QByteArray::fromHex("004c00000201")); // 19456 LE, 2 passes, 1 lane
    EXPECT_EQ(quint8(file.at(32)), 1);
    EXPECT_EQ(decryptBackup(file, u"pass phrase"_s), sample());
    const QByteArray second = encryptBackup(sample(), u"pass phrase"_s);
    EXPECT_NE(file.mid(16, 16), second.mid(16, 16)) << "a new salt per file";
    EXPECT_NE(file.mid(33, 12), second.mid(33, 12)) << "a new nonce per file";
}

TEST(BackupContainer, failsClearlyOnBadInput)
{
    const QByteArray file = encryptBackup(sample(), u"pass phrase"_s);
    EXPECT_EQ(kindOfDecrypt(file, u"pass phrasE"_s), BackupErrorKind::wrongPassphraseOrDamaged);
    EXPECT_EQ(kindOfDecrypt(file.left(file.size() - 1)), BackupErrorKind::wrongPassphraseOrDamaged);
    EXPECT_EQ(kindOfDecrypt(file.left(60)), BackupErrorKind::wrongPassphraseOrDamaged);
    EXPECT_EQ(kindOfDecrypt(file.left(8)), BackupErrorKind::wrongPassphraseOrDamaged);
    EXPECT_EQ(kindOfDecrypt(file.left(7)), BackupErrorKind::notABackup);
    EXPECT_EQ(kindOfDecrypt("{\"app\":\"PELMORA\"}"), BackupErrorKind::notABackup);
    EXPECT_FALSE(looksLikeBackup(file.left(7)));
    EXPECT_FALSE(looksLikeBackup("PELMORAX and more"));
    EXPECT_TRUE(looksLikeBackup("PELMORAB"));

    // Every header byte that can change with the values still in range fails like a wrong pass phrase.
    for (int offset : { 10, 11, 14, 15, 16, 24, 31, 33, 40, 44 }) {
        QByteArray changed = file;
        if (offset == 10)
            changed.replace(10, 4, le32(19457));
        else if (offset == 11)
            changed.replace(10, 4, le32(19456 + 256));
        else if (offset == 14)
            changed[14] = 3;
        else if (offset == 15)
            changed[15] = 2;
        else
            changed[offset] = char(changed[offset] ^ 0x40);
        EXPECT_EQ(kindOfDecrypt(changed), BackupErrorKind::wrongPassphraseOrDamaged) << offset;
    }
    QByteArray body = file;
    body[50] = char(body[50] ^ 1);
    EXPECT_EQ(kindOfDecrypt(body), BackupErrorKind::wrongPassphraseOrDamaged);

    try {
        decryptBackup(file, u"nope"_s);
    } catch (const BackupException& e) {
        EXPECT_EQ(e.message(), u"Wrong passphrase or damaged file."_s);
        EXPECT_EQ(e.toString(), u"BackupException(wrongPassphraseOrDamaged): Wrong passphrase or damaged file."_s);
        EXPECT_FALSE(e.toString().contains(u"nope"_s));
    }
}

TEST(BackupContainer, checksTheEnvelopeBeforeDeriving)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<BackupErrorKind> envelopeFailure; // none: passes the envelope and reaches the key
    };
    const QByteArray ok = validHeaderFile();
    const QList<Case> cases {
        { "exactly the size limit", validHeaderFile(maxBackupFileBytes), {} },
        { "one byte over", QByteArray(maxBackupFileBytes + 1, 'x'), BackupErrorKind::tooLarge },
        { "version 2 with a bad rest", withHeaderField(withHeaderField(ok, 8, "\x02"), 9, "\x07"),
            BackupErrorKind::tooNew },
        { "version 0", withHeaderField(ok, 8, QByteArray(1, '\0')), BackupErrorKind::wrongPassphraseOrDamaged },
        { "key-derivation id 2", withHeaderField(ok, 9, "\x02"), BackupErrorKind::wrongPassphraseOrDamaged },
        { "cipher id 2", withHeaderField(ok, 32, "\x02"), BackupErrorKind::wrongPassphraseOrDamaged },
        { "memory 19455", withHeaderField(ok, 10, le32(19455)), BackupErrorKind::wrongPassphraseOrDamaged },
        { "memory 1048576", withHeaderField(ok, 10, le32(1048576)), {} },
        { "memory 1048577", withHeaderField(ok, 10, le32(1048577)), BackupErrorKind::wrongPassphraseOrDamaged },
        { "memory 4 GiB", withHeaderField(ok, 10, le32(4194304)), BackupErrorKind::wrongPassphraseOrDamaged },
        { "memory all ones", withHeaderField(ok, 10, le32(0xFFFFFFFF)), BackupErrorKind::wrongPassphraseOrDamaged },
        { "iterations 1", withHeaderField(ok, 14, "\x01"), BackupErrorKind::wrongPassphraseOrDamaged },
        { "iterations 2", withHeaderField(ok, 14, "\x02"), {} },
        { "iterations 20", withHeaderField(ok, 14, "\x14"), {} },
        { "iterations 21", withHeaderField(ok, 14, "\x15"), BackupErrorKind::wrongPassphraseOrDamaged },
        { "iterations 255", withHeaderField(ok, 14, "\xff"), BackupErrorKind::wrongPassphraseOrDamaged },
        { "parallelism 0", withHeaderField(ok, 15, QByteArray(1, '\0')), BackupErrorKind::wrongPassphraseOrDamaged },
        { "parallelism 1", withHeaderField(ok, 15, "\x01"), {} },
        { "parallelism 8", withHeaderField(ok, 15, "\x08"), {} },
        { "parallelism 9", withHeaderField(ok, 15, "\x09"), BackupErrorKind::wrongPassphraseOrDamaged },
    };
    for (const Case& c : cases) {
        RecordingDerive derive;
        BackupCipher cipher(u"p"_s, derive.fn());
        try {
            waitForTask(cipher.open(c.bytes));
            ADD_FAILURE() << c.name << ": opened";
        } catch (const BackupException& e) {
            ASSERT_TRUE(c.envelopeFailure) << c.name << ": " << e.toString().toStdString();
            EXPECT_EQ(e.kind(), *c.envelopeFailure) << c.name;
        } catch (const ReachedTheKey&) {
            EXPECT_FALSE(c.envelopeFailure) << c.name;
        }
        EXPECT_EQ(derive.calls->size(), c.envelopeFailure ? 0 : 1) << c.name;
    }
}

TEST(BackupContainer, capsTheInflatedPayload)
{
    // A payload of many megabytes of one repeated text packs into a small file; opened with a small cap
    // it is unreadable content, not a memory spike.
    Json big = Json::object();
    big["pad"] = std::string(std::size_t(8) << 20, 'a');
    const QByteArray file = encryptBackup(big, u"p"_s);
    EXPECT_LT(file.size(), 100 * 1024);
    try {
        decryptBackup(file, u"p"_s, qsizetype(1) << 20);
        ADD_FAILURE() << "opened";
    } catch (const BackupException& e) {
        EXPECT_EQ(e.kind(), BackupErrorKind::invalidContent);
    }
    EXPECT_EQ(decryptBackup(file, u"p"_s), big);
}

TEST(BackupContainer, unreadablePayloadsAreInvalidContent)
{
    // Sealed by hand with the container's own key: an array, bytes that are not gzip, gzip of bad UTF-8.
    const QByteArray salt(16, 'S');
    const QByteArray key = deriveBackupKey(u"p"_s, salt, {});
    auto sealRaw = [&](const QByteArray& payload) -> QByteArray {
        QByteArray head = validHeaderFile(45);
        head.replace(16, 16, salt);
        head.replace(33, 12, QByteArray(12, 'N'));
        const AesGcmSealed s = aesGcmEncrypt(key, QByteArray(12, 'N'), payload, head);
        return head + s.ciphertext + s.tag;
    };
    for (const QByteArray& payload : { gzipCompress("[1,2]"), QByteArray("{\"plain\":true}"),
             gzipCompress("{\"a\":\"\xff\"}"), gzipCompress("{\"a\":"), gzipCompress("\"text\"") })
        EXPECT_EQ(kindOfDecrypt(sealRaw(payload), u"p"_s), BackupErrorKind::invalidContent)
            << payload.toHex().left(20).constData();
    EXPECT_EQ(decryptBackup(sealRaw(gzipCompress("{\"a\":1}")), u"p"_s), Json::parse(R"({"a":1})"));
}

TEST(BackupContainer, passPhrasesDifferingInCompositionOpenTheSameFile)
{
    const QByteArray file = encryptBackup(sample(), u"Ame\u0301lie's phrase"_s);
    EXPECT_EQ(decryptBackup(file, u"Am\u00e9lie's phrase"_s), sample());
}

TEST(BackupCipherCache, keepsTheSaltAndDerivesOncePerSalt)
{
    int derivations = 0;
    BackupCipher cipher(
        u"p"_s, [&](QString phrase, QByteArray salt, BackupKdfParams params) -> QCoro::Task<QByteArray> {
            ++derivations;
            co_return deriveBackupKey(phrase, salt, params);
        });
    const QByteArray a = waitForTask(cipher.seal(sample()));
    const QByteArray b = waitForTask(cipher.seal(sample()));
    EXPECT_EQ(a.mid(16, 16), b.mid(16, 16));
    EXPECT_NE(a.mid(33, 12), b.mid(33, 12));
    EXPECT_EQ(waitForTask(cipher.open(a)), sample());
    EXPECT_EQ(decryptBackup(b, u"p"_s), sample());
    EXPECT_EQ(derivations, 1);

    // A file with other parameters replaces the cache; the next sealing keeps that file's salt and cost.
    const ProcessResult made
        = runProcess(python, { oracle, u"seal"_s, u"--memory"_s, u"19460"_s, u"--iterations"_s, u"3"_s },
            QByteArray::fromStdString(sample().dump()), { { u"BACKUP_PASSPHRASE"_s, u"p"_s } });
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(waitForTask(cipher.open(made.out)), sample());
    const QByteArray c = waitForTask(cipher.seal(sample()));
    EXPECT_EQ(c.mid(10, 22), made.out.mid(10, 22));
    EXPECT_EQ(derivations, 2);

    // A derived key stays cached when authentication then fails.
    BackupCipher wrong(
        u"other"_s, [&](QString phrase, QByteArray salt, BackupKdfParams params) -> QCoro::Task<QByteArray> {
            ++derivations;
            co_return deriveBackupKey(phrase, salt, params);
        });
    EXPECT_THROW(waitForTask(wrong.open(a)), BackupException);
    EXPECT_EQ(wrong.cachedSalt(), a.mid(16, 16));
}

TEST(BackupContainerInterop, aSecondImplementationOpensOurFilesAndWeOpenItsFiles)
{
    const QString phrase = u"K7QM-2WXR-9PDA-Z4HT-NV8C-JE3F"_s;
    const QList<std::pair<QString, QString>> env { { u"BACKUP_PASSPHRASE"_s, phrase } };
    // The argon2 tool takes the salt as an argument, so it cannot be given a salt with a zero byte.
    QByteArray ours;
    do
        ours = encryptBackup(sample(), phrase);
    while (ours.mid(16, 16).contains('\0'));
    const ProcessResult opened = runProcess(python, { oracle, u"open"_s }, ours, env);
    ASSERT_EQ(opened.exitCode, 0) << opened.err.toStdString();
    EXPECT_EQ(Json::parse(opened.out.toStdString()), sample());

    const ProcessResult refused
        = runProcess(python, { oracle, u"open"_s }, ours, { { u"BACKUP_PASSPHRASE"_s, u"x"_s } });
    EXPECT_EQ(refused.exitCode, 2);

    const ProcessResult theirs
        = runProcess(python, { oracle, u"seal"_s }, QByteArray::fromStdString(sample().dump()), env);
    ASSERT_EQ(theirs.exitCode, 0) << theirs.err.toStdString();
    EXPECT_EQ(decryptBackup(theirs.out, phrase), sample());
    EXPECT_EQ(kindOfDecrypt(theirs.out, u"k7qm2wxr9pdaz4htnv8cje3f"_s), BackupErrorKind::wrongPassphraseOrDamaged);
}
