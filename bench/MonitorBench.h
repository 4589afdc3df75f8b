// What the monitor's benchmark programs share: the 1,000,000-link history and the moment a
// table view first paints rows.
#pragma once

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTableView>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <string_view>
#include <utility>

namespace veldorik::bench {

// The columns both programs show, and the links' table and its filter and sort, as SQL.
inline constexpr std::string_view kMonitorSelect =
    "SELECT t.id, t.page, t.anchor, t.exact, t.acceptor, t.donor, t.last_check, t.checked_at, "
    "t.since, t.page_verdict, t.link_verdict, t.live_verdict, t.kind, t.archived, l.id, "
    "l.lost_at, l.dealt_at, l.dealt_note, ct.placed, ct.warranty_until, ct.price, ct.currency, "
    "ct.exchange FROM tracked t LEFT JOIN losses l ON l.page = t.page "
    "AND l.anchor = t.anchor AND l.exact = t.exact AND l.acceptor = t.acceptor AND "
    "l.back_at IS NULL LEFT JOIN check_terms ct ON ct.check_id = t.last_check "
    "WHERE t.archived = 0";
// The donor the text filter looks for.
inline constexpr std::string_view kFilterText = "donor77777";

// Calls `painted` once the view has painted a frame with rows in it.
class RowsPainted final : public QObject {
public:
    RowsPainted(QTableView* view, std::function<void()> painted)
        : m_view(view), m_painted(std::move(painted)) {
        view->viewport()->installEventFilter(this);
    }
    void arm() {
        m_armed = true;
        m_view->viewport()->update();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (m_armed && event->type() == QEvent::Paint && m_view->model() &&
            m_view->model()->rowCount() > 0 &&
            m_view->model()->index(0, 1).data().isValid()) {
            m_armed = false;
            m_painted();
        }
        return false;
    }

private:
    QTableView* m_view;
    std::function<void()> m_painted;
    bool m_armed = false;
};

inline long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace veldorik::bench
