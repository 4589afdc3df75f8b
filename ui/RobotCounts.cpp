/*
 * Counts, over the rows of the results table, how many live verdicts hold each of three
 * robot-related parts, and joins the counts above zero into one line of text.
 */
#include "ResultsTable.h"
#include "live/RobotView.h"
#include "output/RowOutput.h"

namespace veldorik {

QString robotPartsNote(const ResultsModel& model) {
    constexpr std::string_view kParts[] = {kClosedInRobotsTxt, kHiddenFromRobot, kHiddenFromPeople};
    int counts[3] = {0, 0, 0};
    for (int row = 1; row < model.gridRowCount(); ++row) {
        const RowReport* report = model.rowReport(row);
        if (!report || model.earlier(row)) continue;
        // The parts are tested independently, so one row can add to several counts.
        for (int i = 0; i < 3; ++i) counts[i] += hasVerdictPart(report->liveVerdict, kParts[i]);
    }
    QStringList said;
    for (int i = 0; i < 3; ++i)
        if (counts[i] > 0)
            said << QStringLiteral("%1 - %2")
                        .arg(
                            QString::fromUtf8(kParts[i].data(), static_cast<int>(kParts[i].size())))
                        .arg(counts[i]);
    // An empty string comes back when no row held a part, not the heading alone.
    if (said.isEmpty()) return {};
    return QStringLiteral("На странице: %1.").arg(said.join(QStringLiteral(", ")));
}

}  // namespace veldorik
