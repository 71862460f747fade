#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "signin/sign_in_status.h"
#include "state/app_state_link.h"
#include "state/signin/sign_in_risks.h"
#include "util/clock.h"
#include "util/date_time.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

Q_MOC_INCLUDE("state/app_state.h")

namespace pelmora {

class AppState;

class AdapterRegistry;

/// Where both sign-in notes lead.
inline constexpr const char* signInsLocation = "/accounts/sign-ins";

/// A risk under which the network misses the post: every kind but a copy the network already holds.
bool isRealSignInRisk(const SignInRisk& risk);

/// One line of the notes: its icon, the palette colour of the icon and the risk's sentence.
struct SignInRiskLineView {
    Q_GADGET
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QString iconColor MEMBER iconColor CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)

public:
    QString icon;
    QString iconColor;
    QString message;

    friend bool operator==(const SignInRiskLineView&, const SignInRiskLineView&) = default;
};

/// The box of notes under a waiting post: its fill (a palette colour name) and one line per risk.
struct SignInRiskNotesView {
    Q_GADGET
    Q_PROPERTY(bool empty READ empty CONSTANT)
    Q_PROPERTY(QString fill MEMBER fill CONSTANT)
    Q_PROPERTY(QVariantList lines READ lineList CONSTANT)

public:
    QString fill = QStringLiteral("well");
    QList<SignInRiskLineView> lines;

    bool empty() const { return lines.isEmpty(); }
    QVariantList lineList() const;

    friend bool operator==(const SignInRiskNotesView&, const SignInRiskNotesView&) = default;
};
SignInRiskNotesView signInRiskNotesView(const QList<SignInRisk>& risks);

/// The strip above the composer's action bar; not shown without risks.
struct ComposerSignInWarningView {
    bool shown = false;
    QString fill;
    QString icon;
    QString iconColor;
    QString text;

    friend bool operator==(const ComposerSignInWarningView&, const ComposerSignInWarningView&) = default;
};
ComposerSignInWarningView composerSignInWarningView(const QList<SignInRisk>& risks);

/// What the risks of a saved post are judged by, as they stand at one moment.
struct SignInRiskSources {
    QList<ConnectedAccount> accounts;
    std::shared_ptr<const AdapterRegistry> registry;
    /// Empty while the statuses are still being read.
    SignInStatusMap statuses;
    DateTime now;
};

/// The risks of a saved post as the sources stand: never a hand-over risk, since the queue does not hand
/// posts over. Without a registry there is nothing to judge by.
QList<SignInRisk> watchPostSignInRisks(const Post& post, const SignInRiskSources& sources);

/// Says when any of the state's sources of sign-in risks changed: the minute tick, the statuses, the
/// accounts, the settings or the workspace itself. Views judge their risks again on `changed`.
class SignInRiskWatch : public QObject {
    Q_OBJECT

public:
    explicit SignInRiskWatch(AppState* state, QObject* parent = nullptr);
    ~SignInRiskWatch() override;

Q_SIGNALS:
    void changed();

private:
    void watchWorkspace();

    AppStateLink m_state;
    QList<QMetaObject::Connection> m_watches;
};

class ComposerNotifier;
class ComposerPreviewsNotifier;

/// What the composer's strip reads and calls.
struct ComposerSignInWarningSeams {
    /// The risks of the post being written as things stand.
    std::function<QList<SignInRisk>()> risks;
    std::function<void(const QString& location)> go;
};
ComposerSignInWarningSeams applicationComposerSignInWarningSeams(AppState* state);

/// The strip above the composer's action bar while the post being written has sign-in risks; it is
/// judged again whenever the composer, its previews or the sign-in sources change.
class ComposerSignInWarningState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY viewChanged)
    Q_PROPERTY(QString fill READ fill NOTIFY viewChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY viewChanged)
    Q_PROPERTY(QString iconColor READ iconColor NOTIFY viewChanged)
    Q_PROPERTY(QString text READ text NOTIFY viewChanged)
    /// The application's state, whose composer and sign-in sources the strip judges.
    Q_PROPERTY(pelmora::AppState* state READ state WRITE setState NOTIFY stateChanged REQUIRED)

public:
    /// Shows nothing until its state is set.
    explicit ComposerSignInWarningState(QObject* parent = nullptr);
    ComposerSignInWarningState(ComposerSignInWarningSeams seams, QObject* parent = nullptr);
    ~ComposerSignInWarningState() override;

    AppState* state() const;
    void setState(AppState* state);

    bool shown() const { return m_view.shown; }
    const QString& fill() const { return m_view.fill; }
    const QString& icon() const { return m_view.icon; }
    const QString& iconColor() const { return m_view.iconColor; }
    const QString& text() const { return m_view.text; }
    const ComposerSignInWarningView& view() const { return m_view; }

    /// Judges the risks again.
    Q_INVOKABLE void refresh();
    /// The strip's tap.
    Q_INVOKABLE void openSignIns();

Q_SIGNALS:
    void viewChanged();
    void stateChanged();

private:
    void watchComposer();

    AppStateLink m_state;
    ComposerSignInWarningSeams m_seams;
    ComposerSignInWarningView m_view;
    QList<QMetaObject::Connection> m_watches;
};

/// For the notes under queued posts: the tap on "Open sign-ins".
class PmSignInRisks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void openSignIns(pelmora::AppState* state) const;
};

} // namespace pelmora
