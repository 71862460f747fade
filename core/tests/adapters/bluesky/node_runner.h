#pragma once

#include "util/json.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace pelmora::testing {

/// Runs one of the scripts in tests/adapters/bluesky/node with node and the npm packages of tools/, `input`
/// as JSON on stdin; returns the JSON it prints. A failure to run fails the calling test.
inline Json runBlueskyNode(const QString& script, const Json& input)
{
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral(PELMORA_NODE), {QStringLiteral(PELMORA_BLUESKY_TEST_DIR "/node/") + script});
    if (!node.waitForStarted(processHangLimitMs)) {
        ADD_FAILURE() << "node did not start (tools/setup installs nodejs and the npm packages)";
        return Json();
    }
    node.write(QByteArray::fromStdString(input.dump()));
    node.closeWriteChannel();
    node.waitForFinished(processHangLimitMs);
    const QByteArray out = node.readAllStandardOutput();
    if (node.exitCode() != 0 || out.isEmpty()) {
        ADD_FAILURE() << "node " << script.toStdString() << " failed (tools/setup installs the npm packages it needs): "
                      << node.readAllStandardError().toStdString();
        return Json();
    }
    return Json::parse(out.toStdString());
}

} // namespace pelmora::testing
