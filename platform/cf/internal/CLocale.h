// The C locale as a locale object, made once and kept for the process, for
// formatting and reading numbers whatever locale the process has set.
#pragma once

#include <locale.h>

namespace platform::cf {

locale_t cLocale();

// Makes the C locale the calling thread's locale for the guard's lifetime.
class CLocaleScope {
  public:
    CLocaleScope() : m_previous(uselocale(cLocale())) {}
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;
    ~CLocaleScope() { uselocale(m_previous); }

  private:
    locale_t m_previous;
};

} // namespace platform::cf
