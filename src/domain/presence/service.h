// The presence service: what happens to a vessel at the harbour (it arrives, departs, is hauled
// out or launched) as one event row each, and the vessel's one current state (in port, out or
// ashore). Recordings come from the office and the dock (also replayed from the offline queue
// of paired devices, with an idempotency key) and from the sensor watch; a recording moves the
// vessel's transit through the contract hooks, writes an audit entry and, for arrivals and
// departures, an event. Stateless; safe for concurrent use.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/principal.h"
#include "domain/presence/rules.h"
#include "store/allocations.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/occupancy_reads.h"
#include "store/presences.h"
#include "store/vessels.h"

namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar
namespace vorlo::contract {
struct Detail;
}  // namespace vorlo::contract
namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::crypto {
class KeyRing;
}  // namespace vorlo::crypto
namespace vorlo::filestore {
class Store;
}  // namespace vorlo::filestore
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event

namespace vorlo::presence {

// A vessel declared at the dock together with its walk-in.
struct NewVessel {
  std::string name;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  std::string hull_type;  // empty: "other"
  std::optional<int64_t> draft_cm;
};

// Where a walk-in lies: a berth, a spot of a dynamic area (x, y in cm, rotation in tenths of a
// degree) or a land resource.
struct Target {
  std::string resource_type;
  std::string resource_id;
  std::optional<int64_t> x;
  std::optional<int64_t> y;
  std::optional<int64_t> rotation_dd;
};

// A vessel found in the harbour without a booking: a known vessel or a new one, where it lies
// and, when known, the day it leaves.
struct UnexpectedInput {
  std::string vessel_id;
  std::optional<NewVessel> new_vessel;
  Target target;
  std::optional<calendar::Date> departure;  // none: tomorrow
  std::string notes;
  std::optional<std::string> fit_override;  // the reason, when the caller overrides the fit
};

// The held transit that the contracts create for a walk-in: arriving today, on the target
// from `arrival` to the night before `departure`.
struct WalkIn {
  std::string vessel_id;
  std::optional<NewVessel> new_vessel;
  calendar::Date arrival;
  calendar::Date departure;  // exclusive
  Target target;
  std::optional<std::string> fit_override;
};

// Called inside the walk-in's creation transaction with the new transit and its allocations;
// what it throws undoes the transit.
using WalkInRecorder = std::function<void(const Context&, store::Tx&, const store::Contract&,
                                          const std::vector<store::Allocation>&)>;

// What the contracts do when a vessel arrives or departs; both run inside the recording's
// transaction and an error undoes the recording. An empty contract id does nothing.
class ContractHooks {
 public:
  virtual ~ContractHooks() = default;
  // Creates the walk-in's held transit (permission transits.desk) and calls `record` inside
  // the same transaction.
  virtual void UnexpectedTransit(const Context& ctx, const auth::Principal& p,
                                 std::string_view marina_id, const WalkIn& in,
                                 const WalkInRecorder& record) const = 0;
  // A confirmed transit becomes arrived.
  virtual void OnArrivalTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const auth::Principal* p, std::string_view contract_id) const = 0;
  // An arrived transit becomes departed and its nights from `night` on are released.
  virtual void OnDepartureTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const auth::Principal* p,
                             std::string_view contract_id, calendar::Date night) const = 0;
  // The contract's detail as `p` reads it, after the recording committed; none when the
  // contracts do not show it here.
  virtual std::shared_ptr<const contract::Detail> ContractDetail(
      const Context& ctx, const auth::Principal& p, std::string_view marina_id,
      std::string_view contract_id) const {
    (void)ctx, (void)p, (void)marina_id, (void)contract_id;
    return nullptr;
  }
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  const ContractHooks* contracts = nullptr;  // none: the hooks do nothing
  const crypto::KeyRing* keys = nullptr;     // photo links; the server always wires it
  const filestore::Store* files = nullptr;   // photos; the server always wires it
};

