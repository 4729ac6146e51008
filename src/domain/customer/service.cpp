/*
 * Manages customer records of a marina: checks and normalises submitted fields, stores rows, and
 * turns them into full views, summaries, overviews and exports. Service operations obtain a
 * MarinaScope from Authorize before they touch a row, and hand that scope to the store's lookups.
 * Create and Update share Apply, which edits a row in memory and throws the collected field errors
 * together. Changes to customers and consents write the row, an audit entry and an outbox event
 * inside one transaction. Stored rows become results through ToCustomer, ToSummary and ToConsents,
 * while lookups by id go through Load, so an absent customer gives the same error throughout.
 */
#include "domain/customer/service.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/customer/codes.h"
#include "store/db/errors.h"
#include "store/users.h"

namespace vorlo::customer {
namespace {

using auth::Permission;

constexpr std::string_view kKinds[] = {"person", "company"};
constexpr std::string_view kCategories[] = {"member", "resident", "affiliated", "charter",
                                            "yard"};
constexpr std::string_view kConsentKinds[] = {"privacy", "marketing", "third_party"};
constexpr std::string_view kConsentSources[] = {"desk", "online", "import", "api"};
// CleanContacts applies this limit to the submitted list before duplicates are dropped, so eleven
// copies of one value are refused even though they would shrink to one. The tag limit works the
// same way.
constexpr size_t kMaxContacts = 10;
constexpr size_t kMaxContactLabel = 40;
constexpr size_t kMaxTags = 20;
constexpr size_t kMaxTag = 40;
// Both ends are accepted: 0 and 365 pass, -1 and 366 are refused.
constexpr int64_t kMaxPaymentDays = 365;
// Like the other text limits, this is compared with CountRunes of the trimmed text, not with its
// size in bytes.
constexpr size_t kMaxNotes = 5000;
// Two bullets, a space, four bullets and a space (U+2022) between country and last four.
constexpr std::string_view kIBANMaskMiddle =
    "\xE2\x80\xA2\xE2\x80\xA2 \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2 ";

// N is deduced from the array, so a list can gain an entry without a count to update. The
// comparison is exact: "Person" does not match "person".
template <size_t N>
bool OneOf(std::string_view v, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// Checks the shape only, for ASCII bytes: "ZZ" passes whether or not such a country exists. Apply
// uppercases before it gets here, because lower case is refused.
bool TwoCapitals(std::string_view s) {
  return s.size() == 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z';
}

std::string Trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

// Keeps the order of the list, which matters because the first entry later serves as the primary
// contact. Apply compares this encoded form with the stored column, so a change to the encoding
// can make untouched contacts count as changed.
std::string EncodeContacts(const std::vector<Contact>& list) {
  json::Writer w;
  w.BeginArray();
  for (const Contact& c : list) {
    w.BeginObject().Key("label").String(c.label).Key("value").String(c.value).EndObject();
  }
  w.EndArray();
  return w.Take();
}

std::string EncodeTerms(const PaymentTerms& t) {
  json::Writer w;
  w.BeginObject().Key("days").Int(t.days).Key("end_of_month").Bool(t.end_of_month).EndObject();
  return w.Take();
}

// Stored JSON columns are read leniently: a broken column is the empty value of its shape.
nlohmann::json ParseLenient(const store::JSON& j) {
  // An empty column becomes JSON null, which is neither an array nor an object, so callers take
  // their fallback branch.
  if (j.empty()) return nullptr;
  // The false turns off parse exceptions. Malformed text then comes back as a discarded value,
  // which also fails is_array and is_object.
  return nlohmann::json::parse(j.bytes(), nullptr, false);
}

// Checks the type before get, which would throw on a number or null. A missing key, a value of
// another type and a non-object parent all give "".
std::string StringAt(const nlohmann::json& o, const char* key) {
  if (!o.is_object()) return "";
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

// Elements that are not objects are skipped, but an object with a missing member is kept with an
// empty string in its place. So [{"value":"x"}, 5] gives one contact with value "x" and no label.
std::vector<Contact> DecodeContacts(const store::JSON& j) {
  std::vector<Contact> out;
  nlohmann::json a = ParseLenient(j);
  if (!a.is_array()) return out;
  for (const auto& e : a) {
    if (e.is_object()) out.push_back({StringAt(e, "label"), StringAt(e, "value")});
  }
  return out;
}

// Stricter than DecodeContacts: one member of the wrong type discards the whole value, while a
// missing member keeps the default of PaymentTerms. So {"days":30} decodes to 30 days, but
// {"days":"30"} gives nullopt.
std::optional<PaymentTerms> DecodeTerms(const store::JSON& j) {
  nlohmann::json o = ParseLenient(j);
  if (!o.is_object()) return std::nullopt;
  PaymentTerms t;
  auto days = o.find("days");
  auto eom = o.find("end_of_month");
  if (days != o.end()) {
    // A number written with a fraction, such as 30.0, is parsed as floating point and is refused
    // here too.
    if (!days->is_number_integer()) return std::nullopt;
    t.days = days->get<int64_t>();
  }
  if (eom != o.end()) {
    if (!eom->is_boolean()) return std::nullopt;
    t.end_of_month = eom->get<bool>();
  }
  return t;
}

// The cleaned contact list, or nullopt when it is refused.
template <class Normalize>
std::optional<std::vector<Contact>> CleanContacts(const std::vector<Contact>& in,
                                                  Normalize&& normalize) {
  if (in.size() > kMaxContacts) return std::nullopt;
  std::vector<Contact> out;
  for (const Contact& c : in) {
    std::string label = Trimmed(c.label);
    if (CountRunes(label) > kMaxContactLabel) return std::nullopt;
    // The normaliser answers nullopt for a value it refuses, and one such value refuses the whole
    // list; no shortened list is stored.
    std::optional<std::string> value = normalize(c.value);
    if (!value) return std::nullopt;
    // Duplicates are found after normalisation and by value alone, so the first label wins. Two
    // entries labelled "home" and "work" that normalise to the same value leave only "home".
    bool seen = std::any_of(out.begin(), out.end(),
                            [&](const Contact& o) { return o.value == *value; });
    if (!seen) out.push_back({std::move(label), std::move(*value)});
  }
  return out;
}

// A tag that is blank after trimming refuses the whole list instead of being skipped. Duplicates
// are compared after trimming and with case: " a" and "a" leave one tag, "A" and "a" leave two.
// The first occurrence sets the position.
std::optional<std::vector<std::string>> CleanTags(const std::vector<std::string>& in) {
  if (in.size() > kMaxTags) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& raw : in) {
    std::string t = Trimmed(raw);
    size_t n = CountRunes(t);
    if (n < 1 || n > kMaxTag) return std::nullopt;
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
  }
  return out;
}

// Expects parts that are already trimmed and a country already in upper case. Every part may be
// empty, and this is what lets a create without a billing address through.
bool AddressValid(const Address& a) {
  auto within = [](const std::string& s, size_t n) { return CountRunes(s) <= n; };
  return within(a.line1, 200) && within(a.line2, 200) && within(a.postal_code, 20) &&
         within(a.city, 100) && within(a.province, 100) &&
         (a.country.empty() || TwoCapitals(a.country));
}

std::vector<std::string> EmailValues(const store::Customer& row) {
  std::vector<std::string> out;
  for (const Contact& c : DecodeContacts(row.emails)) out.push_back(c.value);
  return out;
}

// The store's refusals in the service's words: a stale version is the customer's own error, a
// vanished row reads like any hidden one.
[[noreturn]] void ThrowVersionErr(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) {
    throw Error(kErrVersionMismatch);
  }
  if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
  // A bare throw rethrows the exception being handled, so this function may be called only from
  // inside a catch block; anywhere else it would end the program.
  throw;
}

// Accepts the database or an open transaction as the runner, so a caller that goes on to write can
// read the row in that same transaction. Errors other than not found pass through unchanged.
store::Customer Load(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     std::string_view id) {
  try {
    return store::GetCustomer(ctx, r, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// For changes only: the read methods do not call this, so anonymised and merged customers can
// still be viewed. A row that is both reports the anonymised error, as that is tested first.
void RefuseFinal(const store::Customer& row) {
  if (!IsZero(row.anonymized_at)) throw Error(kErrAnonymized);
  if (!row.merged_into_id.empty()) throw Error(kErrMerged);
}

// Records the names of the changed fields and never their values, which keeps personal data out of
// this diff. A create might give {"fields":["kind","last_name"],"kind":"person"}; without a kind
// that member is left out.
std::string FieldsDiff(const std::vector<std::string>& fields, std::string_view kind = {}) {
  json::Writer w;
  w.BeginObject().Key("fields").BeginArray();
  for (const std::string& f : fields) w.String(f);
  w.EndArray();
  if (!kind.empty()) w.Key("kind").String(kind);
  w.EndObject();
  return w.Take();
}

}  // namespace

// Apply seals with this string and ToCustomer opens with it, so both must build it here. For the
// id "c1" it is "customers.iban_enc:c1", which means the row needs its id before an IBAN is set.
std::string IBANContext(std::string_view customer_id) {
  return "customers.iban_enc:" + std::string(customer_id);
}

Service::Service(Deps deps) : d_(std::move(deps)) {
  // Tests the moved-to member, since deps has been emptied by then. Failing here lets the methods
  // below use these dependencies without checking them again.
  if (d_.db == nullptr || d_.clock == nullptr || !d_.keys || d_.audit == nullptr ||
      d_.outbox == nullptr) {
    throw Panic("customer: incomplete dependencies");
  }
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// An absent patch field leaves the row alone, while a present but empty one clears it where the
// rules allow. The row is edited step by step and errors are thrown only at the end, so after a
// throw it may be half changed and the caller must drop it. The result lists changed fields in
// step order; on create, a value equal to the row's default is not listed.
std::vector<std::string> Service::Apply(store::Customer& row, bool create,
                                        const Patch& patch) const {
  auth::ValidationError ve;
  std::vector<std::string> changed;
  // Has to be called before the field is assigned, otherwise the comparison would see the new
  // value on both sides and report nothing.
  auto note = [&](std::string_view field, bool differs) {
    if (differs) changed.emplace_back(field);
  };
  // Saved because step 1 overwrites row.kind, and step 20 needs to know whether the kind really
  // changed.
  const std::string old_kind = row.kind;

  // 1. The kind first: every later rule sees the new one.
  if (patch.kind) {
    if (OneOf(*patch.kind, kKinds)) {
      note("kind", row.kind != *patch.kind);
      row.kind = *patch.kind;
    } else {
      // The row keeps its earlier kind here, so the later steps still run against that one and
      // their errors are reported together with this one.
      ve.Add("kind", "invalid");
    }
  } else if (create) {
    ve.Add("kind", "required");
  }

  // 2-4. Names.
  auto name = [&](const std::optional<std::string>& in, std::string& field, std::string_view key,
                  size_t max) {
    if (!in) return;
    std::string v = Trimmed(*in);
    // A name that is too long leaves the old value in place, and step 19 then judges that old
    // value.
    if (CountRunes(v) > max) {
      ve.Add(std::string(key), "too_long");
      return;
    }
    note(key, field != v);
    field = std::move(v);
  };
  name(patch.first_name, row.first_name, "first_name", 100);
  name(patch.last_name, row.last_name, "last_name", 100);
  name(patch.company_name, row.company_name, "company_name", 200);

  // 5. Fiscal code, checked against the (new) kind.
  if (patch.fiscal_code) {
    std::string v = NormalizeCode(*patch.fiscal_code);
    // An empty code skips the check and clears the field. Any kind other than "company" falls
    // under the rule for persons.
    if (!v.empty() && !(row.kind == "company" ? ValidCompanyFiscalCode(v)
                                              : ValidPersonFiscalCode(v))) {
      ve.Add("fiscal_code", "fiscal_code_invalid");
    }
    // Reached even when the code was just found invalid. The bad value goes no further than this
    // row, because step 21 throws.
    note("fiscal_code", row.fiscal_code != v);
    row.fiscal_code = std::move(v);
  }
  // 6. VAT number.
  if (patch.vat_number) {
    std::string v = NormalizeCode(*patch.vat_number);
    if (!v.empty() && !ValidVAT(v)) ve.Add("vat_number", "vat_invalid");
    note("vat_number", row.vat_number != v);
    row.vat_number = std::move(v);
  }
  // 7. SDI recipient code.
  if (patch.sdi_code) {
    std::string v = NormalizeCode(*patch.sdi_code);
    // Empty clears the code; otherwise it needs six or seven ASCII capitals or digits. "ABC1234"
    // passes, "ABC12" is too short.
    bool ok = v.empty() || ((v.size() == 6 || v.size() == 7) &&
                            std::all_of(v.begin(), v.end(), [](char c) {
                              return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
                            }));
    if (ok) {
      note("sdi_code", row.sdi_code != v);
      row.sdi_code = std::move(v);
    } else {
      ve.Add("sdi_code", "invalid");
    }
  }
  // 8. Certified e-mail.
  if (patch.pec) {
    // Held as an optional so that two outcomes stay apart: an empty string skips NormalizeEmail
    // and clears the field, whereas nullopt from NormalizeEmail means the address was refused.
    std::optional<std::string> v = Trimmed(*patch.pec);
    if (!v->empty()) v = NormalizeEmail(*v);
    if (v) {
      note("pec", row.pec != *v);
      row.pec = std::move(*v);
    } else {
      ve.Add("pec", "invalid");
    }
  }
  // 9. Billing address.
  if (patch.billing_address || create) {
    // On create without an address, this default value is still encoded and stored, so a new row's
    // column holds an encoded address.
    Address a;
    if (patch.billing_address) {
      const Address& in = *patch.billing_address;
      a = {Trimmed(in.line1),    Trimmed(in.line2),    Trimmed(in.postal_code),
           Trimmed(in.city),     Trimmed(in.province), UpperUnicode(TrimSpace(in.country))};
    }
    if (AddressValid(a)) {
      store::JSON v(EncodePostalAddress(a));
      note("billing_address", row.billing_address != v);
      row.billing_address = std::move(v);
    } else {
      ve.Add("billing_address", "invalid");
    }
  }
  // 10. Nationality.
  if (patch.nationality) {
    // Trimmed and uppercased first, so " it" is stored as "IT". An empty value clears the
    // nationality.
    std::string v = UpperUnicode(TrimSpace(*patch.nationality));
    if (v.empty() || TwoCapitals(v)) {
      note("nationality", row.nationality != v);
      row.nationality = std::move(v);
    } else {
      ve.Add("nationality", "invalid");
    }
  }
  // 11. Locale, taken exactly as sent.
  if (patch.locale || create) {
    // With no trimming or change of case, "IT" and " it" are both invalid. Only a create falls
    // back to "it"; an update without a locale never gets here.
    std::string v = patch.locale ? *patch.locale : "it";
    if (v == "it" || v == "en") {
      note("locale", row.locale != v);
      row.locale = std::move(v);
    } else {
      ve.Add("locale", "invalid");
    }
  }
  // 12-13. Contacts.
  auto contacts = [&](const std::optional<std::vector<Contact>>& in, store::JSON& field,
                      std::string_view key, auto&& normalize) {
    // On update an absent list keeps the stored one. On create it becomes an encoded empty list,
    // through the in_place optional below, instead of leaving the column unset.
    if (!in && !create) return;
    std::optional<std::vector<Contact>> clean =
        in ? CleanContacts(*in, normalize) : std::optional<std::vector<Contact>>(std::in_place);
    if (!clean) {
      ve.Add(std::string(key), "invalid");
      return;
    }
    store::JSON v(EncodeContacts(*clean));
    note(key, field != v);
    field = std::move(v);
  };
  contacts(patch.emails, row.emails, "emails", NormalizeEmail);
  contacts(patch.phones, row.phones, "phones", NormalizePhone);
  // 14. Category.
  if (patch.category) {
    if (patch.category->empty() || OneOf(*patch.category, kCategories)) {
      note("category", row.category != *patch.category);
      row.category = *patch.category;
    } else {
      ve.Add("category", "invalid");
    }
  }
  // 15. Tags.
  if (patch.tags || create) {
    std::optional<std::vector<std::string>> clean =
        patch.tags ? CleanTags(*patch.tags) : std::optional<std::vector<std::string>>(std::in_place);
    if (clean) {
      store::Strings v(std::move(*clean));
      // The casts make this a comparison of plain vectors, so order counts: replacing ["a","b"]
      // with ["b","a"] is a change.
      note("tags", static_cast<const std::vector<std::string>&>(row.tags) !=
                       static_cast<const std::vector<std::string>&>(v));
      row.tags = std::move(v);
    } else {
      ve.Add("tags", "invalid");
    }
  }
  // 16. Payment terms.
  if (patch.clear_payment_terms) {
    // Clearing takes precedence: terms sent in the same patch are ignored and not even checked.
    note("payment_terms", !row.payment_terms.empty());
    row.payment_terms = store::JSON();
  } else if (patch.payment_terms) {
    if (patch.payment_terms->days < 0 || patch.payment_terms->days > kMaxPaymentDays) {
      ve.Add("payment_terms", "invalid");
    } else {
      store::JSON v(EncodeTerms(*patch.payment_terms));
      note("payment_terms", row.payment_terms != v);
      row.payment_terms = std::move(v);
    }
  }
  // 17. IBAN: sealed to this row, only its last four characters in clear.
  if (patch.iban) {
    std::string v = NormalizeCode(*patch.iban);
    if (v.empty()) {
      // Either half being set counts as a change, and both are cleared together because ToCustomer
      // shows an IBAN only when it finds both.
      note("iban", !row.iban_enc.empty() || !row.iban_last4.empty());
      row.iban_enc.clear();
      row.iban_last4.clear();
    } else if (!ValidIBAN(v)) {
      ve.Add("iban", "iban_invalid");
    } else {
      row.iban_enc = d_.keys->EncryptString(v, IBANContext(row.id));
      // The subtraction needs at least four characters, and the ValidIBAN check above is the only
      // guard for that.
      row.iban_last4 = v.substr(v.size() - 4);
      // Added without a comparison, so sending the stored IBAN again is still reported as a
      // change.
      changed.emplace_back("iban");
    }
  }
  // 18. Notes.
  if (patch.notes) {
    std::string v = Trimmed(*patch.notes);
    if (CountRunes(v) > kMaxNotes) {
      ve.Add("notes", "too_long");
    } else {
      note("notes", row.notes != v);
      row.notes = std::move(v);
    }
  }
  // 19. The name each kind cannot do without.
  if (row.kind == "person" && row.last_name.empty()) ve.Add("last_name", "required");
  // Judges the finished row, not the patch: an update from person to company passes if
  // company_name is in the patch or already stored.
  if (row.kind == "company" && row.company_name.empty()) ve.Add("company_name", "required");
  // 20. A new kind may no longer fit the stored code.
  if (!create && patch.kind && row.kind != old_kind && !patch.fiscal_code &&
      !row.fiscal_code.empty()) {
    // Covers an update that sends a new kind but no fiscal code, such as a person with a personal
    // code turned into a company. When the patch carries a code, step 5 has already checked it
    // against the new kind.
    bool ok = row.kind == "company" ? ValidCompanyFiscalCode(row.fiscal_code)
                                    : ValidPersonFiscalCode(row.fiscal_code);
    if (!ok) ve.Add("fiscal_code", "fiscal_code_invalid");
  }
  // 21.
  ve.ThrowIfAny();
  // Built from the whole row, so it has to follow every field change; run earlier, it would index
  // old values.
  row.search_text = SearchText(row);
  return changed;
}

// Only the masked IBAN leaves this method. The clear text is opened just to read its two country
// letters and goes out of scope inside the try block.
Customer Service::ToCustomer(const store::Customer& row) const {
  Customer c;
  c.id = row.id;
  c.kind = row.kind;
  c.first_name = row.first_name;
  c.last_name = row.last_name;
  c.company_name = row.company_name;
  c.display_name = DisplayName(row);
  c.fiscal_code = row.fiscal_code;
  c.vat_number = row.vat_number;
  c.sdi_code = row.sdi_code;
  c.pec = row.pec;
  c.billing_address = DecodePostalAddress(row.billing_address.bytes());
  c.nationality = row.nationality;
  c.locale = row.locale;
  c.emails = DecodeContacts(row.emails);
  c.phones = DecodeContacts(row.phones);
  c.category = row.category;
  c.tags = row.tags;
  c.payment_terms = DecodeTerms(row.payment_terms);
  if (!row.iban_enc.empty() && !row.iban_last4.empty()) {
    // Stays in place when decryption throws or gives fewer than two characters, so one unreadable
    // value does not make the whole customer unreadable.
    std::string country = "??";
    try {
      std::string clear = d_.keys->DecryptString(row.iban_enc, IBANContext(row.id));
      if (clear.size() >= 2) country = clear.substr(0, 2);
    } catch (const Error&) {
      // A value that no longer opens still shows its last four characters.
    }
    // With country "IT" and last four "3456" this gives "IT•• •••• 3456".
    c.iban_masked = country + std::string(kIBANMaskMiddle) + row.iban_last4;
  }
  c.notes = row.notes;
  c.merged_into_id = row.merged_into_id;
  c.anonymized_at = row.anonymized_at;
  c.archived_at = row.archived_at;
  c.version = row.version;
  c.created_at = row.created_at;
  c.updated_at = row.updated_at;
  return c;
}

// The primary e-mail and phone are simply the first entries of the stored lists. The vessel count
// comes from the caller, since the row does not hold it.
Summary ToSummary(const store::Customer& row, int64_t vessel_count) {
  Summary s;
  s.id = row.id;
  s.kind = row.kind;
  s.display_name = DisplayName(row);
  s.fiscal_code = row.fiscal_code;
  s.vat_number = row.vat_number;
  s.category = row.category;
  s.tags = row.tags;
  std::vector<Contact> emails = DecodeContacts(row.emails);
  std::vector<Contact> phones = DecodeContacts(row.phones);
  if (!emails.empty()) s.primary_email = emails.front().value;
  if (!phones.empty()) s.primary_phone = phones.front().value;
  s.vessel_count = vessel_count;
  s.archived_at = row.archived_at;
  s.anonymized_at = row.anonymized_at;
  s.merged_into_id = row.merged_into_id;
  return s;
}

std::vector<Summary> Service::Summaries(const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope,
                                        const std::vector<store::Customer>& rows) const {
  std::vector<std::string> ids;
  for (const store::Customer& c : rows) ids.push_back(c.id);
  // One query counts for all rows instead of one query per customer. A customer missing from the
  // result is shown with 0 vessels, and the output keeps the order of rows.
  std::map<std::string, int64_t> counts = store::VesselCountsOfCustomers(ctx, r, scope, ids);
  std::vector<Summary> out;
  for (const store::Customer& c : rows) {
    auto it = counts.find(c.id);
    out.push_back(ToSummary(c, it == counts.end() ? 0 : it->second));
  }
  return out;
}

std::vector<Summary> Service::DuplicatesOf(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope,
                                           const store::Customer& row) const {
  // An anonymised customer is given no duplicates, and the store is not asked.
  if (!IsZero(row.anonymized_at)) return {};
  std::vector<std::string> emails = EmailValues(row);
  std::vector<store::Customer> candidates = store::CustomerDuplicateCandidates(
      ctx, r, scope, row.id, row.fiscal_code, row.vat_number, emails);
  // The store matches e-mails as substrings of the search text; only equal values count.
  std::vector<store::Customer> kept;
  for (store::Customer& c : candidates) {
    // The empty checks matter: without them, two customers who both lack a VAT number would count
    // as duplicates of each other.
    bool same = (!row.fiscal_code.empty() && c.fiscal_code == row.fiscal_code) ||
                (!row.vat_number.empty() && c.vat_number == row.vat_number);
    if (!same) {
      for (const std::string& e : EmailValues(c)) {
        if (std::find(emails.begin(), emails.end(), e) != emails.end()) same = true;
      }
    }
    if (same) kept.push_back(std::move(c));
  }
  return Summaries(ctx, r, scope, kept);
}

// Writes through the runner it is given. Callers pass their open transaction, so the entry belongs
// to the same transaction as the change it describes.
void Service::WriteAudit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const Principal& p, std::string_view action, std::string_view entity_id,
                         std::string diff) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = p.Actor();
  e.action = action;
  e.entity_type = "customer";
  e.entity_id = entity_id;
  e.diff = std::move(diff);
  d_.audit->Write(ctx, r, e);
}

CreateResult Service::Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                             const Patch& patch) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersWrite);
  Time now = Now();
  store::Customer row;
  // The id must exist before Apply runs, because an IBAN in the patch is sealed with it.
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.version = 1;
  row.created_at = row.updated_at = now;
  // Runs before the transaction is opened, so a patch with invalid fields fails without starting
  // one.
  std::vector<std::string> fields = Apply(row, true, patch);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::InsertCustomer(c, tx, row);
    WriteAudit(c, tx, scope, p, "customer.create", row.id, FieldsDiff(fields, row.kind));
    event::CustomerData data;
    data.customer_id = row.id;
    d_.outbox->Write(c, tx, scope, "customer.created", data);
    // Possible duplicates do not stop the creation; they are returned beside the new customer for
    // the caller to act on.
    return CreateResult{ToCustomer(row), DuplicatesOf(c, tx, scope, row)};
  });
}

