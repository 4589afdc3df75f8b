#include "monitor/FoldedText.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "history/Sqlite.h"
#include "live/Words.h"

namespace veldorik {
namespace {

void foldCaseFunction(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const std::string_view bytes(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    // ASCII text (most addresses) goes as it is: LIKE folds ASCII letters itself, and a scan of
    // a million rows pays no copy for it.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; })) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    const std::string folded = foldCase(bytes);
    sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

void addFoldCase(sqlite::Database& db) {
    sqlite3_create_function(db.handle(), "fold_case", 1,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            foldCaseFunction, nullptr, nullptr);
}

}  // namespace veldorik
