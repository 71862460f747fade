#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

class QQmlApplicationEngine;

namespace pelmora {

class AppState;

/// Start-up: prepares the platform services, opens the data folder and the workspace, starts the
/// browser bridge and cloud sync, and shows the root of the user interface in `engine`. Answers whether
/// the root window is up; a failure on the way is printed and answers false.
QCoro::Task<bool> runPelmora(
    QQmlApplicationEngine* engine, QStringList arguments, void (*prepareUi)(AppState* state) = nullptr);

} // namespace pelmora
