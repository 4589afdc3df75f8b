#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "history/HistoryTypes.h"

namespace veldorik {

// Whether a verdict is a loss, a gain or another change since the previous check: the one
// decision that the grid's colours, the history's --changed, the summary's counts and
// --fail-on-loss all take from here.

// How one verdict differs from the previous check's. Only a verdict against a verdict counts:
// a check that failed or was not asked is no change.
enum class Change { None, Lost, Gained, Other };

// Which verdict is compared: "Страница в Яше" and "Ссылка в Яше" (lost when it was "есть в
// индексе", gained when it is now), or the live check's "На странице" (lost when the link was on
// the page, "есть" or "есть, но ...", and now is not there, has another text or its page is gone;
// a link found but no longer counted is another change, not a loss; a link that now goes to
// another page of the acceptor's site, "ссылка на другую страницу", is a loss too, and a row not
// checked for want of a target, "не проверялась", has no verdict).
enum class VerdictKind { Index, Live };

// Whether a cell of its kind is a verdict: not empty, not a failure, and for the index's cells
// neither "не проверялась" nor a stop.
bool isVerdictOf(VerdictKind kind, std::string_view cell);

// `before` is the previous check's verdict (nullopt when it gave none), `now` the cell of this
// check.
Change verdictChange(VerdictKind kind, const std::optional<std::string>& before,
                     std::string_view now);

// How a row's verdicts differ from its previous check's.
struct VerdictChange {
    bool changed = false;
    bool pageLost = false;  // was "есть в индексе", is now not
    bool linkLost = false;
    bool liveLost = false;
};
// `liveCell` is the live check's cell, empty when the row had none.
VerdictChange compareVerdicts(const PreviousCheck& previous, std::string_view pageCell,
                              std::string_view linkCell, std::string_view liveCell = {});

// The weightiest change of a row's verdicts since its previous check: a loss of any of them
// outweighs a gain, a gain another change.
Change rowChange(const PreviousCheck& previous, std::string_view pageCell,
                 std::string_view linkCell, std::string_view liveCell = {});

}  // namespace veldorik
