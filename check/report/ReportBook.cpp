/*
 * Makes the workbook's cell formats, picks one for a verdict or a change, opens a further sheet
 * when a series is full and sets the pages up for printing. makeFormats() comes first, since the
 * other methods hand out the pointers it stores. room() finds the sheet for a row as rows are
 * written; setUpPrint() reads the row counts this leaves, so it belongs after the last row.
 */
#include "report/ReportBook.h"

namespace veldorik {
namespace {

// Colours of a changed verdict's mark, as the window's grid shows them.
constexpr lxw_color_t kLostColour = 0xF4C7C3;
constexpr lxw_color_t kBackColour = 0xC8E6C9;
constexpr lxw_color_t kOtherColour = 0xFFF2CC;

}  // namespace

bool ReportWriter::Book::makeFormats() {
    lxw_workbook* wb = workbook;
    bold = workbook_add_format(wb);
    format_set_bold(bold);
    title = workbook_add_format(wb);
    format_set_bold(title);
    format_set_font_size(title, 14);
    date = workbook_add_format(wb);
    format_set_num_format(date, "dd.mm.yyyy hh:mm");
    day = workbook_add_format(wb);
    format_set_num_format(day, "dd.mm.yyyy");
    money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    hyperlink = workbook_get_default_url_format(wb);
    for (auto [format, colour] : {std::pair{&lost, kLostColour}, std::pair{&back, kBackColour},
                                  std::pair{&other, kOtherColour}}) {
        *format = workbook_add_format(wb);
        format_set_bg_color(*format, colour);
    }
    // The index is cast to a Meaning, so the array's length and order must follow the enum: slot 2
    // holds the fill of Lost.
    for (std::size_t m = 0; m < meanings.size(); ++m) {
        meanings[m] = workbook_add_format(wb);
        format_set_bg_color(meanings[m], cellColour(static_cast<Meaning>(m)));
    }
    return bold && title && date && day && money && lost && back && other;
}

lxw_format* ReportWriter::Book::changeFormat(ChangeMark mark) const {
    switch (mark) {
        case ChangeMark::Lost:
            return lost;
        case ChangeMark::Back:
            return back;
        case ChangeMark::Other:
            return other;
        case ChangeMark::None:
            break;
    }
    return nullptr;
}

// An empty verdict stays unfilled, although verdictMeaning() would count it as NotChecked and so
// give it grey.
lxw_format* ReportWriter::Book::meaningFormat(std::string_view verdict) const {
    if (verdict.empty()) return nullptr;
    return meanings[static_cast<std::size_t>(verdictMeaning(verdict))];
}

// Only the last part is tried, so a series must already have one. The suffix counts the new part
// too: a series' second sheet ends in " 2". The caller takes the row itself by raising rows.
report::Sheet& ReportWriter::Book::room(report::Series& series) {
    if (series.parts.back().rows < rowLimit) return series.parts.back();
    report::Sheet& next = series.parts.emplace_back();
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

void ReportWriter::Book::setUpPrint() {
    const auto landscape = [](report::Sheet& s, uint16_t tall) {
        worksheet_set_landscape(s.sheet);
        worksheet_set_paper(s.sheet, 9);  // A4
        worksheet_fit_to_pages(s.sheet, 1, tall);
    };
    // "Сводка" on one page, its charts beside its counts; the rest as wide as the page.
    landscape(summary, 1);
    // A height of 0 lets the sheet run over as many pages as its rows need.
    landscape(history, 0);
    for (report::Series* series : {&links, &changes, &errors})
        for (report::Sheet& part : series->parts) {
            landscape(part, 0);
            worksheet_repeat_rows(part.sheet, 0, 0);
            // The last row is rows - 1, and the test for 0 keeps the unsigned count from wrapping.
            // lastPrinted comes from linkTitles(), which must have run.
            if (series != &errors)
                worksheet_print_area(part.sheet, 0, 0, part.rows > 0 ? part.rows - 1 : 0,
                                     lastPrinted);
        }
}

}  // namespace veldorik
