#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "report/ReportWriter.h"

namespace veldorik {

// The finished rows a report is written from, kept until it is: each row's fields one after
// another in large blocks shared by many rows, so that a million rows cost little more than the
// length of their texts. A row is found by the number add() gave it. Rows are added from a run's
// thread and read from another; clear() hands every block back at once.
class ReportRowStore {
public:
    using Number = std::uint32_t;
    static constexpr Number kNone = UINT32_MAX;

    Number add(const ReportRow& row);
    // The row `number` as it was added; an empty row for kNone or a number cleared away.
    ReportRow at(Number number) const;
    std::size_t size() const;
    // The bytes the blocks hold.
    std::size_t bytes() const;
    void clear();

private:
    struct Place {
        std::uint32_t block, offset;
    };
    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0, used = 0;
    };
    mutable std::mutex m_mutex;
    std::vector<Block> m_blocks;
    std::vector<Place> m_places;
};

}  // namespace veldorik
