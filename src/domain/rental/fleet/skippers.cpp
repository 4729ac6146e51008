// Skippers: the people the marina sends out with a rental boat, their sealed contact and their
// weekly hours.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/mailaddr.h"
#include "base/utf8.h"
#include "crypto/keyring.h"
#include "domain/rental/fleet/internal.h"
#include "domain/rental/fleet/service.h"
#include "store/users.h"

namespace vorlo::rental::fleet {

using namespace internal;

namespace {

// The sealing context binds a contact to its skipper: a sealed text moved to another skipper
// does not open.
std::string ContactContext(std::string_view skipper_id) {
  // Sealing and opening both build their context here, so a change to this prefix would leave
  // contacts already stored unopenable. For the id "ab" the context is
  // "rental_skipper.contact:ab".
  return "rental_skipper.contact:" + std::string(skipper_id);
}

// Accepts a bare address only. The length limit counts bytes and is checked before parsing; a
// parse error becomes false, so the caller can report it as a field fault.
bool ValidEmail(std::string_view email) {
  if (email.size() > 254) return false;
  try {
    MailAddress a = ParseMailAddress(email);
    // Comparing the parsed address with the whole input refuses text that carries a display name,
    // and text the parser would return in another form.
    return a.name.empty() && a.address == email;
  } catch (const Error&) {
    return false;
  }
}

// Never the name or the contact: only what may be audited.
std::string SkipperDiff(const store::RentalSkipper& s) {
  nlohmann::ordered_json d;
  d["active"] = s.active;
  // Records that a user is linked, not which one.
  d["has_user"] = !s.user_id.empty();
  // A zero date means that no expiry is recorded; the key is then left out instead of being
  // written empty.
  if (!s.licence_expires_on.IsZero()) d["licence_expires_on"] = s.licence_expires_on.String();
  return d.dump();
}

// Checks a sorted copy, so the caller's row order is kept and an overlap can only show between
// neighbours. It throws at the first fault, unlike WriteSkipper, which collects them. An empty
// list passes.
void ValidateHours(const std::vector<HoursRow>& rows) {
  if (rows.size() > 56) throw auth::MakeValidationError("hours", "too_many");
  std::vector<HoursRow> sorted = rows;
  std::stable_sort(sorted.begin(), sorted.end(), [](const HoursRow& a, const HoursRow& b) {
    return a.weekday != b.weekday ? a.weekday < b.weekday : a.from_slot < b.from_slot;
  });
  for (size_t i = 0; i < sorted.size(); ++i) {
    const HoursRow& h = sorted[i];
    if (h.weekday < 1 || h.weekday > 7) {
      throw auth::MakeValidationError("hours.weekday", "out_of_range");
    }
    // The end slot is exclusive: 0 to 48 is the widest row allowed, and a row of 10 to 10 is
    // refused as empty.
    if (h.from_slot < 0 || h.to_slot > 48 || h.from_slot >= h.to_slot) {
      throw auth::MakeValidationError("hours.slots", "invalid");
    }
    // Rows that touch are fine: on one weekday, 16 to 24 followed by 24 to 30 passes, while 16 to
    // 24 followed by 23 to 30 overlaps. Looking one row back is enough, because the earlier rows
    // have already passed and so the previous end is the latest of that day.
    if (i > 0 && sorted[i - 1].weekday == h.weekday && h.from_slot < sorted[i - 1].to_slot) {
      throw auth::MakeValidationError("hours", "overlap");
    }
  }
}

}  // namespace

// Packs phone and e-mail into one sealed JSON object, leaving out an empty part. With both empty
// it returns an empty string, which OpenContact reads as no contact and which needs no key ring.
std::string Service::SealContact(std::string_view skipper_id, std::string_view phone,
                                 std::string_view email) const {
  if (phone.empty() && email.empty()) return "";
  // Without a key ring the write fails here; the contact is not stored in the clear.
  if (d_.keys == nullptr) throw Error("rental fleet: no key ring to seal a skipper contact");
  nlohmann::ordered_json c = nlohmann::ordered_json::object();
  if (!phone.empty()) c["phone"] = phone;
  if (!email.empty()) c["email"] = email;
  return d_.keys->EncryptString(c.dump(), ContactContext(skipper_id));
}

// Never fails on a contact it cannot open: an empty field, no key ring, a decryption error or
// unexpected content gives two empty strings. Callers therefore cannot tell an unreadable contact
// from an absent one, which matters before sealing again.
std::pair<std::string, std::string> Service::OpenContact(const store::RentalSkipper& s) const {
  if (s.contact_enc.empty() || d_.keys == nullptr) return {};
  std::string plain;
  try {
    plain = d_.keys->DecryptString(s.contact_enc, ContactContext(s.id));
  } catch (const Error&) {
    d_.log.Warn("rental skipper contact unreadable", {{"skipper_id", s.id}});
    return {};
  }
  // The false argument turns off parse exceptions; broken text yields a discarded value, which the
  // object check below rejects.
  nlohmann::json c = nlohmann::json::parse(plain, nullptr, false);
  if (!c.is_object()) return {};
  // A missing key reads as empty, the counterpart of SealContact leaving empty parts out. A value
  // that is not a string is treated the same way.
  auto text = [&c](const char* key) {
    auto it = c.find(key);
    return it != c.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return {text("phone"), text("email")};
}

// Shared write path of create and update: with a value in expected it updates against that
// version, without one it inserts. It must run inside the caller's transaction with s.id already
// set, and it changes s.contact_enc when reseal is true.
void Service::WriteSkipper(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                           store::RentalSkipper& s, std::string_view phone,
                           std::string_view email, std::optional<int64_t> expected,
                           bool reseal) const {
  auth::ValidationError v;
  // Counts code points, not bytes, so 80 accented letters still fit.
  size_t name_len = CountRunes(s.name);
  if (name_len < 1 || name_len > 80) v.Add("name", "invalid");
  if (phone.size() > 32 || phone.find_first_of("\r\n") != std::string_view::npos) {
    v.Add("phone", "invalid");
  }
  if (!email.empty() && !ValidEmail(email)) v.Add("email", "invalid");
  if (!s.user_id.empty()) {
    // The linked user must be a member of this marina. Only a missing membership becomes a field
    // fault; other store errors go on and abort the transaction.
    try {
      store::MarinaMembership(ctx, tx, scope, s.user_id);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      v.Add("user_id", "not_found");
    }
  }
  // All field faults are reported together, before anything is sealed or written.
  v.ThrowIfAny();
  if (reseal) s.contact_enc = SealContact(s.id, phone, email);
  try {
    if (expected) {
      store::UpdateRentalSkipper(ctx, tx, scope, s, *expected, Now());
    } else {
      store::InsertRentalSkipper(ctx, tx, scope, s);
    }
  } catch (const Error& e) {
    // A unique violation is reported on user_id, whichever constraint raised it. A new unique
    // index on this table would need its own case here.
    if (store::IsUniqueViolation(e)) throw auth::MakeValidationError("user_id", "taken");
    throw VersionErr(e);
  }
}

// Loads the hours of all the skippers in one query and then joins them by id, so a page of 50 does
// not cost 50 reads. The output keeps the input order.
std::vector<SkipperView> Service::SkipperViews(const Context& ctx, store::Runner& r,
                                               const store::MarinaScope& scope,
                                               std::vector<store::RentalSkipper> skippers) const {
  std::vector<std::string> ids;
  for (const store::RentalSkipper& s : skippers) ids.push_back(s.id);
  auto hours = ids.empty() ? std::map<std::string, std::vector<store::RentalSkipperHours>>{}
                           : store::RentalSkipperHoursOf(ctx, r, scope, ids);
  std::vector<SkipperView> out;
  out.reserve(skippers.size());
  for (store::RentalSkipper& s : skippers) {
    SkipperView v;
    // The contact and the hours are looked up through s, so both must come before s is moved into
    // the view.
    std::tie(v.phone, v.email) = OpenContact(s);
    if (auto it = hours.find(s.id); it != hours.end()) v.hours = std::move(it->second);
    v.skipper = std::move(s);
    out.push_back(std::move(v));
  }
  return out;
}

SkipperView Service::SkipperViewOf(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, std::string_view id) const {
  store::RentalSkipper s;
  Translate([&] { s = store::GetRentalSkipper(ctx, r, scope, id); });
  return SkipperViews(ctx, r, scope, {std::move(s)}).front();
}

std::pair<std::vector<SkipperView>, std::string> Service::ListSkippers(
    const Context& ctx, const Principal& p, std::string_view marina, std::optional<bool> active,
    std::string_view cursor, int64_t limit) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, auth::Permission::kRentalManage);
  // Zero or a negative limit gives 50, and 500 is cut to 200.
  limit = limit <= 0 ? 50 : std::min<int64_t>(limit, 200);
  store::Page<store::RentalSkipper> page =
      store::ListRentalSkippers(ctx, *d_.db, scope, active, cursor, limit);
  return {SkipperViews(ctx, *d_.db, scope, std::move(page.items)), page.next_cursor};
}

