// The customer's personal link to a yard quote: recognising it, the public picture of the
// quote, the acceptance through it and the PDF sent with it. The link is the only credential.
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/docs/errors.h"
#include "domain/docs/fields.h"
#include "domain/docs/service.h"
#include "domain/magiclink/errors.h"
#include "domain/magiclink/magiclink.h"
#include "domain/yardquote/quotes.h"
#include "domain/yardquote/service.h"
#include "store/db/errors.h"
#include "store/generated_documents.h"

namespace vorlo::yardquote {

// Turns slug and token into the link plus the scope of the marina that owns it, so what follows
// reads only within that marina. With no link service configured the error is the same as for a
// link of another kind.
std::pair<magiclink::Link, store::MarinaScope> Service::ResolveLink(const Context& ctx,
                                                                    std::string_view slug,
                                                                    std::string_view token) const {
  if (d_.links == nullptr) throw Error(magiclink::kErrInvalidLink);
  magiclink::Link link = d_.links->ResolvePurpose(ctx, slug, token, "quote");
  store::MarinaScope scope = LinkScope(ctx, link);
  return {std::move(link), std::move(scope)};
}

bool Service::IsYardQuoteLink(const magiclink::Link& link) {
  return link.purpose == magiclink::kPurposeQuote && link.subject_type == "yard_quote";
}

// Checks purpose and subject type before anything uses subject_id as a quote id. Failure to open
// the marina scope is also reported as an invalid link, so the caller is not told which step
// failed.
store::MarinaScope Service::LinkScope(const Context& ctx, const magiclink::Link& link) const {
  if (!IsYardQuoteLink(link)) throw Error(magiclink::kErrInvalidLink);
  try {
    return store::SystemMarinaScope(ctx, *d_.db, link.marina_id);
  } catch (const Error&) {
    throw Error(magiclink::kErrInvalidLink);
  }
}

// Loads the quote named by the link; pass lock as true when the row is about to change. A missing
// quote becomes an invalid link, while other store errors pass through unchanged.
store::YardQuote Service::LinkQuote(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope, const magiclink::Link& link,
                                    bool lock) const {
  store::YardQuote q;
  try {
    q = store::GetYardQuote(ctx, r, scope, lock, link.subject_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(magiclink::kErrInvalidLink);
    throw;
  }
  // The link holds only while the quote belongs to the same customer; once the two differ, it is
  // refused like an unknown one.
  if (q.customer_id != link.customer_id) throw Error(magiclink::kErrInvalidLink);
  return q;
}

// A yes or no probe that swallows errors: false can mean a wrong token, another subject type or a
// failed lookup, so it must not be read as proof that the link does not exist.
bool Service::IsYardQuoteLink(const Context& ctx, std::string_view slug,
                              std::string_view token) const {
  if (d_.links == nullptr) return false;
  try {
    return d_.links->ResolvePurpose(ctx, slug, token, "quote").subject_type == "yard_quote";
  } catch (const Error&) {
    return false;
  }
}

PublicQuote Service::PublicLinkQuote(const Context& ctx, std::string_view slug,
                                     std::string_view token, magiclink::Link* link) const {
  auto [l, scope] = ResolveLink(ctx, slug, token);
  // Handed out before the quote is loaded, so the caller has the link even if the next step
  // throws.
  if (link != nullptr) *link = l;
  return PublicLinkQuoteOf(ctx, l);
}

// Takes a link that is already resolved and derives the scope again itself, so callers holding
// only a link can use it without slug and token.
PublicQuote Service::PublicLinkQuoteOf(const Context& ctx, const magiclink::Link& l) const {
  const store::MarinaScope scope = LinkScope(ctx, l);
  store::YardQuote q = LinkQuote(ctx, *d_.db, scope, l, false);
  CustomerContact contact;
  try {
    contact = CustomerEmail(ctx, *d_.db, scope, q.customer_id);
  } catch (const Error&) {
    throw Error(magiclink::kErrInvalidLink);
  }
  // The vessel's name and the work order's number as the printed quote shows them.
  const nlohmann::ordered_json doc =
      json::Parse(docs::SnapshotJSON(QuoteDocView(ctx, *d_.db, scope, q, contact.locale)));
  // The amounts come from repricing the frozen snapshot in View, not from the stored line rows.
  const QuoteView v = View(ctx, *d_.db, scope, q);
  PublicQuote out;
  out.number = v.number;
  out.kind = q.kind;
  out.status = q.status;
  out.valid_until = q.valid_until;
  // A path absent from the document gives an empty string instead of an error.
  out.vessel_name = doc.value(nlohmann::ordered_json::json_pointer("/vessel/name"), "");
  out.work_order_number =
      doc.value(nlohmann::ordered_json::json_pointer("/quote/work_order_number"), "");
  for (const LineView& lv : v.lines) {
    // An item absent from the snapshot leaves the unit empty; the line itself is still shown.
    auto item = v.snapshot.items.find(lv.line.spec.item_id);
    out.lines.push_back(PublicLine{.description = lv.line.spec.description,
                                   .unit = item == v.snapshot.items.end() ? "" : item->second.unit,
                                   .qty = lv.line.qty,
                                   .unit_cents = lv.line.unit,
                                   .discount = lv.line.discount,
                                   .net = lv.line.net,
                                   .vat_rate_bp = lv.line.vat_data.rate_bp});
  }
  out.net = v.totals.net;
  out.vat = v.totals.vat;
  out.gross = v.totals.gross;
  out.deposit = v.totals.deposit;
  out.billing_mode = q.billing_mode;
  out.conditions = q.conditions;
  out.planned_start_on = q.planned_start_on;
  out.planned_delivery_on = q.planned_delivery_on;
  // A draft can be accepted as well as a sent quote. The comparison is strict, so at the instant
  // of expires_at it is already too late, and a pricing marked blocking also rules acceptance out.
  out.can_accept = (q.status == "draft" || q.status == "sent") && Now() < q.expires_at &&
                   !v.blocking;
  return out;
}

PublicAcceptance Service::AcceptPublic(const Context& ctx, std::string_view slug,
                                       std::string_view token, bool accept_conditions) const {
  auto [link, scope] = ResolveLink(ctx, slug, token);
  PublicAcceptance out;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // The quote is read again here under lock, so the status tested below is the one AcceptTx
    // works on, even when two acceptances arrive together.
    store::YardQuote q = LinkQuote(cx, tx, scope, link, true);
    if (q.status != "draft" && q.status != "sent") throw Error(kErrInvalidTransition);
    // Consent is demanded only when the quote has conditions; with empty conditions the flag is
    // ignored.
    if (!q.conditions.empty() && !accept_conditions) {
      throw auth::MakeValidationError("accept_conditions", "required");
    }
    // The link carries no user, so the acceptance is recorded under the system actor with "link"
    // as its channel.
    const OrderRef order = AcceptTx(cx, tx, scope, audit::SystemActor(), q, "link");
    out = PublicAcceptance{.quote_number = DisplayNumber(q.year, q.number),
                           .work_order_number = order.number};
  });
  return out;
}

std::string Service::PublicDocument(const Context& ctx, std::string_view slug,
                                    std::string_view token) const {
  return PublicDocumentOf(ctx, ResolveLink(ctx, slug, token).first);
}

std::string Service::PublicDocumentOf(const Context& ctx, const magiclink::Link& link) const {
  const store::MarinaScope scope = LinkScope(ctx, link);
  const store::YardQuote q = LinkQuote(ctx, *d_.db, scope, link, false);
  // Tested after the link and the quote, so a bad link still gets the invalid-link error. A
  // missing document service looks the same as a PDF that has not been produced yet.
  if (d_.docs == nullptr) throw Error(docs::kErrDocumentNotReady);
  store::GeneratedDocument doc;
  try {
    doc = store::LatestDocumentOf(ctx, *d_.db, scope, "yard_quote", q.id, "yard_quote", false);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(docs::kErrDocumentNotReady);
    throw;
  }
  return d_.docs->DocumentPDF(ctx, *d_.db, scope, doc.id).first;
}

}  // namespace vorlo::yardquote