// A photo link: a path below the admin API, valid until `expires_at` for its caller only.
struct PhotoLink {
  std::string url;
  Time expires_at{};
};

// A presence photo as the link serves it.
struct Photo {
  std::string content;
  std::string content_type;  // "image/png" or "image/jpeg"
  std::string file_name;     // "presence-photo.png" or "presence-photo.jpg"
};

// One presence as every read returns it.
struct View {
  store::Presence row;   // notes blanked for callers without customers.read
  store::Vessel vessel;  // empty when the vessel is gone
  bool has_photo = false;
};

// What a recording answers: the presence and the id of the contract a hook moved (or of the
// stored row's contract on a replay); empty when none. `contract` is the detail of the
// contract the event concerns or created, for callers with contracts.read; none otherwise.
struct Result {
  View presence;
  std::string contract_id;
  std::shared_ptr<const contract::Detail> contract;
};

struct ViewPage {
  std::vector<View> items;
  std::string next_cursor;
};

// One line of the movements board.
struct Movement {
  store::Vessel vessel;                    // empty when the vessel is gone
  std::optional<store::Contract> contract;  // absent when not found
  std::string contract_code;               // set with `contract`
  std::optional<store::ResourceRef> resource;
  std::string expected_time;  // "HH:MM", expected arrivals and departures only
  std::string presence_id;    // recorded arrivals and departures only
  std::string allocation_id;
};

// The movements of one day; every list may be empty.
struct Movements {
  calendar::Date date;
  std::vector<Movement> arrivals_expected;
  std::vector<Movement> departures_expected;
  std::vector<Movement> vessels_out;
  std::vector<Movement> arrived_without_booking;
  std::vector<Movement> arrived;
  std::vector<Movement> departed;
};

class Service {
 public:
  // Derives the photo links' key once when a key ring is given.
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Permission presence.write. Validates every field at once (a validation error), refuses
  // offline replays but arrivals and departures naming their allocation and expected resource
  // (kErrNotAllowedOffline; an allowed replay without an instant happens at the queued
  // instant), then records in one transaction. The same idempotency key with the same input
  // answers the presence it recorded, with another input kErrIdempotencyKeyReused.
  Result Record(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                Input in) const;
  // Permissions presence.write, then transits.desk. A vessel without a booking: the contracts
  // create a held transit on the target from today to the night before the departure
  // (tomorrow when none; a new vessel with it), and the arrival on its first allocation is
  // recorded in the same transaction. A known vessel already in port is kErrInvalidTransition;
  // notes longer than 1000 characters are ("notes", "too_long"). Needs the contract hooks.
  Result UnexpectedArrival(const Context& ctx, const auth::Principal& p,
                           std::string_view marina_id, UnexpectedInput in) const;
  // The sensor watch's recording inside its transaction: only arrivals and departures of an
  // allocation whose contract is an active annual mooring (kErrSensorNotAllowed otherwise, and
  // for offline replays). No permission, no user, the system as audit actor, no contract hook.
  store::Presence RecordSensorTx(const Context& ctx, store::Runner& tx,
                                 std::string_view marina_id, std::string_view org_id,
                                 std::string_view vessel_id, std::string_view allocation_id,
                                 std::string_view event, Time at) const;
  // Permission map.view. The presences of one night (today in the marina's zone when none),
  // of the vessel when given (a malformed id: an empty page), newest first; 50 a page by
  // default, at most 200.
  ViewPage List(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                std::optional<calendar::Date> night, std::string_view vessel_id,
                std::string_view cursor, int64_t limit) const;
  // Permission map.view. The board of the day (today in the marina's zone when none), of the
  // map when one is given: who is expected to arrive and depart, who holding a berth contract
  // is out, and what was recorded. A fixed number of statements whatever the size of the day.
  // Permission presence.write. Stores the body (JPEG or PNG, checked by its bytes, at most
  // 8 MiB) as the presence's photo and answers its stored-file id; the bytes of the current
  // photo again change nothing. The previous photo is retired and its blob removed.
  std::string UploadPhoto(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                          std::string_view presence_id, std::string_view declared_type,
                          std::istream& body) const;
  // Permission customers.read. A link to the presence's photo for five minutes, bound to the
  // caller: another caller cannot open it.
  presence::PhotoLink PhotoLink(const Context& ctx, const auth::Principal& p,
                                std::string_view marina_id, std::string_view presence_id) const;
  // Permission customers.read. The photo behind a link made for this caller and not expired;
  // "document: download link expired or invalid" otherwise.
  Photo OpenPhoto(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                  std::string_view presence_id, int64_t exp, std::string_view sig) const;
  presence::Movements Movements(const Context& ctx, const auth::Principal& p,
                                std::string_view marina_id, std::optional<calendar::Date> day,
                                std::string_view map_id) const;
  // The board read on `runner`, the permission already checked: a fixed number of statements.
  presence::Movements MovementsTx(const Context& ctx, store::Runner& runner,
                                  const store::MarinaScope& scope,
                                  std::optional<calendar::Date> day,
                                  std::string_view map_id) const;