SkipperView Service::CreateSkipper(const Context& ctx, const Principal& p,
                                   std::string_view marina, const SkipperInput& in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, auth::Permission::kRentalManage);
  store::RentalSkipper s;
  // The id is made here, not by the insert, because the sealed contact is bound to it.
  s.id = store::NewID();
  s.name = std::string(TrimSpace(in.name));
  s.licence_expires_on = in.licence_expires_on;
  s.user_id = in.user_id;
  s.active = in.active.value_or(true);
  s.sort = in.sort;
  s.created_at = s.updated_at = Now();
  std::string phone(TrimSpace(in.phone));
  std::string email(TrimSpace(in.email));
  // The row and its audit entry share one transaction, so neither is kept without the other.
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    WriteSkipper(cx, tx, scope, s, phone, email, std::nullopt, true);
    Audit(cx, tx, scope, &p, "rental_skipper.create", "rental_skipper", s.id, SkipperDiff(s));
  });
  return SkipperViewOf(ctx, *d_.db, scope, s.id);
}

SkipperView Service::UpdateSkipper(const Context& ctx, const Principal& p,
                                   std::string_view marina, std::string_view id,
                                   int64_t expected, const SkipperPatch& patch) const {
  store::MarinaScope scope =
      Authorize(ctx, p, marina, auth::Permission::kRentalManage, {{"rental_skippers", id}});
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RentalSkipper s;
    Translate([&] { s = store::GetRentalSkipper(cx, tx, scope, id); });
    // Refuses a stale edit before the patch is applied: a caller holding version 3 of a row now at
    // 4 stops here. The same number goes on to the update statement.
    if (s.version != expected) throw Error(kErrVersionMismatch);
    // Both parts are sealed as one text, so the stored values are opened first; a patch of the
    // phone alone then carries the e-mail over.
    auto [phone, email] = OpenContact(s);
    if (patch.name) s.name = std::string(TrimSpace(*patch.name));
    if (patch.phone) phone = std::string(TrimSpace(*patch.phone));
    if (patch.email) email = std::string(TrimSpace(*patch.email));
    if (patch.licence_expires_on) s.licence_expires_on = *patch.licence_expires_on;
    // Runs after the date is set, so clearing wins when a patch holds both.
    if (patch.clear_licence) s.licence_expires_on = calendar::Date();
    // An empty value unlinks the user, and WriteSkipper then skips the membership check.
    if (patch.user_id) s.user_id = std::string(TrimSpace(*patch.user_id));
    if (patch.active) s.active = *patch.active;
    if (patch.sort) s.sort = *patch.sort;
    // A patch that leaves phone and e-mail alone keeps the sealed text as stored: a contact
    // that cannot be opened now (a retired key) is not overwritten with empty values.
    const bool reseal = patch.phone.has_value() || patch.email.has_value();
    WriteSkipper(cx, tx, scope, s, phone, email, expected, reseal);
    Audit(cx, tx, scope, &p, "rental_skipper.update", "rental_skipper", s.id, SkipperDiff(s));
  });
  return SkipperViewOf(ctx, *d_.db, scope, id);
}

