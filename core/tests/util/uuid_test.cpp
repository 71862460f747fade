#include "util/uuid.h"

#include "wait_for.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Python's uuid module reads each text and reports its version and variant.
QStringList pythonVersions(const QStringList& ids)
{
    QProcess python;
    python.start(QStringLiteral(PELMORA_PYTHON3),
        { QStringLiteral("-c"),
            QStringLiteral("import sys,uuid\n"
                           "for line in sys.stdin.read().split():\n"
                           "  u=uuid.UUID(line)\n"
                           "  print(u.version, u.variant == uuid.RFC_4122, str(u) == line)") });
    EXPECT_TRUE(python.waitForStarted(testing::processHangLimitMs)) << "python3 did not start";
    python.write(ids.join(u'\n').toUtf8());
    python.closeWriteChannel();
    EXPECT_TRUE(python.waitForFinished(testing::processHangLimitMs));
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(Uuid, Version7MatchesTheRfcExampleLayout)
{
    // RFC 9562 appendix A.6: 2022-02-22 19:22:22 UTC = 0x017F22E279B0 ms, rand_a 0xCC3, rand_b 0x18C4DC0C0C07398F.
    const std::array<std::uint8_t, 10> random = { 0x0C, 0xC3, 0x18, 0xC4, 0xDC, 0x0C, 0x0C, 0x07, 0x39, 0x8F };
    EXPECT_EQ(uuidV7(0x017F22E279B0ull, random), QStringLiteral("017f22e2-79b0-7cc3-98c4-dc0c0c07398f"));
}

TEST(Uuid, GeneratedIdsHaveTheirVersionAndVariant)
{
    QStringList ids;
    for (int i = 0; i < 20; ++i)
        ids << uuidV4() << uuidV7();
    const QStringList answers = pythonVersions(ids);
    ASSERT_EQ(answers.size(), ids.size());
    for (int i = 0; i < ids.size(); ++i) {
        const QString expected = i % 2 == 0 ? QStringLiteral("4 True True") : QStringLiteral("7 True True");
        EXPECT_EQ(answers[i], expected) << ids[i].toStdString();
    }
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
}

TEST(Uuid, Version7SortsByTime)
{
    const std::array<std::uint8_t, 10> high = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };
    const std::array<std::uint8_t, 10> low = {};
    const QString earlier = uuidV7(1'700'000'000'000ull, high);
    const QString later = uuidV7(1'700'000'000'001ull, low);
    EXPECT_LT(earlier, later);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
            .match(later)
            .hasMatch());
}

} // namespace
} // namespace pelmora
