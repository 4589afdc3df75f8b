#include "BackgroundTask.h"

#include <QThread>

#include "base/StopFlag.h"

namespace veldorik {

BackgroundTask::BackgroundTask(StopFlag& stop, QObject* parent) : QObject(parent), m_stop(stop) {}

BackgroundTask::~BackgroundTask() { stop(); }

bool BackgroundTask::start(std::function<void()> work, Done done) {
    if (m_worker) return false;
    m_stop.reset();
    auto escaped = std::make_shared<std::exception_ptr>();
    QThread* worker = QThread::create([work = std::move(work), escaped] {
        try {
            work();
        } catch (...) {
            *escaped = std::current_exception();
        }
    });
    m_worker = worker;
    // The thread is the context of its own ending: when a stop deletes the thread, the queued
    // call goes with it, so nothing of stopped work reaches the window.
    connect(worker, &QThread::finished, worker, [this, worker, escaped, done = std::move(done)] {
        worker->deleteLater();
        m_worker = nullptr;
        done(*escaped);
    });
    worker->start();
    return true;
}

void BackgroundTask::requestStop() {
    if (m_worker) m_stop.request();
}

void BackgroundTask::stop() {
    if (!m_worker) return;
    m_stop.request();
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
}

std::optional<QString> escapedMessage(const std::exception_ptr& escaped, const QString& unknown) {
    if (!escaped) return std::nullopt;
    try {
        std::rethrow_exception(escaped);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return unknown;
    }
}

}  // namespace veldorik
