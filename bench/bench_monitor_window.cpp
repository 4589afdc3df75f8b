// The monitor window of the benchmark: opened over the history given, its first rows painted,
// then sorted by date and filtered by text as the user would. Prints the times to the rows
// painted (ms) and its peak resident size.
#include <QApplication>
#include <QHeaderView>
#include <QTimer>

#include <cstdlib>

#include "FilterHeader.h"
#include "MonitorBench.h"
#include "MonitorModel.h"
#include "MonitorWindow.h"

using namespace veldorik;
using namespace veldorik::bench;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QElapsedTimer clock;
    clock.start();
    MonitorWindow window(QString::fromLocal8Bit(argv[1]));
    if (std::getenv("BENCH_TRACE")) {
        std::fprintf(stderr, "made %.1f\n", double(clock.nsecsElapsed()) / 1e6);
        QObject::connect(window.model(), &MonitorModel::firstRows, [&] {
            std::fprintf(stderr, "rows %.1f\n", double(clock.nsecsElapsed()) / 1e6);
        });
    }
    auto* view = window.findChild<QTableView*>(QStringLiteral("LinkTable"));
    int step = 0;
    RowsPainted* watch = nullptr;
    // The rows painted after the model's first rows of what was asked.
    QObject::connect(window.model(), &MonitorModel::firstRows, [&] { watch->arm(); });
    const auto next = [&] {
        clock.restart();
        if (step == 1) view->horizontalHeader()->setSortIndicator(int(LinkColumn::Checked), Qt::DescendingOrder);
        if (step == 2) {
            auto* header = window.findChild<FilterHeader*>(QStringLiteral("FilterHeader"));
            header->field(0)->setText(QString::fromLatin1(kFilterText.data()));
            emit header->filtersConfirmed();
        }
    };
    watch = timeThreeSteps(view, clock, step, next);
    window.show();
    return QApplication::exec();
}
