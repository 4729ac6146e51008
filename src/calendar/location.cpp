#include "calendar/location.h"

#include <algorithm>
#include <array>
#include <climits>

#include "base/quote.h"
#include "calendar/civil.h"
#include "calendar/tz_rule.h"

namespace vorlo::calendar {

// A stretch of time with one local time type: [start, end) in Unix seconds.
struct Location::Period {
  int64_t start;
  int64_t end;
  const Type* type;
};

namespace {

// Offsets stay within a day (and a bit) of UTC, so every period that can hold a given local
// time lies within this many seconds of it.
constexpr int64_t kLocalWindow = 3 * 86400;

// Caps against hostile or broken files: real zones have a few hundred transitions.
constexpr uint32_t kMaxTransitions = 1u << 16;
constexpr uint32_t kMaxTypes = 256;

int64_t UnixSeconds(vorlo::Time t) {
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

vorlo::Time FromUnix(int64_t secs) { return vorlo::Time(std::chrono::seconds(secs)); }

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  bool Has(uint64_t n) const { return n <= data_.size() - pos_; }
  void Skip(size_t n) { pos_ += n; }
  std::string_view Take(size_t n) {
    const std::string_view out = data_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  uint8_t U8() { return static_cast<uint8_t>(data_[pos_++]); }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | U8();
    return v;
  }
  int64_t I64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | U8();
    return static_cast<int64_t>(v);
  }
  std::string_view Rest() const { return data_.substr(pos_); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

struct Header {
  char version;
  uint32_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;
};

bool ReadHeader(Reader& r, Header& h) {
  if (!r.Has(44) || r.Take(4) != "TZif") return false;
  h.version = static_cast<char>(r.U8());
  r.Skip(15);
  h.isutcnt = r.U32();
  h.isstdcnt = r.U32();
  h.leapcnt = r.U32();
  h.timecnt = r.U32();
  h.typecnt = r.U32();
  h.charcnt = r.U32();
  return h.typecnt >= 1 && h.typecnt <= kMaxTypes && h.timecnt <= kMaxTransitions &&
         (h.isutcnt == 0 || h.isutcnt == h.typecnt) &&
         (h.isstdcnt == 0 || h.isstdcnt == h.typecnt) && h.leapcnt <= kMaxTransitions &&
         h.charcnt <= 4096;
}

uint64_t BlockSize(const Header& h, int time_size) {
  return uint64_t{h.timecnt} * time_size + h.timecnt + uint64_t{h.typecnt} * 6 + h.charcnt +
         uint64_t{h.leapcnt} * (time_size + 4) + h.isstdcnt + h.isutcnt;
}

[[noreturn]] void Malformed(std::string_view name) {
  throw errors::Detail(Error(kErrInvalidLocation), Quote(name));
}

}  // namespace

Location::Location() = default;
Location::~Location() = default;

std::shared_ptr<const Location> Location::FromTZif(std::string name, std::string_view data) {
  Reader r(data);
  Header h{};
  if (!ReadHeader(r, h)) Malformed(name);
  int time_size = 4;
  if (h.version >= '2') {
    // The 32-bit block only serves old readers; the 64-bit block after it has it all.
    if (!r.Has(BlockSize(h, 4))) Malformed(name);
    r.Skip(BlockSize(h, 4));
    if (!ReadHeader(r, h)) Malformed(name);
    time_size = 8;
  }
  if (!r.Has(BlockSize(h, time_size))) Malformed(name);

  std::shared_ptr<Location> loc(new Location());
  loc->name_ = std::move(name);
  loc->transitions_.reserve(h.timecnt);
  for (uint32_t i = 0; i < h.timecnt; ++i) {
    const int64_t t = time_size == 8 ? r.I64() : static_cast<int32_t>(r.U32());
    if (!loc->transitions_.empty() && t <= loc->transitions_.back()) Malformed(loc->name_);
    loc->transitions_.push_back(t);
  }
  loc->transition_types_.reserve(h.timecnt);
  for (uint32_t i = 0; i < h.timecnt; ++i) {
    const uint8_t idx = r.U8();
    if (idx >= h.typecnt) Malformed(loc->name_);
    loc->transition_types_.push_back(idx);
  }
  struct RawType {
    int32_t offset;
    bool is_dst;
    uint8_t abbreviation_index;
  };
  std::vector<RawType> raw(h.typecnt);
  for (RawType& t : raw) {
    t.offset = static_cast<int32_t>(r.U32());
    t.is_dst = r.U8() != 0;
    t.abbreviation_index = r.U8();
    // RFC 8536 excludes -2^31; beyond a week either way no clock has ever been set.
    if (t.offset < -7 * 86400 || t.offset > 7 * 86400) Malformed(loc->name_);
  }
  const std::string_view chars = r.Take(h.charcnt);
  for (const RawType& t : raw) {
    if (t.abbreviation_index >= chars.size()) Malformed(loc->name_);
    std::string_view abbr = chars.substr(t.abbreviation_index);
    abbr = abbr.substr(0, abbr.find('\0'));
    loc->types_.push_back(Type{t.offset, t.is_dst, std::string(abbr)});
  }
  // Leap-second records and the standard/UT indicators do not change civil time here.
  r.Skip(static_cast<size_t>(uint64_t{h.leapcnt} * (time_size + 4) + h.isstdcnt + h.isutcnt));

  if (time_size == 8) {
    const std::string_view rest = r.Rest();
    if (rest.empty() || rest.front() != '\n') Malformed(loc->name_);
    const size_t end = rest.find('\n', 1);
    if (end == std::string_view::npos) Malformed(loc->name_);
    const std::string_view footer = rest.substr(1, end - 1);
    if (!footer.empty()) {
      auto rule = Rule::Parse(footer);
      if (!rule) Malformed(loc->name_);
      loc->rule_ = std::make_unique<Rule>(std::move(*rule));
    }
  }
  return loc;
}

const Location& Location::UTC() {
  static const Location* const utc = [] {
    auto* loc = new Location();
    loc->name_ = "UTC";
    loc->types_.push_back(Type{0, false, "UTC"});
    return loc;
  }();
  return *utc;
}

Location::Period Location::PeriodAt(int64_t t) const {
  const size_t n = transitions_.size();
  if (n == 0 && rule_ == nullptr) return {INT64_MIN, INT64_MAX, &types_[0]};
  if (n > 0 && t < transitions_[0]) return {INT64_MIN, transitions_[0], &types_[0]};
  if (n > 0) {
    const size_t i = static_cast<size_t>(
        std::upper_bound(transitions_.begin(), transitions_.end(), t) - transitions_.begin() - 1);
    if (i + 1 < n) return {transitions_[i], transitions_[i + 1], &types_[transition_types_[i]]};
    if (rule_ == nullptr) return {transitions_[i], INT64_MAX, &types_[transition_types_[i]]};
  }
  const int64_t table_end = n > 0 ? transitions_[n - 1] : INT64_MIN;
  if (!rule_->daylight) return {table_end, INT64_MAX, &rule_->standard};

  // Past the table the rule decides. The changes of the neighbouring years bound the period;
  // ties keep year order, so a zone on daylight time all year ("0/0,J365/25") stays on it.
  struct Change {
    int64_t at;
    const Type* type;
  };
  const int64_t year = civil::CivilFromDays(civil::FloorDiv(t, 86400)).year;
  std::array<Change, 6> changes{};
  size_t k = 0;
  for (int64_t y = year - 1; y <= year + 1; ++y) {
    changes[k++] = {Rule::ChangeAt(rule_->start, y, rule_->standard.offset), &*rule_->daylight};
    changes[k++] = {Rule::ChangeAt(rule_->end, y, rule_->daylight->offset), &rule_->standard};
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const Change& a, const Change& b) { return a.at < b.at; });
  Period p{INT64_MIN, INT64_MAX, &rule_->standard};
  for (const Change& c : changes) {
    if (c.at <= t) {
      p.start = c.at;
      p.type = c.type;
    } else if (c.at < p.end) {
      p.end = c.at;
      break;
    }
  }
  p.start = std::max(p.start, table_end);
  return p;
}

int64_t Location::LocalToUnix(int64_t local, bool gap_to_change) const {
  std::optional<Period> before_gap;
  Period p = PeriodAt(local - kLocalWindow);
  for (;;) {
    const int64_t t = local - p.type->offset;
    if (t >= p.start && t < p.end) return t;  // the first fit is the earlier of two readings
    if (p.start == INT64_MIN || p.start + p.type->offset <= local) before_gap = p;
    if (p.end == INT64_MAX || p.end > local + kLocalWindow) break;
    p = PeriodAt(p.end);
  }
  // The zone skips this reading: the clocks jumped over it at the end of `before_gap`.
  if (!before_gap) return local - p.type->offset;
  return gap_to_change ? before_gap->end : local - before_gap->type->offset;
}

ZoneOffset Location::Lookup(vorlo::Time t) const {
  const Period p = PeriodAt(UnixSeconds(t));
  return {p.type->offset, p.type->abbreviation, p.type->is_dst};
}

CivilTime Location::ToCivil(vorlo::Time t) const {
  const int64_t secs = UnixSeconds(t);
  const int micro = static_cast<int>((t - FromUnix(secs)).count());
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
  return FromUnix(LocalToUnix(local, false)) + std::chrono::microseconds(c.microsecond);
}

vorlo::Time Location::StartOfDay(int year, int month, int day) const {
  return FromUnix(LocalToUnix(civil::DaysFromCivil(year, month, day) * 86400, true));
}

}  // namespace vorlo::calendar
