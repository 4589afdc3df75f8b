#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <array>
#include <exception>
#include <functional>
#include <memory>

#include "monitor/TrackedLinks.h"

namespace veldorik {

// The monitor's one way to the history: every query runs on a thread of its own over a
// connection opened read-only there (a second one, writable, for the user's marks), and its
// answer comes back to the asking object's thread, so the window never waits on SQLite.
class HistoryReader : public QObject {
public:
    // Two lanes, each a thread with its own connection: the rows on screen never wait behind a
    // scan of every link (a count, the acceptors' counts, a file written).
    enum class Lane { Rows = 0, Scans = 1 };
    explicit HistoryReader(const QString& path, QObject* parent = nullptr);
    ~HistoryReader() override;

    using Failed = std::function<void(const QString&)>;
    // Runs `job` on the reader's thread over the read-only connection (`write`: the writable
    // one), then `done` with what it gave on `context`'s thread (nothing when `context` is
    // gone); `failed` with the message when the history could not be read.
    template <class Result>
    void ask(QObject* context, std::function<Result(TrackedLinks&)> job,
             std::function<void(Result)> done, Failed failed, bool write = false,
             Lane lane = Lane::Rows) {
        QPointer<QObject> to(context);
        const auto at = static_cast<std::size_t>(write ? Lane::Rows : lane);
        post(at, [this, to, job = std::move(job), done = std::move(done),
                  failed = std::move(failed), write, at] {
            try {
                auto result = std::make_shared<Result>(job(links(at, write)));
                if (to) QMetaObject::invokeMethod(to, [done, result] { done(std::move(*result)); });
            } catch (const std::exception& e) {
                const QString message = QString::fromStdString(e.what());
                if (to && failed) QMetaObject::invokeMethod(to, [failed, message] { failed(message); });
            }
        });
    }

private:
    void post(std::size_t lane, std::function<void()> work);
    TrackedLinks& links(std::size_t lane, bool write);

    QString m_path;
    std::array<QThread, 2> m_threads;
    std::array<QObject*, 2> m_workers{};  // each lives on its thread
    // Used on their lane's thread only; the writable one on the rows' lane.
    std::array<std::unique_ptr<TrackedLinks>, 2> m_read;
    std::unique_ptr<TrackedLinks> m_write;
};

}  // namespace veldorik
