// Qt Quick Test of the shared components. The components find each other through the identity keys
// (objectName); time runs on virtual time and the theme is switched through `TestTheme`.
#include "settings/app_settings.h"
#include "theme/pm_theme_state.h"
#include "virtual_time.h"
#include "widgets/account_components.h"
#include "widgets/periodic.h"
#include "widgets/progress_components.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

namespace pelmora {

/// What the tests change around the components: the theme's settings and flags, and the time.
class TestTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(int opened READ opened NOTIFY openedChanged)
    Q_PROPERTY(QString lastOpened READ lastOpened NOTIFY openedChanged)

public:
    explicit TestTheme(std::shared_ptr<testing::VirtualTime> time)
        : m_time(std::move(time))
    {
        PmAccounts::siteOpener() = [this](const QUrl& address) {
            ++m_opened;
            m_lastOpened = address.toString();
            Q_EMIT openedChanged();
        };
    }

    /// Settings as JSON text ("{}" for the defaults) and the platform's flags.
    Q_INVOKABLE void apply(const QString& settings, bool reduceMotion = false, bool highContrast = false)
    {
        PmThemeState* state = PmThemeState::instance();
        state->setAnimationsEnabled(false);
        state->setPlatformReduceMotion(reduceMotion);
        state->setPlatformHighContrast(highContrast);
        state->applySettings(AppSettings::fromJson(Json::parse(settings.toStdString())));
    }
    /// Moves virtual time on and runs what it woke.
    Q_INVOKABLE void setTextFactor(double factor) { PmThemeState::instance()->setTextFactor(factor); }
    Q_INVOKABLE void advance(int milliseconds)
    {
        m_time->advance(std::chrono::milliseconds(milliseconds));
        testing::settle();
    }
    Q_INVOKABLE int pendingWaits() const { return int(m_time->pendingWaits()); }
    int opened() const { return m_opened; }
    QString lastOpened() const { return m_lastOpened; }

Q_SIGNALS:
    void openedChanged();

private:
    std::shared_ptr<testing::VirtualTime> m_time;
    int m_opened = 0;
    QString m_lastOpened;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_time = std::make_shared<testing::VirtualTime>();
        componentDelay() = m_time->delay();
        BackgroundRunNote::defaultCheck()
            = [](QString postId) -> QCoro::Task<bool> { co_return postId == QStringLiteral("elsewhere"); };
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        if (!m_theme)
            m_theme = new TestTheme(m_time);
        qmlRegisterSingletonInstance("WidgetTests", 1, 0, "TestTheme", m_theme);
        m_theme->apply(QStringLiteral("{\"themeMode\": \"light\"}"));
    }
    void cleanupTestCase()
    {
        m_time->flush();
        testing::settle();
    }

private:
    std::shared_ptr<testing::VirtualTime> m_time;
    TestTheme* m_theme = nullptr;
};

} // namespace pelmora

QUICK_TEST_MAIN_WITH_SETUP(widgets, pelmora::Setup)

#include "widgets_qml_test_main.moc"
