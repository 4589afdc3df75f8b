#include "report/ReportWriter.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "report/ReportFile.h"

#include "report/CLocaleScope.h"

namespace veldorik {
namespace {


// Colours of a changed verdict, as the window's grid shows them.
constexpr lxw_color_t kLostColour = 0xF4C7C3;
constexpr lxw_color_t kBackColour = 0xC8E6C9;
constexpr lxw_color_t kOtherColour = 0xFFF2CC;

constexpr double kDateWidth = 17;   // "31.12.2024 23:59" and a little room
constexpr double kMaxWidth = 80;

// Characters of UTF-8 text: a column as wide as its longest text.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

lxw_datetime localDateTime(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
            static_cast<double>(tm.tm_sec)};
}

// The first write that failed, where it was: the report's failure.
struct WriteFailure {
    lxw_error error = LXW_NO_ERROR;
    std::string where;
};

// A sheet written a row at a time, its columns made as wide as what was written in them.
struct Sheet {
    lxw_worksheet* sheet = nullptr;
    std::string name;
    lxw_row_t rows = 0;  // written so far, the header included
    std::vector<double> widths;
    WriteFailure* failure = nullptr;

    void check(lxw_error result, lxw_row_t row, lxw_col_t column) {
        if (result == LXW_NO_ERROR || !failure || failure->error != LXW_NO_ERROR) return;
        failure->error = result;
        failure->where = "the sheet " + name + ", row " + std::to_string(row + 1) + ", column " +
                         std::to_string(column + 1);
    }

    void note(lxw_col_t column, double width) {
        if (widths.size() <= column) widths.resize(column + 1, 0);
        widths[column] = std::max(widths[column], std::min(width, kMaxWidth));
    }
    // A cell's text is always written as a string: a text that begins with = + - or @ stays
    // text, never a formula.
    void text(lxw_row_t row, lxw_col_t column, std::string_view value, lxw_format* format) {
        if (value.empty()) {
            if (format) check(worksheet_write_blank(sheet, row, column, format), row, column);
            return;
        }
        check(worksheet_write_string(sheet, row, column, std::string(value).c_str(), format), row,
              column);
        note(column, static_cast<double>(characters(value)) + 2);
    }
    void number(lxw_row_t row, lxw_col_t column, double value, lxw_format* format = nullptr) {
        check(worksheet_write_number(sheet, row, column, value, format), row, column);
        note(column, 10);
    }
    void date(lxw_row_t row, lxw_col_t column, std::time_t when, lxw_format* format) {
        lxw_datetime dt = localDateTime(when);
        check(worksheet_write_datetime(sheet, row, column, &dt, format), row, column);
        note(column, kDateWidth);
    }
    void header(const std::vector<std::string>& titles, lxw_format* format) {
        for (std::size_t c = 0; c < titles.size(); ++c)
            text(0, static_cast<lxw_col_t>(c), titles[c], format);
        rows = 1;
        worksheet_freeze_panes(sheet, 1, 0);
    }
    // The widths, and an autofilter over the rows written.
    void close(bool filter) {
        for (std::size_t c = 0; c < widths.size(); ++c)
            worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                 std::max(widths[c], 6.0), nullptr);
        if (filter && !widths.empty())
            worksheet_autofilter(sheet, 0, 0, rows - 1, static_cast<lxw_col_t>(widths.size() - 1));
    }
};

// A sheet's rows past its limit go on in a sheet of the same name with a number: "Ссылки",
// "Ссылки 2", ... each with the header.
struct Series {
    std::deque<Sheet> parts;
    std::vector<std::string> titles;
    Sheet& first() { return parts.front(); }
    void close() {
        for (Sheet& part : parts) part.close(true);
    }
};

// The verdicts of one check counted in the order they first came.
struct Counts {
    std::vector<std::pair<std::string, std::size_t>> items;
    void add(const std::string& verdict) {
        if (verdict.empty()) return;
        for (auto& [v, n] : items)
            if (v == verdict) {
                ++n;
                return;
            }
        items.emplace_back(verdict, 1);
    }
};

}  // namespace

std::string_view changeMarkText(ChangeMark mark) {
    switch (mark) {
        case ChangeMark::Lost: return "▼";
        case ChangeMark::Back: return "▲";
        case ChangeMark::Other: return "◆";
        case ChangeMark::None: break;
    }
    return "";
}

