/*
 * Copies the contract service's public records into API records, member by member. PublicLink
 * fills the frame and calls PublicQuote or PublicRenewal for the section that is present;
 * PublicDeposit is separate. Because no source record is passed on whole, a member added to one
 * stays out of the answer until a line here names it.
 */
#include "http/view/public_links.h"

#include <utility>

#include "http/view/view.h"
#include "store/db/types.h"

namespace vorlo::http::view {
namespace {

// An empty list becomes an absent member and not [], for options and renewals alike; {"P1"} is
// kept as it is.
std::optional<std::vector<std::string>> PublicCodes(const std::vector<std::string>& codes) {
  if (codes.empty()) return std::nullopt;
  return codes;
}

}  // namespace

api::PublicQuote PublicQuote(const contract::PublicQuoteView& q) {
  api::PublicQuote out;
  out.code = q.code;
  out.status = q.status;
  out.valid_until = q.valid_until.String();
  out.customer_name = OptionalText(q.customer_name);
  out.vessel_name = q.vessel_name;
  for (const contract::PublicOption& o : q.options) {
    api::PublicQuoteOption po;
    po.id = o.id;
    po.seq = o.seq;
    po.label = o.label;
    po.resource_codes = PublicCodes(o.resource_codes);
    po.starts_on = o.starts_on.String();
    po.ends_on = o.ends_on.String();
    po.total_cents = o.total_cents;
    po.deposit_cents = o.deposit_cents;
    po.early_payment_total_cents = o.early_payment_total_cents;
    out.options.push_back(std::move(po));
  }
  out.required_fields = q.required_fields;
  out.missing_fields = q.missing_fields;
  return out;
}

api::PublicRenewal PublicRenewal(const contract::PublicRenewalView& r) {
  api::PublicRenewal out;
  out.status = r.status;
  out.deadline_on = r.deadline_on.String();
  // The new period may not exist yet, so both dates are optional, unlike the deadline, which is
  // always written.
  out.new_starts_on = OptionalDate(r.new_starts_on);
  out.new_ends_on = OptionalDate(r.new_ends_on);
  out.customer_name = OptionalText(r.customer_name);
  out.vessel_name = r.vessel_name;
  out.resource_codes = PublicCodes(r.resource_codes);
  out.old_total_cents = r.old_total_cents;
  out.new_total_cents = r.new_total_cents;
  out.early_payment_total_cents = r.early_payment_total_cents;
  return out;
}

// The link also holds its own id and those of its subject and customer. Only purpose and expiry
// are taken from it, and the ids must stay behind.
api::PublicLink PublicLink(const contract::PublicLinkView& v) {
  api::PublicLink out;
  out.purpose = v.link.purpose;
  out.expires_at = store::UTC(v.link.expires_at);
  out.marina.name = v.marina.name;
  out.marina.default_locale = v.marina.default_locale;
  out.marina.locales = v.marina.locales;
  // The two sections are tested independently of each other and of the purpose: a view with
  // neither gives a link with no section, and one with both would show both.
  if (v.quote) out.quote = PublicQuote(*v.quote);
  if (v.renewal) out.renewal = PublicRenewal(*v.renewal);
  return out;
}

std::optional<api::PublicDeposit> PublicDeposit(const std::optional<contract::PublicDeposit>& d) {
  if (!d) return std::nullopt;
  api::PublicDeposit out;
  out.amount_cents = d->amount_cents;
  out.due_on = d->due_on.String();
  out.reference = OptionalText(d->reference);
  // The block depends on the bank being present, not on its texts: a bank with four empty texts
  // still gives bank details, only with no members inside.
  if (d->bank) {
    api::PublicDepositBankDetails b;
    b.iban = OptionalText(d->bank->iban);
    b.holder = OptionalText(d->bank->holder);
    b.bank = OptionalText(d->bank->bank);
    b.bic = OptionalText(d->bank->bic);
    out.bank_details = std::move(b);
  }
  return out;
}

}  // namespace vorlo::http::view
