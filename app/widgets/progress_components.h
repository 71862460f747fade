#pragma once

#include "periodic.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace pelmora {

/// Whether another process of the application is posting a post now, from its journal entry.
using BackgroundRunCheck = std::function<QCoro::Task<bool>(QString postId)>;

/// Says "Posting in the background" while another process posts this post: checks at once, then every
/// 30 seconds, and changes only when the answer does.
class BackgroundRunNote : public QObject {
    Q_OBJECT
    // The component that shows it is BackgroundRunNote.qml.
    QML_NAMED_ELEMENT(BackgroundRunWatch)
    Q_PROPERTY(QString postId READ postId WRITE setPostId NOTIFY postIdChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    static constexpr std::chrono::seconds recheckInterval { 30 };

    explicit BackgroundRunNote(QObject* parent = nullptr);
    BackgroundRunNote(BackgroundRunCheck check, Delay delay, QObject* parent = nullptr);
    ~BackgroundRunNote() override;

    /// The check notes made in QML use; replaced where the journal is at hand (and by tests). By default
    /// no run is in the background.
    static BackgroundRunCheck& defaultCheck();

    QString postId() const { return m_postId; }
    void setPostId(const QString& postId);
    bool shown() const { return m_shown; }

    /// Checks now (also done at once on creation and every 30 seconds).
    Q_INVOKABLE void recheck();

Q_SIGNALS:
    void postIdChanged();
    void shownChanged();

private:
    struct Alive;

    BackgroundRunCheck m_check;
    QString m_postId;
    bool m_shown = false;
    std::shared_ptr<Alive> m_alive;
    Periodic m_timer;
};

} // namespace pelmora
