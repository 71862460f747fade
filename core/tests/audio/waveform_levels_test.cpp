/*
 * Checks the reader of uncompressed WAV and AIFF sound, the levels measured from it, the
 * decorative waveform drawn from a seed, and the reduction of levels to bars. An outside Python
 * program, the oracle, writes sound files into a temporary folder and prints the levels it expects
 * as JSON, and the tests compare those with their own results. Forms the oracle is not used for
 * are built in memory by small chunk builders, both those to be refused and those at the edge of
 * what is accepted.
 */
#include "audio/waveform_levels.h"
#include "util/json.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace pelmora {
namespace waveform_levels_test {

// Runs the numpy oracle with a limit a slow but correct run cannot reach; its printed JSON.
Json runOracle(const QStringList& arguments)
{
    // The script's path goes first and the caller's arguments follow it. A failed run is reported
    // with its error output, but the function still goes on to decode what was printed, so callers
    // that use the answer check it themselves.
    QProcess process;
    process.start(
        QStringLiteral(PELMORA_ORACLE_PYTHON3), QStringList { QStringLiteral(PELMORA_WAVEFORM_ORACLE) } + arguments);
    // The limit is in milliseconds, so five minutes.
    const bool finished = process.waitForFinished(300'000);
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << process.readAllStandardError().toStdString();
    return decodeJson(process.readAllStandardOutput().toStdString(), QStringLiteral("the oracle's answer"));
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// One sound file for the oracle to write. The fields are handed over as they stand, and the name
// serves three times: as file name, as key in the oracle's answer and as trace text on failure.
struct SoundCase {
    const char* name;
    const char* container; ///< "wav", "aiff", "aifc" (made by sox) or a form the oracle writes by hand
    const char* encoding; ///< "signed" or "float"
    int bits;
    int channels;
    // A frame is one sample for each channel, so 44100 frames of 16-bit stereo take 176400 bytes.
    int frames;
    // Rows may leave this out and get noise. The value "silence" also changes the peak the test
    // expects.
    const char* signal = "noise";
};

// Every container, sample size, byte order and channel count the reader takes, odd sizes among them (a
// padded odd data chunk, odd chunks before the samples, fewer frames than levels), and two files long
// enough that each level is sampled by windows instead of read whole.
const SoundCase soundCases[] = {
    { "u8-mono-odd.wav", "wav", "signed", 8, 1, 1001 },
    { "s16-stereo-second.wav", "wav", "signed", 16, 2, 44100 },
    { "s24-stereo-extensible.wav", "wav", "signed", 24, 2, 5001 },
    { "s32-mono.wav", "wav", "signed", 32, 1, 3000 },
    { "s32-stereo-extensible.wav", "wav", "signed", 32, 2, 2999 },
    { "f32-stereo.wav", "wav", "float", 32, 2, 4000 },
    { "f64-mono.wav", "wav", "float", 64, 1, 2500 },
    { "s8-mono.aiff", "aiff", "signed", 8, 1, 999 },
    { "s16-stereo.aiff", "aiff", "signed", 16, 2, 3000 },
    { "s24-mono.aiff", "aiff", "signed", 24, 1, 1234 },
    { "s32-stereo.aiff", "aiff", "signed", 32, 2, 2000 },
    { "f32-stereo.aifc", "aifc", "float", 32, 2, 3000 },
    { "f64-mono.aifc", "aifc", "float", 64, 1, 2000 },
    { "s16-stereo-sowt.aifc", "aifc-sowt", "signed", 16, 2, 3001 },
    { "s24-mono-sowt.aifc", "aifc-sowt", "signed", 24, 1, 1111 },
    { "s24-mono-none.aifc", "aifc-none", "signed", 24, 1, 777 },
    { "u8-mono-chunks.wav", "wav-chunks", "signed", 8, 1, 777 },
    { "s16-stereo-few.wav", "wav-chunks", "signed", 16, 2, 100 },
    { "f32-mono-chunks.wav", "wav-chunks", "float", 32, 1, 1500 },
    { "s16-stereo-python.wav", "wav-python", "signed", 16, 2, 777 },
    { "s16-mono-long.wav", "wav", "signed", 16, 1, 1'200'000 },
    { "s8-mono-long.aiff", "aiff", "signed", 8, 1, 1'100'000 },
    { "silence.wav", "wav", "signed", 16, 2, 2000, "silence" },
};

TEST(WaveformLevelsTest, MeasuredLevelsEqualNumpysRootMeanSquareOverTheSameWindows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The cases are gathered into one array so that Python and numpy start once for the whole
    // table.
    Json cases = Json::array();
    for (const auto& c : soundCases) {
        cases.push_back({ { "name", c.name }, { "container", c.container }, { "encoding", c.encoding },
            { "bits", c.bits }, { "channels", c.channels }, { "frames", c.frames }, { "signal", c.signal } });
    }
    // The folder has to outlive this call, since the files written there are read back in the loop
    // below. QTemporaryDir removes it at the end of the test.
    const Json expected = runOracle({ dir.path(), QString::fromStdString(cases.dump()) });
    ASSERT_TRUE(expected.is_object());
    for (const auto& c : soundCases) {
        SCOPED_TRACE(c.name);
        PcmBytes source(fileBytes(dir.filePath(QString::fromLatin1(c.name))));
        const auto measured = measurePcmSource(source);
        ASSERT_TRUE(measured.has_value());
        const Json& want = expected.at(c.name);
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(measured->levels.size(), qsizetype(want.size()));
        // Keeping the largest difference gives one failure for a bad file instead of one for each
        // level.
        double worst = 0;
        for (qsizetype i = 0; i < measured->levels.size(); ++i)
            worst = std::max(worst, std::abs(measured->levels[i] - want[std::size_t(i)].get<double>()));
        EXPECT_LE(worst, 1e-6);
        // Levels are scaled so that the loudest is exactly 1. Silence has no peak to divide by and
        // must stay at 0, not turn into something that is not a number.
        const bool silent = std::string_view(c.signal) == "silence";
        EXPECT_EQ(*std::max_element(measured->levels.cbegin(), measured->levels.cend()), silent ? 0.0 : 1.0);
    }
}

TEST(WaveformLevelsTest, LayoutsSayWhereTheSamplesLie)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Json cases = Json::array({
        { { "name", "a.wav" }, { "container", "wav" }, { "encoding", "signed" }, { "bits", 8 }, { "channels", 1 },
            { "frames", 1001 } },
        { { "name", "b.wav" }, { "container", "wav" }, { "encoding", "signed" }, { "bits", 24 }, { "channels", 2 },
            { "frames", 500 } },
        { { "name", "c.aiff" }, { "container", "aiff" }, { "encoding", "signed" }, { "bits", 8 }, { "channels", 2 },
            { "frames", 300 } },
        { { "name", "d.aifc" }, { "container", "aifc-sowt" }, { "encoding", "signed" }, { "bits", 16 },
            { "channels", 1 }, { "frames", 10 } },
        { { "name", "e.aifc" }, { "container", "aifc" }, { "encoding", "float" }, { "bits", 64 }, { "channels", 1 },
            { "frames", 20 } },
    });
    // The printed levels are of no use here; the run is made for the files it writes.
    runOracle({ dir.path(), QString::fromStdString(cases.dump()) });
    struct Want {
        const char* name;
        int channels, bytesPerSample;
        std::int64_t frames;
        bool isFloat, bigEndian;
    };
    // Byte order follows the container: WAV is little-endian and AIFF big-endian, even with
    // one-byte samples as in c.aiff. The sowt form of AIFC is the exception, with its samples
    // little-endian.
    const Want wants[] = {
        { "a.wav", 1, 1, 1001, false, false },
        { "b.wav", 2, 3, 500, false, false },
        { "c.aiff", 2, 1, 300, false, true },
        { "d.aifc", 1, 2, 10, false, false },
        { "e.aifc", 1, 8, 20, true, true },
    };
    for (const auto& w : wants) {
        SCOPED_TRACE(w.name);
        // Kept in a variable of its own because the file's size is needed again at the end of the
        // loop.
        const QByteArray bytes = fileBytes(dir.filePath(QString::fromLatin1(w.name)));
        PcmBytes source(bytes);
        const auto layout = readPcmLayout(source);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->channels, w.channels);
        EXPECT_EQ(layout->bytesPerSample, w.bytesPerSample);
        EXPECT_EQ(layout->frames, w.frames);
        EXPECT_EQ(layout->isFloat, w.isFloat);
        EXPECT_EQ(layout->bigEndian, w.bigEndian);
        // The samples run to the end of the file (and its pad byte) in every one of these.
        const std::int64_t end = layout->dataStart + layout->frames * layout->channels * layout->bytesPerSample;
        // In a.wav the samples take 1001 bytes, an odd number, so one pad byte may follow. The
        // other four have an even number of sample bytes and need none.
        EXPECT_LE(bytes.size() - end, 1);
    }
}

// Small files built byte by byte: the forms the reader refuses, and the ones at its edges.
QByteArray le16(int v)
{
    // The value is stored as unsigned 16 bits, lowest byte first, so 0xFFFE becomes FE FF.
    QByteArray out(2, '\0');
    qToLittleEndian<quint16>(quint16(v), out.data());
    return out;
}

QByteArray le32(std::uint32_t v)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(v, out.data());
    return out;
}

