// The test executables' own code may be compiled by another compiler than the libraries it drives
// (PELMORA_TEST_CODE_COMPILER). What would break without a word between the two, if they disagreed, is checked
// here against code the libraries' compiler built (probe/): coroutine frames awaited from the other side, the
// objects of inline functions and variables, meta-types, run-time types and the layout of the types handed
// across.

#include "probe/compiler_layouts.h"
#include "probe/compiler_probe.h"

#include "util/exceptions.h"

#include "virtual_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <optional>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using namespace probe;
using testing::VirtualTime;

struct TestSide { };

enum class Part { ready, suspends, throws };

// A part of the library's sum, as this side's compiler builds coroutines.
QCoro::Task<int> part(Delay delay, Part kind, int value)
{
    if (kind == Part::suspends)
        co_await delay(5ms);
    if (kind == Part::throws)
        throw PelmoraException(QStringLiteral("part %1 failed").arg(value));
    co_return value;
}

TEST(MixedCompilers, TheLibraryAwaitsCoroutinesOfTheTests)
{
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::optional<int> sum; // none: the sum ends with the exception of its first failing part
        QString failure;
    };
    const Case cases[] = {
        { "every part done before it is awaited", { Part::ready, Part::ready, Part::ready }, 0 + 10 + 20, {} },
        { "every part resumes the library later", { Part::suspends, Part::suspends }, 0 + 10, {} },
        { "mixed", { Part::ready, Part::suspends, Part::ready, Part::suspends }, 0 + 10 + 20 + 30, {} },
        { "a ready part throws", { Part::suspends, Part::throws, Part::ready }, std::nullopt,
            QStringLiteral("part 10 failed") },
        { "a part throws once the library resumed", { Part::ready, Part::suspends, Part::throws }, std::nullopt,
            QStringLiteral("part 20 failed") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTime time;
        const Delay delay = time.delay();
        std::vector<Part> kinds = c.parts;
        // A part that throws must be the one that was meant to; later ones never start.
        std::vector<int> started;
        auto makePart = [&](int index) -> QCoro::Task<int> {
            started.push_back(index);
            return part(delay, kinds.at(static_cast<std::size_t>(index)), index * 10);
        };
        auto sum = librarySum(makePart, static_cast<int>(kinds.size()));
        if (c.sum) {
            EXPECT_EQ(time.run(std::move(sum)), *c.sum);
            EXPECT_EQ(started.size(), kinds.size());
        } else {
            try {
                time.run(std::move(sum));
                ADD_FAILURE() << "no exception";
            } catch (const PelmoraException& e) {
                EXPECT_EQ(e.message(), c.failure);
            }
            EXPECT_EQ(kinds.at(static_cast<std::size_t>(started.back())), Part::throws);
        }
    }
}

// Awaits each of the library's coroutines from a coroutine of this side.
QCoro::Task<QStringList> awaitTheLibrary(Delay delay)
{
    QStringList seen;
    const QString ab = QStringLiteral("ab");
    const QString atOnce = co_await libraryRepeat(delay, true, ab, 2);
    seen.append(atOnce);
    const QString cd = QStringLiteral("cd");
    const QString later = co_await libraryRepeat(delay, false, cd, 3);
    seen.append(later);
    const Json given = { { "list", { 1, 2, 3 } }, { "text", std::string(100, 'x') } };
    const Json back = co_await libraryJsonAfter(delay, given);
    seen.append(back == given ? QStringLiteral("same json") : QString::fromStdString(back.dump()));
    const QString message = QStringLiteral("the library failed");
    try {
        co_await libraryFail(delay, message);
        seen.append(QStringLiteral("no exception"));
    } catch (const PelmoraException& e) {
        seen.append(e.message());
    }
    co_return seen;
}

TEST(MixedCompilers, TheTestsAwaitCoroutinesOfTheLibrary)
{
    VirtualTime time;
    EXPECT_EQ(time.run(awaitTheLibrary(time.delay())),
        (QStringList { QStringLiteral("abab"), QStringLiteral("cdcdcd"), QStringLiteral("same json"),
            QStringLiteral("the library failed") }));
}

TEST(MixedCompilers, InlineFunctionsAndVariablesOwnOneObject)
{
    const int before = sharedCount();
    EXPECT_EQ(libraryCount(), &sharedCount());
    EXPECT_EQ(sharedCount(), before + 1) << "the library counted in the same object";

    sharedList<QString>().push_back(QStringLiteral("test"));
    EXPECT_EQ(libraryList(), &sharedList<QString>());
    EXPECT_EQ(sharedList<QString>(), (std::vector<QString> { QStringLiteral("test"), QStringLiteral("library") }));

    EXPECT_EQ(libraryName(), &sharedName);
    EXPECT_EQ(*libraryName(), QStringLiteral("probe"));
}

TEST(MixedCompilers, AMetaTypeIsOneTypeOnBothSides)
{
    const Sample sample { QStringLiteral("ann"), 7, Json { { "k", "v" } } };
    EXPECT_EQ(QMetaType::fromType<Sample>().id(), librarySampleType());
    EXPECT_EQ(QMetaType::fromType<Sample>(), QMetaType(librarySampleType()));

    const QVariant fromLibrary = librarySample(sample);
    EXPECT_EQ(fromLibrary.metaType(), QMetaType::fromType<Sample>());
    ASSERT_TRUE(fromLibrary.canConvert<Sample>());
    EXPECT_EQ(fromLibrary.value<Sample>(), sample);
    EXPECT_EQ(librarySampleOf(QVariant::fromValue(sample)), sample);

    // A queued connection copies the argument through its meta-type, by the id moc's code registered.
    SampleSource source;
    QObject receiver;
    std::optional<Sample> received;
    QObject::connect(
        &source, &SampleSource::sent, &receiver, [&](const Sample& s) { received = s; }, Qt::QueuedConnection);
    source.send(sample);
    EXPECT_FALSE(received) << "queued";
    ASSERT_TRUE(testing::waitUntil([&] { return received.has_value(); }));
    EXPECT_EQ(*received, sample);
}

TEST(MixedCompilers, RunTimeTypesAndVirtualCallsCross)
{
    Circle circle;
    circle.radius = 2.5;
    const Shape plain;
    EXPECT_EQ(libraryRadiusOf(circle), 2.5);
    EXPECT_EQ(libraryRadiusOf(plain), -1);

    const std::unique_ptr<Shape> made(libraryCircle(4));
    EXPECT_EQ(made->kind(), QStringLiteral("circle"));
    const Shape& shape = *made;
    EXPECT_TRUE(typeid(shape) == typeid(Circle));
    const auto* asCircle = dynamic_cast<const Circle*>(made.get());
    ASSERT_NE(asCircle, nullptr);
    EXPECT_EQ(asCircle->radius, 4);
}

TEST(MixedCompilers, TheTypesHandedAcrossHaveOneLayout)
{
    const std::vector<Layout> library = libraryLayouts();
    const std::vector<Layout> here = layoutsOf<TestSide>();
    ASSERT_EQ(library.size(), here.size());
    for (std::size_t i = 0; i < here.size(); ++i) {
        SCOPED_TRACE(here[i].type);
        EXPECT_EQ(library[i].size, here[i].size);
        EXPECT_EQ(library[i].alignment, here[i].alignment);
    }
}

} // namespace
} // namespace pelmora
