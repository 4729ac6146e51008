// The identity step: the demo marina's address, contacts and position, and the demo
// organisation's fiscal data, so that receipts, contracts and the public pages print a harbour
// that exists where its map lies. Each half is done once: the marina when it has no address,
// the organisation when it has no VAT number.
#include <fmt/format.h>

#include "app/app.h"
#include "app/components.h"
#include "demo/seed.h"
#include "domain/marina/service.h"

namespace vorlo::demo {

int ItalianVATCheckDigit(std::string_view digits) {
  if (digits.size() != 10) return -1;
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return -1;
    int d = digits[i] - '0';
    if (i % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return (10 - sum % 10) % 10;
}

void seedIdentity(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  marina::Service* marinas = a.components().marinas.get();
  if (marinas == nullptr || r.marina_id.empty()) return;
  const marina::Address address{.line1 = std::string(kDemoAddress.line1),
                                .line2 = std::string(kDemoAddress.line2),
                                .postal_code = std::string(kDemoAddress.postal_code),
                                .city = std::string(kDemoAddress.city),
                                .province = std::string(kDemoAddress.province),
                                .country = std::string(kDemoAddress.country)};
  marina::Marina m = marinas->GetMarina(ctx, &p, r.marina_id);
  if (m.address.line1.empty()) {
    marina::MarinaPatch patch;
    patch.address = address;
    patch.contacts = marina::Contacts{.email = DemoMailbox("info"),
                                      .phone = std::string(kDemoPhone),
                                      .website = "https://demo.vorlo.test",
                                      .vhf_channel = "9"};
    patch.geo = marina::Geo{.lat_e7 = kDemoLatE7, .lon_e7 = kDemoLonE7};
    try {
      marinas->UpdateMarina(ctx, &p, r.marina_id, m.version, patch);
    } catch (const Error& e) {
      throw errors::Wrap("marina", e);
    }
  }
  for (const marina::Organization& o : marinas->ListOrganizations(ctx, &p)) {
    if (o.id != r.organization_id || !o.vat_number.empty()) continue;
    marina::OrganizationPatch patch;
    patch.vat_number = std::string(kDemoVATNumber);
    patch.fiscal_code = std::string(kDemoVATNumber.substr(2));
    patch.billing_address = address;
    patch.sdi_code = std::string(kDemoSDICode);
    patch.pec = fmt::format("amministrazione@pec.{}", kDemoMailDomain);
    try {
      marinas->UpdateOrganization(ctx, &p, o.id, o.version, patch);
    } catch (const Error& e) {
      throw errors::Wrap("organization", e);
    }
  }
}

}  // namespace vorlo::demo
