#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <optional>
#include <string>
#include <string_view>

namespace veldorik::renderer {

// The renderer's standard input as frames, "<length>\n<bytes>": each whole frame is told by
// `frame`, the input's end (or anything that is no frame) by `ended`.
class FrameInput : public QObject {
    Q_OBJECT
public:
    explicit FrameInput(QObject* parent = nullptr);

signals:
    void frame(const std::string& bytes);
    void ended();

private:
    void readable();
    // The first whole frame held, taken from the front; nullopt while none is; `bad` set for
    // what is no frame.
    std::optional<std::string> take(bool& bad);

    QSocketNotifier m_notifier;
    std::string m_held;
};

// Writes one frame to the standard output; false when it cannot.
bool writeFrame(std::string_view bytes);

}  // namespace veldorik::renderer