Customer Service::Get(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  return ToCustomer(Load(ctx, *d_.db, scope, id));
}

SummaryPage Service::List(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view cursor, int64_t limit,
                          const ListFilter& filter) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  // An unknown category is an error, not an empty page. An empty one means no category was asked
  // for.
  if (!filter.category.empty() && !OneOf(filter.category, kCategories)) {
    throw auth::MakeValidationError("category", "invalid");
  }
  store::CustomerFilter f;
  f.search = SearchTerm(filter.search);
  f.category = filter.category;
  // Trimmed because CleanTags stores tags trimmed; a search for " vip " has to look for "vip".
  f.tag = Trimmed(filter.tag);
  f.archived = filter.archived;
  store::Page<store::Customer> page = store::ListCustomers(ctx, *d_.db, scope, f, limit, cursor);
  return SummaryPage{Summaries(ctx, *d_.db, scope, page.items), page.next_cursor};
}

Customer Service::Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view id, int64_t expected_version,
                         const Patch& patch) const {
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = p.Authorize(c, tx, marina_id, Permission::kCustomersWrite);
    store::Customer row = Load(c, tx, scope, id);
    RefuseFinal(row);
    // Comes before Apply, so a client with an old version hears about that and not about its field
    // errors. The store gets expected_version again below, and a mismatch it reports is translated
    // into the same error.
    if (row.version != expected_version) throw Error(kErrVersionMismatch);
    std::vector<std::string> fields = Apply(row, false, patch);
    row.updated_at = Now();
    try {
      store::UpdateCustomer(c, tx, scope, expected_version, row);
    } catch (const Error& e) {
      ThrowVersionErr(e);
    }
    // Written even when nothing differs: such an update still stores the row, and its audit entry
    // has an empty field list.
    WriteAudit(c, tx, scope, p, "customer.update", row.id, FieldsDiff(fields));
    event::CustomerUpdatedData data;
    data.customer_id = row.id;
    data.change = "updated";
    d_.outbox->Write(c, tx, scope, "customer.updated", data);
    return ToCustomer(row);
  });
}

