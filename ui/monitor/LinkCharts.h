#pragma once

#include <QWidget>

#include <vector>

#include "monitor/TrackedLinks.h"

namespace veldorik {

// A link's checks over time: a band for each of its three verdicts ("Страница в Яше", "Ссылка
// в Яше", "На странице"), a stretch of the band's colour from each check to the next, the
// check's details on hover.
class LinkTimeline : public QWidget {
public:
    explicit LinkTimeline(QWidget* parent = nullptr);
    void setChecks(std::vector<LinkCheck> checks);
    const std::vector<LinkCheck>& checks() const { return m_checks; }
    // The check drawn at `x`, if any.
    const LinkCheck* checkAt(int x) const;
    QSize sizeHint() const override { return {600, 96}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect plot() const;
    int xOf(std::size_t i) const;
    std::vector<LinkCheck> m_checks;
    std::vector<double> m_times;  // seconds since the epoch of each check
};

// An acceptor's links over time: how many were checked and how many of them lost, each day.
class AcceptorChart : public QWidget {
public:
    explicit AcceptorChart(QWidget* parent = nullptr);
    void setDays(QString acceptor, std::vector<AcceptorDay> days);
    const std::vector<AcceptorDay>& days() const { return m_days; }
    QSize sizeHint() const override { return {600, 96}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect plot() const;
    QString m_acceptor;
    std::vector<AcceptorDay> m_days;
};

// The colour a verdict of the band `band` (0 page, 1 link, 2 live) is drawn in.
QColor verdictColour(std::size_t band, const std::string& verdict, bool failed);

}  // namespace veldorik
