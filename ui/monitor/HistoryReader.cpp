#include "HistoryReader.h"

#include "history/HistoryStore.h"

namespace veldorik {

HistoryReader::HistoryReader(const QString& path, QObject* parent)
    : QObject(parent), m_path(path) {
    m_thread.setObjectName(QStringLiteral("MonitorHistory"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

HistoryReader::~HistoryReader() {
    // The connections close on the thread that used them, after the jobs waiting.
    post([this] {
        m_read.reset();
        m_write.reset();
    });
    m_thread.quit();
    m_thread.wait();
}

void HistoryReader::post(std::function<void()> work) {
    QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
}

TrackedLinks& HistoryReader::links(bool write) {
    std::unique_ptr<TrackedLinks>& slot = write ? m_write : m_read;
    if (!slot) {
        // A history of an older version is brought up to date (and a missing one made) by the
        // program's own opening first.
        if (!m_read && !m_write) HistoryStore(m_path.toStdString(), false);
        slot = std::make_unique<TrackedLinks>(m_path.toStdString(), !write);
    }
    return *slot;
}

}  // namespace veldorik