void Service::SetArchived(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view id, bool archived) const {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = p.Authorize(c, tx, marina_id, Permission::kCustomersWrite);
    store::Customer row = Load(c, tx, scope, id);
    RefuseFinal(row);
    // Refuses a change to the state the row is already in. Archiving an archived row compares
    // false with true, and unarchiving an active one compares true with false; both differ and
    // give a conflict.
    if (IsZero(row.archived_at) != archived) throw Error(store::kErrConflict);
    Time now = Now();
    // A zero time marks a customer as not archived, so unarchiving discards the earlier archive
    // date.
    row.archived_at = archived ? now : Time{};
    row.updated_at = now;
    try {
      // The caller supplies no version here, so the one just loaded is used; it guards against a
      // write that lands between the load and this update.
      store::UpdateCustomer(c, tx, scope, row.version, row);
    } catch (const Error& e) {
      ThrowVersionErr(e);
    }
    WriteAudit(c, tx, scope, p, archived ? "customer.archive" : "customer.unarchive", row.id, "");
    event::CustomerUpdatedData data;
    data.customer_id = row.id;
    data.change = archived ? "archived" : "unarchived";
    d_.outbox->Write(c, tx, scope, "customer.updated", data);
  });
}

void Service::Archive(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id) const {
  SetArchived(ctx, p, marina_id, id, true);
}