// Replaces the whole set of hours, so a row left out of the input is dropped and an empty list
// clears the week.
SkipperView Service::PutSkipperHours(const Context& ctx, const Principal& p,
                                     std::string_view marina, std::string_view id,
                                     int64_t expected, const std::vector<HoursRow>& rows) const {
  store::MarinaScope scope =
      Authorize(ctx, p, marina, auth::Permission::kRentalManage, {{"rental_skippers", id}});
  ValidateHours(rows);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // The expected version belongs to the skipper row, not to the hours. This comes before the
    // replacement, so an error here ends the transaction with the old hours in place.
    Translate([&] { store::TouchRentalSkipper(cx, tx, scope, expected, id, Now()); });
    std::vector<store::RentalSkipperHours> hours;
    for (const HoursRow& h : rows) {
      hours.push_back({std::string(id), h.weekday, h.from_slot, h.to_slot, scope.ID()});
    }
    store::ReplaceRentalSkipperHours(cx, tx, scope, id, std::move(hours));
    nlohmann::ordered_json d;
    d["rows"] = rows.size();
    Audit(cx, tx, scope, &p, "rental_skipper.hours", "rental_skipper", id, d.dump());
  });
  return SkipperViewOf(ctx, *d_.db, scope, id);
}

}  // namespace vorlo::rental::fleet
