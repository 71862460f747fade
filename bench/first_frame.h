#pragma once

// The time from creating a QML source in a fresh window to that window's first frame, and the resident
// memory the source adds by then: the list and screen benchmarks' measure.

#include "loopback_sink.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSize>
#include <QSizeF>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <memory>

// Under callgrind (valgrind --tool=callgrind --collect-atstart=no) only the measured openings are counted:
// instruction counts are the steady judge on a busy machine. Outside valgrind the requests do nothing.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define PELMORA_BENCH_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define PELMORA_BENCH_COLLECT()
#endif

namespace pelmora::bench {

/// How the source's root item sits in the window.
enum class RootSize { Own, FillWindow };

/// Times each iteration from making `source` in a fresh window of `window` size to its first frame, and
/// reports the memory added as the "added_MiB" counter. Each window has an engine of its own, which loads
/// every QML type the source uses, unless `engine` is given: then the windows share it, and only its first
/// window loads them, as in an application that has shown the source before.
inline void timeFirstFrame(
    benchmark::State& state, const QByteArray& source, QSize window, RootSize rootSize, QQmlEngine* engine = nullptr)
{
    qint64 addedBytes = 0;
    if (engine)
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    for (auto _ : state) {
        auto view = engine ? std::make_unique<QQuickView>(engine, nullptr) : std::make_unique<QQuickView>();
        if (!engine)
            view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->resize(window);
        bool framed = false;
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, [&framed] { framed = true; });
        QQmlComponent component(view->engine());
        const qint64 before = residentBytes();
        QElapsedTimer clock;
        clock.start();
        PELMORA_BENCH_COLLECT();
        component.setData(source, QUrl());
        std::unique_ptr<QObject> root(component.create());
        if (!root) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        auto* item = qobject_cast<QQuickItem*>(root.get());
        item->setParentItem(view->contentItem());
        if (rootSize == RootSize::FillWindow)
            item->setSize(QSizeF(window));
        view->show();
        while (!framed)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        PELMORA_BENCH_COLLECT();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        addedBytes += residentBytes() - before;
        root.reset();
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    state.counters["added_MiB"]
        = benchmark::Counter(double(addedBytes) / (1024.0 * 1024.0) / double(state.iterations()));
}

} // namespace pelmora::bench