void Service::Unarchive(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view id) const {
  SetArchived(ctx, p, marina_id, id, false);
}

std::vector<Summary> Service::Duplicates(const Context& ctx, const Principal& p,
                                         std::string_view marina_id, std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  store::Customer row = Load(ctx, *d_.db, scope, id);
  return DuplicatesOf(ctx, *d_.db, scope, row);
}

// Each call inserts a new consent, so a withdrawal is another record with granted set to false and
// the history stays intact. The customer row itself is not written, which leaves its version as it
// was. The input is checked first, but its errors are held back until the customer has been
// loaded.
Consent Service::RecordConsent(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view customer_id, const ConsentInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersWrite);
  auth::ValidationError ve;
  if (!OneOf(in.kind, kConsentKinds)) ve.Add("kind", "invalid");
  if (!OneOf(in.source, kConsentSources)) ve.Add("source", "invalid");
  std::string version = Trimmed(in.policy_version);
  size_t n = CountRunes(version);
  if (n < 1 || n > 32) ve.Add("policy_version", "invalid");
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // A hidden customer is not found before its input is judged.
    store::Customer row = Load(c, tx, scope, customer_id);
    ve.ThrowIfAny();
    // Comes after the input check, so bad input for a merged customer reports the field errors
    // first.
    RefuseFinal(row);
    Time now = Now();
    store::Consent consent;
    consent.id = store::NewID();
    consent.marina_id = scope.ID();
    consent.customer_id = row.id;
    consent.kind = in.kind;
    consent.policy_version = version;
    consent.granted = in.granted;
    consent.source = in.source;
    consent.recorded_by_user_id = p.user_id;
    consent.recorded_at = consent.created_at = now;
    store::InsertConsent(c, tx, consent);
    json::Writer w;
    w.BeginObject()
        .Key("kind").String(in.kind)
        .Key("granted").Bool(in.granted)
        .Key("policy_version").String(version)
        .Key("source").String(in.source)
        .EndObject();
    WriteAudit(c, tx, scope, p, "customer.consent", row.id, w.Take());
    event::CustomerUpdatedData data;
    data.customer_id = row.id;
    data.change = "consent";
    d_.outbox->Write(c, tx, scope, "customer.updated", data);
    // Goes through ToConsents to resolve the recording user's name. One row in gives one consent
    // out, so front always has an element.
    return ToConsents(c, tx, {consent}).front();
  });
}

