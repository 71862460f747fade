#pragma once

namespace pelmora {

/// Makes the hand-off sheet the answer of the shell's hand-off questions.
void registerHandoffSheet();

} // namespace pelmora
