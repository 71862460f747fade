#include "text/abbreviations.h"

#include <unicode/brkiter.h>
#include <unicode/filteredbrk.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QHash>
#include <QString>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string_view>

namespace pelmora {
namespace {

// Common in English text, missing from ICU's English list, and almost never the last word of a sentence
// ("etc." often is, so it is not here). Compared here rather than added to ICU's filter, which does not
// match an added word with a full stop inside it ("e.g.").
constexpr std::u16string_view extraAbbreviations[]
    = { u"e.g.", u"i.e.", u"E.g.", u"I.e.", u"cf.", u"Cf.", u"vs.", u"Dr.", u"St.", u"approx." };

bool isExtraAbbreviation(QStringView word)
{
    // The word may follow an opening bracket or quote: "(e.g.".
    while (!word.isEmpty() && !word.front().isLetterOrNumber())
        word = word.mid(1);
    const std::u16string_view w(reinterpret_cast<const char16_t*>(word.utf16()), std::size_t(word.size()));
    return std::find(std::begin(extraAbbreviations), std::end(extraAbbreviations), w) != std::end(extraAbbreviations);
}

std::unique_ptr<icu::BreakIterator> plainSentences(const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createSentenceInstance(locale, status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
}

// A sentence iterator that does not break after the locale's abbreviations; none for a locale without
// suppression data.
std::unique_ptr<icu::BreakIterator> filteredSentences(const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::FilteredBreakIteratorBuilder> builder(
        icu::FilteredBreakIteratorBuilder::createInstance(locale, status));
    if (U_FAILURE(status) || !builder)
        return nullptr;
    std::unique_ptr<icu::BreakIterator> plain = plainSentences(locale);
    if (!plain)
        return nullptr;
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> filtered(builder->wrapIteratorWithFilter(plain.release(), status));
    return U_SUCCESS(status) ? std::move(filtered) : nullptr;
}

// ICU's iterators for one locale, built once per thread (an iterator is not shared between threads).
struct Suppressions {
    explicit Suppressions(const icu::Locale& locale)
        : plain(plainSentences(locale))
        , filtered(filteredSentences(locale))
    { }

    // Followed by a capital, the word ends a sentence for the plain rules; it is an abbreviation when the
    // filtered rules keep the two together.
    bool suppresses(const icu::UnicodeString& probe, int32_t wordEnd)
    {
        if (!plain || !filtered)
            return false;
        plain->setText(probe);
        if (plain->following(0) != wordEnd + 1)
            return false;
        filtered->setText(probe);
        return filtered->following(0) == probe.length();
    }

    std::unique_ptr<icu::BreakIterator> plain;
    std::unique_ptr<icu::BreakIterator> filtered;
};

struct PerThread {
    Suppressions system { icu::Locale::getDefault() };
    Suppressions english { icu::Locale::getEnglish() };
    QHash<QString, bool> known;
};

} // namespace

bool isKnownAbbreviation(QStringView word)
{
    if (word.isEmpty() || word.back() != u'.' || word.size() > 40)
        return false;
    thread_local PerThread state;
    const QString key = word.toString();
    if (const auto found = state.known.constFind(key); found != state.known.cend())
        return *found;
    const icu::UnicodeString probe
        = icu::UnicodeString(reinterpret_cast<const UChar*>(word.utf16()), int32_t(word.size())) + u" A";
    const bool known = isExtraAbbreviation(word) || state.english.suppresses(probe, int32_t(word.size()))
        || state.system.suppresses(probe, int32_t(word.size()));
    // Bounded: a long text of odd words must not grow the cache without end.
    if (state.known.size() > 4096)
        state.known.clear();
    state.known.insert(key, known);
    return known;
}

} // namespace pelmora
