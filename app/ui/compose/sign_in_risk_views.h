#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "signin/sign_in_status.h"
#include "state/signin/sign_in_risks.h"
#include "util/clock.h"
#include "util/date_time.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/composer/composer_previews_notifier.h")
Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/signin/sign_in_watch.h")
Q_MOC_INCLUDE("state/app_router.h")

namespace pelmora {

class AccountStore;
class AppRouter;
class SettingsNotifier;
class SignInWatch;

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
    Q_PROPERTY(bool signIns MEMBER signIns CONSTANT)

public:
    QString fill = QStringLiteral("well");
    QList<SignInRiskLineView> lines;
    /// A line is a sign-in risk: the box offers the way to the sign-ins page.
    bool signIns = false;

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

/// Says when any of a workspace's sources of sign-in risks changed: the minute tick, the statuses, the
/// accounts or the settings. Views judge their risks again on `changed`.
class SignInRiskWatch : public QObject {
    Q_OBJECT

public:
    SignInRiskWatch(SignInWatch* signIn, AccountStore* accounts, SettingsNotifier* settings, QObject* parent = nullptr);
    ~SignInRiskWatch() override;

    /// Watches these sources from now on (a new workspace's), and says so.
    void watch(SignInWatch* signIn, AccountStore* accounts, SettingsNotifier* settings);

Q_SIGNALS:
    void changed();

private:
    void watchSources(SignInWatch* signIn, AccountStore* accounts, SettingsNotifier* settings);

    QList<QMetaObject::Connection> m_watches;
};

class ComposerNotifier;
class ComposerPreviewsNotifier;

/// What the composer's strip reads, and where its tap leads.
class ComposerSignInRiskSource {
public:
    virtual ~ComposerSignInRiskSource() = default;
    /// The risks of the post being written as things stand.
    virtual QList<SignInRisk> risks() const = 0;
    virtual void go(const QString& location) = 0;
};

/// One workspace's: its composer, previews, settings and sign-in statuses, and its router; each none until
/// handed.
class WorkspaceSignInRiskSource final : public ComposerSignInRiskSource {
public:
    QPointer<ComposerNotifier> composer;
    QPointer<ComposerPreviewsNotifier> previews;
    QPointer<SettingsNotifier> settings;
    QPointer<SignInWatch> signIn;
    QPointer<AppRouter> router;

    QList<SignInRisk> risks() const override;
    void go(const QString& location) override;
};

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
    /// The composer and its previews the strip judges, the sign-in sources it judges them by and the router
    /// its click goes through.
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SignInWatch* signIn READ signIn WRITE setSignIn NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::AppRouter* router READ router WRITE setRouter NOTIFY sourcesChanged)

public:
    /// Shows nothing until its sources are set.
    explicit ComposerSignInWarningState(QObject* parent = nullptr);
    /// Reads `source`, which outlives the strip, in place of the stores.
    ComposerSignInWarningState(ComposerSignInRiskSource& source, QObject* parent = nullptr);
    ~ComposerSignInWarningState() override;

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    ComposerPreviewsNotifier* previews() const;
    void setPreviews(ComposerPreviewsNotifier* previews);
    SignInWatch* signIn() const;
    void setSignIn(SignInWatch* signIn);
    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    AppRouter* router() const;
    void setRouter(AppRouter* router);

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
    void sourcesChanged();

private:
    /// The source and watches over the stores given now.
    void follow();

    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QPointer<SignInWatch> m_signIn;
    QPointer<AccountStore> m_accounts;
    QPointer<SettingsNotifier> m_settings;
    QPointer<AppRouter> m_router;
    SignInRiskWatch* m_risks = nullptr;
    WorkspaceSignInRiskSource m_workspace;
    ComposerSignInRiskSource* m_source = &m_workspace;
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

    Q_INVOKABLE void openSignIns(pelmora::AppRouter* router) const;
};

} // namespace pelmora
