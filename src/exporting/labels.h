// The column labels of every export: one table from a column key to its Italian and English
// header, built once on first use and only read afterwards, so any number of requests read it
// without a lock and every App of the process sees the same table. The base rows come first;
// the reports whose builders live apart (storage, maintenance and utilities, rental, sensors,
// the yard) append their own blocks in that order in labels.cpp, and a key already present
// keeps the labels it has.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exporting/table.h"

namespace vorlo::exporting {

// The English label for exactly "en", the Italian one for anything else; the key itself when
// the table has no row for it.
std::string Label(std::string_view key, std::string_view lang);
// The label of the code column beside a column of names: "Metodo (codice)", "Method (code)".
std::string CodeColumnLabel(std::string_view key, std::string_view lang);
// Sets each column's label from its key; order and types stay.
std::vector<Column> Columns(std::vector<Column> cols, std::string_view lang);
// The text cell "Sì"/"Yes" or "No".
Value YesNo(bool flag, std::string_view lang);
// How many keys the table holds.
size_t LabelCount();

}  // namespace vorlo::exporting
