#pragma once

#include "util/json.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace pelmora::testing {

/// Runs a reference script with node (PELMORA_NODE), the npm packages of tools/ (PELMORA_NODE_MODULES) on its
/// module path and `input` as JSON on stdin; returns the JSON it prints. A failure to run fails the calling test.
inline Json runNodeScript(const QString& scriptPath, const Json& input)
{
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral(PELMORA_NODE), { scriptPath });
    if (!node.waitForStarted(processHangLimitMs)) {
        ADD_FAILURE() << "node did not start (tools/setup installs nodejs and the npm packages)";
        return Json();
    }
    node.write(QByteArray::fromStdString(input.dump()));
    node.closeWriteChannel();
    node.waitForFinished(processHangLimitMs);
    const QByteArray out = node.readAllStandardOutput();
    if (node.exitCode() != 0 || out.isEmpty()) {
        ADD_FAILURE() << "node " << scriptPath.toStdString()
                      << " failed (tools/setup installs the npm packages it needs): "
                      << node.readAllStandardError().toStdString();
        return Json();
    }
    return Json::parse(out.toStdString());
}

} // namespace pelmora::testing
