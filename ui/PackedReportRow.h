#pragma once

#include <memory>

#include "report/ReportWriter.h"

namespace veldorik {

// A finished row's ReportRow as the results grid keeps it until a report is saved: its fields in
// one block of memory, so that a grid of a million rows keeps them at little more than the
// length of their texts.
class PackedReportRow {
public:
    PackedReportRow() = default;
    explicit PackedReportRow(const ReportRow& row);

    explicit operator bool() const { return m_bytes != nullptr; }
    ReportRow unpack() const;

private:
    std::unique_ptr<unsigned char[]> m_bytes;  // null: no row
};

}  // namespace veldorik
