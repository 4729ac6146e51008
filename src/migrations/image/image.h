// The schema of a freshly migrated SQLite database, built together with the executable from the
// same migration files. Migrating an empty data directory one file at a time costs about a
// hundred milliseconds (SQLite reads its whole schema again after every ALTER TABLE); copying
// these pages costs a few.
#pragma once

#include <string_view>

namespace vorlo::migrations {

// The pages of the built schema, inflated on first use.
std::string_view BuiltSchema();

// Makes fresh SQLite databases start from the built schema (see UseBuiltSQLiteSchema).
void UseBuiltSchema();

}  // namespace vorlo::migrations
