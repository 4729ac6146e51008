// The concession card of a marina and the obligations it imposes.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/rights/service.h"
#include "store/concessions.h"
#include "store/db/errors.h"

namespace vorlo::rights {
namespace {

// These three lists are the complete sets of accepted values. Surfaces, card status and
// obligations are checked against them before anything is written.
constexpr std::string_view kSurfaceKinds[] = {"water", "land", "building", "other"};
constexpr std::string_view kConcessionStatuses[] = {"active", "expired", "revoked"};
constexpr std::string_view kObligationKinds[] = {"fee_instalment", "deposit", "insurance",
                                                 "periodic_report", "other"};

// The array size is deduced, so a list can grow without touching this function. The match is exact
// and case-sensitive, and an empty value is refused because no list holds one.
template <size_t N>
bool ConcessionOneOf(const std::string_view (&list)[N], std::string_view v) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// Reads stored surfaces leniently, so a damaged column can't make the card unreadable. A missing
// or wrongly typed key keeps the default of its Surface field, and text that is not an array gives
// an empty list.
std::vector<Surface> ConcessionSurfaces(const store::JSON& j) {
  std::vector<Surface> out;
  if (j.empty()) return out;
  try {
    nlohmann::ordered_json a = json::Parse(j.bytes());
    if (!a.is_array()) return out;
    for (const auto& o : a) {
      Surface s;
      if (o.contains("kind") && o["kind"].is_string()) s.Kind = o["kind"].get<std::string>();
      // A fractional number is not an integer to the JSON library, so it is passed over rather
      // than rounded.
      if (o.contains("area_cm2") && o["area_cm2"].is_number_integer()) {
        s.AreaCm = o["area_cm2"].get<int64_t>();
      }
      if (o.contains("note") && o["note"].is_string()) s.Note = o["note"].get<std::string>();
      out.push_back(std::move(s));
    }
  } catch (const std::exception&) {
    // Returns a fresh empty list, so surfaces already collected are dropped too and the caller
    // never sees a partial list.
    return {};
  }
  return out;
}

// The counterpart of ConcessionSurfaces; the key names must stay the same in both. An empty note
// is left out, and an empty list becomes an empty array.
store::JSON ConcessionSurfacesJSON(const std::vector<Surface>& surfaces) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const Surface& s : surfaces) {
    nlohmann::ordered_json o;
    o["kind"] = s.Kind;
    o["area_cm2"] = s.AreaCm;
    if (!s.Note.empty()) o["note"] = s.Note;
    a.push_back(std::move(o));
  }
  return store::JSON(json::Encode(a));
}

Concession ConcessionOf(const store::Concession& c) {
  Concession out;
  out.ID = c.id;
  out.Authority = c.authority;
  out.DeedKind = c.deed_kind;
  out.DeedNumber = c.deed_number;
  out.GrantedOn = c.granted_on;
  out.ExpiresOn = c.expires_on;
  out.AnnualFeeCents = c.annual_fee_cents;
  out.Surfaces = ConcessionSurfaces(c.surfaces);
  out.Prescriptions = c.prescriptions;
  out.Status = c.status;
  out.Version = c.version;
  return out;
}

// The values are matched by position, so their order here has to follow the order of the fields in
// Obligation.
Obligation ObligationOf(const store::ConcessionObligation& o) {
  return Obligation{o.id,          o.kind,    o.description, o.due_on, o.recurrence,
                    o.amount_cents, o.done_on, o.version};
}

// Turns only the not found error into an empty result, since a marina may have no card yet. Other
// errors are rethrown unchanged, so a failing store is not mistaken for a missing card.
std::optional<store::Concession> ConcessionRow(const Context& ctx, store::Runner& r,
                                               const store::MarinaScope& scope) {
  try {
    return store::GetConcession(ctx, r, scope);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) return std::nullopt;
    throw;
  }
}

