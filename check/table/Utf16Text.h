#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace veldorik {

// UTF-16 text (as Excel saves "Unicode text") turned into UTF-8 by iconv a block at a time: a
// code unit or a surrogate pair split between two blocks waits for the second.
class Utf16Decoder {
public:
    // Which UTF-16 a file beginning with `head` is by its byte-order mark: FF FE little-endian,
    // FE FF big-endian; nullopt-like None when it has none.
    enum class Order { None, Little, Big };
    static Order orderOf(std::string_view head);

    explicit Utf16Decoder(Order order);
    ~Utf16Decoder();
    Utf16Decoder(const Utf16Decoder&) = delete;
    Utf16Decoder& operator=(const Utf16Decoder&) = delete;

    // Appends the UTF-8 of the next bytes (the mark already taken off) to `out`; false at a
    // code unit that is no UTF-16 (a lone surrogate), `out` then holding the text before it.
    bool add(std::string_view bytes, std::string& out);
    // Whether the text ended where a character ends.
    bool complete() const { return m_pending.empty(); }

private:
    iconv_t m_cd;
    std::string m_pending;  // the bytes of a character not yet whole
};

}  // namespace veldorik
