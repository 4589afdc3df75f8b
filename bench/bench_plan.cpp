// Paid queries on a fixed mixed list of placed links: the run as the API back ends plan it
// against the same run asking every check of every row (two queries a line), side by side on
// the same index. The verdicts of both must be the same, row by row; the ratio is of the
// queries sent.
#include <cstdio>

#include "IndexBackend.h"
#include "RunBench.h"

int main() {
    using namespace veldorik;
    using namespace veldorik::test;
    struct Side {
        IndexBackend index;
        RunBench bench;
        MixedList list;
        explicit Side(bool paid) : list(mixedList(index)) {
            index.paid = paid;
            bench.backend = &index;
            bench.options.pauseRange = 0;
        }
    } planned(true), everything(false);
    if (planned.bench.run(planned.list.pages, planned.list.anchors).end != RunEnd::Done ||
        everything.bench.run(everything.list.pages, everything.list.anchors).end != RunEnd::Done) {
        std::fprintf(stderr, "a run did not finish\n");
        return 1;
    }
    const std::vector<RowResult>& a = planned.bench.memoryGrid.done;
    const std::vector<RowResult>& b = everything.bench.memoryGrid.done;
    for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
        if (i >= a.size() || i >= b.size() || a[i].cells != b[i].cells) {
            std::fprintf(stderr, "line %zu: the planned run's verdicts differ\n", i + 1);
            return 1;
        }
    }
    const double lines = static_cast<double>(planned.list.pages.size());
    const double sent = static_cast<double>(planned.index.asked.size());
    const double all = static_cast<double>(everything.index.asked.size());
    std::printf("plan %.3f %zu %zu %.2f %.2f %zu\n", sent / all, planned.index.asked.size(),
                everything.index.asked.size(), sent / lines, all / lines,
                planned.list.pages.size());
    return 0;
}
