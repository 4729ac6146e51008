// Reading and changing the marina's contract settings. The update checks every field, collects
// each problem into one validation error and saves nothing while any is found; the bank details
// and the office e-mail are sealed with the key ring before the row is written, and the audit
// entry names the fields that were given, never their values.
#include "domain/contract/settings.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>

#include "base/json.h"
#include "base/utf8.h"
#include "crypto/keyring.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"

namespace vorlo::contract {

namespace {

// The fixed labels that, followed by the marina id, bind each sealed value to its column and
// its marina.
constexpr std::string_view kBankLabel = "contract_settings.bank_details:";
constexpr std::string_view kOfficeEmailLabel = "contract_settings.office_email:";

constexpr std::array<std::string_view, 5> kRequiredFields = {
    "address", "fiscal_code", "vessel_registration", "insurance_expiry", "identity_document"};

// Sealing and opening must build exactly the same context. If the label or the marina id differs,
// decryption fails and the readers below report the value as absent instead of raising an error.
std::string BankContext(std::string_view marina_id) {
  return std::string(kBankLabel) + std::string(marina_id);
}
std::string OfficeEmailContext(std::string_view marina_id) {
  return std::string(kOfficeEmailLabel) + std::string(marina_id);
}

// A stored policy that cannot be decoded counts as an empty one, so the settings can still be
// shown and a new policy can still be merged and saved over it.
Policy DecodedDefault(const store::ContractSettings& row) {
  try {
    return DecodePolicy(row.default_policy.bytes());
  } catch (const Error&) {
    return Policy{};
  }
}

// BankDetailsOf reads these same four keys, so the two must change together. A key renamed only
// here would read back as an empty string.
std::string EncodeBank(const BankDetails& b) {
  json::Writer w;
  w.BeginObject();
  w.Key("iban").String(b.iban);
  w.Key("holder").String(b.holder);
  w.Key("bank").String(b.bank);
  w.Key("bic").String(b.bic);
  w.EndObject();
  return w.Take();
}

// Trims, drops inner spaces and upper-cases: "it60 x054" becomes "IT60X054". The cast to unsigned
// char is needed because toupper is undefined for negative values.
std::string CleanIBAN(std::string_view raw) {
  std::string out;
  for (char ch : TrimSpace(raw)) {
    if (ch == ' ') continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
  }
  return out;
}

// Writing needs the key ring and fails without it, whereas the readers below treat a missing ring
// as having no value.
const crypto::KeyRing& RequireKeys(const crypto::KeyRing* keys) {
  if (keys == nullptr) throw Error(kErrKeyRingNotWired);
  return *keys;
}

}  // namespace

// Returns nothing when no value is stored, the key ring is missing, decryption fails or the text
// is not a JSON object. Callers cannot tell these cases apart.
std::optional<BankDetails> BankDetailsOf(const crypto::KeyRing* keys,
                                         const store::ContractSettings& row) {
  if (row.bank_details_enc.empty() || keys == nullptr) return std::nullopt;
  try {
    std::string clear = keys->DecryptString(row.bank_details_enc, BankContext(row.marina_id));
    auto doc = nlohmann::json::parse(clear);
    if (!doc.is_object()) return std::nullopt;
    BankDetails b;
    // A missing key gives an empty string. A key holding something other than a string throws a
    // JSON exception, and then the whole record is given up.
    b.iban = doc.value("iban", "");
    b.holder = doc.value("holder", "");
    b.bank = doc.value("bank", "");
    b.bic = doc.value("bic", "");
    return b;
  } catch (const Error&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::string OfficeEmailOf(const crypto::KeyRing* keys, const store::ContractSettings& row) {
  if (row.office_email_enc.empty() || keys == nullptr) return "";
  try {
    return keys->DecryptString(row.office_email_enc, OfficeEmailContext(row.marina_id));
  } catch (const Error&) {
    return "";
  }
}

// Up to four bytes are returned as they are. Otherwise four bullets precede the last four
// characters, so "IT60X0542811" becomes "••••2811".
std::string MaskIBAN(std::string_view iban) {
  if (iban.size() <= 4) return std::string(iban);
  // The last four characters, whole: step back over UTF-8 continuation bytes.
  size_t start = iban.size();
  for (int n = 0; n < 4 && start > 0; ++n) {
    --start;
    while (start > 0 && (static_cast<unsigned char>(iban[start]) & 0xC0) == 0x80) --start;
  }
  return "\u2022\u2022\u2022\u2022" + std::string(iban.substr(start));
}

Settings Service::SettingsView(const Context& /*ctx*/, const auth::Principal* p,
                               const store::MarinaScope& scope,
                               const store::ContractSettings& row) const {
  Settings s;
  s.row = row;
  s.policy = DecodedDefault(row);
  s.bank = BankDetailsOf(d_.keys, row);
  // Without the payment permission only the IBAN is masked; holder, bank and BIC stay readable.
  // The flag tells the caller that the IBAN is not the full one.
  if (s.bank && !auth::Can(p, scope.OrgID(), scope.ID(), auth::Permission::kPaymentsCollect)) {
    s.bank_masked = true;
    s.bank->iban = MaskIBAN(s.bank->iban);
  }
  // A principal without this permission sees the same empty e-mail as when none is stored.
  if (auth::Can(p, scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead)) {
    s.office_email = OfficeEmailOf(d_.keys, row);
  }
  return s;
}

Settings Service::GetContractSettings(const Context& ctx, const auth::Principal* p,
                                      std::string_view marina_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  store::ContractSettings row = store::GetContractSettings(ctx, *d_.db, scope, Now());
  return SettingsView(ctx, p, scope, row);
}

// A field absent from the patch keeps its stored value. Reading, checking, saving and auditing
// share one transaction, so a failure in any of them undoes the rest. The result goes through
// SettingsView and is masked for the caller like any read.
Settings Service::UpdateContractSettings(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id, int64_t expected,
                                         const SettingsPatch& patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  // The provider code needs a second permission as soon as it is present in the patch, even if it
  // is empty or unchanged.
  if (patch.provider_code) {
    auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kProvidersConfigure);
  }
  store::ContractSettings saved;
  try {
    saved = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      Time now = Now();
      store::ContractSettings row = store::GetContractSettings(cx, tx, scope, now);
      // Zero means the caller does not insist on a version. Otherwise it must match: expecting 3
      // when the row is at 4 is refused before any field is looked at.
      if (expected != 0 && expected != row.version) throw Error(kErrVersionMismatch);
      // The save takes the version read here, not the caller's number, which may be 0.
      int64_t read_version = row.version;

      auth::ValidationError errors;
      std::vector<std::string> fields;
      if (patch.default_policy) {
        fields.push_back("default_policy");
        Policy merged = MergePolicy(errors, &*patch.default_policy, DecodedDefault(row));
        if (merged.release_policy.empty()) merged.release_policy = "with_consent";
        // The policy is the first field checked, so any error present at this point came from the
        // merge. A faulty policy is not encoded.
        if (errors.Empty()) row.default_policy = store::JSON(EncodePolicy(merged));
      }
      if (patch.signature_driver) {
        fields.push_back("signature_driver");
        const std::string& d = *patch.signature_driver;
        if (d == "paper" || d == "otp" || d == "provider") {
          row.signature_driver = d;
        } else {
          errors.Add("signature_driver", "invalid");
        }
      }
      if (patch.provider_code) {
        fields.push_back("provider_code");
        row.provider_code = std::string(TrimSpace(*patch.provider_code));
      }
      // This looks at the row after both fields have been applied, so it must follow them.
      // Switching to "provider" passes if a code is already stored, and blanking the code fails
      // while the driver is still "provider".
      if (row.signature_driver == "provider" && row.provider_code.empty()) {
        errors.Add("provider_code", "required");
      }
      if (patch.marina_countersign) {
        fields.push_back("marina_countersign");
        row.marina_countersign = *patch.marina_countersign;
      }
      if (patch.require_paper_scan) {
        fields.push_back("require_paper_scan");
        row.require_paper_scan = *patch.require_paper_scan;
      }
      struct Range {
        const std::optional<int64_t>* in;
        int64_t* out;
        const char* name;
        int64_t lo, hi;
      };
      // Both bounds are inclusive: 90 signature days pass and 91 are invalid. Only arrears_days
      // may be 0.
      for (const Range& r : {Range{&patch.signature_days, &row.signature_days, "signature_days", 1, 90},
                             Range{&patch.signature_reminder_days, &row.signature_reminder_days,
                                   "signature_reminder_days", 1, 30},
                             Range{&patch.renewal_deadline_days, &row.renewal_deadline_days,
                                   "renewal_deadline_days", 1, 365},
                             Range{&patch.arrears_days, &row.arrears_days, "arrears_days", 0, 365}}) {
        if (!*r.in) continue;
        fields.push_back(r.name);
        if (**r.in < r.lo || **r.in > r.hi) {
          errors.Add(r.name, "invalid");
        } else {
          *r.out = **r.in;
        }
      }
      if (patch.insurance_policy) {
        fields.push_back("insurance_policy");
        if (*patch.insurance_policy == "warn" || *patch.insurance_policy == "block") {
          row.insurance_policy = *patch.insurance_policy;
        } else {
          errors.Add("insurance_policy", "invalid");
        }
      }
      if (patch.required_fields) {
        fields.push_back("required_fields");
        json::Writer w;
        w.BeginArray();
        // The array is built even when a name is unknown, which is harmless because the recorded
        // error stops the save. An empty list is stored as [].
        for (const std::string& f : *patch.required_fields) {
          if (std::find(kRequiredFields.begin(), kRequiredFields.end(), f) ==
              kRequiredFields.end()) {
            errors.Add("required_fields", "invalid");
          }
          w.String(f);
        }
        w.EndArray();
        row.required_fields = store::JSON(w.Take());
      }
      if (patch.bank_details) {
        fields.push_back("bank_details");
        // The details are replaced as a whole, not merged: a patch giving only the holder drops
        // the stored IBAN. The IBAN is cleaned before it is measured, so spaces do not count
        // towards its 34 bytes.
        BankDetails b = *patch.bank_details;
        b.iban = CleanIBAN(b.iban);
        if (b.iban.size() > 34 || b.holder.size() > 140 || b.bank.size() > 140 ||
            b.bic.size() > 11) {
          errors.Add("bank_details", "too_long");
        } else {
          // A missing key ring throws at once, ahead of any problems collected so far, and is
          // required even when all four values are empty and the column is only cleared.
          const crypto::KeyRing& keys = RequireKeys(d_.keys);
          if (b == BankDetails{}) {
            row.bank_details_enc.clear();
          } else {
            row.bank_details_enc = keys.EncryptString(EncodeBank(b), BankContext(scope.ID()));
          }
        }
      }
      if (patch.office_email) {
        fields.push_back("office_email");
        std::string email(TrimSpace(*patch.office_email));
        // An empty address is valid and clears the stored one. Any other needs an @ and at most
        // 254 bytes.
        if (!email.empty() &&
            (email.find('@') == std::string::npos || email.size() > 254)) {
          errors.Add("office_email", "invalid");
        } else {
          const crypto::KeyRing& keys = RequireKeys(d_.keys);
          if (email.empty()) {
            row.office_email_enc.clear();
          } else {
            row.office_email_enc = keys.EncryptString(email, OfficeEmailContext(scope.ID()));
          }
        }
      }
      // Must stay after the last check and before the save, since the row may hold a mix of
      // accepted and refused changes until here.
      errors.ThrowIfAny();

      store::SaveContractSettings(cx, tx, scope, read_version, row, now);

      json::Writer w;
      w.BeginObject();
      w.Key("fields").BeginArray();
      for (const std::string& f : fields) w.String(f);
      w.EndArray();
      // These two values are logged as they stand after the update, whether or not the patch
      // contained them.
      w.Key("signature_driver").String(row.signature_driver);
      w.Key("insurance_policy").String(row.insurance_policy);
      w.EndObject();
      WriteAudit(cx, tx, scope, Who{.principal = *p, .actor = {}}, "contract_settings.update",
                 "contract_settings", scope.ID(), w.Take());
      return row;
    });
  } catch (const Error& e) {
    // A version mismatch or missing row reported by the store becomes the error that callers of
    // this domain match on; other errors pass through.
    throw VersionErr(e);
  }
  return SettingsView(ctx, p, scope, saved);
}

}  // namespace vorlo::contract
