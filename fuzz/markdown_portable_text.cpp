// Composer Markdown to Portable Text. The same text always gives the same blocks; the blocks are a list of
// typed objects with keys of their own prefix, never one key twice; every mark a span carries is a style or
// a link defined in its block; the blocks write to and read back from JSON unchanged.

#include "support/fuzz_support.h"

#include "text/portable_text.h"
#include "util/json.h"

#include <set>
#include <string>

using namespace pelmora;
using fuzz::check;

namespace {

void checkKey(const Json& object, const std::string& prefix, std::set<std::string>& keys)
{
    check(object.contains("_key") && object["_key"].is_string(), "every block, span and link has a key",
        toQString(object.dump()));
    const std::string key = object["_key"].get<std::string>();
    check(key.rfind(prefix, 0) == 0, "keys start with the prefix", toQString(key));
    check(keys.insert(key).second, "no key is used twice", toQString(key));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString markdown = fuzz::textOf(data, size);
    const Json blocks = markdownToPortableText(markdown, QStringLiteral("k"));
    check(blocks == markdownToPortableText(markdown, QStringLiteral("k")), "the same Markdown gives the same blocks");
    check(blocks.is_array(), "Portable Text is a list of blocks");
    std::set<std::string> keys;
    for (const Json& block : blocks) {
        check(block.is_object() && block.contains("_type") && block["_type"].is_string(), "every block has a type",
            toQString(block.dump()));
        checkKey(block, "k", keys);
        if (block["_type"] != "block")
            continue;
        std::set<std::string> defined;
        if (block.contains("markDefs")) {
            check(block["markDefs"].is_array(), "markDefs is a list");
            for (const Json& def : block["markDefs"]) {
                checkKey(def, "k", keys);
                defined.insert(def["_key"].get<std::string>());
            }
        }
        check(block.contains("children") && block["children"].is_array(), "a text block has children");
        for (const Json& span : block["children"]) {
            checkKey(span, "k", keys);
            check(span.contains("text") && span["text"].is_string(), "a span has text", toQString(span.dump()));
            if (span.contains("marks"))
                for (const Json& mark : span["marks"]) {
                    check(mark.is_string(), "a mark is a name");
                    const std::string name = mark.get<std::string>();
                    static const std::set<std::string> styles
                        = { "strong", "em", "code", "underline", "strike-through" };
                    check(styles.count(name) || defined.count(name), "a mark is a style or a link of its block",
                        toQString(name));
                }
        }
    }
    const std::string written = encodeJson(blocks);
    check(decodeJson(written, QStringLiteral("the blocks")) == blocks, "the blocks read back from their JSON",
        toQString(written));
    return 0;
}
