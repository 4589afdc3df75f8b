// The rows of "Ссылки" (and of "Изменения", which has its columns): the change and the verdicts
// first, then the link, Yandex's copy, the table's columns, the previous check and the error; the
// technical columns (href, rel, HTTP, the final address, the robot's view) last, past the print
// area.
#include <algorithm>
#include <filesystem>

#include "report/ReportBook.h"
#include "search/RowTerms.h"

namespace veldorik {
namespace {

constexpr std::size_t kTitleSites = 3;

// The site of an acceptor ("mysite.ru" of "https://www.mysite.ru/shop").
std::string siteOf(std::string_view acceptor) {
    if (const auto scheme = acceptor.find("://"); scheme != std::string_view::npos)
        acceptor.remove_prefix(scheme + 3);
    acceptor = acceptor.substr(0, acceptor.find_first_of("/?#"));
    if (acceptor.starts_with("www.")) acceptor.remove_prefix(4);
    return std::string(acceptor);
}

}  // namespace

std::vector<std::string> ReportWriter::Book::linkTitles() {
    std::vector<std::string> titles = {"Строка",       "Изменение",   "Страница в Яше",
                                       "Ссылка в Яше", "На странице", "Страница",
                                       "Акцептор",     "Текст ссылки"};
    if (head.copies) titles.insert(titles.end(), {"Копия Яндекса от", "Копия и страница"});
    titles.insert(titles.end(), head.otherHeaders.begin(), head.otherHeaders.end());
    otherKinds.clear();
    for (const std::string& header : head.otherHeaders) otherKinds.push_back(termColumn(header));
    if (const auto& places = head.termPlaces) {
        // A warranty given in days or months stays the table's text; one until a day is a date.
        for (TermColumn& kind : otherKinds)
            if (kind != TermColumn::WarrantyUntil) kind = TermColumn::None;
        const auto place = [&](const std::optional<std::size_t>& at, TermColumn kind) {
            if (at && *at < otherKinds.size()) otherKinds[*at] = kind;
        };
        place(places->placed, TermColumn::Placed);
        place(places->price, TermColumn::Price);
        place(places->exchange, TermColumn::Exchange);
        if (places->warranty && *places->warranty < otherKinds.size() &&
            otherKinds[*places->warranty] != TermColumn::WarrantyUntil)
            otherKinds[*places->warranty] = TermColumn::None;
    }
    titles.insert(titles.end(), {"Было: страница в Яше", "Было: ссылка в Яше", "Было: на странице",
                                 "Проверено ранее", "Ошибка"});
    lastPrinted = static_cast<lxw_col_t>(titles.size() - 1);
    titles.insert(titles.end(), {"href", "rel", "HTTP", "Конечный адрес"});
    if (head.robotView) titles.insert(titles.end(), {"robots.txt", "Робот Яндекса"});
    if (!head.screenshots.empty()) titles.emplace_back("Снимок");
    return titles;
}

void ReportWriter::Book::writeLink(report::Series& series, const ReportRow& row) {
    report::Sheet& sheet = room(series);
    const lxw_row_t r = sheet.rows++;
    lxw_col_t c = 0;
    sheet.number(r, c++, static_cast<double>(row.line));
    sheet.text(r, c++, changeMarkText(row.change), changeFormat(row.change));
    for (const std::string* verdict : {&row.pageVerdict, &row.linkVerdict, &row.liveVerdict})
        sheet.text(r, c++, *verdict, meaningFormat(*verdict));
    sheet.text(r, c++, row.donor, nullptr);
    sheet.text(r, c++, row.acceptor, nullptr);
    sheet.text(r, c++, row.anchor, nullptr);
    if (head.copies) {
        if (row.copy.copyDate) sheet.date(r, c, *row.copy.copyDate, date);
        ++c;
        sheet.text(
            r, c++, mismatchText(row.mismatch),
            row.mismatch == CopyMismatch::None ? nullptr : meanings[std::size_t(Meaning::Lost)]);
    }
    // The terms the table gave are written as what they are: dates as dates, a price as a number.
    for (std::size_t i = 0; i < head.otherHeaders.size(); ++i, ++c) {
        const TermColumn kind = otherKinds[i];
        const LinkTerms& t = row.terms;
        if (kind == TermColumn::Placed && t.placed)
            sheet.day(r, c, *t.placed, day);
        else if (kind == TermColumn::WarrantyUntil && t.warrantyUntil)
            sheet.day(r, c, *t.warrantyUntil, day);
        else if (kind == TermColumn::Price && t.price)
            sheet.number(r, c, t.price->amount, money);
        else
            sheet.text(r, c, i < row.others.size() ? row.others[i] : "", nullptr);
    }
    sheet.text(r, c++, row.previousPage, nullptr);
    sheet.text(r, c++, row.previousLink, nullptr);
    sheet.text(r, c++, row.previousLive, nullptr);
    if (row.previousWhen) sheet.date(r, c, *row.previousWhen, date);
    ++c;
    sheet.text(r, c++, row.error, nullptr);
    sheet.text(r, c++, row.href, nullptr);
    sheet.text(r, c++, row.rel, nullptr);
    if (row.status) sheet.number(r, c, *row.status);
    ++c;
    sheet.text(r, c++, row.finalAddress, nullptr);
    if (head.robotView) {
        sheet.text(r, c++, row.robotsTxt, nullptr);
        sheet.text(r, c++, row.robotView, nullptr);
    }
    if (head.screenshots.empty() || row.screenshot.empty()) return;
    // An external link to the file, by its whole path, under the file's name.
    std::error_code error;
    const std::filesystem::path file =
        std::filesystem::absolute(std::filesystem::path(head.screenshots) / row.screenshot, error);
    sheet.link(r, c, "file:///" + file.relative_path().string(), row.screenshot, hyperlink);
}

void ReportWriter::Book::count(const ReportRow& row) {
    ++lines;
    page.add(row.pageVerdict);
    link.add(row.linkVerdict);
    live.add(row.liveVerdict);
    if (!row.error.empty()) ++failures;
    if (row.mismatch == CopyMismatch::NotInCopy) ++notInCopy;
    if (row.mismatch == CopyMismatch::GoneFromPage) ++goneFromPage;
    warranty.add(row.lostInWarranty, row.terms);
    if (row.checkedAt) {
        firstCheck = std::min(firstCheck.value_or(*row.checkedAt), *row.checkedAt);
        lastCheck = std::max(lastCheck.value_or(*row.checkedAt), *row.checkedAt);
    }
    if (!head.title.empty() || row.acceptor.empty()) return;
    const std::string site = siteOf(row.acceptor);
    if (site.empty() || !seenSites.insert(site).second) return;
    if (sites.size() < kTitleSites) sites.push_back(site);
}

}  // namespace veldorik
