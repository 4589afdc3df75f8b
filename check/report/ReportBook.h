#pragma once

// The workbook of a report as it is being written; its parts (the rows of "Ссылки", "Сводка",
// "История", the print set-up) are each written in a file of their own.
#include <xlsxwriter.h>

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "report/ReportColours.h"
#include "report/ReportFile.h"
#include "report/ReportSheet.h"
#include "report/ReportTerms.h"
#include "report/ReportWriter.h"

namespace veldorik {

struct ReportWriter::Book {
    std::string path;
    ReportHead head;
    std::unique_ptr<ReportFile> file;
    lxw_workbook* workbook = nullptr;
    lxw_row_t rowLimit = kSheetRows;
    report::WriteFailure failure;
    report::Sheet summary, history;
    report::Series links, changes, errors;
    lxw_format *bold = nullptr, *title = nullptr, *date = nullptr, *day = nullptr, *lost = nullptr,
               *back = nullptr, *other = nullptr, *money = nullptr,
               *hyperlink = nullptr;
    // A verdict cell's fill by its meaning (Meaning's order).
    std::array<lxw_format*, 4> meanings{};
    report::Counts page, link, live;
    std::size_t lines = 0, changed = 0, losses = 0, failures = 0;
    std::size_t notInCopy = 0, goneFromPage = 0;
    WarrantyLosses warranty;
    // The acceptors' sites for the title, the first few, and how many more.
    std::vector<std::string> sites;
    std::set<std::string> seenSites;
    // The first and the last check the report covers.
    std::optional<std::time_t> firstCheck, lastCheck;
    // What each of the table's other columns holds.
    std::vector<TermColumn> otherKinds;
    // "Ссылки" prints its columns up to this one (the error's), not the technical ones.
    lxw_col_t lastPrinted = 0;

    ~Book() {
        // A workbook never finished is dropped with its temporary files, and no file written.
        if (workbook) lxw_workbook_free(workbook);
    }

    // ReportBook.cpp: the formats, the sheets' rooms.
    bool makeFormats();
    lxw_format* changeFormat(ChangeMark mark) const;
    lxw_format* meaningFormat(std::string_view verdict) const;
    report::Sheet& room(report::Series& series);
    // Every sheet landscape, fit to its page's width; "Ссылки" and "Изменения" to their error
    // column with the header on every page.
    void setUpPrint();

    // ReportLinks.cpp: "Ссылки" and what the summary counts of a row.
    std::vector<std::string> linkTitles();
    void writeLink(report::Series& series, const ReportRow& row);
    void count(const ReportRow& row);

    // ReportSummary.cpp, ReportHistorySheet.cpp.
    void writeSummary();
    void writeHistory(const std::vector<RunTotals>& runs);

private:
    lxw_row_t writeSummaryHead(lxw_row_t r);
    lxw_row_t writeWarranty(lxw_row_t r);
    lxw_row_t writeVerdicts(lxw_row_t r);
    std::string reportTitle() const;
};

}  // namespace veldorik
