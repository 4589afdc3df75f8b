/*
 * Gathers the tip as a list of lines, one for each fact that applies, and joins them with newlines
 * at the end. The copy's date goes on either kind of cell, while the mismatch and warranty lines
 * need linkCell. With no lines gathered, the join gives an empty string.
 */
#include "CopyTip.h"

#include <QDate>
#include <QStringList>
#include <chrono>

#include "LocalTimes.h"
#include "history/HistoryTypes.h"
#include "search/RowTerms.h"

namespace veldorik {
namespace {

// "31.12.2099".
QString shownDay(std::chrono::year_month_day day) {
    return QDate(int(day.year()), int(unsigned(day.month())), int(unsigned(day.day())))
        .toString(QStringLiteral("dd.MM.yyyy"));
}

// Whether the row's loss came within its warranty, and until when that held.
QString warrantyTip(const RowReport& report) {
    // This tests whether a value is held: a held false passes and gets the after-warranty wording.
    if (!report.lostInWarranty) return {};
    const std::optional<std::chrono::year_month_day> until =
        report.link ? report.link->terms.warrantyUntil : std::nullopt;
    const QString day =
        until ? QStringLiteral(" (гарантия до %1)").arg(shownDay(*until)) : QString();
    return (*report.lostInWarranty ? QStringLiteral("ссылка потеряна в гарантийный срок")
                                   : QStringLiteral("ссылка потеряна после гарантийного срока")) +
           day;
}

}  // namespace

QString copyTip(const RowReport& report, bool linkCell) {
    QStringList tip;
    if (report.copy.copyDate)
        tip << QStringLiteral("копия Яндекса от %1")
                   .arg(localCheckDate(
                       isoUtc(std::chrono::system_clock::from_time_t(*report.copy.copyDate))));
    if (linkCell && report.mismatch != CopyMismatch::None)
        tip << QString::fromStdString(std::string(mismatchText(report.mismatch)));
    // Tested here as well as in warrantyTip, since an empty string in the list would still add a
    // blank line.
    if (linkCell && report.lostInWarranty) tip << warrantyTip(report);
    return tip.join(QLatin1Char('\n'));
}

}  // namespace veldorik
