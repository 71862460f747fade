#include "util/shared_text.h"

#include <QSet>

#include <mutex>

namespace pelmora {

namespace {

constexpr qsizetype longestShared = 64;
constexpr qsizetype mostShared = 4096;

struct SharedTexts {
    std::mutex lock;
    QSet<QString> texts;
};

SharedTexts& sharedTexts()
{
    static SharedTexts* const texts = new SharedTexts; // used by storage threads until the process ends
    return *texts;
}

} // namespace

QString sharedText(QString text)
{
    if (text.isEmpty() || text.size() > longestShared)
        return text;
    SharedTexts& shared = sharedTexts();
    const std::lock_guard<std::mutex> held(shared.lock);
    const auto known = shared.texts.constFind(text);
    if (known != shared.texts.cend())
        return *known;
    if (shared.texts.size() < mostShared)
        shared.texts.insert(text);
    return text;
}

} // namespace pelmora
