/*
 * Writes the report workbook in three stages that share one Book. create makes the sheets, formats
 * and headers; add writes each row and updates the counters; finish writes the summary from those
 * counters, then the history, and puts the file in place. A cell that fails to write does not stop
 * add: the first failure is kept in the Book and finish reports it.
 */
#include "report/ReportWriter.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "report/CLocaleScope.h"
#include "report/ReportBook.h"

namespace veldorik {

std::string_view changeMarkText(ChangeMark mark) {
    switch (mark) {
        case ChangeMark::Lost: return "▼";
        case ChangeMark::Back: return "▲";
        case ChangeMark::Other: return "◆";
        case ChangeMark::None: break;
    }
    return "";
}

ReportWriter::ReportWriter(std::unique_ptr<Book> book) : m_book(std::move(book)) {}
// Defined here, where ReportBook.h has been included, because unique_ptr cannot delete a Book that
// is only declared.
ReportWriter::~ReportWriter() = default;

std::variant<std::unique_ptr<ReportWriter>, Message> ReportWriter::create(const std::string& path,
                                                                          ReportHead head,
                                                                          std::size_t rowsPerSheet) {
    const CLocaleScope cLocale;  // numbers as XLSX writes them
    auto book = std::make_unique<Book>();
    book->path = path;
    book->head = std::move(head);
    // At least 2 leaves room for the header and one row, so 0 becomes 2; a larger request is cut
    // to kSheetRows.
    book->rowLimit = static_cast<lxw_row_t>(std::clamp<std::size_t>(rowsPerSheet, 2, kSheetRows));
    book->file = std::make_unique<ReportFile>(path);
    lxw_workbook_options options{};
    // In this mode libxlsxwriter keeps only the current row in memory, so each sheet must be
    // filled from the top down and an earlier row cannot be revisited.
    options.constant_memory = LXW_TRUE;
    book->workbook = workbook_new_opt(book->file->writtenName().c_str(), &options);
    if (!book->workbook)
        return Message(Message::Id::ReportNotWritten, {path, "the workbook cannot be made"});
    lxw_workbook* wb = book->workbook;
    // The order must match kReportSheets, since the loop pairs them by index and the sheets are
    // added to the workbook in that order.
    report::Sheet* sheets[] = {&book->summary, &book->links.parts.emplace_back(),
                       &book->changes.parts.emplace_back(), &book->errors.parts.emplace_back(),
                       &book->history};
    for (std::size_t i = 0; i < std::size(kReportSheets); ++i) {
        sheets[i]->name = std::string(kReportSheets[i]);
        // This points into the Book on the heap, so it stays valid when the unique_ptr is moved
        // into the writer.
        sheets[i]->failure = &book->failure;
        sheets[i]->sheet = workbook_add_worksheet(wb, sheets[i]->name.c_str());
        if (!sheets[i]->sheet)
            return Message(Message::Id::ReportNotWritten,
                           {path, "the sheet " + sheets[i]->name + " cannot be made"});
    }
    if (!book->makeFormats())
        return Message(Message::Id::ReportNotWritten, {path, "the formats cannot be made"});
    // Both series share their titles because writeLink fills both.
    book->links.titles = book->changes.titles = book->linkTitles();
    book->errors.titles = {"Строка", "Страница", "Акцептор", "Текст ссылки", "Ошибка"};
    for (report::Series* series : {&book->links, &book->changes, &book->errors})
        series->first().header(series->titles, book->bold);
    // The constructor is private, so make_unique cannot call it.
    return std::unique_ptr<ReportWriter>(new ReportWriter(std::move(book)));
}

void ReportWriter::add(const ReportRow& row) {
    const CLocaleScope cLocale;  // numbers as XLSX writes them
    Book& b = *m_book;
    b.count(row);
    b.writeLink(b.links, row);
    if (row.change != ChangeMark::None) {
        ++b.changed;
        // Losses are part of the changes: a Lost row raises both counters, a Back row only the
        // first.
        if (row.change == ChangeMark::Lost) ++b.losses;
        b.writeLink(b.changes, row);
    }
    if (!row.error.empty()) {
        report::Sheet& s = b.room(b.errors);
        // Takes the next free row and moves the counter on; the header has set it to 1, so the
        // first error goes right below it.
        const lxw_row_t r = s.rows++;
        s.number(r, 0, static_cast<double>(row.line));
        s.text(r, 1, row.donor, nullptr);
        s.text(r, 2, row.acceptor, nullptr);
        s.text(r, 3, row.anchor, nullptr);
        s.text(r, 4, row.error, nullptr);
    }
}

// Must come before finish, which reads both values for the summary. An absent price clears the one
// given to create.
void ReportWriter::setPaidQueries(std::size_t queries, std::optional<double> price) {
    m_book->head.paidQueries = queries;
    m_book->head.price = price;
}

std::optional<Message> ReportWriter::finish(const std::vector<RunTotals>& history) {
    const CLocaleScope cLocale;  // numbers as XLSX writes them
    Book& b = *m_book;
    // The workbook is null after any earlier finish, successful or failed, so a second call ends
    // here.
    if (!b.workbook) return Message(Message::Id::ReportNotWritten, {b.path, "already written"});
    // The summary has to wait until now, as its counts are complete only after the last add.
    b.writeSummary();
    b.links.close();
    b.changes.close();
    b.errors.close();
    b.writeHistory(history);
    b.setUpPrint();
    const auto failed = [&](std::string why) {
        // The message ends the sentence itself.
        while (!why.empty() && why.back() == '.') why.pop_back();
        // Frees the workbook only if workbook_close has not already done so; this lets failures
        // before and after the close share one path.
        if (b.workbook) lxw_workbook_free(b.workbook);
        b.workbook = nullptr;
        b.file->drop();
        return Message(Message::Id::ReportNotWritten, {b.path, why});
    };
    const auto systemError = [](int error) {
        char buf[256];
        // This relies on the GNU strerror_r, which returns the text and may leave buf unused.
        return std::string(strerror_r(error, buf, sizeof buf));
    };
    // A cell that was not written is a report that is not whole.
    if (b.failure.error != LXW_NO_ERROR)
        return failed(b.failure.where + ": " + lxw_strerror(b.failure.error));
    // libxlsxwriter tells a file it cannot create on standard error in its own words; the
    // caller tells it here instead.
    if (const int error = b.file->open(); error != 0) return failed(systemError(error));
    if (b.file->inPlace()) {
        // Opening the target first gives errno, and so the system's own reason when it cannot be
        // written.
        if (FILE* probe = std::fopen(b.path.c_str(), "wb")) std::fclose(probe);
        else return failed(systemError(errno));
    }
    const lxw_error result = workbook_close(b.workbook);
    // workbook_close frees the workbook even when it fails, so the pointer is cleared before the
    // result is looked at; otherwise failed would free it twice.
    b.workbook = nullptr;
    if (result != LXW_NO_ERROR) return failed(lxw_strerror(result));
    if (const int error = b.file->commit(); error != 0) return failed(systemError(error));
    return std::nullopt;
}

}  // namespace veldorik
