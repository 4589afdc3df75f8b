/*
 * Finds which columns of a table hold the placement date, warranty, price and exchange, and reads
 * a row's terms from them. Columns the user named go before the known header names, and a named
 * header the table lacks is handed back through `missing` for the caller to report. The places
 * found refer to the full header row; amongOthers renumbers them for rows that carry just the
 * remaining columns, and readTerms works with either numbering through its `cell` callback.
 */
#include "table/ColumnKinds.h"

#include <algorithm>

#include "live/Words.h"
#include "table/CellValues.h"

namespace veldorik {

// The order is a priority: findKindColumn tries one name on all headers before the next, so "Дата
// размещения" beats a plain "Дата" that stands to its left.
const std::vector<std::string_view> kPlacedHeaders = {
    "Дата размещения", "Размещена",   "Размещено",      "Дата", "Дата публикации",
    "placed",          "date placed", "placement date", "date"};
const std::vector<std::string_view> kWarrantyHeaders = {
    "Гарантия до", "Гарантия", "Срок гарантии", "warranty", "warranty until", "guarantee"};
const std::vector<std::string_view> kPriceHeaders = {"Цена", "Стоимость", "Сумма", "price", "cost"};
const std::vector<std::string_view> kExchangeHeaders = {"Биржа", "exchange"};

namespace {

// In the order of ColumnKind, whose values index this table in both directions.
constexpr std::string_view kKindNames[] = {"donor",    "acceptor", "anchor",  "placed",
                                           "warranty", "price",    "exchange"};

// A header as compared: trimmed, spaces collapsed, in lower case, "ё" as "е".
std::string headerKey(std::string_view header) {
    std::string key = foldCase(collapseSpaces(header));
    // Both letters take two bytes in UTF-8, hence the count of 2.
    for (std::size_t at; (at = key.find("ё")) != std::string::npos;) key.replace(at, 2, "е");
    return key;
}

std::string quotedHeaders(const std::vector<std::string>& headers) {
    std::string out;
    for (const std::string& h : headers) {
        if (h.empty()) continue;
        out += (out.empty() ? "\"" : ", \"") + h + "\"";
    }
    return out.empty() ? std::string("none") : out;
}

}  // namespace

std::string_view columnKindName(ColumnKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<ColumnKind> columnKindFromName(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kKindNames); ++i)
        if (kKindNames[i] == name) return static_cast<ColumnKind>(i);
    return std::nullopt;
}

std::variant<ColumnChoice, std::string> parseColumnChoice(std::string_view text) {
    // Split at the first "=", so the header may hold others: "price=a=b" names the header "a=b".
    const std::size_t equals = text.find('=');
    const std::string kinds = "donor, acceptor, anchor, placed, warranty, price or exchange";
    if (equals == std::string_view::npos)
        return "--column wants KIND=\"Header\" (KIND: " + kinds + "), not '" + std::string(text) +
               "'";
    const std::optional<ColumnKind> kind = columnKindFromName(text.substr(0, equals));
    if (!kind)
        return "--column: the kind is one of " + kinds + ", not '" +
               std::string(text.substr(0, equals)) + "'";
    const std::string header = collapseSpaces(text.substr(equals + 1));
    if (header.empty()) return "--column " + std::string(text) + " names no header";
    return ColumnChoice{*kind, header};
}

std::optional<std::size_t> findKindColumn(const std::vector<std::string>& headers,
                                          const std::vector<ColumnChoice>& choices, ColumnKind kind,
                                          const std::vector<std::string_view>& names,
                                          std::optional<ColumnChoice>& missing) {
    const auto chosen = std::find_if(choices.rbegin(), choices.rend(),
                                     [&](const ColumnChoice& c) { return c.kind == kind; });
    const auto find = [&](std::string_view name) -> std::optional<std::size_t> {
        const std::string wanted = headerKey(name);
        for (std::size_t i = 0; i < headers.size(); ++i)
            if (headerKey(headers[i]) == wanted) return i;
        return std::nullopt;
    };
    if (chosen != choices.rend()) {
        // A choice whose header is absent does not fall back to the known names: the kind gets no
        // column, and `missing` keeps the first such choice across calls that share it.
        if (const auto at = find(chosen->header)) return at;
        if (!missing) missing = *chosen;
        return std::nullopt;
    }
    for (const std::string_view name : names)
        if (const auto at = find(name)) return at;
    return std::nullopt;
}

