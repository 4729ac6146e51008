// The handover of a rental boat: the check-out and check-in records of a booking (one per
// phase, drafts until completed), their photos, the booking's deposit columns with the query of
// the deposit-settlement job, the selection of renters' identity data due for purging, the
// booking's contract signature and documents, and the raise of a unit's engine hours.
//
// Identity data (document and licence) is typed by the operator, sealed by the key ring under
// "rental-identity:" + the handover id, and lives only on the check-out record; the purge clears
// it and removes the identity and licence photos. Offline replays are recognised by client
// references unique per marina, on handovers and on photos alike: the service looks the
// reference up first, and a concurrent replay that gets past the look-up meets kErrConflict.
//
// Every function runs inside the caller's transaction (or on the handle) and, but for the two
// inserts, filters by the scope's marina; database errors pass unchanged. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/db/value.h"
#include "store/generated_documents.h"
#include "store/rental_bookings.h"
#include "store/signatures.h"

namespace vorlo::store {

// The text of the error of SetRentalBookingDeposit for a column it does not write.
inline constexpr std::string_view kRentalDepositColumnError =
    "store: not a rental deposit column: ";

struct RentalHandover {
  std::string id;
  std::string marina_id;
  std::string booking_id;
  std::string phase;  // checkout, checkin
  JSON checklist;     // array of {key, ok, note}
  std::optional<int64_t> fuel_eighths;        // 0..8
  std::optional<int64_t> engine_hours_milli;  // meter reading, thousandths of an hour
  std::optional<int64_t> refuel_milli;        // litres refuelled at check-in, thousandths
  std::string identity_enc;                   // sealed; check-out only; empty is NULL
  Time identity_purged_at{};                  // zero is NULL
  std::string notes;
  Time actual_at{};                 // zero is NULL
  std::string client_ref;           // of the last offline save; empty is NULL
  Time device_at{};                 // zero is NULL
  Time completed_at{};              // zero is NULL
  std::string completed_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const RentalHandover&) const = default;
};

struct RentalHandoverFile {
  std::string id;
  std::string marina_id;
  std::string handover_id;
  std::string damage_id;  // set exactly for a damage photo; empty is NULL
  std::string kind;       // id_document, licence, boat, damage
  std::string file_id;
  std::string client_ref;          // empty is NULL
  std::string created_by_user_id;  // empty is NULL
  Time created_at{};

  bool operator==(const RentalHandoverFile&) const = default;
};

// A photo row with what the file store needs to serve it.
struct RentalHandoverFileRow : RentalHandoverFile {
  std::string content_type;
  std::string sha256;  // of the plain bytes
  std::string storage_key;

  bool operator==(const RentalHandoverFileRow&) const = default;
};

// Deposit columns of a booking to write, by column name; a NULL value writes NULL.
using RentalDepositColumns = std::map<std::string, Value, std::less<>>;

// The booking of the marina whose deposit pre-authorisation is the intent; kErrNotFound for a
// malformed id (without a statement) or none.
RentalBooking RentalBookingByDepositIntent(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view intent_id);

// Writes the given deposit columns and updated_at = UTC(now) of the booking, leaving its
// version alone. A column outside the deposit columns throws kRentalDepositColumnError + its
// name before any statement; no booking in the marina throws kErrNotFound.
void SetRentalBookingDeposit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const RentalDepositColumns& columns, std::string_view booking_id,
                             Time now);

// Up to `limit` pre-authorised deposits waiting for capture or release, by id, walking on from
// `after_id`: the bookings after it first, then, when fewer than `limit` follow, from the first
// again. A capture that keeps failing leaves its row in place, so the settlement job passes
// the last id of its previous page here and every waiting deposit comes round in turn instead
// of the first `limit` ones starving the rest. An empty or malformed key starts from the first.
std::vector<RentalBooking> RentalDepositsToSettle(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view after_id, int limit);

// The booking's handover of the phase; kErrNotFound for a malformed booking id (without a
// statement) or none.
RentalHandover GetRentalHandover(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view booking_id, std::string_view phase);
// As GetRentalHandover, held FOR UPDATE until the transaction ends on PostgreSQL.
RentalHandover LockRentalHandover(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view booking_id, std::string_view phase);
// The handover `id` of the marina; kErrNotFound for a malformed id or none.
RentalHandover RentalHandoverByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view id);
// The handover last saved with the client reference; kErrNotFound for none.
RentalHandover RentalHandoverByClientRef(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view client_ref);
// Inserts the handover as filled. A second handover of the booking and phase, or a client
// reference already used in the marina, throws kErrConflict.
void InsertRentalHandover(const Context& ctx, Runner& runner, const RentalHandover& h);
// Writes the editable columns (all but booking and phase) when the row is still at h.version;
// on success h.version is raised and h.updated_at is UTC(now). A client reference used by
// another handover throws kErrConflict; a missing handover or another version kErrNotFound.
void UpdateRentalHandover(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          RentalHandover& h, Time now);

// Inserts the photo row as filled; a client reference already used throws kErrConflict.
void InsertRentalHandoverFile(const Context& ctx, Runner& runner, const RentalHandoverFile& f);
// The photos of the handovers (of the damages), by upload and id, leaving out those whose
// stored file was deleted. Empty for an empty list, without a statement.
std::vector<RentalHandoverFileRow> RentalHandoverFilesOf(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope,
                                                         const std::vector<std::string>& ids);
std::vector<RentalHandoverFileRow> RentalDamageFilesOf(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& ids);
// The live photo uploaded with the client reference; kErrNotFound for none.
RentalHandoverFileRow RentalHandoverFileByClientRef(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    std::string_view client_ref);
// Deletes the photo rows; the caller retires their stored files in the same transaction.
void DeleteRentalHandoverFiles(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               const std::vector<std::string>& ids);

// Up to `limit` check-out records, by id, not yet purged, of bookings closed, cancelled or
// marked no-show before `cutoff` (with or without identity data: the purge also removes their
// identity photos).
// Reads on after the record `after_id` when it is not empty.
std::vector<RentalHandover> RentalIdentityToPurge(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope, int limit,
                                                  Time cutoff, std::string_view after_id = {});

// The number of the marina's handover records, both phases, completed or not.
int64_t CountRentalHandovers(const Context& ctx, Runner& runner, const MarinaScope& scope);

// The booking's contract signature request: a signed one first, else the newest; kErrNotFound
// for none.
SignatureRequest RentalContractSignature(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view booking_id);
// The newest unsigned, not superseded document of the kind about the subject (a booking for
// "rental_contract", a handover for "rental_handover"); kErrNotFound for none.
GeneratedDocument RentalDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view kind, std::string_view subject_id);

// Raises the unit's engine hours to `hours_milli` when they are lower, with updated_at =
// UTC(now); an equal or higher reading stays, without an error. The unit's version stays.
void RaiseRentalUnitEngineHours(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                int64_t hours_milli, std::string_view unit_id, Time now);

}  // namespace vorlo::store