// Builds a card in memory only; the caller has to insert it. It starts active at version 1 with no
// surfaces.
store::Concession ConcessionEmpty(Time now) {
  store::Concession c;
  c.id = store::NewID();
  c.surfaces = store::JSON("[]");
  c.status = "active";
  c.version = 1;
  c.created_at = c.updated_at = now;
  return c;
}

// Gathers every violation before throwing, so the user sees them all at once. An empty recurrence
// is allowed here because the callers store it as "none".
void CheckObligation(const ObligationInput& in) {
  auth::ValidationError v;
  if (!ConcessionOneOf(kObligationKinds, in.Kind)) v.Add("kind", "invalid");
  if (in.DueOn.IsZero()) v.Add("due_on", "required");
  if (!in.Recurrence.empty() && in.Recurrence != "none" && in.Recurrence != "yearly") {
    v.Add("recurrence", "invalid");
  }
  // The limit counts bytes of the text as received; the callers trim it only afterwards.
  if (in.Description.size() > 500) v.Add("description", "too_long");
  // The amount is optional: absent passes, and so does zero.
  if (in.AmountCents && *in.AmountCents < 0) v.Add("amount_cents", "out_of_range");
  v.ThrowIfAny();
}

// Copies both views into strings, so the payload does not depend on the caller's buffers once it
// is shared.
std::shared_ptr<const event::Payload> ConcessionChanged(std::string_view id,
                                                        std::string_view change) {
  auto d = std::make_shared<event::RightsChangedData>();
  d->entity = "concession";
  d->entity_id = std::string(id);
  d->change = std::string(change);
  return d;
}

}  // namespace

// A marina without a card gets a default Concession, not an error. Reading asks for the rights
// permission, while the writing methods below ask for the marina configuration one.
Concession Service::GetConcession(const Context& ctx, const Principal& p,
                                  std::string_view marina_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    auto row = ConcessionRow(c, tx, scope);
    return row ? ConcessionOf(*row) : Concession{};
  });
}

