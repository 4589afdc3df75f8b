#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QThread;

namespace veldorik {

class StopFlag;

// Work that would hold the window up, on a thread of its own, one piece at a time: the window
// stays alive meanwhile, and the work's ending comes back to the window's thread. A stop asks
// the work to end through the window's stop flag, which the work's requests and pauses watch.
class BackgroundTask final : public QObject {
    Q_OBJECT

public:
    // Called on this object's thread once the work has ended, with whatever the work threw
    // (null when nothing did): anything the work throws ends the work, never the program.
    using Done = std::function<void(std::exception_ptr escaped)>;

    explicit BackgroundTask(StopFlag& stop, QObject* parent = nullptr);
    ~BackgroundTask() override;  // stops the work under way

    bool running() const { return m_worker != nullptr; }
    // Resets the stop flag and starts `work`; `done` follows. False, and nothing started, while
    // earlier work is still under way.
    bool start(std::function<void()> work, Done done);
    // Asks the work to end; its ending comes as usual.
    void requestStop();
    // Ends the work and waits for it: when this returns the work is over, and its `done` never
    // runs (the window that asked may be going).
    void stop();

private:
    StopFlag& m_stop;
    QThread* m_worker = nullptr;
};

// What the work threw, for the user: what() of a std::exception, read as UTF-8 (the core's
// failures are ASCII, and the C++ library's may be in the desktop's language), or `unknown` for
// anything that is no std::exception; nullopt when nothing was thrown.
std::optional<QString> escapedMessage(const std::exception_ptr& escaped, const QString& unknown);

}  // namespace veldorik
