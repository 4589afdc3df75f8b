#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "search/LinkTerms.h"

namespace veldorik {

// What the JSON Lines of the rows and of the history say of Yandex's copy and the table's terms,
// each only when known, so that rows without them keep their shape: "copy_date" and "modtime"
// (UTC times as the others), "placed" and "warranty_until" (dates), "price" and "currency",
// "exchange", "mismatch" (the mark's text) and "lost_in_warranty".
void addTermsJson(nlohmann::json& out, const CopyDates& copy, const LinkTerms* terms,
                  CopyMismatch mismatch, const std::optional<bool>& lostInWarranty);

}  // namespace veldorik
