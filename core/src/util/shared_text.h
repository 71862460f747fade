#pragma once

#include <QString>

namespace pelmora {

/// The one copy of a short text that many stored records repeat (an account's id, a file's type, a
/// language, a tag): the records of a large library read from a file then share it instead of each
/// holding a copy. Gives a text equal to `text`. Texts longer than 64 characters, and new ones once 4,096
/// are known, are given back as they are, so the table stays small whatever the records hold. Safe from
/// any thread.
QString sharedText(QString text);

} // namespace pelmora
