// The yard-quote links: a boat owner reads a boatyard quote and accepts it. The link has the
// purpose "quote" but a yard quote as its subject, so the link page asks the yard-quote service
// first. The public picture carries only what PublicYardQuote names.
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/marina/service.h"
#include "domain/magiclink/errors.h"
#include "domain/yardquote/quotes.h"
#include "domain/yardquote/service.h"
#include "http/admin/frame.h"
#include "http/api/codec.h"
#include "http/api/records.h"
#include "http/public/handler.h"
#include "http/public/operations.h"
#include "http/respond/respond.h"
#include "http/view/view.h"
#include "store/db/types.h"

namespace vorlo::http::publicapi {
namespace {

using admin::Answer;
using admin::WriteRecord;

// Copies the quote member by member, so a field added to PublicQuote stays out of the public
// answer until a line here names it. Amounts leave as whole cents and the quantity as its raw
// milli value, with no rounding or recalculation.
api::PublicYardQuote YardQuoteRecord(const yardquote::PublicQuote& q) {
  api::PublicYardQuote out;
  out.number = q.number;
  out.kind = q.kind;
  out.status = q.status;
  out.valid_until = q.valid_until.String();
  out.vessel_name = q.vessel_name;
  out.work_order_number = view::OptionalText(q.work_order_number);
  for (const yardquote::PublicLine& l : q.lines) {
    api::PublicYardQuoteLine line;
    line.description = l.description;
    line.unit = view::OptionalText(l.unit);
    line.qty_milli = l.qty.value();
    line.unit_cents = l.unit_cents.value();
    // A discount of zero or less leaves discount_cents unset, so a line without one does not show
    // a discount of 0; a value of 500 is sent as 500.
    if (l.discount.value() > 0) line.discount_cents = l.discount.value();
    line.net_cents = l.net.value();
    line.vat_rate_bp = l.vat_rate_bp;
    out.lines.push_back(std::move(line));
  }
  out.net_cents = q.net.value();
  out.vat_cents = q.vat.value();
  out.gross_cents = q.gross.value();
  out.deposit_amount_cents = q.deposit.value();
  out.billing_mode = q.billing_mode;
  out.conditions = q.conditions;
  out.planned_start_on = view::OptionalDate(q.planned_start_on);
  out.planned_delivery_on = view::OptionalDate(q.planned_delivery_on);
  out.can_accept = q.can_accept;
  return out;
}

}  // namespace

void Handler::WriteYardQuoteLink(const Context& ctx, ResponseWriter& w, std::string_view slug,
                                 const magiclink::Link& link) const {
  // The quote comes before the marina: if the quote service throws, the slug is not looked up.
  // WriteRecord comes last, so an exception from either lookup leaves no half-written record.
  yardquote::PublicQuote q = yard_quotes->PublicLinkQuoteOf(ctx, link);
  if (marinas == nullptr) throw Error(magiclink::kErrInvalidLink);
  marina::PublicMarina m = marinas->PublicBySlug(ctx, slug);
  api::PublicLink out;
  out.purpose = link.purpose;
  out.expires_at = store::UTC(link.expires_at);
  out.marina.name = m.name;
  out.marina.default_locale = m.default_locale;
  out.marina.locales = m.locales;
  out.yard_quote = YardQuoteRecord(q);
  WriteRecord(w, 200, out);
}

// Every failure to read the body is a malformed body, whatever its cause: the page sends
// nothing or {"accept_conditions": true}.
void Handler::AcceptPublicYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view slug, std::string_view token) const {
  // Runs before the body is read, so it precedes the decode error below as well as the Answer
  // path.
  LinkHeaders(w);
  api::PublicYardQuoteAccept body;
  try {
    // The inner Decode fills body from the parsed JSON; it is found through the types of its
    // arguments and is not respond::Decode.
    respond::Decode(
        req, [&body](const nlohmann::ordered_json& value) { Decode(value, body); }, true);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  Answer(ctx, w, req, [&] {
    // A body without accept_conditions is passed on as false, and AcceptPublic decides what
    // follows from that.
    yardquote::PublicAcceptance a =
        yard_quotes->AcceptPublic(ctx, slug, token, body.accept_conditions.value_or(false));
    api::PublicYardQuoteAcceptResult out;
    out.quote_number = a.quote_number;
    out.work_order_number = view::OptionalText(a.work_order_number);
    WriteRecord(w, 200, out);
  });
}

void AddYardQuoteLinkOperations(const Handler& h, OperationTable& ops) {
  // AcceptPublicYardQuote dereferences yard_quotes without a check, so its operation must stay out
  // of the table when the service is absent.
  if (h.yard_quotes == nullptr) return;
  BindLink(ops, "acceptPublicYardQuote", &Handler::AcceptPublicYardQuote);
}

}  // namespace vorlo::http::publicapi