std::vector<Consent> Service::ListConsents(const Context& ctx, const Principal& p,
                                           std::string_view marina_id,
                                           std::string_view customer_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  // Loading the customer first makes an unknown id a not-found error instead of an empty history.
  store::Customer row = Load(ctx, *d_.db, scope, customer_id);
  return ToConsents(ctx, *d_.db, store::ListConsents(ctx, *d_.db, scope, row.id));
}

// Looks up each distinct non-empty id in a single query. Ids without a user are missing from the
// map, so callers have to use find and handle the gap.
std::map<std::string, UserRef> UserRefs(const Context& ctx, store::Runner& r,
                                        const std::vector<std::string>& ids) {
  std::vector<std::string> distinct;
  for (const std::string& id : ids) {
    if (!id.empty() && std::find(distinct.begin(), distinct.end(), id) == distinct.end()) {
      distinct.push_back(id);
    }
  }
  std::map<std::string, UserRef> out;
  // With no ids left there is nothing to look up, and the query is skipped.
  if (distinct.empty()) return out;
  for (const store::User& u : store::UsersByIDs(ctx, r, distinct)) out[u.id] = {u.id, u.name};
  return out;
}

std::vector<Consent> ToConsents(const Context& ctx, store::Runner& r,
                                const std::vector<store::Consent>& rows) {
  std::vector<std::string> ids;
  for (const store::Consent& c : rows) ids.push_back(c.recorded_by_user_id);
  std::map<std::string, UserRef> refs = UserRefs(ctx, r, ids);
  std::vector<Consent> out;
  for (const store::Consent& c : rows) {
    // The values are matched to members by position, so this line must follow any reordering of
    // Consent's fields. The nullopt is recorded_by, which stays empty when the user is not found.
    Consent x{c.id, c.kind, c.policy_version, c.granted, c.source, std::nullopt, c.recorded_at};
    auto it = refs.find(c.recorded_by_user_id);
    if (it != refs.end()) x.recorded_by = it->second;
    out.push_back(std::move(x));
  }
  return out;
}

