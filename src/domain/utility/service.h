// The utilities service: meters and the marina's utility settings, cumulative readings with
// their anomaly codes, the consumptions split among the occupants of the metered resource by
// nights, their review, the charging run and reading photos. Every write locks its meter (the
// contract, for the charging run) and holds its rows, one audit entry and its event in one
// transaction. The service keeps no state after wiring and is shared by every thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/principal.h"
#include "domain/utility/errors.h"
#include "store/charges.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/utility_consumptions.h"
#include "store/utility_meters.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
struct Actor;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::crypto {
class KeyRing;
}  // namespace vorlo::crypto
namespace vorlo::filestore {
class Store;
}  // namespace vorlo::filestore
namespace vorlo::charge {
class Service;
}  // namespace vorlo::charge
namespace vorlo::contract {
class Service;
}  // namespace vorlo::contract
namespace vorlo::pricelist {
class Service;
}  // namespace vorlo::pricelist

namespace vorlo::utility {

using Principal = auth::Principal;

// The unit of each meter kind; its keys are the meter kinds.
inline constexpr std::pair<std::string_view, std::string_view> kKindUnits[] = {
    {"power", "kwh"}, {"water", "m3"}, {"hours", "h"}, {"cycles", "cycle"}};
// The label of a kind in charge lines; other kinds have none.
inline constexpr std::pair<std::string_view, std::string_view> kKindLabels[] = {
    {"power", "Energia"}, {"water", "Acqua"}};
// The printed unit.
inline constexpr std::pair<std::string_view, std::string_view> kUnitLabels[] = {
    {"kwh", "kWh"}, {"m3", "m³"}, {"h", "h"}, {"cycle", "cicli"}};
inline constexpr std::string_view kResourceTypes[] = {"berth", "dynamic_area", "land_resource"};

// ---- Readings.

struct ReadingInput {
  std::string meter_id;
  std::string value;  // decimal text of the index, at most three decimals
  std::string kind;   // empty: "regular"
  std::string note;
  std::optional<Time> read_at;
  std::string client_ref;
  Time queued_at{};  // when an offline client queued the request; zero when not queued
};

struct ReadingFilter {
  std::string meter_id;
  std::string status;
  std::string cursor;
  calendar::Date from;  // inclusive bounds on the reading day; zero = open
  calendar::Date to;
  int64_t limit = 0;
};

struct ReadingView {
  store::MeterReading row;
  std::optional<int64_t> delta;  // the consumption since the previous reading, when one exists
};

inline constexpr std::string_view kReadingKinds[] = {"regular", "initial", "replacement_old",
                                                     "replacement_new"};
inline constexpr std::string_view kReadingStatuses[] = {"valid", "anomaly", "confirmed", "void"};

// The stored anomaly codes of a reading; empty when they do not decode.
std::vector<std::string> AnomalyCodesOf(const store::MeterReading& r);

// ---- Settings and meters.

struct SettingsInput {
  std::string power_item_id;
  std::string water_item_id;
  std::string mode;
  std::optional<int64_t> power_daily_threshold_milli;
  std::optional<int64_t> water_daily_threshold_milli;
};

struct MeterInput {
  std::string code, kind, unit, pedestal_id, socket_code, serial, resource_type, resource_id,
      equipment_id, item_id;
  int64_t multiplier_milli = 0;  // 0: not given (1000)
  std::optional<int64_t> rollover_milli;
  std::optional<int64_t> daily_threshold_milli;
  std::optional<bool> active;
};

// The fields a request names, each with its raw JSON value.
struct MeterPatch {
  std::map<std::string, store::JSON, std::less<>> set;
};

struct MeterFilter {
  std::string kind, pedestal_id, resource_id, route, q, cursor;
  std::optional<bool> active;
  int64_t limit = 0;
};

struct MeterView {
  store::UtilityMeter row;
  std::optional<store::MeterReading> last;  // the latest reading that is not void
};

// ---- Consumption review.

struct ConsumptionFilter {
  std::string status;
  std::string contract_id;
  std::string meter_id;
  std::string kind;  // a meter kind
  std::string cursor;
  calendar::Date from;  // rows whose nights overlap [from, to]; zero = open
  calendar::Date to;
  int64_t limit = 0;
};

struct ConsumptionView {
  store::UtilityConsumption row;
  std::string meter_code;
  std::string kind;
  std::optional<store::Contract> contract;  // absent when the row has none
};

inline constexpr std::string_view kConsumptionStatuses[] = {"pending", "anomaly", "unassigned",
                                                            "charged", "excluded"};

// ---- Charging run.

// One charge made by a run.
struct RunCharge {
  std::string charge_id;
  std::string billing_id;
  std::string contract_id;
  int64_t lines = 0;
  int64_t total_cents = 0;
  bool adjustment = false;  // corrects an earlier utility charge
};

// A contract (no consumption id) or one consumption left pending: "not_due" or "no_price".
struct RunSkip {
  std::string contract_id;
  std::string consumption_id;
  std::string reason;
};

struct RunResult {
  std::vector<RunCharge> charges;
  std::vector<RunSkip> skipped;
};

// ---- Reading photos.

inline constexpr int64_t kMaxPhotoBytes = 8388608;

struct PhotoUpload {
  std::string content_type;  // as declared by the request
  std::string data;
};

struct PhotoLink {
  std::string url;  // a path on this server
  Time expires_at{};
};

struct Photo {
  std::string content;
  std::string content_type;
  std::string file_name;
};

struct Deps {
  store::DB* db = nullptr;                  // required
  const clock::Clock* clock = nullptr;      // required
  const audit::Writer* audit = nullptr;     // absent: no audit entries
  const event::Outbox* outbox = nullptr;    // absent: no events
  log::Logger log;                          // unset: discards everything
  const crypto::KeyRing* keys = nullptr;    // absent: no photo links
  const filestore::Store* files = nullptr;  // absent: no photo uploads
  charge::Service* charges = nullptr;       // prices and charges of the charging run
  const contract::Service* contracts = nullptr;  // held; no operation here uses it
  const pricelist::Service* prices = nullptr;    // held; no operation here uses it
};

class Service {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // ---- Settings: reading needs "marina.configure" or "charges.manage", writing the first.
  store::UtilitySettings GetSettings(const Context& ctx, const Principal& p,
                                     std::string_view marina) const;
  store::UtilitySettings UpdateSettings(const Context& ctx, const Principal& p,
                                        std::string_view marina, int64_t version,
                                        const SettingsInput& in) const;

