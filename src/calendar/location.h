// Time zones of the IANA database. A Location is one zone, read from its TZif file: the table
// of transitions plus the POSIX TZ rule that continues the table past its last entry. Loaded
// zones are immutable and may be shared by any number of threads.
//
// Zones are looked up in the host's zoneinfo directory first; a zone the host lacks (or a host
// without that directory at all) is served from the copy of the zone files that the build
// embeds into the executable, so the server works on a host without tzdata.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace vorlo::calendar {

inline constexpr Sentinel kErrInvalidLocation{"calendar: invalid location"};

// A wall-clock reading in some zone: the proleptic Gregorian calendar, without a zone.
struct CivilTime {
  int year = 1;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
  int microsecond = 0;

  bool operator==(const CivilTime&) const = default;
};

// The local time type in force at an instant.
struct ZoneOffset {
  int offset_seconds = 0;         // east of UTC
  std::string_view abbreviation;  // "CET", "CEST", "+03"; valid while the Location lives
  bool is_dst = false;
};

class Location {
 public:
  // Parses a TZif file (versions 1 to 4; version 2+ data and its footer rule are preferred).
  // `name` is kept as the zone's name. Throws kErrInvalidLocation when the data is malformed.
  static std::shared_ptr<const Location> FromTZif(std::string name, std::string_view data);

  // The zone of UTC, always available.
  static const Location& UTC();

  Location(const Location&) = delete;
  Location& operator=(const Location&) = delete;

  const std::string& Name() const { return name_; }

  // The offset, abbreviation and daylight flag in force at `t`.
  ZoneOffset Lookup(vorlo::Time t) const;

  // The wall-clock reading of `t` in this zone.
  CivilTime ToCivil(vorlo::Time t) const;

  // The instant at which the wall clock of this zone reads `local`. Fields out of range roll
  // over (minute 60 is the next hour). A reading that occurs twice (clocks going back) gives
  // the earlier instant; a reading that the zone skips (clocks going forward) is read with the
  // offset in force before the change, so it lands as far past the change as it lies past the
  // start of the gap.
  vorlo::Time FromCivil(const CivilTime& local) const;

  // The first instant of the given day in this zone: its midnight, or the instant of the
  // change when the zone skips that midnight (then the day starts at, say, 01:00). A day that
  // the zone skips whole (Samoa's 30 December 2011) gets the instant of the change too, which
  // is where the next day starts.
  vorlo::Time StartOfDay(int year, int month, int day) const;

  // Implementation detail, public for the parser: one local time type of the table.
  struct Type {
    int32_t offset = 0;
    bool is_dst = false;
    std::string abbreviation;
  };
  // The zone's rule for instants past the table, from the TZif footer.
  struct Rule;

  ~Location();

 private:
  struct Period;
  Location();
  Period PeriodAt(int64_t unix_seconds) const;
  int64_t LocalToUnix(int64_t local_seconds, bool gap_to_change) const;

  std::string name_;
  std::vector<int64_t> transitions_;    // ascending, Unix seconds
  std::vector<uint8_t> transition_types_;
  std::vector<Type> types_;
  std::unique_ptr<Rule> rule_;          // null when the file has no usable footer
};

// Where zone files come from. Holds a cache of the zones already loaded; safe for concurrent
// use.
class ZoneSource {
 public:
  // Looks in `directory` first (when non-empty and present) and then in the embedded copy
  // when `use_embedded` is true.
  ZoneSource(std::string directory, bool use_embedded);
  ~ZoneSource();
  ZoneSource(const ZoneSource&) = delete;
  ZoneSource& operator=(const ZoneSource&) = delete;

  // The process-wide source: the host's /usr/share/zoneinfo, then the embedded copy.
  static const ZoneSource& Default();

  // See LoadLocation.
  std::shared_ptr<const Location> Load(std::string_view name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Resolves an IANA zone name ("Europe/Rome", "UTC") through ZoneSource::Default(). The empty
// name, "Local", "localtime", names that are not plain zone names (a "..", "." or empty
// component, an absolute path, characters outside letters, digits and "/_+-.") and names the
// database lacks fail with an error that wraps kErrInvalidLocation: "calendar: invalid
// location: \"<name>\"". There is no fallback zone.
std::shared_ptr<const Location> LoadLocation(std::string_view name);

}  // namespace vorlo::calendar
