#pragma once

#include "platform/app_storage.h"
#include "platform/ui_bridge.h"
#include "publish/publish_progress.h"
#include "quick_items.h"
#include "state/account_store.h"
#include "state/app_router.h"
#include "state/app_services.h"
#include "state/character_data.h"
#include "state/composer/composer_notifier.h"
#include "state/nav_history.h"
#include "state/post_store.h"
#include "state/run/publish_run_keeper.h"
#include "state/run/publish_run_state.h"
#include "state/settings_notifier.h"
#include "state/signin/sign_in_watch.h"
#include "storage/secret_store.h"
#include "storage/storage_worker.h"
#include "ui/root/root_ui.h"
#include "widgets/periodic.h"

#include "open_workspace.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

void qml_register_types_Pelmora_Root();
void qml_register_types_Pelmora_FrameEffects();
void qml_register_types_Pelmora_Shell();
void qml_register_types_Pelmora_Widgets();
void qml_register_types_Pelmora_Theme();
void qml_register_types_Pelmora_State();
void qml_register_types_Pelmora_Compose();
void qml_register_types_Pelmora_Accounts();

namespace pelmora::testing {

/// The application's own root window over the demo workspace, with the zoom and the background picture
/// taken from the settings.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Toasts wait on virtual time, so that nothing is left waiting afterwards.
        componentDelay() = time.delay();
        prepareRootUi(applicationState());
        qml_register_types_Pelmora_Root();
        qml_register_types_Pelmora_FrameEffects();
        qml_register_types_Pelmora_Shell();
        qml_register_types_Pelmora_Widgets();
        qml_register_types_Pelmora_Theme();
        qml_register_types_Pelmora_State();
        qml_register_types_Pelmora_Compose();
        qml_register_types_Pelmora_Accounts();
        ASSERT_TRUE(folder.isValid());
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder.path()));
        options.keychain = std::make_shared<InMemorySecretStore>();
        if (virtualPublishing)
            options.publishDelay = time.delay();
        services = waitForTask(AppServices::create(true, options));
        openWorkspace(services);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void TearDown() override
    {
        // A run still going ends before the window goes, so that nothing is left waiting on virtual time.
        if (virtualPublishing) {
            EXPECT_TRUE(advanceUntil([] { return openedWorkspace().activePublishing->state().isEmpty(); }));
        }
        window.reset();
        UiBridge::setInstance(std::make_shared<HeadlessUiBridge>());
        openWorkspace(nullptr);
        drainEvents();
        if (services)
            services->dispose();
        time.flush();
        drainEvents();
        // Writes still on their way end before the data folder goes, so none releases its lock into the
        // next test.
        do {
            storageThreadPool()->waitForDone();
            drainEvents();
        } while (storageThreadPool()->activeThreadCount() > 0);
        componentDelay() = defaultDelay();
    }

    void setSetting(const QString& key, const QVariant& value)
    {
        ASSERT_TRUE(openedWorkspace().settings->setValue(key, value)) << key.toStdString();
    }
    void open(int width, int height)
    {
        // The question about update checks would stand in front of every window of a person's own
        // workspace: the fixture's settings say it was answered, unless the test asks it itself.
        if (!askUpdateQuestion) {
            const OpenWorkspace open = openedWorkspace();
            SettingsNotifier* settings = open.settings;
            if (settings && !open.demo && settings->settings().updateCheck == UpdateCheckMode::ask)
                setSetting(QStringLiteral("updateCheck"), QStringLiteral("off"));
        }
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Root/Main.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->resize(width, height);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("appShell")) != nullptr; }));
    }

    /// The window asks the first-start question about update checks where it applies.
    bool askUpdateQuestion = false;
    /// The demo's runs (its networks' pretend waits, the progress sheet's throttle) wait on the fixture's
    /// virtual time instead of the platform's timers: set in the constructor of a suite that publishes, which
    /// moves the time on with `advanceUntil`.
    bool virtualPublishing = false;

    /// Moves the virtual time on, from one pending wait to the next, until `condition` holds; false when it
    /// still does not after the hang limit. Work on other threads (the storage) is waited for in between.
    bool advanceUntil(const std::function<bool()>& condition)
    {
        return waitUntil([&] {
            drainEvents();
            while (!condition() && time.advanceToNextWait())
                drainEvents();
            return condition();
        });
    }

    QQuickItem* find(const QString& name) const { return testing::findQuickItem(window->contentItem(), name); }
    /// The first item of that name that is on screen: pages left behind, and the layouts of other widths,
    /// keep theirs hidden.
    static QQuickItem* shownItem(QQuickItem* item, const QString& name)
    {
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == name && item->width() > 0)
            return item;
        const auto children = item->childItems();
        for (QQuickItem* child : children) {
            if (QQuickItem* found = shownItem(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem* shownNamed(const QString& name) const { return shownItem(window->contentItem(), name); }
    /// A page view takes no taps while it slides.
    static bool sliding(QQuickItem* item)
    {
        if (item->inherits("QQuickStackView") && item->property("busy").toBool())
            return true;
        const auto children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(), [](QQuickItem* child) { return sliding(child); });
    }
    /// Saves what the window shows as <name>.png in the folder PELMORA_SCREENSHOTS names, once no page
    /// slides; nothing without it.
    void snapshot(const QString& name)
    {
        const QString screenshots = qEnvironmentVariable("PELMORA_SCREENSHOTS");
        if (screenshots.isEmpty() || !window)
            return;
        EXPECT_TRUE(waitUntil([this] { return !sliding(window->contentItem()); }));
        drainEvents();
        EXPECT_TRUE(window->grabWindow().save(QDir(screenshots).filePath(name + QStringLiteral(".png"))));
    }
    /// A publish's progress sheet gets its last update on a throttle timer: waits that out after the window
    /// and services have gone, so no update is left suspended when the test ends.
    static void letThrottledProgressEnd()
    {
        QTest::qWait(static_cast<int>(4 * PublishProgressTracker::throttle.count()));
        drainEvents();
    }
    /// Leaves the networks that take no post without a photo or video (Instagram in the demo workspace) out
    /// of the post being written, as a person posting words alone does: such a post cannot go there. The
    /// hand-off accounts (YouTube Posts) are left out too: they wait for the person.
    void leaveOutNetworksThatNeedMedia()
    {
        ComposerNotifier* composer = openedWorkspace().composer;
        for (const ConnectedAccount& account : testing::waitForTask(services->accounts()->all())) {
            const auto descriptor = services->registry()->descriptor(account.platformId);
            // A hand-off waits for the person to post it themselves; these posts are meant to end on their own.
            const bool needsAPerson = account.tier == PlatformTier::handoff;
            if (descriptor && (descriptor->media.requiresMedia || needsAPerson)
                && composer->selectedIds().contains(account.id))
                composer->toggleAccount(account.id);
        }
    }
    /// Scrolls the nearest list or page that holds the item until the item's centre lies in its view, as a
    /// person scrolls down to a button below the fold.
    void scrollToShow(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shownNamed(name) != nullptr; })) << name.toStdString();
        scrollToShow(shownNamed(name));
    }
    void scrollToShow(QQuickItem* item)
    {
        // The page is measured once its layouts have settled: a grid unfolding or a tray of pictures still
        // loading above the item moves it and makes the page longer. Scrolled again until it stays in view.
        for (int attempt = 0; attempt < 5; ++attempt) {
            EXPECT_TRUE(waitUntil([this] { return !QQuickTest::qIsPolishScheduled(window.get()); }));
            drainEvents();
            // A row of tiles is a sideways list: the page that scrolls up and down is further out.
            QQuickItem* page = nullptr;
            for (QQuickItem* holder = item->parentItem(); holder; holder = holder->parentItem()) {
                if (!holder->inherits("QQuickFlickable"))
                    continue;
                auto* content = holder->property("contentItem").value<QQuickItem*>();
                const qreal room = holder->property("contentHeight").toReal() - holder->height();
                if (!content || room <= 0)
                    continue;
                const QPointF at = item->mapToItem(content, QPointF(0, item->height() / 2));
                holder->setProperty("contentY", std::clamp(at.y() - holder->height() / 2, 0.0, room));
                drainEvents();
                page = holder;
                break;
            }
            if (!page)
                return;
            const qreal middle = item->mapToItem(page, QPointF(0, item->height() / 2)).y();
            if (middle >= 0 && middle <= page->height() && !QQuickTest::qIsPolishScheduled(window.get()))
                return;
        }
    }
    /// Waits until the item is on screen, no page slides and the layouts have placed it (a page made on
    /// first visit lays out before its first frame, as a person sees it), then clicks its centre.
    void clickShown(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] {
            return shownNamed(name) != nullptr && !sliding(window->contentItem())
                && !QQuickTest::qIsPolishScheduled(window.get());
        })) << name.toStdString();
        QQuickItem* item = shownNamed(name);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        ASSERT_TRUE(window->contentItem()->contains(centre)) << name.toStdString() << " lies outside the window";
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        drainEvents();
    }
    /// Types the text where the keyboard focus is, a character at a time, as a person does.
    void typeText(const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(window.get(), &press);
            QCoreApplication::sendEvent(window.get(), &release);
        }
        drainEvents();
    }
    /// Clicks into the shown input of that name and types the text over what it holds (selected all first,
    /// as a person replacing it would).
    void typeInto(const QString& name, const QString& text)
    {
        clickShown(name);
        QQuickItem* input = shownNamed(name);
        ASSERT_TRUE(input && input->hasActiveFocus()) << name.toStdString();
        QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
        typeText(text);
    }
    bool shown(const QString& name) const
    {
        const QQuickItem* item = find(name);
        return item && item->isVisible() && item->width() > 0;
    }
    QString location() const { return openedWorkspace().router->currentLocation(); }

    /// Whether the text's only tags are those a preview card styles words with (bold, underline, colour,
    /// line breaks), so that nothing of the shown words themselves reads as markup.
    static bool onlyCardMarkup(QString text)
    {
        static const QRegularExpression cardTags(
            QStringLiteral(R"(</?b>|</?u>|<br>|<font color="#[0-9a-fA-F]{6,8}">|</font>)"));
        text.remove(cardTags);
        return !text.contains(u'<');
    }
    /// Every text item under `item` that would read markup: a Text or TextEdit whose format is not plain
    /// text, by its class and the start of its text. The Markdown views of the guides are the one place that
    /// draws rich text, made from the application's own files.
    static QStringList markupTexts(QQuickItem* item)
    {
        QStringList found;
        if (!item || QString::fromLatin1(item->metaObject()->className()).startsWith(QStringLiteral("PmMarkdown")))
            return found;
        // A photo network's preview card sets the account's name in bold before the caption: styled by the
        // card itself, which escapes every other "<" of what it shows.
        if (item->objectName() == QStringLiteral("preview-caption")
            && onlyCardMarkup(item->property("text").toString()))
            return found;
        const bool textItem = item->inherits("QQuickText") || item->inherits("QQuickTextEdit");
        constexpr int plainText = 0; // Text.PlainText and TextEdit.PlainText alike
        if (textItem && item->property("textFormat").toInt() != plainText)
            found.append(QString::fromLatin1(item->metaObject()->className()) + QStringLiteral(" \"")
                + item->property("text").toString().left(60) + u'"');
        const auto children = item->childItems();
        for (QQuickItem* child : children)
            found += markupTexts(child);
        return found;
    }
    /// The buttons shown under `item` that tell assistive technology no name, each by its object name (or
    /// class): an icon alone says nothing to a person who cannot see it. Asks with accessibility on, as a
    /// screen reader would have it.
    static QStringList namelessButtonsUnder(QQuickItem* item)
    {
        QAccessible::setActive(true);
        QStringList found;
        if (!item || !item->isVisible())
            return found;
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
            face && face->role() == QAccessible::Button && face->text(QAccessible::Name).trimmed().isEmpty())
            found.append(item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                      : item->objectName());
        const auto children = item->childItems();
        for (QQuickItem* child : children)
            found += namelessButtonsUnder(child);
        return found;
    }
    /// What assistive technology is told an item is called.
    static QString accessibleNameOf(QQuickItem* item)
    {
        QAccessible::setActive(true);
        QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return face ? face->text(QAccessible::Name) : QString();
    }
    /// The texts of every text item under `item`, as set.
    static QStringList textsUnder(QQuickItem* item)
    {
        QStringList texts;
        if (!item)
            return texts;
        if (item->inherits("QQuickText"))
            texts.append(item->property("text").toString());
        const auto children = item->childItems();
        for (QQuickItem* child : children)
            texts += textsUnder(child);
        return texts;
    }

    VirtualTime time;
    QTemporaryDir folder;
    std::shared_ptr<AppServices> services;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

} // namespace pelmora::testing