Message noChosenColumn(const std::string& table, const ColumnChoice& choice,
                       const std::vector<std::string>& headers) {
    return Message(Message::Id::TableNoChosenColumn,
                   {table, choice.header,
                    std::string(columnKindName(choice.kind)) + "=\"" + choice.header + "\"",
                    quotedHeaders(headers)});
}

TermColumns findTermColumns(const std::vector<std::string>& headers,
                            const std::vector<ColumnChoice>& choices,
                            const std::vector<std::size_t>& taken,
                            std::optional<ColumnChoice>& missing) {
    const auto find = [&](ColumnKind kind, const std::vector<std::string_view>& names) {
        const std::optional<std::size_t> at =
            findKindColumn(headers, choices, kind, names, missing);
        // A taken column leaves the kind empty, without trying its further names; this leaves
        // `missing` as it was, since the header does exist.
        if (at && std::find(taken.begin(), taken.end(), *at) != taken.end())
            return std::optional<std::size_t>();
        return at;
    };
    TermColumns columns;
    // This order decides which absent choice is reported when there are several: the first one put
    // in `missing` stays.
    columns.placed = find(ColumnKind::Placed, kPlacedHeaders);
    columns.warranty = find(ColumnKind::Warranty, kWarrantyHeaders);
    columns.price = find(ColumnKind::Price, kPriceHeaders);
    columns.exchange = find(ColumnKind::Exchange, kExchangeHeaders);
    return columns;
}

TermColumns amongOthers(const TermColumns& columns, const std::vector<std::size_t>& others) {
    const auto place = [&](const std::optional<std::size_t>& column) {
        if (!column) return std::optional<std::size_t>();
        // With `others` {1, 3, 4}, column 3 becomes place 1 and column 2 becomes none.
        const auto at = std::find(others.begin(), others.end(), *column);
        if (at == others.end()) return std::optional<std::size_t>();
        return std::optional<std::size_t>(static_cast<std::size_t>(at - others.begin()));
    };
    // Positional: the order must follow the fields of TermColumns.
    return {place(columns.placed), place(columns.warranty), place(columns.price),
            place(columns.exchange)};
}

LinkTerms readTerms(const TermColumns& columns, const std::function<std::string(std::size_t)>& cell,
                    const std::function<void(std::size_t)>& unreadable) {
    LinkTerms terms;
    const auto text = [&](const std::optional<std::size_t>& column) {
        // No column and a blank cell look alike here, and neither is told to `unreadable`.
        return column ? collapseSpaces(cell(*column)) : std::string();
    };
    const auto bad = [&](std::size_t column) {
        // The callback is empty by default, and calling an empty std::function throws.
        if (unreadable) unreadable(column);
    };
    // The placement comes first because a warranty length counts from it: with 20.12.2026 read, "3
    // мес" ends on 20.03.2027.
    if (const std::string placed = text(columns.placed); !placed.empty()) {
        terms.placed = readDateCell(placed);
        if (!terms.placed) bad(*columns.placed);
    }
    if (const std::string warranty = text(columns.warranty); !warranty.empty()) {
        const WarrantyCell read = readWarrantyCell(warranty, terms.placed);
        terms.warrantyUntil = read.until;
        // Tests readable, not the date: a length without a known placement has no date but is no
        // unreadable cell.
        if (!read.readable) bad(*columns.warranty);
    }
    if (const std::string price = text(columns.price); !price.empty()) {
        terms.price = readMoneyCell(price);
        if (!terms.price) bad(*columns.price);
    }
    // Free text, so nothing here can be unreadable.
    terms.exchange = text(columns.exchange);
    return terms;
}

}  // namespace veldorik
