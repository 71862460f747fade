#include "util/uuid.h"

#include <QRandomGenerator>

#include <chrono>

namespace pelmora {

namespace {

QString format(const std::array<std::uint8_t, 16>& b)
{
    static constexpr char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += u'-';
        out += QLatin1Char(hex[b[i] >> 4]);
        out += QLatin1Char(hex[b[i] & 0xf]);
    }
    return out;
}

template<std::size_t N> std::array<std::uint8_t, N> randomBytes()
{
    std::array<std::uint8_t, N> bytes {};
    auto* generator = QRandomGenerator::system();
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(generator->bounded(256u));
    return bytes;
}

} // namespace

QString uuidV4()
{
    auto b = randomBytes<16>();
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    return format(b);
}

QString uuidV7(std::uint64_t unixMillis, const std::array<std::uint8_t, 10>& random)
{
    std::array<std::uint8_t, 16> b {};
    for (int i = 0; i < 6; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(unixMillis >> (8 * (5 - i)));
    for (std::size_t i = 0; i < 10; ++i)
        b[6 + i] = random[i];
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x70);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    return format(b);
}

QString uuidV7()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    return uuidV7(millis, randomBytes<10>());
}

} // namespace pelmora