struct ReportWriter::Book {
    std::string path;
    ReportHead head;
    std::unique_ptr<ReportFile> file;
    lxw_workbook* workbook = nullptr;
    lxw_row_t rowLimit = kSheetRows;
    WriteFailure failure;
    Sheet summary, history;
    Series links, changes, errors;
    lxw_format *bold = nullptr, *date = nullptr, *lost = nullptr, *back = nullptr,
               *other = nullptr, *money = nullptr;
    Counts page, link, live;
    std::size_t lines = 0, changed = 0, losses = 0;

    ~Book() {
        // A workbook never finished is dropped with its temporary files, and no file written.
        if (workbook) lxw_workbook_free(workbook);
    }

    std::vector<std::string> linkTitles() const {
        std::vector<std::string> titles = {"Строка", "Страница", "Акцептор", "Текст ссылки"};
        titles.insert(titles.end(), head.otherHeaders.begin(), head.otherHeaders.end());
        for (const char* t :
             {"Страница в Яше", "Ссылка в Яше", "На странице", "Было: страница в Яше",
              "Было: ссылка в Яше", "Было: на странице", "Проверено ранее", "href", "rel", "HTTP",
              "Конечный адрес", "Ошибка", "Изменение"})
            titles.emplace_back(t);
        if (head.robotView) titles.insert(titles.end(), {"robots.txt", "Робот Яндекса"});
        return titles;
    }

    lxw_format* changeFormat(ChangeMark mark) const {
        switch (mark) {
            case ChangeMark::Lost: return lost;
            case ChangeMark::Back: return back;
            case ChangeMark::Other: return other;
            case ChangeMark::None: break;
        }
        return nullptr;
    }

    // The sheet of the series the next row goes to: its last, or a new one when that is full.
    Sheet& room(Series& series) {
        if (series.parts.back().rows < rowLimit) return series.parts.back();
        Sheet& next = series.parts.emplace_back();
        next.name = series.first().name + " " + std::to_string(series.parts.size());
        next.failure = &failure;
        next.sheet = workbook_add_worksheet(workbook, next.name.c_str());
        if (!next.sheet) {
            series.parts.pop_back();
            if (failure.error == LXW_NO_ERROR)
                failure = {LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE,
                           "the sheet " + next.name + " cannot be made"};
            return series.parts.back();
        }
        next.header(series.titles, bold);
        return next;
    }

    void writeLink(Series& series, const ReportRow& row) {
        Sheet& sheet = room(series);
        const lxw_row_t r = sheet.rows++;
        lxw_col_t c = 0;
        sheet.number(r, c++, static_cast<double>(row.line));
        sheet.text(r, c++, row.donor, nullptr);
        sheet.text(r, c++, row.acceptor, nullptr);
        sheet.text(r, c++, row.anchor, nullptr);
        for (std::size_t i = 0; i < head.otherHeaders.size(); ++i, ++c)
            sheet.text(r, c, i < row.others.size() ? row.others[i] : "", nullptr);
        // A verdict that differs from the previous one is coloured as its change.
        const auto verdict = [&](const std::string& now, const std::string& before) {
            const bool changed = !before.empty() && now != before;
            sheet.text(r, c++, now, changed ? changeFormat(row.change) : nullptr);
        };
        verdict(row.pageVerdict, row.previousPage);
        verdict(row.linkVerdict, row.previousLink);
        verdict(row.liveVerdict, row.previousLive);
        sheet.text(r, c++, row.previousPage, nullptr);
        sheet.text(r, c++, row.previousLink, nullptr);
        sheet.text(r, c++, row.previousLive, nullptr);
        if (row.previousWhen) sheet.date(r, c, *row.previousWhen, date);
        ++c;
        sheet.text(r, c++, row.href, nullptr);
        sheet.text(r, c++, row.rel, nullptr);
        if (row.status) sheet.number(r, c, *row.status);
        ++c;
        sheet.text(r, c++, row.finalAddress, nullptr);
        sheet.text(r, c++, row.error, nullptr);
        sheet.text(r, c++, changeMarkText(row.change), changeFormat(row.change));
        if (!head.robotView) return;
        sheet.text(r, c++, row.robotsTxt, nullptr);
        sheet.text(r, c++, row.robotView, nullptr);
    }

