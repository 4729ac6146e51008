// The deadline register of a marina: every dated obligation the office watches, listed by due
// day with its urgency, closed by hand, kept in step with its source records by the engine sync
// and announced by the notice job at the lead days of the marina's reminder policies. The
// service holds no mutable state and is shared by every thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/deadline/errors.h"
#include "domain/event/outbox.h"
#include "store/db/db.h"
#include "store/deadlines.h"
#include "store/organizations.h"

namespace vorlo::notify {
class Service;
}

namespace vorlo::deadline {

using Principal = auth::Principal;

// The 21 kinds, in the order every list of kinds is built and answered.
const std::vector<std::string>& Kinds();
// The 11 kinds that the engine sync owns, in source order.
const std::vector<std::string>& EngineKinds();
bool IsKind(std::string_view kind);
// The default lead days of a kind, largest first; 30 for a kind outside the table.
std::vector<int64_t> DefaultLeadDays(std::string_view kind);
// The label of a kind in notices: English for the locale "en", Italian otherwise; the code
// itself for a kind without one.
std::string KindLabel(std::string_view kind, std::string_view locale);

// "overdue" before today, "due_soon" from today up to today plus the largest lead day, else
// "later".
std::string Urgency(calendar::Date due_on, calendar::Date today,
                    const std::vector<int64_t>& lead_days);

struct Ref {
  std::string id;
  std::string name;
};

// A deadline as every reader receives it.
struct Deadline {
  std::string id;
  std::string kind;
  std::string source_type;
  std::string source_id;
  std::optional<Ref> customer;
  std::optional<Ref> vessel;
  std::string document_type;  // empty unless the source is a document
  calendar::Date due_on;
  std::string status;
  std::string urgency;
  std::string note;
  int64_t version = 0;
};

struct Filter {
  std::string status;  // empty: open only; "any": every status
  std::string kind;
  std::string urgency;
  calendar::Date due_before;
  calendar::Date due_after;
  std::string customer_id;
  std::string vessel_id;
};

struct Page {
  std::vector<Deadline> items;
  std::string next_cursor;
};

// The lead days and channels of one kind.
struct Policy {
  std::string kind;
  std::vector<int64_t> lead_days;
  std::vector<std::string> channels;
};

struct SyncResult {
  int64_t created = 0;
  int64_t updated = 0;
  int64_t closed = 0;
};

// One source query of the engine sync: the marina's records that cause deadlines.
using SourceFunc = std::function<std::vector<store::DeadlineSource>(
    const Context&, store::Runner&, const store::MarinaScope&)>;

// The marina office's e-mail address for the office notices; empty when the marina has none
// (the office mails are then skipped and the notice still recorded).
using OfficeAddressFunc =
    std::function<std::string(const Context&, store::Runner&, const store::MarinaScope&)>;

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  notify::Service* mail = nullptr;  // absent: notices are recorded and nothing is sent
  log::Logger log;
  // The source queries of the engine sync, run in order.
  std::vector<SourceFunc> sources;
  // Absent: no office address.
  OfficeAddressFunc office_address;
};

class Service {
 public:
  explicit Service(Deps deps);

  // customers.read. A status other than "", "any" and the three, a kind outside the 21 and an
  // urgency outside the three are field errors; a bad cursor is store::kErrInvalidCursor.
  Page List(const Context& ctx, const Principal& p, std::string_view marina_id,
            std::string_view cursor, int64_t limit, const Filter& filter) const;
  // customers.read. The deadlines of the customer or of any of the vessels, open only unless
  // `every_status`, by due day and id.
  std::vector<Deadline> ForCustomer(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view customer_id,
                                    bool every_status,
                                    const std::vector<std::string>& vessel_ids) const;
  // customers.write. Sets the status and the note; kErrVersionMismatch when the deadline is
  // not at `expected_version`; auth::kErrNotFound for an unknown deadline.
  Deadline Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view id, int64_t expected_version,
                  const std::optional<std::string>& status,
                  const std::optional<std::string>& note) const;

  // customers.read: the effective policy of each of the 21 kinds.
  std::vector<Policy> ListPolicies(const Context& ctx, const Principal& p,
                                   std::string_view marina_id) const;
  // marina.configure: replaces the marina's stored policies by the given ones.
  std::vector<Policy> ReplacePolicies(const Context& ctx, const Principal& p,
                                      std::string_view marina_id,
                                      const std::vector<Policy>& policies) const;

  // contracts.write: re-derives the engine deadlines of the marina from their sources.
  SyncResult Sync(const Context& ctx, const Principal& p, std::string_view marina_id) const;
  SyncResult SyncMarina(const Context& ctx, const store::MarinaScope& scope,
                        const audit::Actor& actor) const;
  // The job "deadlines.sync": every active marina; the first error after the last marina.
  void RunSync(const Context& ctx) const;

  // Gives every open deadline whose lead day has come its notice; answers how many.
  int64_t NotifyMarina(const Context& ctx, const store::MarinaScope& scope) const;
  // The job "deadlines.notify".
  void RunNotify(const Context& ctx) const;
  bool EmailEnabled() const { return d_.mail != nullptr; }

  // The rows as readers see them, in the same order.
  std::vector<Deadline> Views(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope,
                              const std::vector<store::Deadline>& rows) const;

 private:
  Time Now() const;
  calendar::Date Today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  std::string Apply(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const store::DeadlineSource* src, const store::Deadline* row) const;
  void NotifyChannel(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     const store::Marina& marina, const store::Deadline& d,
                     std::string_view channel, int64_t lead_day,
                     const std::string& office) const;

  Deps d_;
};

// The effective lead days and channels of every kind: the defaults, replaced column by column
// by the marina's stored policies that decode to a non-empty list.
struct EffectivePolicies {
  std::map<std::string, std::vector<int64_t>> lead_days;
  std::map<std::string, std::vector<std::string>> channels;
};
EffectivePolicies LoadPolicies(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope);

// The state of a source row from its kind and status: "open", "done", "dismissed" or empty.
std::string StateOf(std::string_view kind, std::string_view status);

// The first non-empty address of a stored e-mail contact list; empty when there is none.
std::string FirstEmail(const store::JSON& emails);
// YYYY-MM-DD for the locale "en", else DD/MM/YYYY.
std::string FormatDate(calendar::Date day, std::string_view locale);

}  // namespace vorlo::deadline