// Creates the card or patches it, in one transaction: read, compare versions, merge the patch,
// validate the merged row, write, then record the change. Validation has to come after the merge
// because some rules span a stored and a new value.
Concession Service::UpdateConcession(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, int64_t version,
                                     ConcessionPatch patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kMarinaConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    const Time now = Now();
    auto stored = ConcessionRow(c, tx, scope);
    // A missing card counts as version 0. The first write must therefore pass 0, and passing 1
    // fails; with a stored card at version 3 only 3 is accepted.
    if ((stored ? stored->version : 0) != version) throw Error(kErrVersionMismatch);
    store::Concession row = stored ? *stored : ConcessionEmpty(now);
    // An absent value keeps what is stored, while a present but blank one clears the field.
    auto trimmed = [](const std::optional<std::string>& s, std::string& into) {
      if (s) into = std::string(TrimSpace(*s));
    };
    trimmed(patch.Authority, row.authority);
    trimmed(patch.DeedKind, row.deed_kind);
    trimmed(patch.DeedNumber, row.deed_number);
    trimmed(patch.Prescriptions, row.prescriptions);
    if (patch.GrantedOn) row.granted_on = *patch.GrantedOn;
    if (patch.ExpiresOn) row.expires_on = *patch.ExpiresOn;
    if (patch.AnnualFeeCents) row.annual_fee_cents = *patch.AnnualFeeCents;
    if (patch.Status) row.status = *patch.Status;
    auth::ValidationError v;
    if (row.authority.size() > 200) v.Add("authority", "too_long");
    if (row.deed_kind.size() > 120) v.Add("deed_kind", "too_long");
    if (row.deed_number.size() > 64) v.Add("deed_number", "too_long");
    if (row.prescriptions.size() > 20000) v.Add("prescriptions", "too_long");
    // Checked on the merged row: if the stored expiry is in 2030, a patch that only moves the
    // grant to 2031 is refused. Equal dates pass, and the rule is skipped while either date is
    // unset.
    if (!row.granted_on.IsZero() && !row.expires_on.IsZero() && row.expires_on < row.granted_on) {
      v.Add("expires_on", "before_granted_on");
    }
    if (row.annual_fee_cents < 0) v.Add("annual_fee_cents", "out_of_range");
    // Surfaces are replaced as a whole, never merged one by one. Stored ones are not checked again
    // when the patch leaves them out.
    if (patch.Surfaces) {
      if (patch.Surfaces->size() > 50) v.Add("surfaces", "too_many");
      for (const Surface& s : *patch.Surfaces) {
        if (!ConcessionOneOf(kSurfaceKinds, s.Kind) || s.AreaCm < 0 || s.Note.size() > 200) {
          v.Add("surfaces", "invalid");
          // One bad surface is enough, so the field is reported as invalid once and not for each
          // bad entry.
          break;
        }
      }
      row.surfaces = ConcessionSurfacesJSON(*patch.Surfaces);
    }
    if (!ConcessionOneOf(kConcessionStatuses, row.status)) v.Add("status", "invalid");
    // Nothing has been written up to here, so the row may hold invalid values until this point but
    // not beyond it.
    v.ThrowIfAny();
    row.updated_at = now;
    if (stored) {
      try {
        store::UpdateConcession(c, tx, scope, row, version);
      } catch (const Error& err) {
        // The store is given the expected version too. Its mismatch error is replaced by the one
        // used for the earlier comparison, so callers meet a single kind.
        if (errors::Is(err, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
        throw;
      }
    } else {
      store::InsertConcession(c, tx, scope, row);
    }
    // The marina is handed the expiry as well, and the two must agree. It is written when the date
    // changes and on every first insert, even if the date is unset.
    if (!stored || stored->expires_on != row.expires_on) {
      store::SetMarinaConcessionExpiry(c, tx, scope, row.expires_on, now);
    }
    nlohmann::ordered_json data;
    // An unset expiry is recorded as JSON null instead of as the text of a zero date.
    data["expires_on"] = row.expires_on.IsZero() ? nlohmann::ordered_json() : nlohmann::ordered_json(row.expires_on.String());
    data["annual_fee_cents"] = row.annual_fee_cents;
    data["status"] = row.status;
    Change ch{"concession.update", "concession", row.id, json::Encode(data), {}};
    ch.Events.emplace_back("rights.changed", ConcessionChanged(row.id, "updated"));
    // Uses the same transaction as the card, so an error thrown here also undoes the card's
    // change.
    Write(c, tx, scope, p.Actor(), ch);
    return ConcessionOf(row);
  });
}

std::vector<Obligation> Service::ListObligations(const Context& ctx, const Principal& p,
                                                 std::string_view marina_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<Obligation> out;
    // Keeps the order in which the store returns the rows; nothing is sorted here.
    for (const auto& o : store::ListObligations(c, tx, scope)) out.push_back(ObligationOf(o));
    return out;
  });
}

// Adds an obligation and, if the marina has no card yet, an empty card to hang it on.
// Authorization comes first, then the input check, so a transaction is opened only for a permitted
// caller with valid input.
Obligation Service::CreateObligation(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, ObligationInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kMarinaConfigure);
  CheckObligation(in);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    const Time now = Now();
    auto card = ConcessionRow(c, tx, scope);
    if (!card) {
      // The obligation needs a concession id. Both inserts share the transaction, so a failure
      // leaves no stray empty card. The new card has version 1, so a later UpdateConcession has to
      // pass 1 and not 0.
      card = ConcessionEmpty(now);
      store::InsertConcession(c, tx, scope, *card);
    }
    store::ConcessionObligation o;
    o.id = store::NewID();
    o.concession_id = card->id;
    o.kind = in.Kind;
    o.description = std::string(TrimSpace(in.Description));
    o.due_on = in.DueOn;
    o.recurrence = in.Recurrence.empty() ? "none" : in.Recurrence;
    o.amount_cents = in.AmountCents;
    o.version = 1;
    o.created_at = o.updated_at = now;
    store::InsertObligation(c, tx, scope, o);
    nlohmann::ordered_json data;
    data["kind"] = o.kind;
    data["due_on"] = o.due_on.String();
    Change ch{"concession.obligation_create", "concession_obligation", o.id, json::Encode(data), {}};
    ch.Events.emplace_back("rights.changed", ConcessionChanged(o.id, "obligation"));
    Write(c, tx, scope, p.Actor(), ch);
    return ObligationOf(o);
  });
}

