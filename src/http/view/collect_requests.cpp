/*
 * Turns payment requests and the public pay page into API records. The page of requests calls the
 * view of one request for each item and hands it the same names map, so the caller loads the names
 * once for the whole page. Empty texts and unset times go through the shared optional helpers,
 * while lists are filled in place and stay empty when there is nothing to show.
 */
#include "http/view/collect_requests.h"

#include "http/view/view.h"

namespace vorlo::http::view {

api::PaymentRequest PaymentRequest(const CustomerNameMap& names, const collect::RequestView& v) {
  const store::PaymentRequest& r = v.request;
  api::PaymentRequest out;
  out.amount_cents = r.amount_cents;
  for (const collect::RequestCharge& rc : v.charges) {
    api::PaymentRequestCharge c;
    c.amount_cents = rc.amount;
    c.charge_id = rc.charge.id;
    c.description = OptionalText(rc.charge.description);
    c.due_on = rc.charge.due_on.String();
    c.number = rc.charge.number;
    c.residual_cents = rc.residual;
    out.charges.push_back(std::move(c));
  }
  out.created_at = r.created_at;
  out.currency = r.currency;
  out.customer.id = r.customer_id;
  // A customer who is missing from the map and one mapped to an empty name are treated alike: the
  // answer has the id and no display_name. A caller that may not read customers can therefore pass
  // an empty map.
  if (auto it = names.find(r.customer_id); it != names.end() && !it->second.empty()) {
    out.customer.display_name = it->second;
  }
  out.expires_at = OptionalTime(r.expires_at);
  out.id = r.id;
  out.sent_at = OptionalTime(r.sent_at);
  out.sent_count = r.sent_count;
  out.source = api::PaymentRequestSource(r.source);
  out.status = api::PaymentRequestStatus(r.status);
  out.version = r.version;
  return out;
}

api::PaymentRequestPage PaymentRequestPage(const std::vector<collect::RequestView>& items,
                                           const std::string& next_cursor,
                                           const CustomerNameMap& names) {
  api::PaymentRequestPage out;
  // Items keep the order they were given, which the cursor of the page relies on.
  for (const collect::RequestView& v : items) out.items.push_back(PaymentRequest(names, v));
  out.next_cursor = NextCursor(next_cursor);
  return out;
}

api::PayPage PayPage(const collect::PayPage& page) {
  api::PayPage out;
  out.amount_cents = page.amount;
  // The bank block is left out entirely when the page has none. When it is there, holder, iban and
  // reference are copied even if empty, while bank and bic are dropped when empty.
  if (page.bank) {
    api::PayBank b;
    b.bank = OptionalText(page.bank->bank);
    b.bic = OptionalText(page.bank->bic);
    b.holder = page.bank->holder;
    b.iban = page.bank->iban;
    b.reference = page.bank->reference;
    out.bank = std::move(b);
  }
  for (const collect::PayCharge& c : page.charges) {
    out.charges.push_back(
        api::PayCharge{c.description, c.due_on.String(), c.number, c.residual});
  }
  out.currency = page.currency;
  out.expires_at = OptionalTime(page.expires_at);
  out.marina.default_locale = api::Locale(page.default_locale);
  for (const std::string& l : page.locales) out.marina.locales.push_back(api::Locale(l));
  out.marina.name = page.marina_name;
  for (const std::string& m : page.methods) out.methods.push_back(api::PayPageMethods(m));
  out.online = page.online;
  out.status = api::PaymentRequestStatus(page.status);
  return out;
}

}  // namespace vorlo::http::view
