#pragma once

#include <cstddef>

namespace veldorik {

// The lead bytes of well-formed UTF-8 as Unicode defines it (no overlong forms, no surrogates,
// nothing past U+10FFFF): the sequence's length and the range its second byte must fall in.
struct Lead {
    unsigned char first, last;
    std::size_t length;
    unsigned char secondMin, secondMax;
};
inline constexpr Lead kLeads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// Checks UTF-8 a byte at a time, so that a line can be judged without being held whole.
class Utf8Check {
public:
    // False once the bytes so far cannot be the start of well-formed UTF-8.
    bool add(unsigned char b) {
        if (m_left == 0) {
            if (b < 0x80) return true;
            for (const Lead& l : kLeads) {
                if (b >= l.first && b <= l.last) {
                    m_left = l.length - 1;
                    m_min = l.secondMin;
                    m_max = l.secondMax;
                    return true;
                }
            }
            return false;
        }
        if (b < m_min || b > m_max) return false;
        --m_left;
        m_min = 0x80;
        m_max = 0xBF;
        return true;
    }
    // No sequence is left open: the bytes so far are whole characters.
    bool complete() const { return m_left == 0; }

private:
    std::size_t m_left = 0;  // continuation bytes still to come
    unsigned char m_min = 0x80, m_max = 0xBF;
};

}  // namespace veldorik
