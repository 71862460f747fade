#include "article/compact_json.h"

#include <charconv>

namespace pelmora {

void CompactJson::value(std::int64_t number)
{
    separate();
    char* at = m_out.room(24);
    m_out.advance(static_cast<std::size_t>(std::to_chars(at, at + 24, number).ptr - at));
}

void CompactJson::value(std::uint64_t number)
{
    separate();
    char* at = m_out.room(24);
    m_out.advance(static_cast<std::size_t>(std::to_chars(at, at + 24, number).ptr - at));
}

void CompactJson::value(const Json& tree)
{
    separate();
    m_out.put(tree.dump());
}

} // namespace pelmora
