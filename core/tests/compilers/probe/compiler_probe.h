#pragma once

// The other side of the tests of mixed compilers: compiled as the libraries are, by the build's compiler,
// while the tests' own code may be compiled by another (PELMORA_TEST_CODE_COMPILER). Each function here
// does one thing across that line: awaits a coroutine the tests compiled, or is awaited by one, hands out
// an object that an inline function or variable of a header owns, or a value of a registered meta-type.

#include "util/delay.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <vector>

namespace pelmora::probe {

// One object each for the whole program, whichever compiler compiled the code that uses it.
inline int& sharedCount()
{
    static int count = 0;
    return count;
}
template<typename T> std::vector<T>& sharedList()
{
    static std::vector<T> list;
    return list;
}
inline const QString sharedName = QStringLiteral("probe");

// Their addresses as the library's code sees them.
int* libraryCount();
std::vector<QString>* libraryList();
const QString* libraryName();

/// A value of a meta-type that neither side registers by hand.
struct Sample {
    QString name;
    int weight = 0;
    Json extra;
    bool operator==(const Sample&) const = default;
};

int librarySampleType();
QVariant librarySample(const Sample& sample);
Sample librarySampleOf(const QVariant& value);

/// Sends a Sample through a queued connection, as a signal whose meta-object the library's compiler built.
class SampleSource : public QObject {
    Q_OBJECT
public:
    void send(const Sample& sample);
Q_SIGNALS:
    void sent(const pelmora::probe::Sample& sample);
};

/// Objects of a class with only inline virtual functions, made on one side and cast on the other.
struct Shape {
    virtual ~Shape() = default;
    virtual QString kind() const { return QStringLiteral("shape"); }
};
struct Circle : Shape {
    QString kind() const override { return QStringLiteral("circle"); }
    double radius = 1;
};
Shape* libraryCircle(double radius);
double libraryRadiusOf(const Shape& shape); // -1 when it is no Circle

/// Awaits each part the caller's code makes, in order, and adds up what they give; a part that throws
/// ends it with that exception.
QCoro::Task<int> librarySum(std::function<QCoro::Task<int>(int)> part, int parts);
/// Awaits `wait` first unless `ready`, then gives back `text` `times` times over.
QCoro::Task<QString> libraryRepeat(Delay wait, bool ready, QString text, int times);
/// Awaits `wait`, then throws a PelmoraException with the message.
QCoro::Task<void> libraryFail(Delay wait, QString message);
/// The JSON value, after a wait, for values whose storage in the promise is not a plain word.
QCoro::Task<Json> libraryJsonAfter(Delay wait, Json value);

/// The size and alignment of the types the two sides hand each other, as one side's compiler lays them out.
struct Layout {
    const char* type;
    std::size_t size;
    std::size_t alignment;
    bool operator==(const Layout&) const = default;
};
std::vector<Layout> libraryLayouts();

} // namespace pelmora::probe

Q_DECLARE_METATYPE(pelmora::probe::Sample)
