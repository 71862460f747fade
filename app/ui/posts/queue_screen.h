#pragma once

#include "post_screen_seams.h"
#include "queue_board.h"

#include <QMetaObject>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

class SignInRiskWatch;

/// The queue's screen: its board rebuilt from the seams whenever posts, accounts, settings or the sign-in
/// sources change (and each minute, so that due-soon times move on), and the taps that leave for the
/// composer.
class QueueScreenController : public PostScreenController {
    Q_OBJECT
    QML_NAMED_ELEMENT(QueueScreenState)
    Q_PROPERTY(pelmora::QueueBoard* board READ board CONSTANT)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)

public:
    /// Shows nothing until its state is set; then watches its stores.
    explicit QueueScreenController(QObject* parent = nullptr);
    explicit QueueScreenController(PostScreenSeams seams, QObject* parent = nullptr);
    ~QueueScreenController() override;

    QueueBoard* board() const { return m_board; }
    double windowWidth() const { return m_windowWidth; }
    void setWindowWidth(double width);

    /// Builds the board again from the seams.
    Q_INVOKABLE void refresh();
    /// "New post" and "Write a post": a blank post in the composer.
    Q_INVOKABLE void newPost();
    /// A tap on a card: the stored post in the composer.
    Q_INVOKABLE void editPost(const QString& postId);
    /// "Turn on the timer": the publishing timer on, then a toast that says so or why not.
    Q_INVOKABLE void turnOnTimer();

Q_SIGNALS:
    void windowWidthChanged();

protected:
    void followStores() override;

private:
    void watchWorkspace();
    void watchTimer();
    QCoro::Task<void> turnOnTimerNow();

    QueueBoard* m_board;
    double m_windowWidth = 1280;
    StoreWatch m_watches;
    /// Made once the stores arrive; it follows them from then on.
    SignInRiskWatch* m_risks = nullptr;
    QMetaObject::Connection m_timerWatch;
    bool m_turningOn = false;
};

/// Tells the router which page shows "/queue".
void registerQueueScreen();

} // namespace pelmora
