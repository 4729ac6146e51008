/*
 * Resolves zone names to shared Location objects. Load checks the name, answers UTC directly, then
 * tries the cache, the host directory and the embedded files in that order, and stores what it
 * found. The settings are fixed at construction and read without a lock; the mutex covers only the
 * cache and is released while a zone is read and parsed.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <span>

#include "base/embed.h"
#include "base/quote.h"
#include "calendar/location.h"

namespace vorlo::embedded {
std::span<const EmbeddedFile> tzdata();
}  // namespace vorlo::embedded

namespace vorlo::calendar {
namespace {

// The largest zone file of the database is a few kilobytes.
constexpr std::uintmax_t kMaxZoneFileSize = 1 << 20;

[[noreturn]] void InvalidLocation(std::string_view name) {
  throw errors::Detail(Error(kErrInvalidLocation), Quote(name));
}

// Zone names are paths below the zoneinfo directory, so only plain names may reach the file
// system: letters, digits and "/_+-." with no empty, "." or ".." component.
bool IsZoneName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '_' || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  size_t from = 0;
  for (;;) {
    const size_t slash = name.find('/', from);
    // On the last component slash is npos and substr clamps the length to the end. A trailing
    // slash leaves from equal to the size, which gives an empty part and a refusal.
    const std::string_view part = name.substr(from, slash - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    from = slash + 1;
  }
}

std::optional<std::string> ReadHostFile(const std::string& directory, std::string_view name) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::path(directory) / std::string(name);
  // With ec passed, a missing directory or file yields nullopt instead of an exception.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxZoneFileSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data(static_cast<size_t>(size), '\0');
  in.read(data.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) return std::nullopt;
  return data;
}

std::optional<std::string_view> FindEmbedded(std::string_view name) {
  const std::span<const EmbeddedFile> files = embedded::tzdata();
  // The binary search needs the embedded files sorted by path.
  const auto it = std::lower_bound(files.begin(), files.end(), name,
                                   [](const EmbeddedFile& f, std::string_view n) { return f.path < n; });
  if (it == files.end() || it->path != name) return std::nullopt;
  return it->data;
}

}  // namespace

struct ZoneSource::Impl {
  std::string directory;
  bool use_embedded;
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const Location>, std::less<>> cache;
};

ZoneSource::ZoneSource(std::string directory, bool use_embedded)
    : impl_(std::make_unique<Impl>()) {
  impl_->directory = std::move(directory);
  impl_->use_embedded = use_embedded;
}

// Defined here, where Impl is complete, as unique_ptr needs for deleting it.
ZoneSource::~ZoneSource() = default;

const ZoneSource& ZoneSource::Default() {
  // Never deleted, so threads still running at exit can keep using it.
  static const ZoneSource* const source = new ZoneSource("/usr/share/zoneinfo", true);
  return *source;
}

std::shared_ptr<const Location> ZoneSource::Load(std::string_view name) const {
  // "Local" and "localtime" name the host's own setting, which a server must not depend on.
  if (name == "Local" || name == "localtime" || !IsZoneName(name)) InvalidLocation(name);
  // The aliasing constructor with an empty owner points at the UTC object without owning it, so
  // dropping the last copy deletes nothing.
  if (name == "UTC") return std::shared_ptr<const Location>(std::shared_ptr<void>(), &Location::UTC());
  {
    std::lock_guard lock(impl_->mu);
    if (auto it = impl_->cache.find(name); it != impl_->cache.end()) return it->second;
  }
  std::shared_ptr<const Location> loc;
  if (!impl_->directory.empty()) {
    // Only a nullopt falls through to the embedded copy; malformed data in a host file makes
    // FromTZif throw, which ends the load.
    if (auto data = ReadHostFile(impl_->directory, name)) {
      loc = Location::FromTZif(std::string(name), *data);
    }
  }
  if (loc == nullptr && impl_->use_embedded) {
    if (auto data = FindEmbedded(name)) loc = Location::FromTZif(std::string(name), *data);
  }
  if (loc == nullptr) InvalidLocation(name);
  std::lock_guard lock(impl_->mu);
  // Two threads may load the same zone at once; emplace keeps the first entry, and both get that
  // one.
  return impl_->cache.emplace(std::string(name), std::move(loc)).first->second;
}

std::shared_ptr<const Location> LoadLocation(std::string_view name) {
  return ZoneSource::Default().Load(name);
}

}  // namespace vorlo::calendar
