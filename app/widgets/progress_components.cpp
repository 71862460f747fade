#include "progress_components.h"

#include <QPointer>

namespace pelmora {

struct BackgroundRunNote::Alive {
    /// Rises with every check, so that only the latest answer counts.
    int checks = 0;
};

namespace {

QCoro::Task<void> runCheck(QPointer<BackgroundRunNote> note, std::weak_ptr<int> token, BackgroundRunCheck check,
    QString postId, std::function<void(bool)> apply)
{
    bool answer = false;
    try {
        auto task = check(postId);
        answer = co_await std::move(task);
    } catch (...) {
        // A journal that cannot be read shows no note.
        answer = false;
    }
    if (!note || token.expired())
        co_return;
    apply(answer);
}

} // namespace

BackgroundRunNote::BackgroundRunNote(QObject* parent)
    : BackgroundRunNote(defaultCheck(), componentDelay(), parent)
{ }

BackgroundRunNote::BackgroundRunNote(BackgroundRunCheck check, Delay delay, QObject* parent)
    : QObject(parent)
    , m_check(std::move(check))
    , m_alive(std::make_shared<Alive>())
    , m_timer(
          recheckInterval, [this] { recheck(); }, std::move(delay))
{
    m_timer.start();
}

BackgroundRunNote::~BackgroundRunNote() = default;

BackgroundRunCheck& BackgroundRunNote::defaultCheck()
{
    static BackgroundRunCheck check = [](QString) -> QCoro::Task<bool> { co_return false; };
    return check;
}

void BackgroundRunNote::setPostId(const QString& postId)
{
    if (postId == m_postId)
        return;
    m_postId = postId;
    Q_EMIT postIdChanged();
    recheck();
}

void BackgroundRunNote::recheck()
{
    if (!m_check || m_postId.isEmpty())
        return;
    const int check = ++m_alive->checks;
    auto token = std::shared_ptr<int>(m_alive, &m_alive->checks);
    auto apply = [this, check](bool answer) {
        if (check != m_alive->checks || answer == m_shown)
            return;
        m_shown = answer;
        Q_EMIT shownChanged();
    };
    runCheck(QPointer<BackgroundRunNote>(this), std::weak_ptr<int>(token), m_check, m_postId, std::move(apply));
}

} // namespace pelmora

#include "moc_progress_components.cpp"
