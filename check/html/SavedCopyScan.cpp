/*
 * Picks the newest `la=` time out of the markup with a state machine fed byte by byte: Seeking
 * finds the path, InAddress the field, Digits its number. All progress lives in members, so a
 * path, field or number split between two feed() calls is still read whole. m_matched serves both
 * Seeking and InAddress, so it is zeroed before either begins.
 */
#include "html/SavedCopyScan.h"

#include <cstring>
#include <string_view>

namespace veldorik {
namespace {

constexpr std::string_view kCopyPath = "yandbtm?";
constexpr std::string_view kField = "la=";

// Where an address in a page's markup ends.
bool endsAddress(char c) {
    return c == '"' || c == '\'' || c == '<' || c == '>' || c == ' ' || c == '\n' || c == '\r' ||
           c == '\t';
}

// What may stand before a field of the address's query: '?', '&', or the ';' of "&amp;".
bool beforeField(char c) { return c == '?' || c == '&' || c == ';'; }

}  // namespace

void SavedCopyScan::feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size;) {
        if (m_state == State::Seeking && m_matched == 0) {
            // Most of a page is no saved copy's address: skip to the next 'y'.
            const void* y = std::memchr(data + i, 'y', size - i);
            if (!y) return;
            i = static_cast<std::size_t>(static_cast<const char*>(y) - data);
        }
        step(data[i++]);
    }
}

void SavedCopyScan::step(char c) {
    switch (m_state) {
        case State::Seeking:
            if (c == kCopyPath[m_matched]) {
                if (++m_matched == kCopyPath.size()) {
                    m_state = State::InAddress;
                    m_matched = 0;
                    m_before = '?';
                }
            } else {
                // No longer fallback is needed, as 'y' occurs only at the start of the path: in
                // "yandexwebcache.net/yandbtm?" the 'e' drops the match and the second 'y' starts
                // it anew.
                m_matched = c == kCopyPath[0] ? 1 : 0;
            }
            return;
        case State::InAddress:
            if (endsAddress(c)) {
                m_state = State::Seeking;
                m_matched = 0;
                return;
            }
            // The byte before is tested only at the 'l', so "&ala=5" does not pass for the field.
            if (m_matched == 0 ? (c == kField[0] && beforeField(m_before))
                               : c == kField[m_matched]) {
                if (++m_matched == kField.size()) {
                    m_state = State::Digits;
                    m_value = 0;
                    m_digits = 0;
                }
            } else {
                m_matched = 0;
            }
            m_before = c;
            return;
        case State::Digits:
            if (c >= '0' && c <= '9' && m_digits < 12) {
                m_value = m_value * 10 + static_cast<std::uint64_t>(c - '0');
                ++m_digits;
                return;
            }
            // A number counts only when a non-digit ends it: "la=&" gives none, and a 13th digit
            // drops the whole number instead of cutting it short.
            if (m_digits > 0 && (c < '0' || c > '9')) {
                const auto when = static_cast<std::time_t>(m_value);
                if (!m_newest || when > *m_newest) m_newest = when;
            }
            m_state = endsAddress(c) ? State::Seeking : State::InAddress;
            m_matched = 0;
            m_before = c;
            return;
    }
}

}  // namespace veldorik