QByteArray be16(int v)
{
    // RIFF files store numbers lowest byte first and FORM files highest byte first, hence the
    // second pair of helpers.
    QByteArray out(2, '\0');
    qToBigEndian<quint16>(quint16(v), out.data());
    return out;
}

QByteArray be32(std::uint32_t v)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(v, out.data());
    return out;
}

// With a subFormat the file is written as extensible and tag is ignored: the first field becomes
// 0xFFFE and the real format moves into the extension. A declaredSize changes just what the data
// chunk claims to hold, not the bytes that follow.
QByteArray wavFile(int tag, int channels, int bits, const QByteArray& data, std::optional<int> subFormat = {},
    std::optional<std::uint32_t> declaredSize = {})
{
    // These fields make 16 bytes. The rates are fixed filler, and the block size is worked out as
    // for 16-bit samples whatever bits says.
    QByteArray fmt
        = le16(subFormat ? 0xFFFE : tag) + le16(channels) + le32(8000) + le32(8000) + le16(channels * 2) + le16(bits);
    // Adds 24 bytes, for a format chunk of 40. The last 14 are filler, so a file built this way
    // can be accepted only by a reader that goes by the two bytes of the sub-format.
    if (subFormat)
        fmt += le16(22) + le16(bits) + le32(3) + le16(*subFormat) + QByteArray(14, '\x01');
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(std::uint32_t(fmt.size())) + fmt + QByteArray("data")
        + le32(declaredSize.value_or(std::uint32_t(data.size()))) + data;
    return "RIFF" + le32(std::uint32_t(body.size())) + body;
}

