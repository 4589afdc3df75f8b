// The rows of a run whose donor page was behind a bot wall: the status line names them, since
// their link was not checked and none of them is a loss.
#include "ResultsTable.h"
#include "live/BotWalls.h"

namespace veldorik {

QString wallRowsNote(const ResultsModel& model) {
    int walls = 0;
    for (int row = 1; row < model.gridRowCount(); ++row) {
        if (model.earlier(row)) continue;
        const RowReport* report = model.rowReport(row);
        walls +=
            report && report->live && report->live->failed() && isWallFailure(report->live->error);
    }
    if (walls == 0) return {};
    return QStringLiteral(
               "Страниц за защитой от роботов: %1 (ссылка на них не проверена, это не потеря).")
        .arg(walls);
}

}  // namespace veldorik