  // ---- Meters: reading needs "marina.configure" or "presence.write", writing the first.
  std::pair<std::vector<MeterView>, std::string> ListMeters(const Context& ctx,
                                                            const Principal& p,
                                                            std::string_view marina,
                                                            const MeterFilter& f) const;
  MeterView CreateMeter(const Context& ctx, const Principal& p, std::string_view marina,
                        const MeterInput& in) const;
  MeterView GetMeter(const Context& ctx, const Principal& p, std::string_view marina,
                     std::string_view id) const;
  MeterView UpdateMeter(const Context& ctx, const Principal& p, std::string_view marina,
                        std::string_view id, int64_t version, const MeterPatch& patch) const;

  // ---- Readings. Recording needs "presence.write"; confirming and voiding "charges.manage";
  // listing any of "marina.configure", "presence.write", "charges.manage".
  ReadingView RecordReading(const Context& ctx, const Principal& p, std::string_view marina,
                            const ReadingInput& in) const;
  ReadingView ConfirmReading(const Context& ctx, const Principal& p, std::string_view marina,
                             std::string_view id, int64_t version) const;
  ReadingView VoidReading(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view id, int64_t version, std::string_view reason) const;
  std::pair<std::vector<ReadingView>, std::string> ListReadings(const Context& ctx,
                                                                const Principal& p,
                                                                std::string_view marina,
                                                                const ReadingFilter& f) const;

  // ---- Consumption review: "charges.manage".
  std::pair<std::vector<ConsumptionView>, std::string> ListConsumptions(
      const Context& ctx, const Principal& p, std::string_view marina,
      const ConsumptionFilter& f) const;
  ConsumptionView ExcludeConsumption(const Context& ctx, const Principal& p,
                                     std::string_view marina, std::string_view id,
                                     int64_t version, std::string_view reason) const;
  ConsumptionView AssignConsumption(const Context& ctx, const Principal& p,
                                    std::string_view marina, std::string_view id,
                                    int64_t version, std::string_view contract_id) const;

  // ---- Charging run: "charges.manage". With a contract id that contract is charged at once,
  // due or not; without one every contract of the marina with pending consumptions that is
  // due today. Charges made for earlier contracts stay when a later one fails.
  RunResult Run(const Context& ctx, const Principal& p, std::string_view marina,
                std::string_view contract_id) const;
  // The hourly job: every live marina under the due rule, as the system. The first marina
  // error is thrown after every marina was tried.
  void RunCharge(const Context& ctx) const;

  // ---- Reading photos. Uploading needs "presence.write"; the link and the file any of
  // "marina.configure", "presence.write", "charges.manage". A link opens only for the
  // principal it was made for, until its expiry.
  std::string UploadPhoto(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view reading_id, const PhotoUpload& up) const;
  utility::PhotoLink GetPhotoLink(const Context& ctx, const Principal& p, std::string_view marina,
                                  std::string_view reading_id) const;
  Photo OpenPhoto(const Context& ctx, const Principal& p, std::string_view marina,
                  std::string_view reading_id, int64_t exp, std::string_view sig) const;

  // ---- Charges. The charge ledger's cancel hook for origin "utility", inside the cancelling
  // transaction: the consumptions of the charge become pending again, to be charged anew.
  void OnChargeCancelledTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const audit::Actor& actor, const store::Charge& charge) const;

