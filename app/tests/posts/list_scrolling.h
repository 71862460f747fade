#pragma once

// What the window tests of the post lists need to scroll a list as a person does, and to count the cards
// a list has made.

#include "wait_for.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <functional>

namespace pelmora::testing {

/// The items under `item` (itself included) whose names start so, shown or not: the cards a list made.
inline int madeNamed(QQuickItem* item, const QString& prefix)
{
    if (!item)
        return 0;
    // Rows a list let go of leave at the next deferred deletion, which a test's loop runs only when asked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int made = item->objectName().startsWith(prefix) ? 1 : 0;
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        made += madeNamed(child, prefix);
    return made;
}

/// Waits for the window to draw a frame: a list places its rows under a header laid out in that frame's
/// pass, so a row is where a person sees it (and taps it) only once the frame is drawn.
inline bool waitForFrame(QQuickWindow* window)
{
    bool drawn = false;
    const QMetaObject::Connection connection
        = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&drawn] { drawn = true; });
    window->update();
    const bool done = waitUntil([&drawn] { return drawn; });
    QObject::disconnect(connection);
    drainEvents();
    return done;
}

/// The item itself when it scrolls, else the nearest scrolling item around it.
inline QQuickItem* scrollerOf(QQuickItem* item)
{
    for (; item; item = item->parentItem()) {
        if (item->inherits("QQuickFlickable"))
            return item;
    }
    return nullptr;
}

/// Scrolls `scroller` down most of a screen at a time, as dragging its scroll bar does, until `done` holds
/// (at most `pages` screens). A list lays out the rows it comes to as it moves.
inline bool pageDownUntil(QQuickItem* scroller, const std::function<bool()>& done, int pages = 200)
{
    for (int i = 0; i < pages && !done(); ++i) {
        const qreal end = scroller->property("originY").toReal() + scroller->property("contentHeight").toReal()
            - scroller->height();
        const qreal y = scroller->property("contentY").toReal();
        scroller->setProperty("contentY", std::max(y, std::min(y + 0.8 * scroller->height(), end)));
        drainEvents();
    }
    return done();
}

} // namespace pelmora::testing
