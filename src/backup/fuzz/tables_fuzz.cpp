// libFuzzer harness for loading JSON-lines tables into a database: the input becomes the
// "users" or "organizations" table file of an otherwise valid archive (its checksum and row
// count made to fit), restored into an in-memory SQLite database. Every input must end in a
// restore or an error, never in a crash or an overflow. Seed it with table files of a backup.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "backup/backup.h"
#include "backup/manifest.h"
#include "backup/tar.h"
#include "base/context.h"
#include "clock/clock.h"
#include "crypto/secret.h"
#include "migrations/runner.h"
#include "store/db/db.h"

namespace {

using namespace vorlo;

std::unique_ptr<store::DB> NewDatabase(const Context& ctx) {
  auto db = std::make_unique<store::DB>(store::DB::Open(ctx, "", "", true));
  migrations::Migrate(ctx, *db);
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlo::backup;
  static Context ctx;
  static std::unique_ptr<store::DB> db = NewDatabase(ctx);
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::string_view name = "users";
  if (!raw.empty() && (raw[0] & 1) != 0) name = "organizations";

  Manifest m;
  m.format = std::string(kFormat);
  m.vorlo_version = "fuzz";
  m.schema_version = migrations::Latest("sqlite");
  m.dialect = "sqlite";
  Table t;
  t.name = std::string(name);
  t.file = "tables/" + t.name + ".jsonl";
  t.rows = std::count(raw.begin(), raw.end(), '\n') +
           (!raw.empty() && raw.back() != '\n' ? 1 : 0);
  t.sha256 = crypto::SHA256Hex(raw);
  m.tables.push_back(t);

  std::ostringstream out;
  {
    TarGzWriter w(out);
    std::string manifest = EncodeManifest(m);
    w.Begin("manifest.json", static_cast<int64_t>(manifest.size()), vorlo::Time{});
    w.Write(manifest);
    w.Begin(t.file, static_cast<int64_t>(raw.size()), vorlo::Time{});
    w.Write(raw);
    w.Close();
  }
  std::istringstream in(out.str());
  try {
    Restore(ctx, *db, in, false, "");
    db = NewDatabase(ctx);  // a restore that went through leaves the database full
  } catch (const vorlo::Error&) {
  }
  return 0;
}
