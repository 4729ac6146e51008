// The letterhead and the parties every document prints, and the service's own data source for
// the kinds that need nothing more: general conditions, harbour rules and letters.
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "store/contract_settings.h"
#include "store/db/errors.h"
#include "store/organizations.h"

namespace vorlo::docs {
namespace {

// Reads an optional text member. A missing key, a null or a number gives "", so get is called on
// strings alone and cannot raise a type error.
std::string MemberText(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// Writes the value for a key the caller has just written. A zero date becomes JSON null, which the
// snapshot decoder reads back as an empty date.
void DateOrNull(json::Writer& w, const calendar::Date& d) {
  if (d.IsZero()) {
    w.Null();
  } else {
    w.String(d.String());
  }
}

// Builds the views of its three kinds by writing JSON and decoding it with DecodeSnapshot, so live
// data passes through the same record rules as a stored snapshot.
class MarinaSource final : public DataSource {
 public:
  explicit MarinaSource(const Service* svc) : svc_(svc) {}

  View DemoView(std::string_view kind, std::string_view) const override {
    // The qualification matters: inside the class a plain DemoView would find this member, not the
    // namespace function. A kind without a demo yields a View with an empty type.
    std::optional<View> v = docs::DemoView(kind);
    return v ? *v : View{};
  }

  std::vector<std::string> Kinds() const override {
    // Keep in step with GetView, which treats "letter" specially and decodes whatever else it is
    // given as a MarinaView.
    return {"general_conditions", "harbour_rules", "letter"};
  }

  // The subject ID is used for letters, where it names the customer; the other kinds ignore it.
  View GetView(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
               std::string_view kind, std::string_view, std::string_view subject_id,
               std::string_view) const override {
    Marina m = MarinaHeader(ctx, runner, scope, svc_->Keys());
    if (kind == "letter") {
      store::Customer c;
      try {
        c = store::GetCustomer(ctx, runner, scope, subject_id);
      } catch (const Error& e) {
        // The store's not-found becomes the auth layer's; other errors pass on unchanged.
        if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
        throw;
      }
      std::string json = "{\"marina\":" + MarinaJSON(m) + ",\"customer\":" +
                         PartyJSON(PartyOf(c)) + "}";
      return DecodeSnapshot("LetterView", json);
    }
    return DecodeSnapshot("MarinaView", "{\"marina\":" + MarinaJSON(m) + "}");
  }

 private:
  // Not owned. GetView takes the key ring from it, so the service must outlive this source.
  const Service* svc_;
};

}  // namespace

std::shared_ptr<const DataSource> NewMarinaSource(const Service* svc) {
  return std::make_shared<MarinaSource>(svc);
}

// Writes the marina object that GetView and PrintMap embed in their view JSON. The keys must match
// the record's JSON keys exactly: the decoder ignores unknown members, so a misspelt key would
// leave its field empty without an error. The bank object is written even when its four texts are
// empty.
std::string MarinaJSON(const Marina& m) {
  json::Writer w;
  w.BeginObject();
  w.Key("name").String(m.name);
  w.Key("legal_name").String(m.legal_name);
  w.Key("address").String(m.address);
  w.Key("vat_number").String(m.vat_number);
  w.Key("fiscal_code").String(m.fiscal_code);
  w.Key("email").String(m.email);
  w.Key("phone").String(m.phone);
  w.Key("website").String(m.website);
  w.Key("concession_expires_on");
  DateOrNull(w, m.concession_expires_on);
  w.Key("bank").BeginObject();
  w.Key("iban").String(m.bank.iban);
  w.Key("holder").String(m.bank.holder);
  w.Key("bank").String(m.bank.bank);
  w.Key("bic").String(m.bank.bic);
  w.EndObject();
  w.EndObject();
  return w.Take();
}

std::string PartyJSON(const Party& p) {
  json::Writer w;
  w.BeginObject();
  w.Key("code").String(p.code);
  w.Key("kind").String(p.kind);
  w.Key("display_name").String(p.display_name);
  w.Key("first_name").String(p.first_name);
  w.Key("last_name").String(p.last_name);
  w.Key("company_name").String(p.company_name);
  w.Key("fiscal_code").String(p.fiscal_code);
  w.Key("vat_number").String(p.vat_number);
  w.Key("address").String(p.address);
  w.Key("email").String(p.email);
  w.Key("phone").String(p.phone);
  w.EndObject();
  return w.Take();
}

// Same members as MarinaJSON, built directly as template values, so a field added to one belongs
// in the other too. A zero concession date is an empty date text here, where the JSON has null.
docengine::tmpl::Value MarinaValue(const Marina& m) {
  using docengine::tmpl::Value;
  Value bank = Value::Object({{"iban", Value::Text(m.bank.iban)},
                              {"holder", Value::Text(m.bank.holder)},
                              {"bank", Value::Text(m.bank.bank)},
                              {"bic", Value::Text(m.bank.bic)}});
  return Value::Object({
      {"name", Value::Text(m.name)},
      {"legal_name", Value::Text(m.legal_name)},
      {"address", Value::Text(m.address)},
      {"vat_number", Value::Text(m.vat_number)},
      {"fiscal_code", Value::Text(m.fiscal_code)},
      {"email", Value::Text(m.email)},
      {"phone", Value::Text(m.phone)},
      {"website", Value::Text(m.website)},
      {"concession_expires_on", Value::DateText(m.concession_expires_on.IsZero()
                                                    ? std::string()
                                                    : m.concession_expires_on.String())},
      {"bank", std::move(bank)},
  });
}

// The template-value twin of PartyJSON; the two member lists have to stay the same.
docengine::tmpl::Value PartyValue(const Party& p) {
  using docengine::tmpl::Value;
  return Value::Object({
      {"code", Value::Text(p.code)},
      {"kind", Value::Text(p.kind)},
      {"display_name", Value::Text(p.display_name)},
      {"first_name", Value::Text(p.first_name)},
      {"last_name", Value::Text(p.last_name)},
      {"company_name", Value::Text(p.company_name)},
      {"fiscal_code", Value::Text(p.fiscal_code)},
      {"vat_number", Value::Text(p.vat_number)},
      {"address", Value::Text(p.address)},
      {"email", Value::Text(p.email)},
      {"phone", Value::Text(p.phone)},
  });
}

// Turns address JSON into one printable line, leaving out what is missing. With line1 "Pier 3",
// postal_code "00100", city "Town" and province "XX" it gives "Pier 3, 00100 Town (XX)". Empty
// text, unparsable JSON or a value that is not an object gives "".
std::string FormatAddress(std::string_view address_json) {
  if (address_json.empty()) return "";
  nlohmann::json j = nlohmann::json::parse(address_json, nullptr, false);
  if (!j.is_object()) return "";
  // Both lines are trimmed before joining and the result once more, so a missing line2 leaves no
  // trailing space.
  std::string street = std::string(TrimSpace(std::string(TrimSpace(MemberText(j, "line1"))) +
                                             " " +
                                             std::string(TrimSpace(MemberText(j, "line2")))));
  std::string town = std::string(
      TrimSpace(MemberText(j, "postal_code") + " " + MemberText(j, "city")));
  std::string province = MemberText(j, "province");
  if (!province.empty()) town += " (" + province + ")";
  // Trimmed again because a province without postal code and city would start with a space.
  town = std::string(TrimSpace(town));
  std::string out;
  for (const std::string& part : {street, town}) {
    if (part.empty()) continue;
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

// Returns the first entry whose "value" is not blank, so [{"value":" "},{"value":"a"}] gives "a".
// Entries that are not objects are skipped, and unreadable JSON counts as an empty list.
std::string FirstContact(std::string_view list_json) {
  nlohmann::json j = nlohmann::json::parse(list_json, nullptr, false);
  if (!j.is_array()) return "";
  for (const nlohmann::json& e : j) {
    if (!e.is_object()) continue;
    std::string v(TrimSpace(MemberText(e, "value")));
    if (!v.empty()) return v;
  }
  return "";
}

// Collects the letterhead from the marina row, its organisation and its contract settings. A
// failure to read the marina itself reaches the caller; the organisation and the bank details are
// optional, and an Error while reading them leaves those fields empty.
Marina MarinaHeader(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                    const crypto::KeyRing* keys) {
  store::Marina row = store::GetMarina(ctx, runner, scope);
  Marina m;
  m.name = row.name;
  m.address = FormatAddress(row.address.bytes());
  m.concession_expires_on = row.concession_expires_on;
  if (!row.contacts.empty()) {
    // Parsing with exceptions off gives a discarded value on bad input, which fails the is_object
    // test and leaves the contacts empty.
    nlohmann::json c = nlohmann::json::parse(row.contacts.bytes(), nullptr, false);
    if (c.is_object()) {
      m.email = MemberText(c, "email");
      m.phone = MemberText(c, "phone");
      m.website = MemberText(c, "website");
    }
  }
  try {
    store::OrgScope org = store::ResolveOrgScope(ctx, runner, scope.OrgID());
    // Both reads come before the first assignment, so a failed read cannot leave the three
    // organisation fields half filled.
    store::Organization o = store::GetOrganization(ctx, runner, org.ID());
    m.legal_name = o.name;
    m.vat_number = o.vat_number;
    m.fiscal_code = o.fiscal_code;
  } catch (const Error&) {
    // Printed without the organisation's names.
  }
  m.bank = MarinaBank(ctx, runner, scope, keys, row.updated_at);
  return m;
}

// Returns the decrypted bank details, or an empty Bank when there is no key ring, nothing is
// stored, or reading or decrypting throws an Error.
Bank MarinaBank(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                const crypto::KeyRing* keys, Time marina_updated_at) {
  if (keys == nullptr) return {};
  try {
    store::ContractSettings s =
        store::GetContractSettings(ctx, runner, scope, marina_updated_at);
    if (!s.bank_details_enc.empty()) {
      std::string plain = keys->DecryptString(s.bank_details_enc, "bank-details:" + scope.ID());
      // Exceptions are off because a JSON parse error is not an Error and would slip past the
      // catch below; malformed text falls through to the empty result instead.
      nlohmann::json b = nlohmann::json::parse(plain, nullptr, false);
      if (b.is_object()) {
        return Bank{.iban = MemberText(b, "iban"),
                    .holder = MemberText(b, "holder"),
                    .bank = MemberText(b, "bank"),
                    .bic = MemberText(b, "bic")};
      }
    }
  } catch (const Error&) {
    // Bank details that cannot be read or opened print empty.
  }
  return {};
}

Party PartyOf(const store::Customer& c) {
  Party p;
  // The length test keeps size() - 8 from wrapping round. Longer IDs give their last eight
  // characters in ASCII upper case, "...3f9a2b1c" becoming "3F9A2B1C"; shorter ones are used
  // unchanged.
  if (c.id.size() < 8) {
    p.code = c.id;
  } else {
    p.code = c.id.substr(c.id.size() - 8);
    for (char& ch : p.code) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
  }
  p.kind = c.kind;
  p.first_name = c.first_name;
  p.last_name = c.last_name;
  p.company_name = c.company_name;
  p.fiscal_code = c.fiscal_code;
  p.vat_number = c.vat_number;
  // A company without a company name falls back to the person's names. Trimming removes the
  // joining space when one of those is missing.
  if (c.kind == "company" && !c.company_name.empty()) {
    p.display_name = c.company_name;
  } else {
    p.display_name = std::string(TrimSpace(c.first_name + " " + c.last_name));
  }
  p.address = FormatAddress(c.billing_address.bytes());
  p.email = FirstContact(c.emails.bytes());
  p.phone = FirstContact(c.phones.bytes());
  return p;
}

}  // namespace vorlo::docs