    void writeSummary() {
        Sheet& s = summary;
        lxw_row_t r = 0;
        const auto label = [&](const char* text) { s.text(r, 0, text, bold); };
        label("Проверка");
        s.date(r++, 1, head.when, date);
        label("Поиск");
        s.text(r++, 1, head.backend, nullptr);
        label("Строк проверено");
        s.number(r++, 1, static_cast<double>(lines));
        label("Изменений с прошлой проверки");
        s.number(r++, 1, static_cast<double>(changed));
        label("Из них потерь");
        s.number(r++, 1, static_cast<double>(losses));
        if (head.paidQueries) {
            label("Платных запросов");
            s.number(r++, 1, static_cast<double>(*head.paidQueries));
        }
        if (head.price) {
            label("Их цена, ₽");
            s.number(r++, 1, *head.price, money);
        }
        ++r;
        s.text(r, 0, "Проверка", bold);
        s.text(r, 1, "Вердикт", bold);
        s.text(r, 2, "Строк", bold);
        ++r;
        // The chart shows the live check's shares, or else the index's.
        const Counts* charted = !live.items.empty() ? &live : !link.items.empty() ? &link : &page;
        lxw_row_t chartFirst = 0, chartLast = 0;
        const char* chartTitle = "";
        for (const auto& [title, counts] : {std::pair{"Страница в Яше", &page},
                                            std::pair{"Ссылка в Яше", &link},
                                            std::pair{"На странице", &live}}) {
            if (counts->items.empty()) continue;
            if (counts == charted) {
                chartFirst = r;
                chartLast = r + static_cast<lxw_row_t>(counts->items.size()) - 1;
                chartTitle = title;
            }
            for (const auto& [verdict, n] : counts->items) {
                s.text(r, 0, title, nullptr);
                s.text(r, 1, verdict, nullptr);
                s.number(r++, 2, static_cast<double>(n));
            }
        }
        if (!charted->items.empty()) {
            lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_PIE);
            chart_title_set_name(chart, chartTitle);
            lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
            chart_series_set_categories(series, s.name.c_str(), chartFirst, 1, chartLast, 1);
            chart_series_set_values(series, s.name.c_str(), chartFirst, 2, chartLast, 2);
            chart_series_set_labels(series);
            chart_series_set_labels_options(series, LXW_FALSE, LXW_FALSE, LXW_TRUE);
            worksheet_insert_chart(s.sheet, 0, 4, chart);
        }
        s.rows = r;
        s.close(false);
    }

    void writeHistory(const std::vector<RunTotals>& runs) {
        Sheet& s = history;
        s.header({"Дата", "Строк", "Страниц в индексе", "Ссылок в индексе", "Ссылок на страницах"},
                 bold);
        for (const RunTotals& run : runs) {
            const lxw_row_t r = s.rows++;
            s.date(r, 0, run.when, date);
            s.number(r, 1, static_cast<double>(run.lines));
            s.number(r, 2, static_cast<double>(run.pagesIndexed));
            s.number(r, 3, static_cast<double>(run.linksIndexed));
            s.number(r, 4, static_cast<double>(run.liveFound));
        }
        if (!runs.empty()) {
            lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_LINE);
            chart_title_set_name(chart, "Проверки");
            for (lxw_col_t c = 1; c <= 4; ++c) {
                lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
                chart_series_set_categories(series, s.name.c_str(), 1, 0, s.rows - 1, 0);
                chart_series_set_values(series, s.name.c_str(), 1, c, s.rows - 1, c);
                chart_series_set_name_range(series, s.name.c_str(), 0, c);
            }
            worksheet_insert_chart(s.sheet, 0, 6, chart);
        }
        s.close(true);
    }
};

ReportWriter::ReportWriter(std::unique_ptr<Book> book) : m_book(std::move(book)) {}
ReportWriter::~ReportWriter() = default;

