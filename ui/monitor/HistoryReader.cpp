#include "HistoryReader.h"

#include "history/HistoryStore.h"

namespace veldorik {

HistoryReader::HistoryReader(const QString& path, QObject* parent)
    : QObject(parent), m_path(path) {
    for (std::size_t lane = 0; lane < m_threads.size(); ++lane) {
        m_threads[lane].setObjectName(QStringLiteral("MonitorHistory%1").arg(lane));
        m_workers[lane] = new QObject;
        m_workers[lane]->moveToThread(&m_threads[lane]);
        connect(&m_threads[lane], &QThread::finished, m_workers[lane], &QObject::deleteLater);
    }
    // A history of an older version is brought up to date (and a missing one made, with its
    // private folder, as the main window makes it) by the program's own opening first, before
    // either lane reads it.
    post(0, [this] {
        try {
            HistoryStore(m_path.toStdString(), true);
        } catch (const std::exception&) {
            // The reading tells why, to the window.
        }
    });
    m_threads[0].start();
    // The scans' lane starts once the rows' lane has the history ready.
    post(0, [this] { QMetaObject::invokeMethod(this, [this] { m_threads[1].start(); }); });
}

HistoryReader::~HistoryReader() {
    for (std::size_t lane = 0; lane < m_threads.size(); ++lane) {
        // The connections close on the thread that used them, after the jobs waiting.
        post(lane, [this, lane] {
            m_read[lane].reset();
            if (lane == 0) m_write.reset();
        });
        if (!m_threads[lane].isRunning()) m_threads[lane].start();
        m_threads[lane].quit();
        m_threads[lane].wait();
    }
}

void HistoryReader::post(std::size_t lane, std::function<void()> work) {
    QMetaObject::invokeMethod(m_workers[lane], std::move(work), Qt::QueuedConnection);
}

TrackedLinks& HistoryReader::links(std::size_t lane, bool write) {
    std::unique_ptr<TrackedLinks>& slot = write ? m_write : m_read[lane];
    if (!slot) slot = std::make_unique<TrackedLinks>(m_path.toStdString(), !write);
    return *slot;
}

}  // namespace veldorik
