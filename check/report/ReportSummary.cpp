// "Сводка": the title, the period, what the rows came to (failures, Yandex's copy against the
// page, losses within their warranty and their money, our costs when asked), the verdicts of
// each check counted, and a pie of the charted check coloured by what each verdict means.
#include <ctime>

#include "report/ReportBook.h"

namespace veldorik {
namespace {

constexpr std::string_view kFailedVerdict = "ошибка проверки";

}  // namespace

std::string ReportWriter::Book::reportTitle() const {
    if (!head.title.empty()) return head.title;
    if (sites.empty()) return "Отчёт о проверке ссылок";
    std::string title = "Ссылки на " + sites.front();
    for (std::size_t i = 1; i < sites.size(); ++i) title += ", " + sites[i];
    if (seenSites.size() > sites.size())
        title += " и ещё " + std::to_string(seenSites.size() - sites.size());
    return title;
}

lxw_row_t ReportWriter::Book::writeSummaryHead(lxw_row_t r) {
    report::Sheet& s = summary;
    const auto label = [&](const char* text) { s.text(r, 0, text, bold); };
    const auto count = [&](const char* text, std::size_t n) {
        label(text);
        s.number(r++, 1, static_cast<double>(n));
    };
    s.text(r, 0, reportTitle(), title);
    r += 2;
    label("Период");
    s.date(r, 1, firstCheck.value_or(head.when), date);
    s.date(r++, 2, lastCheck.value_or(std::time(nullptr)), date);
    label("Проверка");
    s.date(r++, 1, head.when, date);
    // A run of the live check alone asked no index.
    if (!head.backend.empty()) {
        label("Поиск");
        s.text(r++, 1, head.backend, nullptr);
    }
    count("Строк проверено", lines);
    count("Изменений с прошлой проверки", changed);
    count("Из них потерь", losses);
    count("Строк с ошибкой", failures);
    // The copy against the page: only where both were looked at.
    if (head.copies && !live.items.empty()) {
        count("В копии Яндекса ссылки нет", notInCopy);
        count("На странице ссылки уже нет", goneFromPage);
    }
    r = writeWarranty(r);
    if (head.costs && head.paidQueries) count("Платных запросов", *head.paidQueries);
    if (head.costs && head.price) {
        label("Их цена, ₽");
        s.number(r++, 1, *head.price, money);
    }
    return r;
}

// The losses within their warranty and their prices, a row a currency; then the same of each
// exchange when the table named them.
lxw_row_t ReportWriter::Book::writeWarranty(lxw_row_t r) {
    if (!warranty.known) return r;
    report::Sheet& s = summary;
    const auto sums = [&](const WarrantyLosses::Part& part, lxw_col_t c) {
        if (part.money.sums.empty()) {
            s.number(r, c, 0, money);
            s.text(r++, c + 1, "₽", nullptr);
        }
        for (const auto& [currency, sum] : part.money.sums) {
            s.number(r, c, sum, money);
            s.text(r++, c + 1, currency, nullptr);
        }
    };
    s.text(r, 0, "Потеряно в гарантийный срок", bold);
    s.number(r++, 1, static_cast<double>(warranty.all.lost));
    s.text(r, 0, "На сумму", bold);
    sums(warranty.all, 1);
    if (warranty.exchanges.empty()) return r;
    ++r;
    s.text(r, 0, "Биржа", bold);
    s.text(r, 1, "Потеряно в гарантийный срок", bold);
    s.text(r, 2, "На сумму", bold);
    s.text(r++, 3, "Валюта", bold);
    for (const auto& [exchange, part] : warranty.exchanges) {
        s.text(r, 0, exchange, nullptr);
        s.number(r, 1, static_cast<double>(part.lost));
        sums(part, 2);
    }
    return r;
}

lxw_row_t ReportWriter::Book::writeVerdicts(lxw_row_t r) {
    report::Sheet& s = summary;
    s.text(r, 0, "Проверка", bold);
    s.text(r, 1, "Вердикт", bold);
    s.text(r++, 2, "Строк", bold);
    // The chart shows the live check's shares, or else the index's: the last check counted, so
    // that the failures' row below it is in the chart too.
    const report::Counts* charted = !live.items.empty()   ? &live
                                    : !link.items.empty() ? &link
                                                          : &page;
    lxw_row_t chartFirst = r;
    std::vector<Meaning> slices;
    const char* chartTitle = "";
    for (const auto& [name, counts] :
         {std::pair{"Страница в Яше", &page}, std::pair{"Ссылка в Яше", &link},
          std::pair{"На странице", &live}}) {
        if (counts->items.empty()) continue;
        if (counts == charted) chartFirst = r, chartTitle = name;
        for (const auto& [verdict, n] : counts->items) {
            s.text(r, 0, name, nullptr);
            s.text(r, 1, verdict, meaningFormat(verdict));
            s.number(r++, 2, static_cast<double>(n));
            if (counts == charted) slices.push_back(verdictMeaning(verdict));
        }
    }
    if (failures > 0) {
        s.text(r, 0, "Все проверки", nullptr);
        s.text(r, 1, kFailedVerdict, meanings[std::size_t(Meaning::NotChecked)]);
        s.number(r++, 2, static_cast<double>(failures));
        slices.push_back(Meaning::NotChecked);
    }
    if (slices.empty() || charted->items.empty()) return r;
    lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_PIE);
    chart_title_set_name(chart, chartTitle);
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    const lxw_row_t chartLast = chartFirst + static_cast<lxw_row_t>(slices.size()) - 1;
    chart_series_set_categories(series, s.name.c_str(), chartFirst, 1, chartLast, 1);
    chart_series_set_values(series, s.name.c_str(), chartFirst, 2, chartLast, 2);
    chart_series_set_labels(series);
    chart_series_set_labels_options(series, LXW_FALSE, LXW_FALSE, LXW_TRUE);
    std::vector<lxw_chart_fill> fills(slices.size());
    std::vector<lxw_chart_point> points(slices.size());
    std::vector<lxw_chart_point*> pointers;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        fills[i].color = chartColour(slices[i]);
        points[i].fill = &fills[i];
        pointers.push_back(&points[i]);
    }
    pointers.push_back(nullptr);
    chart_series_set_points(series, pointers.data());
    worksheet_insert_chart(s.sheet, 0, 5, chart);
    return r;
}

void ReportWriter::Book::writeSummary() {
    lxw_row_t r = writeSummaryHead(0);
    r = writeVerdicts(r + 1);
    summary.rows = r;
    summary.close(false);
}

}  // namespace veldorik
