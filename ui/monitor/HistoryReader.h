#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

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
    explicit HistoryReader(const QString& path, QObject* parent = nullptr);
    ~HistoryReader() override;

    using Failed = std::function<void(const QString&)>;
    // Runs `job` on the reader's thread over the read-only connection (`write`: the writable
    // one), then `done` with what it gave on `context`'s thread (nothing when `context` is
    // gone); `failed` with the message when the history could not be read.
    template <class Result>
    void ask(QObject* context, std::function<Result(TrackedLinks&)> job,
             std::function<void(Result)> done, Failed failed, bool write = false) {
        QPointer<QObject> to(context);
        post([this, to, job = std::move(job), done = std::move(done),
              failed = std::move(failed), write] {
            try {
                auto result = std::make_shared<Result>(job(links(write)));
                if (to) QMetaObject::invokeMethod(to, [done, result] { done(std::move(*result)); });
            } catch (const std::exception& e) {
                const QString message = QString::fromStdString(e.what());
                if (to && failed) QMetaObject::invokeMethod(to, [failed, message] { failed(message); });
            }
        });
    }

private:
    void post(std::function<void()> work);
    TrackedLinks& links(bool write);

    QString m_path;
    QThread m_thread;
    QObject* m_worker = nullptr;  // lives on m_thread
    std::unique_ptr<TrackedLinks> m_read, m_write;  // used on m_thread only
};

}  // namespace veldorik
