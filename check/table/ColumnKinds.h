#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Message.h"
#include "search/LinkTerms.h"

namespace veldorik {

// What a table's columns are, beyond their donor, acceptor and anchor: the placement date, the
// warranty (until a date, or a length from the placement), the price and the exchange; and the
// columns the user named for each kind (--column KIND="Header") where the table heads them
// otherwise.

enum class ColumnKind { Donor, Acceptor, Anchor, Placed, Warranty, Price, Exchange };
// "donor", "acceptor", "anchor", "placed", "warranty", "price", "exchange".
std::string_view columnKindName(ColumnKind kind);
std::optional<ColumnKind> columnKindFromName(std::string_view name);

// The names each kind of the table's terms is known by, letter case, "ё"/"е" and surrounding
// spaces aside.
extern const std::vector<std::string_view> kPlacedHeaders;
extern const std::vector<std::string_view> kWarrantyHeaders;
extern const std::vector<std::string_view> kPriceHeaders;
extern const std::vector<std::string_view> kExchangeHeaders;

// A column the user named: KIND="Header".
struct ColumnChoice {
    ColumnKind kind = ColumnKind::Donor;
    std::string header;
};
// "donor=URL статьи": the choice, or why it is not one.
std::variant<ColumnChoice, std::string> parseColumnChoice(std::string_view text);

// Where the column of `kind` is among `headers`: the one the choices name (the last choice of
// the kind counts), else the first headed one of `names`. `missing` takes the choice whose
// header the table does not have.
std::optional<std::size_t> findKindColumn(const std::vector<std::string>& headers,
                                          const std::vector<ColumnChoice>& choices, ColumnKind kind,
                                          const std::vector<std::string_view>& names,
                                          std::optional<ColumnChoice>& missing);

// The message for a choice whose header the table does not have.
Message noChosenColumn(const std::string& table, const ColumnChoice& choice,
                       const std::vector<std::string>& headers);

// The columns of the terms, as places among a row's cells.
struct TermColumns {
    std::optional<std::size_t> placed, warranty, price, exchange;
    bool any() const { return placed || warranty || price || exchange; }
};
// The term columns among `headers` (none of them one of `taken`, the donor's, acceptor's and
// anchor's); `missing` as findKindColumn's.
TermColumns findTermColumns(const std::vector<std::string>& headers,
                            const std::vector<ColumnChoice>& choices,
                            const std::vector<std::size_t>& taken,
                            std::optional<ColumnChoice>& missing);
// The same columns as places among the row's other columns, which `others` (the header
// places of the other columns, in their order) lists; a column that is not among them is none.
TermColumns amongOthers(const TermColumns& columns, const std::vector<std::size_t>& others);

// A row's terms read from its cells (`cell` gives the text of a place); `unreadable` is told of
// each place whose cell is there but cannot be read.
LinkTerms readTerms(const TermColumns& columns, const std::function<std::string(std::size_t)>& cell,
                    const std::function<void(std::size_t)>& unreadable = {});

}  // namespace veldorik
