/*
 * Packs a report row into one block of bytes and builds it again from them. The block holds no
 * field names, types or total length, so packing and unpacking must go through the same fields in
 * the same order. Numbers and flags come first, then the list of others behind its count, then the
 * fixed texts.
 */
#include "PackedReportRow.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace veldorik {
namespace {

// The fields one after another: numbers as base-128 varints (seven bits a byte, the high bit
// set on every byte but the last), texts as their length and bytes.
class Packer {
public:
    // 300 becomes 0xAC 0x02: the low seven bits, 0x2C, with the high bit set, then 300 >> 7 = 2.
    // Zero takes one byte.
    void number(std::uint64_t value) {
        while (value >= 0x80) {
            m_bytes.push_back(static_cast<unsigned char>(value | 0x80));
            value >>= 7;
        }
        m_bytes.push_back(static_cast<unsigned char>(value));
    }
    void text(const std::string& value) {
        number(value.size());
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    }
    std::unique_ptr<unsigned char[]> bytes() const {
        // Exactly as long as the contents, without the vector's spare room, and not zeroed first
        // since the copy fills it all.
        auto out = std::make_unique_for_overwrite<unsigned char[]>(m_bytes.size());
        std::memcpy(out.get(), m_bytes.data(), m_bytes.size());
        return out;
    }

private:
    std::vector<unsigned char> m_bytes;
};

class Unpacker {
public:
    // Knows no end of the block: its calls must mirror those made on the Packer.
    explicit Unpacker(const unsigned char* at) : m_at(at) {}
    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = *m_at++;
            // Low groups come first: 0xAC 0x02 gives 44, then 2 << 7 = 256, together 300.
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80)) return value;
        }
    }
    std::string text() {
        const auto size = static_cast<std::size_t>(number());
        std::string value(reinterpret_cast<const char*>(m_at), size);
        m_at += size;
        return value;
    }

private:
    const unsigned char* m_at;
};

// The row's texts, in the order they are packed.
template <typename Row>
auto texts(Row& row) {
    // One list serves both directions, with pointers to const for a const row. A text field left
    // out here would come back empty.
    return std::array{&row.donor,        &row.acceptor,    &row.anchor,       &row.pageVerdict,
                      &row.linkVerdict,  &row.liveVerdict, &row.previousPage, &row.previousLink,
                      &row.previousLive, &row.href,        &row.rel,          &row.finalAddress,
                      &row.error,        &row.robotsTxt,   &row.robotView};
}

// Which of the optional fields follow.
constexpr unsigned kHasStatus = 1;
constexpr unsigned kHasPreviousWhen = 2;

}  // namespace

PackedReportRow::PackedReportRow(const ReportRow& row) {
    Packer p;
    p.number(row.line);
    p.number(static_cast<unsigned>(row.change));
    p.number((row.status ? kHasStatus : 0) | (row.previousWhen ? kHasPreviousWhen : 0));
    // Through 32 bits a negative status takes five bytes, not ten: -1 is packed as 0xFFFFFFFF and
    // cast back to -1.
    if (row.status) p.number(static_cast<std::uint32_t>(*row.status));
    if (row.previousWhen) p.number(static_cast<std::uint64_t>(*row.previousWhen));
    p.number(row.others.size());
    for (const std::string& other : row.others) p.text(other);
    for (const std::string* text : texts(row)) p.text(*text);
    m_bytes = p.bytes();
}

ReportRow PackedReportRow::unpack() const {
    ReportRow row;
    // An object that was given no row yields a default one.
    if (!m_bytes) return row;
    Unpacker u(m_bytes.get());
    row.line = static_cast<std::size_t>(u.number());
    row.change = static_cast<ChangeMark>(u.number());
    const auto has = static_cast<unsigned>(u.number());
    if (has & kHasStatus) row.status = static_cast<int>(static_cast<std::uint32_t>(u.number()));
    if (has & kHasPreviousWhen) row.previousWhen = static_cast<std::time_t>(u.number());
    row.others.resize(static_cast<std::size_t>(u.number()));
    for (std::string& other : row.others) other = u.text();
    for (std::string* text : texts(row)) *text = u.text();
    return row;
}

}  // namespace veldorik