// Replaces all editable fields, unlike the card's patch: an absent amount clears the stored one
// and an empty recurrence becomes "none". The completion date is left as it was read.
Obligation Service::UpdateObligation(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, std::string_view id,
                                     int64_t version, ObligationInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kMarinaConfigure);
  CheckObligation(in);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::ConcessionObligation o = store::GetObligation(c, tx, scope, id);
    o.kind = in.Kind;
    o.description = std::string(TrimSpace(in.Description));
    o.due_on = in.DueOn;
    o.recurrence = in.Recurrence.empty() ? "none" : in.Recurrence;
    o.amount_cents = in.AmountCents;
    o.updated_at = Now();
    // The version the caller saw goes to the store along with the new values; this method makes no
    // comparison of its own.
    store::UpdateObligation(c, tx, scope, o, version);
    nlohmann::ordered_json data;
    data["kind"] = o.kind;
    data["due_on"] = o.due_on.String();
    Change ch{"concession.obligation_update", "concession_obligation", o.id, json::Encode(data), {}};
    ch.Events.emplace_back("rights.changed", ConcessionChanged(o.id, "obligation"));
    Write(c, tx, scope, p.Actor(), ch);
    return ObligationOf(o);
  });
}

void Service::DeleteObligation(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view id, int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kMarinaConfigure);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The version comes before the id here, the reverse of this method's own parameters. The
    // deletion runs first, so if it throws, no change is recorded.
    store::DeleteObligation(c, tx, scope, version, id);
    Change ch{"concession.obligation_delete", "concession_obligation", std::string(id), "", {}};
    ch.Events.emplace_back("rights.changed", ConcessionChanged(id, "obligation"));
    Write(c, tx, scope, p.Actor(), ch);
  });
}

// Completing has two meanings. A yearly obligation moves on to its next due date and stays open,
// while any other is closed by setting its completion date.
Obligation Service::MarkObligationDone(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view id,
                                       int64_t version, calendar::Date done_on) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kMarinaConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::ConcessionObligation o = store::GetObligation(c, tx, scope, id);
    // An unset date means today, obtained for the marina's scope inside the transaction.
    const calendar::Date used = done_on.IsZero() ? Today(c, tx, scope) : done_on;
    // The next date follows from the old due date, not from the day of completion: due 10 March
    // 2025 and done on 2 May gives 10 March 2026. One call advances one year, even if several have
    // been missed.
    if (o.recurrence == "yearly") {
      // Same month and day next year, overflowing: 29 February becomes 1 March.
      o.due_on = calendar::Date::FromCivil(o.due_on.Year() + 1, o.due_on.Month(), 1)
                     .AddDays(o.due_on.Day() - 1);
      // Left empty so that the obligation can be completed again next year.
      o.done_on = {};
    } else {
      // A single obligation can be completed once; a second attempt fails and keeps the first
      // date.
      if (!o.done_on.IsZero()) throw Error(kErrInvalidTransition);
      o.done_on = used;
    }
    o.updated_at = Now();
    store::UpdateObligation(c, tx, scope, o, version);
    nlohmann::ordered_json data;
    // For a yearly obligation this is the only place the completion date is kept, since the row's
    // own field was cleared. The due date recorded beside it is already the new one.
    data["done_on"] = used.String();
    data["due_on"] = o.due_on.String();
    Change ch{"concession.obligation_done", "concession_obligation", o.id, json::Encode(data), {}};
    ch.Events.emplace_back("rights.changed", ConcessionChanged(o.id, "obligation_done"));
    Write(c, tx, scope, p.Actor(), ch);
    return ObligationOf(o);
  });
}

}  // namespace vorlo::rights
