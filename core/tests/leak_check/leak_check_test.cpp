#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pelmora {
namespace {

// The leak check of the test presets must still report a block that the project's own code loses where Qt
// calls it. Qt's libraries have no frame pointers, so with the fast unwinder every such block's stack ends
// at Qt's first frame: a suppression that names a Qt library (or a Qt function those calls pass through)
// would pass every leak made from Qt's event loop or its threads. The probe, built as the libraries are,
// loses a block in each such place and runs under the presets' options and suppressions, with either
// unwinder (the slow one reaches through Qt's frames to more names a suppression could match).

struct ProbeRun {
    int exitCode = -1;
    QString report;
};

QString presetOptions()
{
    return qEnvironmentVariable("LSAN_OPTIONS");
}

ProbeRun runProbe(const QStringList& args, const QString& unwinder)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LSAN_OPTIONS"), presetOptions() + QStringLiteral(":") + unwinder);
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(PELMORA_LEAK_PROBE), args);
    if (!probe.waitForFinished(testing::processHangLimitMs)) {
        probe.kill();
        probe.waitForFinished();
        ADD_FAILURE() << "the probe did not end: " << args.join(u' ').toStdString();
        return {};
    }
    ProbeRun run;
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    run.report = QString::fromLocal8Bit(probe.readAll());
    return run;
}

// The stack of each reported direct leak of `bytes`, up to the blank line that ends it.
QStringList directLeakStacks(const QString& report, int bytes)
{
    QStringList stacks;
    const QRegularExpression leak(QStringLiteral("Direct leak of %1 byte\\(s\\) in 1 object\\(s\\) allocated from:\\n"
                                                 "((?:[^\\n]+\\n)*)")
                                      .arg(bytes));
    for (const QRegularExpressionMatch& match : leak.globalMatch(report))
        stacks.append(match.captured(1));
    return stacks;
}

struct Place {
    const char* name;
    const char* function;
};

// Where the probe loses its block, and the function of ours the report must name.
constexpr Place places[] = {
    { "slot", "loseBlockInSlot" },
    { "lambda", "loseBlockInLambda" },
    { "timer", "loseBlockInTimer" },
    { "coroutine", "loseBlockInCoroutine" },
    { "pool", "loseBlockInPool" },
};

void PrintTo(const Place& place, std::ostream* out)
{
    *out << place.name;
}

constexpr const char* unwinders[] = { "fast_unwind_on_malloc=1", "fast_unwind_on_malloc=0" };

class LeakCheck : public ::testing::TestWithParam<std::tuple<Place, const char*>> {
protected:
    void SetUp() override
    {
        // The presets' options name the project's suppressions; without them this test would prove nothing.
        ASSERT_THAT(presetOptions().toStdString(), ::testing::HasSubstr("suppressions=" PELMORA_LSAN_SUPPRESSIONS))
            << "run under a test preset's LSAN_OPTIONS (ctest --preset ci)";
    }
};

TEST_P(LeakCheck, ReportsTheBlockLostWhereQtCallsUs)
{
    const auto& [place, unwinder] = GetParam();
    const ProbeRun run = runProbe({ QString::fromLatin1(place.name) }, QString::fromLatin1(unwinder));
    const QStringList stacks = directLeakStacks(run.report, 4096);
    ASSERT_EQ(stacks.size(), 1) << run.report.toStdString();
    EXPECT_THAT(stacks.first().toStdString(), ::testing::HasSubstr(place.function)) << run.report.toStdString();
    EXPECT_NE(run.exitCode, 0) << run.report.toStdString();
}

// The same paths, the block given back: the check stays quiet, so nothing that Qt itself leaves on them
// (its threads' data at exit among them) needs a suppression wider than the presets have.
TEST_P(LeakCheck, StaysQuietWhenTheBlockIsGivenBack)
{
    const auto& [place, unwinder] = GetParam();
    const ProbeRun run
        = runProbe({ QString::fromLatin1(place.name), QStringLiteral("keep") }, QString::fromLatin1(unwinder));
    EXPECT_FALSE(run.report.contains(QStringLiteral("LeakSanitizer"))) << run.report.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Places, LeakCheck,
    ::testing::Combine(::testing::ValuesIn(places), ::testing::ValuesIn(unwinders)),
    [](const ::testing::TestParamInfo<LeakCheck::ParamType>& tested) {
        const std::string unwinder = std::get<1>(tested.param);
        return std::string(std::get<0>(tested.param).name)
            + (unwinder.back() == '1' ? "_fastUnwinder" : "_slowUnwinder");
    });

} // namespace
} // namespace pelmora
