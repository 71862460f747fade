/*
 * Hands the tests results made by the library's side: the addresses of the header's inline
 * objects, a Sample through its meta-type, Circles behind a Shape, and coroutines that await or
 * are awaited. The shared count and list grow with each call, so a caller has to compare with what
 * they held before. The coroutines take their arguments by value, so each frame owns them while it
 * is suspended.
 */
#include "compiler_probe.h"

#include "compiler_layouts.h"

#include "util/exceptions.h"

#include <utility>

namespace pelmora::probe {

namespace {
struct LibrarySide { };
constexpr std::chrono::milliseconds length(10);
} // namespace

int* libraryCount()
{
    ++sharedCount();
    return &sharedCount();
}

std::vector<QString>* libraryList()
{
    sharedList<QString>().push_back(QStringLiteral("library"));
    return &sharedList<QString>();
}

const QString* libraryName()
{
    return &sharedName;
}

int librarySampleType()
{
    return QMetaType::fromType<Sample>().id();
}

QVariant librarySample(const Sample& sample)
{
    return QVariant::fromValue(sample);
}

Sample librarySampleOf(const QVariant& value)
{
    return value.value<Sample>();
}

void SampleSource::send(const Sample& sample)
{
    Q_EMIT sent(sample);
}

// The caller owns the result and may delete it through Shape, whose destructor is virtual.
Shape* libraryCircle(double radius)
{
    auto* circle = new Circle;
    circle->radius = radius;
    return circle;
}

double libraryRadiusOf(const Shape& shape)
{
    const auto* circle = dynamic_cast<const Circle*>(&shape);
    return circle ? circle->radius : -1;
}

// The callable lives in this frame until the last part is done. With `parts` 0 it is not called
// and the sum is 0.
QCoro::Task<int> librarySum(std::function<QCoro::Task<int>(int)> part, int parts)
{
    int sum = 0;
    for (int i = 0; i < parts; ++i) {
        const int value = co_await part(i);
        sum += value;
    }
    co_return sum;
}

QCoro::Task<QString> libraryRepeat(Delay wait, bool ready, QString text, int times)
{
    if (!ready)
        co_await wait(length);
    co_return text.repeated(times);
}

QCoro::Task<void> libraryFail(Delay wait, QString message)
{
    co_await wait(length);
    throw PelmoraException(message);
}

QCoro::Task<Json> libraryJsonAfter(Delay wait, Json value)
{
    co_await wait(length);
    co_return value;
}

std::vector<Layout> libraryLayouts()
{
    return layoutsOf<LibrarySide>();
}

} // namespace pelmora::probe

#include "moc_compiler_probe.cpp"
