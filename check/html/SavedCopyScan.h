#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

namespace veldorik {

// The saved copies a result page links to, as it streams in: the address of each
// ("https://yandexwebcache.net/yandbtm?...&amp;la=1780790400&amp;...") carries the time Yandex
// took the copy in its `la=`. A result page of a query about one page (url:) holds copies of that
// page alone; the newest is kept. Nothing is held of the page but a few bytes of state.
class SavedCopyScan {
public:
    void feed(const char* data, std::size_t size);
    // The newest `la=` of the page's saved copies; none when it links to none that has one.
    std::optional<std::time_t> newest() const { return m_newest; }

private:
    enum class State { Seeking, InAddress, Digits };
    void step(char c);

    State m_state = State::Seeking;
    std::size_t m_matched = 0;  // of "yandbtm?" while seeking, of "la=" in an address
    char m_before = 0;          // the byte before the "la=" being matched
    std::uint64_t m_value = 0;
    std::size_t m_digits = 0;
    std::optional<std::time_t> m_newest;
};

}  // namespace veldorik
