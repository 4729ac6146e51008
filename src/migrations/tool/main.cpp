// Writes the pages of an in-memory SQLite database migrated by the embedded files to the file
// named by its argument, packed (packed_pages.h); the build compiles
// them into the executable. Nearly all of a fresh schema's pages are empty: of 4.5 MB, about
// 400 kB are not zeros, and only those are kept, so that the executable reads them back at
// memory speed instead of inflating them.
#include <fstream>
#include <iostream>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "migrations/packed_pages.h"
#include "migrations/runner.h"
#include "store/db/db.h"

namespace vorlo::migrations {

// This program builds the schema that the executable's runner copies; its own runner migrates.
std::string_view BuiltSchema() { return {}; }

}  // namespace vorlo::migrations

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <output file>\n";
    return 2;
  }
  try {
    vorlo::Context ctx;
    vorlo::store::DB db = vorlo::store::DB::Open(ctx, "", "", true);
    vorlo::migrations::Runner(db, "sqlite").Up(ctx);
    std::string packed = vorlo::migrations::PackPages(db.SQLiteImage(ctx));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(packed.data(), static_cast<std::streamsize>(packed.size()));
    out.close();
    if (!out) {
      std::cerr << argv[0] << ": cannot write " << argv[1] << "\n";
      return 1;
    }
  } catch (const vorlo::Error& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