QByteArray aiffComm(int channels, int bits, const QByteArray& compression = {})
{
    // Without a compression type the content is 18 bytes, as in a plain AIFF; the four letters
    // AIFC adds make it 22. The frame count is fixed at 10 whatever sound follows, and the sample
    // rate is ten zero bytes.
    QByteArray comm = be16(channels) + be32(10) + be16(bits) + QByteArray(10, '\0') + compression;
    return "COMM" + be32(std::uint32_t(comm.size())) + comm;
}

QByteArray aiffSsnd(const QByteArray& data)
{
    // The size counts the two zero fields, offset and block size, which stand between the header
    // and the samples; hence the 8 added to the data.
    return "SSND" + be32(std::uint32_t(data.size() + 8)) + be32(0) + be32(0) + data;
}

QByteArray aiffFile(const char* form, const QByteArray& chunks)
{
    // The four letters of the form belong to the body, so the size behind "FORM" counts them too.
    const QByteArray body = form + chunks;
    return "FORM" + be32(std::uint32_t(body.size())) + body;
}

TEST(WaveformLevelsTest, WhatIsNotReadablePcmMeasuresAsNothing)
{
    // These 64 bytes are good 16-bit samples, so where they are used a refusal has to come from
    // the chunks around them.
    const QByteArray tone = QByteArray::fromHex("00400040ffbf00c0").repeated(8);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Most cases spoil one thing in a file that would otherwise be readable. The 24-bit floats
    // pass tag 1, but the sub-format 3 is what the file then says. In the last case the sound
    // chunk declares 64 bytes and ends after four, inside its own two leading fields.
    const Case cases[] = {
        { "fewer than twelve bytes", QByteArray("RIFF\0\0\0\0WAV", 11) },
        { "an MP3", QByteArray("ID3\x04\0\0\0\0\0\0", 10) + QByteArray(64, '\xff') },
        { "a WAV of a compressed codec", wavFile(2, 1, 16, tone) },
        { "a WAV without channels", wavFile(1, 0, 16, tone) },
        { "a WAV of 24-bit floats", wavFile(1, 1, 24, tone, 3) },
        { "a WAV of 16-bit floats", wavFile(3, 1, 16, tone) },
        { "a WAV of 72-bit samples", wavFile(1, 1, 72, tone) },
        { "a WAV whose data declares no bytes", wavFile(1, 1, 16, tone, std::nullopt, 0) },
        { "a WAV whose data comes before its format", "RIFF" + le32(100) + "WAVE" + "data" + le32(8) + tone.left(8) },
        { "a WAV without data", "RIFF" + le32(100) + "WAVE" + "fmt " + le32(16) + QByteArray(16, '\x01') },
        { "an AIFC of mu-law", aiffFile("AIFC", aiffComm(1, 16, "ulaw") + aiffSsnd(tone)) },
        { "an AIFF whose sound comes before its format", aiffFile("AIFF", aiffSsnd(tone) + aiffComm(1, 16)) },
        { "an AIFF without channels", aiffFile("AIFF", aiffComm(0, 16) + aiffSsnd(tone)) },
        { "an AIFF without sound", aiffFile("AIFF", aiffComm(1, 16)) },
        { "an AIFF whose sound is cut off", aiffFile("AIFF", aiffComm(1, 16) + "SSND" + be32(64) + be32(0)) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PcmBytes source(c.bytes);
        EXPECT_FALSE(measurePcmSource(source).has_value());
    }
}

TEST(WaveformLevelsTest, FormsAtTheReadersEdgesAreMeasured)
{
    // Four 16-bit samples loud, four quiet, over and over: every level the same.
    const QByteArray tone = QByteArray::fromHex("00400040ffbf00c0").repeated(256);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The tone has 1024 samples, so each of 256 levels covers four of them, exactly one repeat,
    // and all windows are alike. The float case gets 1024 samples too, swinging between 0.25 and
    // -0.25. The file declaring 0x7FFFFFF0 bytes has to be measured by the 2048 it holds. In the
    // last one the chunk of 3 bytes is followed by a pad byte; without skipping that, the next
    // chunk's name would be read one byte off.
    const Case cases[] = {
        { "an extensible WAV of 32-bit floats",
            wavFile(1, 1, 32, QByteArray::fromHex("0000803e000080be").repeated(512), 3) },
        { "a WAV whose data declares more than the file holds", wavFile(1, 1, 16, tone, std::nullopt, 0x7FFFFFF0u) },
        { "an AIFC of big-endian twos", aiffFile("AIFC", aiffComm(1, 16, "twos") + aiffSsnd(tone)) },
        { "an AIFF with an odd chunk first",
            aiffFile("AIFF", "NAME" + be32(3) + QByteArray("abc\0", 4) + aiffComm(1, 16) + aiffSsnd(tone)) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PcmBytes source(c.bytes);
        const auto levels = measurePcmSource(source);
        ASSERT_TRUE(levels.has_value());
        ASSERT_EQ(levels->levels.size(), 256);
        for (const double level : levels->levels)
            EXPECT_NEAR(level, 1.0, 1e-9);
    }
}

TEST(WaveformLevelsTest, DecorativeShapesEqualTheOraclesAndRepeatForTheirSeed)
{
    // Kept as text because the seeds go onto the command line and come back as keys of the answer.
    // Values such as 4294967295 do not fit a signed 32-bit number, hence toLongLong below.
    const QStringList seeds { QStringLiteral("0"), QStringLiteral("2147483648"), QStringLiteral("1"),
        QStringLiteral("625341585"), QStringLiteral("4294967295"), QStringLiteral("3735928559") };
    const Json expected = runOracle(QStringList { QStringLiteral("--decorative") } + seeds);
    for (const QString& seed : seeds) {
        SCOPED_TRACE(seed.toStdString());
        const WaveformLevels levels = decorativeWaveform(seed.toLongLong());
        // The second call must give exactly the same shape, so nothing may carry over from one
        // call to the next.
        EXPECT_EQ(decorativeWaveform(seed.toLongLong()), levels);
        const Json& want = expected.at(seed.toStdString());
        ASSERT_EQ(levels.levels.size(), qsizetype(want.size()));
        for (qsizetype i = 0; i < levels.levels.size(); ++i)
            EXPECT_NEAR(levels.levels[i], want[std::size_t(i)].get<double>(), 1e-12) << i;
        // The peak is compared exactly, as it is for measured sound, while the levels above may
        // differ from the oracle's in the last digits.
        EXPECT_EQ(*std::max_element(levels.levels.cbegin(), levels.levels.cend()), 1.0);
    }
    // Seeds 0 and 2^31 share the default state; the default's own seed draws the same shape too.
    EXPECT_EQ(decorativeWaveform(0), decorativeWaveform(2147483648LL));
    EXPECT_EQ(decorativeWaveform(0), decorativeWaveform(625341585));
    // Guards against a seed that is ignored, which the equalities above would not notice.
    EXPECT_NE(decorativeWaveform(1), decorativeWaveform(2));
}

TEST(WaveformLevelsTest, BarsTakeThePeakOfTheirSlice)
{
    // A rising ramp puts the largest value of a slice at its end, so a bar that took the first
    // value or the mean would differ.
    QList<double> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.append(i / 255.0);
    const QList<double> sixtyFour = resampleLevels(ramp, 64);
    ASSERT_EQ(sixtyFour.size(), 64);
    // 256 levels in 64 bars make four a bar; bar 0 covers levels 0 to 3 and must equal level 3.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(sixtyFour[k], ramp[k * 4 + 3]);

    struct Case {
        QList<double> levels;
        int bars;
        QList<double> want;
    };
    // With more bars than levels, values repeat: for 3 levels in 5 bars, bar k starts at level k *
    // 3 / 5 rounded down, so at 0, 0, 1, 1, 2. No levels give bars of zero, and a bar count of
    // zero or less gives an empty list. Levels below zero come out as 0.0.
    const Case cases[] = {
        { { 0.1, 0.2, 0.3, 0.4 }, 8, { 0.1, 0.1, 0.2, 0.2, 0.3, 0.3, 0.4, 0.4 } },
        { {}, 10, QList<double>(10, 0.0) },
        { { 0.5 }, 0, {} },
        { {}, -3, {} },
        { { 0.9, 0.1, 0.2 }, 2, { 0.9, 0.2 } },
        { { 0.2, 0.7, 0.1 }, 5, { 0.2, 0.2, 0.7, 0.7, 0.1 } },
        { { -0.5, -0.2 }, 1, { 0.0 } },
    };
    // Exact comparison works because a bar is one of the given levels or zero, not a computed
    // mean.
    for (const auto& c : cases)
        EXPECT_EQ(resampleLevels(c.levels, c.bars), c.want) << c.bars;
}

} // namespace waveform_levels_test
} // namespace pelmora