// Keeps the newest consent of each kind, whatever order the history arrives in, and returns them
// newest first. Privacy at time 1, marketing at 2 and privacy at 3 give privacy (3), then
// marketing (2).
std::vector<Consent> LatestConsents(const std::vector<Consent>& history) {
  auto newer = [](const Consent& a, const Consent& b) {
    // Equal times are settled by the larger id, so the choice and the final order do not depend on
    // the input order.
    return a.recorded_at != b.recorded_at ? a.recorded_at > b.recorded_at : a.id > b.id;
  };
  std::vector<Consent> out;
  for (const Consent& c : history) {
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const Consent& kept) { return kept.kind == c.kind; });
    if (it == out.end()) {
      out.push_back(c);
    } else if (newer(c, *it)) {
      *it = c;
    }
  }
  std::sort(out.begin(), out.end(), newer);
  return out;
}


// Groups the party rows into one link per vessel, in order of first appearance. Rows for v1, v2
// and v1 again give two links, the first with two roles.
std::vector<VesselLink> VesselLinks(const std::vector<store::VesselParty>& links) {
  std::vector<VesselLink> out;
  std::map<std::string, size_t> index;
  for (const store::VesselParty& l : links) {
    // out.size() is the slot the new link is about to take, and a known vessel keeps its old slot.
    // Positions are stored instead of pointers because push_back may move the elements.
    auto [it, fresh] = index.try_emplace(l.vessel_id, out.size());
    if (fresh) out.push_back(VesselLink{.vessel_id = l.vessel_id});
    VesselLink& link = out[it->second];
    link.roles.push_back(l.role);
    // Only the owner row sets the share; a share on a row with another role is left out of the
    // link.
    if (l.role == "owner") link.share_millis = l.share_millis;
  }
  return out;
}

