#include "calendar/location.h"

#include "base/quote.h"
#include "calendar/civil.h"

// Interim: only UTC until the TZif reader lands.
namespace vorlo::calendar {

struct Location::Rule {};
struct Location::Period {
  int64_t start;
  int64_t end;
  const Type* type;
};

Location::Location() = default;
Location::~Location() = default;

std::shared_ptr<const Location> Location::FromTZif(std::string name, std::string_view) {
  throw errors::Detail(Error(kErrInvalidLocation), Quote(name));
}

const Location& Location::UTC() {
  static const Location* utc = [] {
    auto* loc = new Location();
    loc->name_ = "UTC";
    loc->types_.push_back(Type{0, false, "UTC"});
    return loc;
  }();
  return *utc;
}

Location::Period Location::PeriodAt(int64_t) const {
  return {INT64_MIN, INT64_MAX, &types_[0]};
}

int64_t Location::LocalToUnix(int64_t local_seconds, bool) const {
  return local_seconds - types_[0].offset;
}

ZoneOffset Location::Lookup(vorlo::Time t) const {
  const Period p = PeriodAt(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  return {p.type->offset, p.type->abbreviation, p.type->is_dst};
}

CivilTime Location::ToCivil(vorlo::Time t) const {
  using namespace std::chrono;
  const int64_t secs = floor<seconds>(t).time_since_epoch().count();
  const int micro = static_cast<int>((t - floor<seconds>(t)).count());
  const int64_t local = secs + PeriodAt(secs).type->offset;
  const int64_t days = civil::FloorDiv(local, 86400);
  const int64_t rem = local - days * 86400;
  const civil::Ymd ymd = civil::CivilFromDays(days);
  return {static_cast<int>(ymd.year), ymd.month, ymd.day, static_cast<int>(rem / 3600),
          static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60), micro};
}

vorlo::Time Location::FromCivil(const CivilTime& c) const {
  const int64_t local = civil::DaysFromCivil(c.year, c.month, c.day) * 86400 +
                        int64_t{c.hour} * 3600 + int64_t{c.minute} * 60 + c.second;
  return vorlo::Time(std::chrono::seconds(LocalToUnix(local, false))) +
         std::chrono::microseconds(c.microsecond);
}

vorlo::Time Location::StartOfDay(int year, int month, int day) const {
  const int64_t local = civil::DaysFromCivil(year, month, day) * 86400;
  return vorlo::Time(std::chrono::seconds(LocalToUnix(local, true)));
}

ZoneSource::ZoneSource(std::string, bool) {}
ZoneSource::~ZoneSource() = default;
struct ZoneSource::Impl {};

const ZoneSource& ZoneSource::Default() {
  static const ZoneSource source("/usr/share/zoneinfo", true);
  return source;
}

std::shared_ptr<const Location> ZoneSource::Load(std::string_view name) const {
  if (name == "UTC") return std::shared_ptr<const Location>(&Location::UTC(), [](const Location*) {});
  throw errors::Detail(Error(kErrInvalidLocation), Quote(name));
}

std::shared_ptr<const Location> LoadLocation(std::string_view name) {
  return ZoneSource::Default().Load(name);
}

}  // namespace vorlo::calendar
