/*
 * Keeps report rows as packed bytes in shared blocks and rebuilds them on demand. add() packs a
 * row, copies the bytes into the last block and notes the block and offset in m_places; the index
 * there is the row's number, which at() uses to find and unpack it. The bytes carry no field names
 * or tags, so packed() and unpacked() must name the same fields in the same order. One mutex
 * guards the blocks and the places together.
 */
#include "report/ReportRowStore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace veldorik {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{256} * 1024;

// The fields one after another: numbers as base-128 varints (seven bits a byte, the high bit
// set on every byte but the last), texts as their length and bytes.
class Packer {
public:
    // 300 becomes the bytes AC 02: the low seven bits, 44, with the high bit set, then 300 >> 7 =
    // 2. Zero still takes one byte. The cast drops everything above the low eight bits.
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
    const std::vector<unsigned char>& bytes() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

// Reads back what a Packer wrote. It is given a start and no length, so its calls must match the
// Packer's one for one.
class Unpacker {
public:
    explicit Unpacker(const unsigned char* at) : m_at(at) {}
    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = *m_at++;
            // For AC 02 this adds 44, then 2 << 7 = 256, giving 300. The widening comes before the
            // shift because shifts go past 31 bits.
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
    // A template so that a const row being packed and a row being filled share this one list, and
    // their order cannot drift apart.
    return std::array{&row.donor,        &row.acceptor,    &row.anchor,       &row.pageVerdict,
                      &row.linkVerdict,  &row.liveVerdict, &row.previousPage, &row.previousLink,
                      &row.previousLive, &row.href,        &row.rel,          &row.finalAddress,
                      &row.error,        &row.robotsTxt,   &row.robotView,
                      &row.screenshot};
}

// Which of the optional fields follow.
constexpr unsigned kHasStatus = 1;
constexpr unsigned kHasPreviousWhen = 2;
constexpr unsigned kHasCopyDate = 4;
constexpr unsigned kHasModTime = 8;
constexpr unsigned kHasPlaced = 16;
constexpr unsigned kHasWarrantyUntil = 32;
constexpr unsigned kHasPrice = 64;
constexpr unsigned kHasLostInWarranty = 128;
// An optional bool needs two bits: unset is 0, false is 128, true is 128 + 256 = 384.
constexpr unsigned kLostInWarranty = 256;
constexpr unsigned kHasCheckedAt = 512;

unsigned presentFields(const ReportRow& row) {
    const LinkTerms& t = row.terms;
    return (row.status ? kHasStatus : 0) | (row.previousWhen ? kHasPreviousWhen : 0) |
           (row.copy.copyDate ? kHasCopyDate : 0) | (row.copy.modTime ? kHasModTime : 0) |
           (t.placed ? kHasPlaced : 0) | (t.warrantyUntil ? kHasWarrantyUntil : 0) |
           (t.price ? kHasPrice : 0) | (row.lostInWarranty ? kHasLostInWarranty : 0) |
           (row.lostInWarranty.value_or(false) ? kLostInWarranty : 0) |
           (row.checkedAt ? kHasCheckedAt : 0);
}

// A signed number as the varint of its two's complement (a date before 1970 takes ten bytes).
std::uint64_t fromSigned(std::int64_t value) { return static_cast<std::uint64_t>(value); }
std::int64_t toSigned(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// Days are counted from 1 January 1970, so 2 January 1970 is 1 and earlier dates are negative.
std::uint64_t dayNumber(const std::chrono::year_month_day& day) {
    return fromSigned(std::chrono::sys_days(day).time_since_epoch().count());
}
std::chrono::year_month_day fromDayNumber(std::uint64_t number) {
    return std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(toSigned(number))));
}
// The bits are copied, not converted to a whole number, so an amount comes back exactly as it was.
std::uint64_t doubleBits(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
double fromDoubleBits(std::uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A field added to the report's row is packed here too: this fails the build until it is.
static_assert(sizeof(ReportRow) == 728, "a field of ReportRow is not packed by the store");

Packer packed(const ReportRow& row) {
    Packer p;
    p.number(row.line);
    p.number(static_cast<unsigned>(row.change));
    // The mask goes ahead of the optional fields: unpacked() must know which of them follow before
    // it reads one.
    p.number(presentFields(row));
    // Going through 32 bits keeps a negative status to five bytes; widened straight to 64 it would
    // take ten.
    if (row.status) p.number(static_cast<std::uint32_t>(*row.status));
    if (row.previousWhen) p.number(static_cast<std::uint64_t>(*row.previousWhen));
    if (row.copy.copyDate) p.number(fromSigned(*row.copy.copyDate));
    if (row.copy.modTime) p.number(fromSigned(*row.copy.modTime));
    if (row.checkedAt) p.number(fromSigned(*row.checkedAt));
    if (row.terms.placed) p.number(dayNumber(*row.terms.placed));
    if (row.terms.warrantyUntil) p.number(dayNumber(*row.terms.warrantyUntil));
    if (row.terms.price) {
        p.number(doubleBits(row.terms.price->amount));
        p.text(row.terms.price->currency);
    }
    p.text(row.terms.exchange);
    p.number(static_cast<unsigned>(row.mismatch));
    // The count comes first, as unpacked() sizes the vector from it before reading the texts.
    p.number(row.others.size());
    for (const std::string& other : row.others) p.text(other);
    for (const std::string* text : texts(row)) p.text(*text);
    return p;
}

// Mirrors packed() step by step. A field read out of turn, or tested against the wrong bit, shifts
// everything after it.
ReportRow unpacked(const unsigned char* at) {
    ReportRow row;
    Unpacker u(at);
    row.line = static_cast<std::size_t>(u.number());
    row.change = static_cast<ChangeMark>(u.number());
    const auto has = static_cast<unsigned>(u.number());
    if (has & kHasStatus) row.status = static_cast<int>(static_cast<std::uint32_t>(u.number()));
    if (has & kHasPreviousWhen) row.previousWhen = static_cast<std::time_t>(u.number());
    if (has & kHasCopyDate) row.copy.copyDate = toSigned(u.number());
    if (has & kHasModTime) row.copy.modTime = toSigned(u.number());
    if (has & kHasCheckedAt) row.checkedAt = toSigned(u.number());
    if (has & kHasPlaced) row.terms.placed = fromDayNumber(u.number());
    if (has & kHasWarrantyUntil) row.terms.warrantyUntil = fromDayNumber(u.number());
    if (has & kHasPrice) {
        const double amount = fromDoubleBits(u.number());
        row.terms.price = Money{amount, u.text()};
    }
    row.terms.exchange = u.text();
    row.mismatch = static_cast<CopyMismatch>(u.number());
    // Both bits come from the mask, so nothing is read from the bytes here.
    if (has & kHasLostInWarranty) row.lostInWarranty = (has & kLostInWarranty) != 0;
    row.others.resize(static_cast<std::size_t>(u.number()));
    for (std::string& other : row.others) other = u.text();
    for (std::string* text : texts(row)) *text = u.text();
    return row;
}

}  // namespace

ReportRowStore::Number ReportRowStore::add(const ReportRow& row) {
    // Packing is done before the lock is taken, so that other threads wait only for the copy.
    const Packer p = packed(row);
    const std::vector<unsigned char>& bytes = p.bytes();
    std::lock_guard lock(m_mutex);
    // Only the last block is tried: with 262000 of its 262144 bytes used, a row of 200 opens a new
    // block and the 144 left stay unused.
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < bytes.size()) {
        // A row longer than a block has a block of its own.
        const std::size_t size = std::max(kBlockBytes, bytes.size());
        m_blocks.push_back({std::make_unique_for_overwrite<unsigned char[]>(size), size, 0});
    }
    Block& block = m_blocks.back();
    std::memcpy(block.bytes.get() + block.used, bytes.data(), bytes.size());
    // The offset is taken before used grows. It fits 32 bits: a row in a block of its own starts
    // at 0, and any other lies within kBlockBytes.
    m_places.push_back(
        {static_cast<std::uint32_t>(m_blocks.size() - 1), static_cast<std::uint32_t>(block.used)});
    block.used += bytes.size();
    return static_cast<Number>(m_places.size() - 1);
}

// The row is unpacked while the lock is held, since clear() on another thread would free the bytes
// being read. The result owns its texts and stays valid after that.
ReportRow ReportRowStore::at(Number number) const {
    std::lock_guard lock(m_mutex);
    if (number >= m_places.size()) return {};
    const Place place = m_places[number];
    return unpacked(m_blocks[place.block].bytes.get() + place.offset);
}

std::size_t ReportRowStore::size() const {
    std::lock_guard lock(m_mutex);
    return m_places.size();
}

std::size_t ReportRowStore::bytes() const {
    std::lock_guard lock(m_mutex);
    std::size_t all = 0;
    // Whole blocks are counted, not their used part: a single short row already gives 262144.
    for (const Block& block : m_blocks) all += block.size;
    return all;
}

// Swapping with empty vectors releases the memory, where vector's own clear() would keep its
// capacity. Numbers start from 0 again, so one given out earlier must not be used once new rows
// are added.
void ReportRowStore::clear() {
    std::lock_guard lock(m_mutex);
    std::vector<Block>().swap(m_blocks);
    std::vector<Place>().swap(m_places);
}

}  // namespace veldorik