  // ---- Consumptions of one meter, inside the caller's transaction after it locked the meter.

  // Rebuilds the meter's consumptions that are neither charged nor excluded from its readings
  // and the current occupancy of its resource; frozen intervals and correction rows stay.
  // Returns deleted + updated + inserted rows. kErrFrozenBoundLost when a reading bounding a
  // frozen interval is void or gone; store::kErrVersionMismatch when a row moved meanwhile.
  int64_t Recompute(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const store::UtilityMeter& meter) const;
  // After `confirmed` was confirmed: adds correction rows carrying, per occupant, the
  // difference between what the charged interval around it was charged and what the readings
  // now give.
  void Correct(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
               const store::UtilityMeter& meter, const store::MeterReading& confirmed) const;

 private:
  struct Segments;
  struct Group;

  // Every contract of the marina with pending consumptions, in id order, under the due rule;
  // the first contract error ends the run and is thrown.
  void ChargeMarina(const Context& ctx, const store::MarinaScope& scope,
                    const audit::Actor& actor, RunResult& out) const;
  // One contract in its own transaction, retried once when another run claimed its rows.
  void ChargeContract(const Context& ctx, const store::MarinaScope& scope,
                      const audit::Actor& actor, std::string_view contract_id, bool forced,
                      RunResult& out) const;
  void ChargeContractTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const audit::Actor& actor, std::string_view contract_id, bool forced,
                        RunResult& out) const;
  void ChargeGroup(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const audit::Actor& actor, const store::Contract& contract,
                   std::string_view customer_id, calendar::Date due_on, calendar::Date today,
                   const store::UtilitySettings& settings,
                   const std::map<std::string, store::UtilityMeter>& meters, const Group& group,
                   RunResult& out) const;
  void Exclude(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
               const std::vector<std::string>& ids, std::string_view reason) const;
  // The marina, organisation and reading behind a photo read; no photo is "auth: not found".
  std::pair<store::MarinaScope, store::MeterReading> PhotoReading(
      const Context& ctx, const Principal& p, std::string_view marina,
      std::string_view reading_id) const;
  std::string PhotoSignature(std::string_view marina_id, std::string_view reading_id,
                             std::string_view principal, int64_t exp) const;

  // The clock's time for storage (UTC, microseconds).
  Time Now() const;
  // The marina's zone, UTC when it cannot be read or loaded.
  std::shared_ptr<const calendar::Location> Location(const Context& ctx, store::Runner& r,
                                                     const store::MarinaScope& scope) const;
  calendar::Date Today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  // The marina scope of the first of `perms` that the principal holds, in order.
  store::MarinaScope AuthorizeAny(const Context& ctx, const Principal& p, std::string_view marina,
                                  const std::vector<auth::Permission>& perms) const;
  void Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity,
             std::string_view entity_id, std::string diff) const;
  // The one change event of the subsystem, "meter.reading_recorded".
  void Changed(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
               std::string_view entity, std::string_view entity_id, std::string_view meter_id,
               std::string_view status) const;
  // The meter's own daily threshold, else the settings' one of its kind.
  std::optional<int64_t> Threshold(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope,
                                   const store::UtilityMeter& meter) const;
  // Pedestal, equipment, resource and item of the meter exist in the marina, else
  // kErrElementInvalid.
  void CheckMeterRefs(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      const store::UtilityMeter& m) const;
  void CheckItem(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 std::string_view item_id) const;
  void WriteMeter(const Context& ctx, const Principal& p, const store::MarinaScope& scope,
                  store::UtilityMeter& m, std::optional<int64_t> version) const;
  MeterView MeterViewOf(const Context& ctx, const store::MarinaScope& scope,
                        std::string_view id) const;
  Time ReadAt(const ReadingInput& in, Time now) const;
  std::vector<std::string> Anomalies(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope,
                                     const store::UtilityMeter& meter,
                                     const store::MeterReading& reading) const;
  std::vector<ReadingView> ReadingViews(const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope,
                                        std::vector<store::MeterReading> rows) const;
  ReadingView ReadingViewOf(const Context& ctx, const store::MarinaScope& scope,
                            std::string_view id) const;
  ConsumptionView UpdateConsumption(
      const Context& ctx, const Principal& p, std::string_view marina, std::string_view id,
      int64_t version, std::string_view action,
      const std::function<void(const Context&, store::Runner&, const store::MarinaScope&,
                               store::UtilityConsumption&)>& change) const;
  std::vector<ConsumptionView> ConsumptionViews(const Context& ctx, store::Runner& r,
                                                const store::MarinaScope& scope,
                                                std::vector<store::UtilityConsumption> rows) const;
  Segments SegmentsOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      const store::UtilityMeter& meter, calendar::Date first,
                      calendar::Date last) const;

  Deps d_;
};

std::unique_ptr<Service> NewService(Deps deps);

// The store's version mismatch as this service's, a missing row as "auth: not found".
Error VersionErr(const Error& e);

}  // namespace vorlo::utility
