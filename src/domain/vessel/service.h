// The vessel registry of a marina: boats with their declared and measured dimensions, hull,
// engines and power need, and the customers behind each boat in one of five roles (owners
// with their shares in thousandths, operators, skippers, the billing customer, contacts).
// Every read answers the vessel with its engines, its parties and their names, the measuring
// user, the dimensions that count and its unit class. Every write authorises first and writes
// its change, one audit entry and one "vessel.changed" event in one transaction. Missing
// vessels, vessels of another marina and malformed ids read as auth::kErrNotFound. The service
// holds no mutable state and is shared by every thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/customer/service.h"
#include "domain/event/outbox.h"
#include "domain/vessel/errors.h"
#include "store/db/db.h"
#include "store/vessels.h"

namespace vorlo::vessel {

using Principal = auth::Principal;

// One engine of a vessel; absent numbers are nullopt and empty texts are omitted.
struct Engine {
  std::string make;
  std::string model;
  std::optional<int64_t> power_kw;
  std::optional<int64_t> power_hp;
  std::string serial;
  std::optional<int64_t> hours;
  bool operator==(const Engine&) const = default;
};

struct PartyInput {
  std::string customer_id;
  std::string role;
  std::optional<int64_t> share_millis;
};

struct Party {
  std::string customer_id;
  std::string display_name;  // empty when the customer row is missing
  std::string role;
  int64_t share_millis = 0;  // 0 for every role but owner
};

struct Owner {
  std::string customer_id;
  std::string display_name;
};

// What every read and write answers.
struct Vessel {
  store::Vessel row;
  std::vector<Engine> engines;
  std::vector<Party> parties;  // by role (owner first), then by party id
  std::optional<customer::UserRef> measured_by;
  int64_t effective_loa_cm = 0;
  int64_t effective_beam_cm = 0;
  int64_t effective_draft_cm = 0;
  std::string unit_class;  // "natante", "imbarcazione" or "nave"
};

// One entry of the vessel list.
struct Summary {
  std::string id;
  std::string name;
  std::string registration;
  std::string hull_type;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t effective_loa_cm = 0;
  int64_t effective_beam_cm = 0;
  std::string dimensions_source;
  std::string unit_class;
  std::vector<Owner> owners;
  Time archived_at{};
};

struct SummaryPage {
  std::vector<Summary> items;
  std::string next_cursor;
};

// The fields of a new vessel, or the changes of an update: an absent field stays as it is, a
// present empty text or 0 clears an optional value.
struct Patch {
  std::optional<std::string> name;
  std::optional<std::string> registration;
  std::optional<std::string> registry_office;
  std::optional<std::string> flag;
  std::optional<std::string> home_port;
  std::optional<std::string> hull_type;
  std::optional<std::string> model;
  std::optional<std::string> builder;
  std::optional<std::string> hull_color;
  std::optional<std::string> hull_material;
  std::optional<int64_t> year_built;
  std::optional<int64_t> loa_cm;
  std::optional<int64_t> lwl_cm;
  std::optional<int64_t> beam_cm;
  std::optional<int64_t> draft_cm;
  std::optional<int64_t> air_draft_cm;
  std::optional<int64_t> displacement_kg;
  std::optional<std::string> dimensions_source;
  std::optional<std::vector<Engine>> engines;
  std::optional<std::string> fuel;
  std::optional<int64_t> power_required_a;
  std::optional<std::string> notes;
};

struct Measurement {
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t draft_cm = 0;      // 0: not measured
  int64_t air_draft_cm = 0;  // 0: not measured
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;
};

class Service {
 public:
  explicit Service(Deps deps);

  Vessel Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                const std::vector<PartyInput>& parties, const Patch& fields) const;
  Vessel Get(const Context& ctx, const Principal& p, std::string_view marina_id,
             std::string_view id) const;
  // The vessels among `ids`, in id order; unknown ids are skipped.
  std::vector<Vessel> GetMany(const Context& ctx, const Principal& p, std::string_view marina_id,
                              const std::vector<std::string>& ids) const;
  SummaryPage List(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view cursor, int64_t limit, const store::VesselFilter& filter) const;
  Vessel Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                std::string_view id, int64_t expected_version, const Patch& patch) const;
  Vessel ReplaceParties(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view id, int64_t expected_version,
                        const std::vector<PartyInput>& parties) const;
  // Needs customers.write, or else presence.write (dock staff measure boats).
  Vessel RecordMeasurement(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view id, const Measurement& m) const;
  // Archiving an archived vessel, or restoring an active one, fails with store::kErrConflict.
  void Archive(const Context& ctx, const Principal& p, std::string_view marina_id,
               std::string_view id) const;
  void Unarchive(const Context& ctx, const Principal& p, std::string_view marina_id,
                 std::string_view id) const;

  // Rows turned into views with a fixed number of queries, whatever their count.
  std::vector<Vessel> Views(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                            const std::vector<store::Vessel>& rows) const;
  // Validates `patch` into `row` (in create mode also filling defaults) and answers the JSON
  // names of the changed fields. Collects every field error into one auth::ValidationError.
  std::vector<std::string> Apply(store::Vessel& row, bool create, const Patch& patch) const;

 private:
  Time Now() const;
  std::vector<store::VesselParty> ValidateParties(const Context& ctx, store::Runner& r,
                                                  const store::MarinaScope& scope,
                                                  const std::vector<PartyInput>& in) const;
  void SetArchived(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view id, bool archived) const;
  void Record(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
              const Principal& p, std::string_view action, std::string_view vessel_id,
              std::string diff, std::string_view change) const;

  Deps d_;
};

std::vector<Summary> Summaries(const std::vector<Vessel>& views);
// The engines of a stored engines column; an empty or broken column gives none.
std::vector<Engine> DecodeEngines(const store::JSON& j);
// The folded name and registration, and the registration again without spaces.
std::string SearchText(const store::Vessel& row);
// The unit class of an effective length under the thresholds (low, high) in cm.
std::string UnitClass(int64_t loa_cm, int64_t low, int64_t high);

}  // namespace vorlo::vessel
