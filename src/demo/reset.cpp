/*
 * Wipes a demo instance in a fixed order: check, roll back, remove the marker, migrate up, empty
 * the directories. CheckDemoReset only reads, and throws on the first sign of foreign data, so
 * ResetDemo destroys nothing until it has returned. Which organisation counts as the demo comes
 * from the marker file or, without one, from the name of a lone organisation. resetFilesDir
 * applies its own refusals to each directory before it deletes an entry.
 */
#include "demo/reset.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "demo/seed.h"
#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/demo_reads.h"

namespace vorlo::demo {
namespace {

namespace fs = std::filesystem;

// Attaches the sentinel as well as its text, so callers can recognise a refusal by
// kErrNotDemoDatabase whatever the reason says.
[[noreturn]] void Refuse(const std::string& reason) {
  throw errors::Wrap(kErrNotDemoDatabase.text(), Error(reason)).WithSentinel(kErrNotDemoDatabase);
}

// `dir` equals `data_dir` or lies above it.
bool ContainsDataDir(const fs::path& dir, const fs::path& data_dir) {
  // Compares whole path components, not characters: /srv contains /srv/data, while /srv/da does
  // not. If `data_dir` runs out first, as for /srv/data/files against /srv/data, `dir` lies below
  // it and the answer is false.
  auto d = dir.begin();
  auto p = data_dir.begin();
  for (; d != dir.end(); ++d, ++p) {
    if (p == data_dir.end() || *d != *p) return false;
  }
  return true;
}

// Resolves links in the part of the path that exists and accepts a tail that does not, so two
// spellings of one directory compare equal component by component.
fs::path Canonical(std::string_view path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(fs::path(path)), ec);
  if (ec) throw Error(fmt::format("reset {}: {}", path, ec.message()));
  return p.lexically_normal();
}

}  // namespace

void CheckDemoReset(const Context& ctx, app::App& a) {
  store::DB& db = a.db();
  std::optional<std::string> marker = readDemoMarker(a.config().data_dir);
  std::string demo_org;
  // A marker that is empty after trimming counts as no marker. With a usable one the organisation
  // is known by its identifier, and its name is not compared.
  if (marker && !marker->empty()) {
    demo_org = *marker;
    if (int64_t n = store::CountOrganizationsBesides(ctx, db, demo_org); n > 0) {
      Refuse(fmt::format("{} organizations besides the demo one", n));
    }
  } else {
    std::vector<store::OrganizationRef> orgs = store::AllOrganizationRefs(ctx, db);
    if (orgs.size() > 1) Refuse(fmt::format("{} organizations", orgs.size()));
    if (orgs.size() == 1) {
      if (orgs[0].name != kDemoOrganization) Refuse("the organization is not Vorlo Demo");
      demo_org = orgs[0].id;
    }
  }
  // Also with a marker: a reset never takes a marina or user that is not the demo's with it.
  if (int64_t n = store::CountMarinasBesides(ctx, db, demo_org, kDemoSlug); n > 0) {
    Refuse(fmt::format("{} marinas besides the demo one", n));
  }
  if (int64_t n = store::CountUsersOutside(ctx, db, demo_org); n > 0) {
    Refuse(fmt::format("{} users outside the demo organization", n));
  }
}

void ResetDemo(const Context& ctx, app::App& a) {
  CheckDemoReset(ctx, a);
  migrations::Runner runner = migrations::Migrator(a.db());
  runner.Reset(ctx);
  const fs::path marker = fs::path(a.config().data_dir) / kDemoMarkerFile;
  std::error_code ec;
  // Removing a marker that does not exist sets no error. The removal waits for the rollback, so a
  // rollback that throws leaves the marker for the next check.
  fs::remove(marker, ec);
  if (ec) throw Error(fmt::format("remove {}: {}", marker.string(), ec.message()));
  runner.Up(ctx);
  resetFilesDir((fs::path(a.config().data_dir) / "files").string(), a.config().data_dir);
  if (!a.config().mail_dir.empty()) resetFilesDir(a.config().mail_dir, a.config().data_dir);
}

void resetFilesDir(std::string_view dir, std::string_view data_dir) {
  std::error_code ec;
  // symlink_status looks at the path itself. This check must come before Canonical, which would
  // resolve a link and hide it.
  fs::file_status st = fs::symlink_status(fs::path(dir), ec);
  if (ec || !fs::exists(st)) {
    if (ec && ec != std::errc::no_such_file_or_directory) {
      throw Error(fmt::format("reset {}: {}", dir, ec.message()));
    }
    return;
  }
  if (fs::is_symlink(st)) throw Error(fmt::format("reset {}: a symbolic link", dir));
  if (!fs::is_directory(st)) throw Error(fmt::format("reset {}: not a directory", dir));
  fs::path target = Canonical(dir);
  if (target == target.root_path()) throw Error(fmt::format("reset {}: the root", dir));
  if (!data_dir.empty() && ContainsDataDir(target, Canonical(data_dir))) {
    throw Error(fmt::format("reset {}: holds the data directory", dir));
  }
  // The listing is finished before anything is deleted, because removing entries during iteration
  // leaves it unspecified what the iterator still returns. A failed listing therefore deletes
  // nothing.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) throw Error(fmt::format("list {}: {}", dir, ec.message()));
  for (const fs::path& entry : entries) {
    // remove_all on a link removes the link, not what it points to.
    fs::remove_all(entry, ec);
    if (ec) throw Error(fmt::format("remove {}: {}", entry.string(), ec.message()));
  }
}

}  // namespace vorlo::demo
