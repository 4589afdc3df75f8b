#include "output/TermsJson.h"

#include <chrono>

#include "history/HistoryTypes.h"
#include "search/RowTerms.h"

namespace veldorik {

void addTermsJson(nlohmann::json& out, const CopyDates& copy, const LinkTerms* terms,
                  CopyMismatch mismatch, const std::optional<bool>& lostInWarranty) {
    const auto time = [](std::time_t t) {
        return isoUtc(std::chrono::system_clock::from_time_t(t));
    };
    if (copy.copyDate) out["copy_date"] = time(*copy.copyDate);
    if (copy.modTime) out["modtime"] = time(*copy.modTime);
    if (terms) {
        if (terms->placed) out["placed"] = isoDate(*terms->placed);
        if (terms->warrantyUntil) out["warranty_until"] = isoDate(*terms->warrantyUntil);
        if (terms->price) {
            out["price"] = terms->price->amount;
            out["currency"] = terms->price->currency;
        }
        if (!terms->exchange.empty()) out["exchange"] = terms->exchange;
    }
    if (mismatch != CopyMismatch::None) out["mismatch"] = std::string(mismatchText(mismatch));
    if (lostInWarranty) out["lost_in_warranty"] = *lostInWarranty;
}

}  // namespace veldorik
