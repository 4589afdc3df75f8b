#pragma once

#include <QString>
#include <string>
#include <vector>

#include "table/ColumnKinds.h"

namespace veldorik {

// The columns the user chose for a table whose donors' column has no known name, kept in the
// window's settings file under a digest of the table's header row: the next table headed the
// same way opens without asking.

// The digest of a header row (its headers in their order, as read): SHA-256, in hex.
QString headerRowDigest(const std::vector<std::string>& headers);

// The choice kept for tables headed as `headers`; empty when none is kept, or the one kept
// names no donors' column.
std::vector<ColumnChoice> rememberedColumns(const std::vector<std::string>& headers);

// Keeps `choices` for tables headed as `headers`, in place of any kept before.
void rememberColumns(const std::vector<std::string>& headers,
                     const std::vector<ColumnChoice>& choices);

}  // namespace veldorik
