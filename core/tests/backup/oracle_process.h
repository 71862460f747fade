#pragma once

#include "wait_for.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace pelmora::testing {

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

/// Runs a program with `input` on stdin and extra environment entries; a failure to start fails the test.
inline ProcessResult runProcess(const QString& program, const QStringList& arguments, const QByteArray& input,
    const QList<std::pair<QString, QString>>& environment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(processHangLimitMs)) {
        ADD_FAILURE() << program.toStdString() << " did not start (tools/setup installs it)";
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(processHangLimitMs))
        ADD_FAILURE() << program.toStdString() << " did not finish";
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
        process.readAllStandardError() };
}

} // namespace pelmora::testing
