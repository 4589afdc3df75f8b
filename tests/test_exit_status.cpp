// The checker's exit status when more than one cause holds: the manual's "the first of 141,
// 130, 1, 4, 5, 3, 0".

#include <gtest/gtest.h>

#include "ExitStatus.h"

using namespace veldorik::cli;

namespace {

// Rows are filled by position, so reordering these members, or the flags of RunEndCauses, changes
// what each row of the table means.
struct Case {
    const char* name;
    // A row that gives five flags leaves the sixth, notifyFailed, at its default: a row error
    // alone expects 3, and the same five flags with a sixth true expect 5.
    RunEndCauses causes;
    // Precedence does not follow the size of the number: 1 wins over 4, 4 over 5, yet 5 over 3.
    int status;
};

// closedPipe, interrupted, failed, lost, rowErrors
const Case kCases[] = {
    {"nothing wrong", {false, false, false, false, false}, 0},
    {"a row error alone", {false, false, false, false, true}, 3},
    {"a loss alone", {false, false, false, true, false}, 4},
    {"a loss and a row error", {false, false, false, true, true}, 4},
    {"a failure alone", {false, false, true, false, false}, 1},
    {"a failure after a loss and a row error", {false, false, true, true, true}, 1},
    {"an interruption alone", {false, true, false, false, false}, 130},
    {"an interrupted run with a loss", {false, true, false, true, false}, 130},
    {"an interruption and a failure", {false, true, true, true, true}, 130},
    {"the reader gone alone", {true, false, false, false, false}, 141},
    {"the reader gone from an interrupted run", {true, true, false, false, false}, 141},
    {"the reader gone and every other cause", {true, true, true, true, true}, 141},
    // notifyFailed after rowErrors
    {"a channel failed alone", {false, false, false, false, false, true}, 5},
    {"a channel failed and a row error", {false, false, false, false, true, true}, 5},
    {"a channel failed after a loss", {false, false, false, true, true, true}, 4},
    {"a channel failed in a failed run", {false, false, true, false, false, true}, 1},
    {"a channel failed in an interrupted run", {false, true, false, false, false, true}, 130},
};

// Each two neighbours in the order hold together in at least one row, so swapping them in
// exitStatus fails here.
TEST(ExitStatus, FirstOfTheCausesInTheReadmesOrder) {
    // EXPECT lets the loop go on after a mismatch, and the name tells which row failed.
    for (const Case& c : kCases) EXPECT_EQ(exitStatus(c.causes), c.status) << c.name;
}

}  // namespace
