#pragma once

// The cells of the report's sheets as they are written: a sheet a row at a time, its columns
// made as wide as what was written in them, and the first write that failed.
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldorik::report {

inline constexpr double kDateWidth = 17;  // "31.12.2024 23:59" and a little room
inline constexpr double kMaxWidth = 80;

// Characters of UTF-8 text: a column as wide as its longest text.
inline std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

inline lxw_datetime localDateTime(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour,        tm.tm_min,     static_cast<double>(tm.tm_sec)};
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
    // A link to `target` (a URL: "file:///..." for a file) shown as `value`.
    void link(lxw_row_t row, lxw_col_t column, const std::string& target, std::string_view value,
              lxw_format* format) {
        check(worksheet_write_url_opt(sheet, row, column, target.c_str(), format,
                                      std::string(value).c_str(), nullptr),
              row, column);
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
    // A calendar day, as a table gave it.
    void day(lxw_row_t row, lxw_col_t column, std::chrono::year_month_day when,
             lxw_format* format) {
        lxw_datetime dt = {static_cast<int>(when.year()),
                           static_cast<int>(unsigned(when.month())),
                           static_cast<int>(unsigned(when.day())),
                           0,
                           0,
                           0};
        check(worksheet_write_datetime(sheet, row, column, &dt, format), row, column);
        note(column, 12);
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

}  // namespace veldorik::report
