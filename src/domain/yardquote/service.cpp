// The frame of the yard-quote service: construction, the shared routines every operation uses
// (time in the marina's zone, store error mapping, audit and catalogue events, the read check)
// and the small pure helpers of texts and codes.
#include "domain/yardquote/service.h"

#include <algorithm>

#include "base/utf8.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "domain/yardquote/docsource.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"
#include "store/deadlines.h"

namespace vorlo::yardquote {

// The issues travel as a shared payload on the error, so a caller can match kErrFormulaInvalid and
// still list each problem.
Error MakeFormulaError(std::vector<Issue> issues) {
  auto payload = std::make_shared<FormulaError>();
  payload->issues = std::move(issues);
  return Error(kErrFormulaInvalid).WithPayload(payload);
}

Error MakeBlockingError(std::vector<price::LineIssue> issues) {
  auto payload = std::make_shared<BlockingError>();
  payload->issues = std::move(issues);
  // Has its own message but carries kErrNoPrice as sentinel, whatever the kinds of the issues in
  // the payload.
  return Error("yardquote: blocking issues").WithSentinel(kErrNoPrice).WithPayload(payload);
}

Service::Service(Deps deps) : d_(std::move(deps)) {}

std::unique_ptr<Service> NewService(Deps deps) {
  auto svc = std::make_unique<Service>(std::move(deps));
  // The source gets a raw pointer to the service. It stays valid when the returned unique_ptr is
  // moved, because the object itself stays put, but not after the service is destroyed.
  if (svc->d_.docs != nullptr) svc->d_.docs->RegisterDataSource(NewQuoteSource(svc.get()));
  return svc;
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

std::shared_ptr<const calendar::Location> Service::LocationOf(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const {
  try {
    return calendar::LoadLocation(store::MarinaTimezone(ctx, r, scope));
  } catch (const Error&) {
    // A zone that cannot be read or loaded counts as UTC.
    return calendar::LoadLocation("UTC");
  }
}

calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  auto loc = LocationOf(ctx, r, scope);
  // The date is the marina's, not the server's: at 23:30 UTC a zone one hour ahead is already on
  // the next day. `loc` holds the shared zone alive while its raw pointer is used.
  return calendar::In(Now(), loc.get());
}

// Returns the first instant of the next day, so it is an exclusive bound. Going through the
// calendar instead of adding 24 hours keeps it right on days when the clocks change. In a zone two
// hours ahead of UTC, a day ends at 22:00 UTC of that same day.
Time Service::EndOfDay(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       calendar::Date day) const {
  auto loc = LocationOf(ctx, r, scope);
  const calendar::Date next = day.AddDays(1);
  return store::UTC(loc->StartOfDay(next.Year(), next.Month(), next.Day()));
}

store::MarinaScope Service::ReadScope(const Context& ctx, const Principal& p,
                                      std::string_view marina_id) const {
  return p.AuthorizeAny(ctx, *d_.db, marina_id,
                        {auth::Permission::kYardRead, auth::Permission::kYardManage})
      .first;
}

void Service::Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action, std::string_view entity,
                    std::string_view entity_id, std::string diff) const {
  if (d_.audit == nullptr) return;
  // Uses the caller's runner, so inside a transaction the entry is committed or rolled back with
  // the change it describes.
  d_.audit->Write(ctx, r,
                  audit::InMarina(scope, actor, action, entity, entity_id, std::move(diff)));
}

void Service::CatalogChanged(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, const audit::Actor& actor,
                             std::string_view action, std::string_view entity,
                             std::string_view entity_id, std::string diff) const {
  Audit(ctx, r, scope, actor, action, entity, entity_id, std::move(diff));
  if (d_.outbox == nullptr) return;
  event::YardCatalogChangedData data;
  // The event names only the entity and its id; the diff goes to the audit entry alone.
  data.entity = entity;
  data.entity_id = entity_id;
  d_.outbox->Write(ctx, r, scope, "yard_catalog.changed", data);
}

std::pair<std::string, bool> CleanText(std::string_view text, size_t max) {
  std::string trimmed(TrimSpace(text));
  // The limit counts characters after trimming, not bytes: "è" is one, though it takes two bytes.
  // Empty text passes, and the trimmed text is returned even when refused, so callers must test
  // the flag and reject emptiness themselves.
  const bool ok = ValidUTF8(trimmed) && CountRunes(trimmed) <= max;
  return {std::move(trimmed), ok};
}

std::string Localized(std::string_view it, const std::optional<std::string>& en,
                      std::string_view locale) {
  const std::string lower = LowerUnicode(locale);
  // Only the prefix matters, so "EN" and "en-GB" both select English; a missing or empty
  // translation falls back to the first text.
  if (lower.size() >= 2 && lower.starts_with("en") && en && !en->empty()) return *en;
  return std::string(it);
}

Error VersionErr(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(e, store::kErrNotFound)) return Error(auth::kErrNotFound);
  // Other errors pass through unchanged, so callers can wrap any store error without losing it.
  return e;
}

// For inserts and updates, where constraints can fail; reads and version checks need only
// VersionErr.
Error WriteErr(const Error& e) {
  if (store::IsUniqueViolation(e)) return Error(kErrCodeTaken);
  if (store::IsForeignKeyViolation(e)) return auth::MakeValidationError("reference", "not_found");
  return VersionErr(e);
}

namespace {

bool AllOf(std::string_view s, size_t min, size_t max, bool (*ok)(char)) {
  // Sizes are in bytes, which equals characters here because the predicates admit only ASCII. The
  // minimum is what refuses an empty string, as all_of is true on an empty range.
  if (s.size() < min || s.size() > max) return false;
  return std::all_of(s.begin(), s.end(), ok);
}

bool UpperCodeChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool LowerCodeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool NameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

// "LIFT-01" passes with 7 characters; "Lift" fails on its lower-case letters, as nothing is folded
// here.
bool ValidUpperCode(std::string_view s) { return AllOf(s, 1, 16, UpperCodeChar); }
bool ValidLowerCode(std::string_view s) { return AllOf(s, 1, 16, LowerCodeChar); }
bool ValidFormulaName(std::string_view s) {
  // The emptiness test must come before s[0] is read. "loa_cm" passes, while "2loa" and "_loa"
  // fail on their first character.
  return !s.empty() && s[0] >= 'a' && s[0] <= 'z' && AllOf(s, 1, 32, NameChar);
}
// Unlike a formula name, a value may start with a digit or underscore; unlike a lower code, it may
// not contain a hyphen.
bool ValidEnumValue(std::string_view s) { return AllOf(s, 1, 32, NameChar); }

}  // namespace vorlo::yardquote