std::variant<std::unique_ptr<ReportWriter>, Message> ReportWriter::create(const std::string& path,
                                                                          ReportHead head,
                                                                          std::size_t rowsPerSheet) {
    const CLocaleScope cLocale;  // numbers as XLSX writes them
    auto book = std::make_unique<Book>();
    book->path = path;
    book->head = std::move(head);
    book->rowLimit = static_cast<lxw_row_t>(std::clamp<std::size_t>(rowsPerSheet, 2, kSheetRows));
    book->file = std::make_unique<ReportFile>(path);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    book->workbook = workbook_new_opt(book->file->writtenName().c_str(), &options);
    if (!book->workbook)
        return Message(Message::Id::ReportNotWritten, {path, "the workbook cannot be made"});
    lxw_workbook* wb = book->workbook;
    Sheet* sheets[] = {&book->summary, &book->links.parts.emplace_back(),
                       &book->changes.parts.emplace_back(), &book->errors.parts.emplace_back(),
                       &book->history};
    for (std::size_t i = 0; i < std::size(kReportSheets); ++i) {
        sheets[i]->name = std::string(kReportSheets[i]);
        sheets[i]->failure = &book->failure;
        sheets[i]->sheet = workbook_add_worksheet(wb, sheets[i]->name.c_str());
        if (!sheets[i]->sheet)
            return Message(Message::Id::ReportNotWritten,
                           {path, "the sheet " + sheets[i]->name + " cannot be made"});
    }
    // "Сводка" prints on one landscape page, its chart beside its counts.
    worksheet_set_landscape(book->summary.sheet);
    worksheet_fit_to_pages(book->summary.sheet, 1, 1);
    book->bold = workbook_add_format(wb);
    format_set_bold(book->bold);
    book->date = workbook_add_format(wb);
    format_set_num_format(book->date, "dd.mm.yyyy hh:mm");
    book->money = workbook_add_format(wb);
    format_set_num_format(book->money, "#,##0.00");
    for (auto [format, colour] : {std::pair{&book->lost, kLostColour},
                                  std::pair{&book->back, kBackColour},
                                  std::pair{&book->other, kOtherColour}}) {
        *format = workbook_add_format(wb);
        format_set_bg_color(*format, colour);
    }
    book->links.titles = book->changes.titles = book->linkTitles();
    book->errors.titles = {"Строка", "Страница", "Акцептор", "Текст ссылки", "Ошибка"};
    for (Series* series : {&book->links, &book->changes, &book->errors})
        series->first().header(series->titles, book->bold);
    return std::unique_ptr<ReportWriter>(new ReportWriter(std::move(book)));
}

void ReportWriter::add(const ReportRow& row) {
    const CLocaleScope cLocale;  // numbers as XLSX writes them
    Book& b = *m_book;
    ++b.lines;
    b.page.add(row.pageVerdict);
    b.link.add(row.linkVerdict);
    b.live.add(row.liveVerdict);
    b.writeLink(b.links, row);
    if (row.change != ChangeMark::None) {
        ++b.changed;
        if (row.change == ChangeMark::Lost) ++b.losses;
        b.writeLink(b.changes, row);
    }
    if (!row.error.empty()) {
        Sheet& s = b.room(b.errors);
        const lxw_row_t r = s.rows++;
        s.number(r, 0, static_cast<double>(row.line));
        s.text(r, 1, row.donor, nullptr);
        s.text(r, 2, row.acceptor, nullptr);
        s.text(r, 3, row.anchor, nullptr);
        s.text(r, 4, row.error, nullptr);
    }
}

void ReportWriter::setPaidQueries(std::size_t queries, std::optional<double> price) {
    m_book->head.paidQueries = queries;
    m_book->head.price = price;
}

std::optional<Message> ReportWriter::finish(const std::vector<RunTotals>& history) {
    const CLocaleScope cLocale;  // numbers as XLSX writes them
    Book& b = *m_book;
    if (!b.workbook) return Message(Message::Id::ReportNotWritten, {b.path, "already written"});
    b.writeSummary();
    b.links.close();
    b.changes.close();
    b.errors.close();
    b.writeHistory(history);
    const auto failed = [&](std::string why) {
        // The message ends the sentence itself.
        while (!why.empty() && why.back() == '.') why.pop_back();
        if (b.workbook) lxw_workbook_free(b.workbook);
        b.workbook = nullptr;
        b.file->drop();
        return Message(Message::Id::ReportNotWritten, {b.path, why});
    };
    const auto systemError = [](int error) {
        char buf[256];
        return std::string(strerror_r(error, buf, sizeof buf));
    };
    // A cell that was not written is a report that is not whole.
    if (b.failure.error != LXW_NO_ERROR)
        return failed(b.failure.where + ": " + lxw_strerror(b.failure.error));
    // libxlsxwriter tells a file it cannot create on standard error in its own words; the
    // caller tells it here instead.
    if (const int error = b.file->open(); error != 0) return failed(systemError(error));
    if (b.file->inPlace()) {
        if (FILE* probe = std::fopen(b.path.c_str(), "wb")) std::fclose(probe);
        else return failed(systemError(errno));
    }
    const lxw_error result = workbook_close(b.workbook);
    b.workbook = nullptr;
    if (result != LXW_NO_ERROR) return failed(lxw_strerror(result));
    if (const int error = b.file->commit(); error != 0) return failed(systemError(error));
    return std::nullopt;
}

}  // namespace veldorik
