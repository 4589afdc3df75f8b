#pragma once

#include <locale.h>

namespace veldorik {

// The C locale on this thread while it lives, whatever the process's locale: libxlsxwriter
// writes numbers with snprintf, which a locale with a decimal comma would turn into text no
// reader of XLSX accepts. Without the C locale at hand (it cannot be made) nothing changes.
class CLocaleScope {
public:
    CLocaleScope() : m_old(c() ? ::uselocale(c()) : nullptr) {}
    ~CLocaleScope() {
        if (m_old) ::uselocale(m_old);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t c() {
        static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
        return locale;
    }
    locale_t m_old;
};

}  // namespace veldorik