CustomerOverview Service::Overview(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  // The customer, vessels, consents and duplicates are all read through one read transaction.
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Customer row = Load(c, tx, scope, id);
    CustomerOverview out;
    out.vessels = VesselLinks(store::PartiesOfCustomers(c, tx, scope, {row.id}));
    out.consents = LatestConsents(ToConsents(c, tx, store::ListConsents(c, tx, scope, row.id)));
    out.duplicates = DuplicatesOf(c, tx, scope, row);
    out.customer = ToCustomer(row);
    return out;
  });
}

// Needs only the read permission, yet uses RunInTx and not ReadTx because it writes an audit
// entry. Unlike Overview it returns the full consent history and one party per stored row,
// ungrouped. The IBAN stays masked, as the customer goes through ToCustomer.
CustomerExport Service::Export(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Customer row = Load(c, tx, scope, id);
    CustomerExport out;
    out.consents = ToConsents(c, tx, store::ListConsents(c, tx, scope, row.id));
    for (const store::VesselParty& l : store::PartiesOfCustomers(c, tx, scope, {row.id})) {
      out.parties.push_back({.vessel_id = l.vessel_id,
                             .customer_id = l.customer_id,
                             .role = l.role,
                             .share_millis = l.share_millis});
    }
    WriteAudit(c, tx, scope, p, "customer.export", row.id, "");
    out.customer = ToCustomer(row);
    return out;
  });
}

}  // namespace vorlo::customer
