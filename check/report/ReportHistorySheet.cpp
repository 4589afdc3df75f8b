// "История": a row a run, and a chart by date with a point a run (two runs of one day are two
// points), its axis of dates shown as dates.
#include <algorithm>

#include "report/ReportBook.h"

namespace veldorik {

void ReportWriter::Book::writeHistory(const std::vector<RunTotals>& runs) {
    report::Sheet& s = history;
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
        // A scatter's horizontal axis is of values: each run stands at its own time.
        lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS);
        chart_title_set_name(chart, "Проверки");
        // Runs of a day or two apart by their hours too.
        const auto [first, last] = std::minmax_element(
            runs.begin(), runs.end(),
            [](const RunTotals& a, const RunTotals& b) { return a.when < b.when; });
        constexpr std::time_t kTwoDays = 172800;
        chart_axis_set_num_format(
            chart->x_axis, last->when - first->when < kTwoDays ? "dd.mm.yyyy hh:mm" : "dd.mm.yyyy");
        chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
        // The rows grey, what is counted in shades of what counts.
        constexpr lxw_color_t kColours[] = {0x9E9E9E, 0x1E88E5, 0x8E24AA, 0x43A047};
        for (lxw_col_t c = 1; c <= 4; ++c) {
            lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
            chart_series_set_categories(series, s.name.c_str(), 1, 0, s.rows - 1, 0);
            chart_series_set_values(series, s.name.c_str(), 1, c, s.rows - 1, c);
            chart_series_set_name_range(series, s.name.c_str(), 0, c);
            lxw_chart_line line{};
            line.color = kColours[c - 1];
            chart_series_set_line(series, &line);
            lxw_chart_fill fill{};
            fill.color = kColours[c - 1];
            chart_series_set_marker_fill(series, &fill);
            chart_series_set_marker_line(series, &line);
        }
        worksheet_insert_chart(s.sheet, 0, 6, chart);
    }
    s.close(true);
}

}  // namespace veldorik
