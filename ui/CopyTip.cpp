#include "CopyTip.h"

#include <QStringList>
#include <chrono>

#include "LocalTimes.h"
#include "history/HistoryTypes.h"
#include "search/RowTerms.h"

namespace veldorik {

QString copyTip(const RowReport& report, bool linkCell) {
    QStringList tip;
    if (report.copy.copyDate)
        tip << QStringLiteral("копия Яндекса от %1")
                   .arg(localCheckDate(
                       isoUtc(std::chrono::system_clock::from_time_t(*report.copy.copyDate))));
    if (linkCell && report.mismatch != CopyMismatch::None)
        tip << QString::fromStdString(std::string(mismatchText(report.mismatch)));
    return tip.join(QLatin1Char('\n'));
}

}  // namespace veldorik
