// The baseline of the monitor's benchmark: a bare Qt program that shows the same SELECT through
// QSqlQueryModel in a QTableView, then sorted by date and filtered by text. Prints the times to
// the first rows painted (ms) and its peak resident size.
#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QTimer>

#include "MonitorBench.h"

using namespace veldorik::bench;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QElapsedTimer clock;
    clock.start();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) return 1;
    QSqlQueryModel model;
    QTableView view;
    view.resize(1000, 640);
    const QString select = QString::fromLatin1(kMonitorSelect.data(), qsizetype(kMonitorSelect.size()));
    int step = 0;
    RowsPainted* watch = nullptr;
    const auto next = [&] {
        clock.restart();
        if (step == 1) model.setQuery(select + QStringLiteral(" ORDER BY t.checked_at DESC, t.id DESC"), db);
        if (step == 2)
            model.setQuery(select + QStringLiteral(" AND (CASE WHEN t.donor <> '' THEN t.donor ELSE "
                                                   "t.page END) LIKE '%") +
                               QString::fromLatin1(kFilterText.data()) + QStringLiteral("%' ORDER BY t.checked_at DESC, t.id DESC"),
                           db);
        watch->arm();
    };
    watch = timeThreeSteps(&view, clock, step, next);
    model.setQuery(select + QStringLiteral(" ORDER BY t.id"), db);
    view.setModel(&model);
    watch->arm();
    view.show();
    return QApplication::exec();
}