 private:
  struct Recorded {
    store::Presence row;
    std::string contract_id;
  };
  // The answer of a committed recording, read afresh.
  Result Answer(const Context& ctx, const auth::Principal& p, const store::MarinaScope& scope,
                const Recorded& rec) const;
  // The answer's view of the recording read inside `tx`, without the contract.
  Result AnswerTx(const Context& ctx, store::Runner& tx, const auth::Principal& p,
                  const store::MarinaScope& scope, const Recorded& rec) const;
  // `out` with the contract the recording concerns, read after the commit for callers who
  // may read contracts.
  Result WithContract(const Context& ctx, const auth::Principal& p,
                      const store::MarinaScope& scope, const Recorded& rec, Result out) const;
  // One recording inside `tx`; `p` is none for the sensor watch.
  Recorded RecordTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const auth::Principal* p, const Input& in, std::string_view source) const;
  // The vessel's allocation for the event's night: a departure tries the night before first.
  std::optional<store::Allocation> CurrentAllocation(const Context& ctx, store::Runner& tx,
                                                     const store::MarinaScope& scope,
                                                     std::string_view vessel_id,
                                                     std::string_view event,
                                                     calendar::Date night) const;
  void CheckExpectedResource(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const store::Allocation& a,
                             const Input& in, calendar::Date night) const;
  std::vector<View> Views(const Context& ctx, store::Runner& runner,
                          const store::MarinaScope& scope, const auth::Principal* p,
                          std::vector<store::Presence> rows) const;
  Time Now() const;
  // The current photo's stored-file id when its digest is `sha256`.
  std::optional<std::string> CurrentPhotoWithDigest(const Context& ctx, store::Runner& runner,
                                                    const store::MarinaScope& scope,
                                                    std::string_view presence_id,
                                                    std::string_view sha256) const;
  // The link signature: HMAC-SHA-256 of "marina|presence|actor|exp", unpadded base64url.
  std::string PhotoSignature(std::string_view marina_id, std::string_view presence_id,
                             std::string_view actor, int64_t exp) const;
  // The presence row with a photo; "auth: not found" without one.
  store::Presence PresenceWithPhoto(const Context& ctx, store::Runner& runner,
                                    const store::MarinaScope& scope,
                                    std::string_view presence_id) const;
  // The marina's zone; a missing or unknown zone name is UTC, without an error.
  static std::shared_ptr<const calendar::Location> Zone(const Context& ctx, store::Runner& runner,
                                                        const store::MarinaScope& scope);

  Deps d_;
  std::vector<uint8_t> photo_key_;  // empty without a key ring
};

}  // namespace vorlo::presence
