// What the card designer reads from outside: a stored preset entry (the settings' list, synced between
// devices) and a typed colour. A preset read keeps a name that is not blank and a design that writes and
// reads back the same; a colour read writes as hex text that reads back the same colour.

#include "support/fuzz_support.h"

#include "state/card_designer_rules.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const QString typed = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (const std::optional<CardColor> colour = readCardHexColor(typed)) {
        check(*colour >= 0 && *colour <= 0xFFFFFFFF, "a colour is ARGB");
        check(readCardHexColor(cardHexText(*colour)) == colour, "the colour's hex text reads back", typed);
    }
    Json doc;
    try {
        doc = decodeJson(bytes, QStringLiteral("the fuzz input"));
    } catch (const JsonReadException&) {
        return 0;
    }
    if (const std::optional<CardPreset> preset = CardPreset::tryParse(doc)) {
        check(!preset->name.trimmed().isEmpty(), "a preset has a name");
        const std::optional<CardPreset> again = CardPreset::tryParse(preset->toJson());
        check(again && again->name == preset->name && again->design == preset->design, "a preset reads back the same",
            preset->name);
    }
    const QList<Json> stored = doc.is_array() ? QList<Json>(doc.begin(), doc.end()) : QList<Json> { doc };
    for (const CardKind kind : { CardKind::text, CardKind::audio }) {
        for (const CardPreset& p : cardPresetsOf(stored, kind))
            check(p.design.kind == kind, "a listed preset is of the kind");
        const QList<Json> kept = cardPresetsWithDeleted(stored, QStringLiteral("x"), kind);
        check(kept.size() <= stored.size(), "deleting adds nothing");
    }
    return 0;
}
