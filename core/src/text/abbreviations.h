#pragma once

#include <QStringView>

namespace pelmora {

/// Whether a word that ends in a full stop is a known abbreviation ("Mr.", "e.g."), after which a full
/// stop does not end a sentence. The words are ICU's sentence-break suppressions for the system's locale
/// and for English, with the Latin ones English writes in lower case, which ICU leaves out ("e.g.",
/// "i.e.", "cf.", "vs."). `word` runs from after the white space before it to its full stop.
bool isKnownAbbreviation(QStringView word);

} // namespace pelmora
