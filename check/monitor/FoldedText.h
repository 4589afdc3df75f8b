#pragma once

namespace veldorik {

namespace sqlite {
class Database;
}

// Gives `db` the function fold_case(text), for LIKE: the text in lower case as the live check
// compares it (foldCase), Cyrillic too, where SQLite's own LIKE folds ASCII letters only; ASCII
// text is given as it is (LIKE folds it), and NULL stays NULL.
void addFoldCase(sqlite::Database& db);

}  // namespace veldorik
