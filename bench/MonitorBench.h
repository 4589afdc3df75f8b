// What the monitor's benchmark programs share: the 1,000,000-link history and the moment a
// table view first paints rows.
#pragma once

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTableView>
#include <QTimer>

#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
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

// A watch on `view` timing by `clock` its three paints with rows (the first, sorted, filtered):
// `next` makes the change of the `step` after each; after the last it prints the times and the
// peak resident size and quits.
inline RowsPainted* timeThreeSteps(QTableView* view, const QElapsedTimer& clock, int& step,
                                   std::function<void()> next) {
    auto times = std::make_shared<std::array<double, 3>>();
    return new RowsPainted(view, [&clock, &step, times, next = std::move(next)] {
        (*times)[step] = double(clock.nsecsElapsed()) / 1e6;
        if (++step < 3) {
            QTimer::singleShot(0, next);
            return;
        }
        std::printf("first_ms %.1f\nsort_ms %.1f\nfilter_ms %.1f\nrss_kb %ld\n", (*times)[0],
                    (*times)[1], (*times)[2], peakKb());
        QCoreApplication::quit();
    });
}

}  // namespace veldorik::bench
