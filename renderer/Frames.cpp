/*
 * Frames travel over the process's standard streams: bytes read from descriptor 0 gather in one
 * buffer until a whole frame can be cut from its front, and replies go to descriptor 1. A Qt
 * notifier drives the reading, so frames arrive only while the event loop runs.
 */
#include "Frames.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace veldorik::renderer {

namespace {

constexpr std::size_t kMaxFrame = std::size_t{1} << 20;

bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(1, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

FrameInput::FrameInput(QObject* parent) : QObject(parent), m_notifier(0, QSocketNotifier::Read) {
    connect(&m_notifier, &QSocketNotifier::activated, this, &FrameInput::readable);
}

void FrameInput::readable() {
    char chunk[65536];
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        m_notifier.setEnabled(false);
        emit ended();
        return;
    }
    m_held.append(chunk, static_cast<std::size_t>(n));
    // One read can complete several frames, so the buffer is drained before returning.
    bool bad = false;
    while (std::optional<std::string> whole = take(bad)) emit frame(*whole);
    if (bad) {
        m_notifier.setEnabled(false);
        emit ended();
    }
}

std::optional<std::string> FrameInput::take(bool& bad) {
    const std::size_t end = m_held.find('\n');
    if (end == std::string::npos) {
        bad = m_held.size() > 20;
        return std::nullopt;
    }
    std::size_t length = 0;
    const auto [stop, error] = std::from_chars(m_held.data(), m_held.data() + end, length);
    // The number must fill the whole line: "12x" stops at the x and is refused.
    if (end == 0 || error != std::errc() || stop != m_held.data() + end || length > kMaxFrame) {
        bad = true;
        return std::nullopt;
    }
    // With "5\nabc" held, only three of five bytes have come, so the buffer stays untouched for
    // the next read.
    if (m_held.size() - end - 1 < length) return std::nullopt;
    std::string whole = m_held.substr(end + 1, length);
    m_held.erase(0, end + 1 + length);
    return whole;
}

bool writeFrame(std::string_view bytes) {
    return writeAll(std::to_string(bytes.size()) + "\n") && writeAll(bytes);
}

}  // namespace veldorik::renderer
