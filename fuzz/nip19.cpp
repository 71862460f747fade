// Bech32 (BIP-173) and the NIP-19 key strings people paste: whatever decodes encodes again to the same text
// (in lower case; a pasted key without the white space around it), and the keys read from it name the same
// bytes.

#include "support/fuzz_support.h"

#include "adapters/nostr/nostr_event.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzz::textOf(data, size);
    try {
        const bech32::Decoded decoded = bech32::decode(text);
        const QString again = bech32::encode(decoded.prefix, decoded.data);
        check(again == text.toLower(), "decoded bech32 encodes again to the same text", again);
        for (int group : decoded.data)
            check(group >= 0 && group < 32, "bech32 data are 5-bit groups");
    } catch (const NostrFormatException&) { }
    try {
        const Nip19::Decoded key = Nip19::decode(text);
        check(key.hex.size() == 64 && isNostrHex64(key.hex), "a NIP-19 key holds 32 bytes", key.hex);
        // A pasted key is read without the white space around it.
        check(Nip19::encode(key.prefix, key.hex) == text.trimmed().toLower(),
            "a NIP-19 key encodes again to the same text");
        check(hexEncode(hexDecode(key.hex)) == key.hex.toLower(), "a key's hex reads back");
    } catch (const NostrFormatException&) { }
    try {
        const NostrKeys keys = NostrKeys::parse(text);
        check(isNostrHex64(keys.publicKeyHex()), "a key pair has a 32-byte public key");
        check(Nip19::decode(keys.npub()).hex == keys.publicKeyHex(), "a public key reads back from its npub");
    } catch (const NostrFormatException&) { }
    return 0;
}
