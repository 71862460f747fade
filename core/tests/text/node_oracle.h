#pragma once

#include "node_script.h"

namespace pelmora::testing {

/// Runs one of the reference scripts in tests/text/node (see runNodeScript).
inline Json runNodeOracle(const QString& script, const Json& input)
{
    return runNodeScript(QStringLiteral(PELMORA_TEXT_TEST_DIR "/node/") + script, input);
}

} // namespace pelmora::testing
