#include "characters/clusters.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>

namespace pelmora::characters_detail {

void forEachCluster(QStringView text, const std::function<void(qsizetype, qsizetype)>& cluster)
{
    if (text.isEmpty())
        return;
    // One break iterator per thread: building one costs far more than a short text's walk.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            throw std::runtime_error("ICU could not create a character break iterator");
        return made;
    }();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU could not open the text");
    iterator->setText(utext, status);
    qsizetype start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        cluster(start, end);
        start = end;
    }
    // Leave the iterator pointing at nothing of ours before the UText goes away.
    iterator->setText(icu::UnicodeString());
    utext_close(utext);
}

} // namespace pelmora::characters_detail
