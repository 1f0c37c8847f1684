#include "base/text.hpp"

namespace base {

std::string format_thousands(std::int64_t value) {
    // Unsigned so that the magnitude of the most negative value fits.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    // Built from the last digit backwards, where every third digit is easy
    // to count, then turned around.
    std::string backwards;
    int written = 0;
    do {
        if (written > 0 && written % 3 == 0) backwards.push_back(',');
        backwards.push_back(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
        ++written;
    } while (magnitude != 0);
    if (value < 0) backwards.push_back('-');
    return reverse_chars(backwards);
}

void push_hex_bytes(std::string& out, std::span<const unsigned char> bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::size_t n = count < bytes.size() ? count : bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
}

}  // namespace base
