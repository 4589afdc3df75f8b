/*
 * Converts UTF-16 text to UTF-8 through iconv, block by block. orderOf tells the byte order from
 * the first two bytes, and add carries a character split between blocks over in m_pending.
 */
#include "table/Utf16Text.h"

#include <cerrno>
#include <stdexcept>

namespace veldorik {

Utf16Decoder::Order Utf16Decoder::orderOf(std::string_view head) {
    if (head.starts_with("\xFF\xFE")) return Order::Little;
    if (head.starts_with("\xFE\xFF")) return Order::Big;
    return Order::None;
}

Utf16Decoder::Utf16Decoder(Order order)
    : m_cd(iconv_open("UTF-8", order == Order::Big ? "UTF-16BE" : "UTF-16LE")) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value
    if (m_cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert UTF-16 to UTF-8");
}

Utf16Decoder::~Utf16Decoder() { iconv_close(m_cd); }

bool Utf16Decoder::add(std::string_view bytes, std::string& out) {
    m_pending.append(bytes);
    char* src = m_pending.data();
    std::size_t srcLeft = m_pending.size();
    char buf[16384];
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        const std::size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<std::size_t>(dst - buf));
        // E2BIG only means that `buf` is full: its text is already in `out`, and the next pass
        // goes on from `src`.
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        ok = errno == EINVAL;  // EINVAL: a character cut at the end, to come with the next block
        break;
    }
    // Keeps just the unread tail: of 5 bytes holding two characters and a half, 4 go and 1 waits.
    m_pending.erase(0, m_pending.size() - srcLeft);
    return ok;
}

}  // namespace veldorik
