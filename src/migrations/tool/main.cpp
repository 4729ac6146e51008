// Writes the pages of an in-memory SQLite database migrated by the embedded files to the file
// named by its argument, deflated after their length (8 bytes, little-endian); the build compiles
// them into the executable. Nearly all of a fresh schema's pages are empty: 2.8 MB become 70 kB.
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "base/context.h"
#include "base/error.h"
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
    std::string image = db.SQLiteImage(ctx);
    uLongf size = compressBound(image.size());
    std::string deflated(8 + size, '\0');
    for (int i = 0; i < 8; ++i) {
      deflated[i] = static_cast<char>((static_cast<uint64_t>(image.size()) >> (8 * i)) & 0xff);
    }
    if (compress2(reinterpret_cast<Bytef*>(deflated.data() + 8), &size,
                  reinterpret_cast<const Bytef*>(image.data()), image.size(),
                  Z_BEST_COMPRESSION) != Z_OK) {
      std::cerr << argv[0] << ": cannot compress the schema\n";
      return 1;
    }
    deflated.resize(8 + size);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(deflated.data(), static_cast<std::streamsize>(deflated.size()));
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
