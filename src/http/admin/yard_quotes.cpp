// The yard-quote endpoints: the preview of an input, the drafts (list, create, read, change,
// re-price) and their life (send, accept, decline, the PDF). Every rule lives in the yard-quote
// service; the handlers convert, make one call and answer.
#include <algorithm>

#include "calendar/date.h"
#include "domain/yardquote/quotes.h"
#include "domain/workorder/service.h"
#include "domain/yardquote/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/yard_helpers.h"
#include "http/admin/yard_quotes.h"
#include "http/api/binding.h"
#include "http/respond/respond.h"

namespace vorlo::http::admin {

namespace yq = yardquote;
namespace price = yardquote::price;

namespace {

// Thrown by the conversions of a request body; answered as a malformed body.
inline constexpr Sentinel kErrBadQuoteBody{"admin: invalid yard quote body"};

// Each choice may name a package, an item, both or neither; what is missing becomes "". Which
// combinations are allowed is not decided here, so all of them go on in the order sent.
std::vector<price::Selection> YardSelections(const std::vector<api::YardQuoteChoice>& in) {
  std::vector<price::Selection> out;
  out.reserve(in.size());
  for (const api::YardQuoteChoice& c : in) {
    out.push_back({.package_id = c.package_id.value_or(""), .item_id = c.item_id.value_or("")});
  }
  return out;
}

// Serves both the issues of a single line and those of a whole quote or preview, so field,
// position and reference are optional.
std::vector<api::FormulaIssue> LineIssues(const std::vector<price::LineIssue>& issues) {
  std::vector<api::FormulaIssue> out;
  out.reserve(issues.size());
  for (const price::LineIssue& i : issues) {
    api::FormulaIssue f{.code = i.code};
    if (!i.field.empty()) f.field = i.field;
    // Position 0 stands for "no position" and is left out, so a client never has to treat 0 as a
    // special case.
    if (i.pos != 0) f.pos = i.pos;
    if (!i.ref.empty()) f.ref = i.ref;
    out.push_back(std::move(f));
  }
  return out;
}

// Copies the amounts as the service worked them out. The totals are not added up from the buckets
// here, so a rounding rule has to be changed in the service and not in this function.
api::YardQuoteTotals ApiYardTotals(const price::Totals& t) {
  api::YardQuoteTotals out{.deposit_amount_cents = t.deposit.value(),
                           .gross_cents = t.gross.value(),
                           .net_cents = t.net.value(),
                           .vat_cents = t.vat.value()};
  for (const price::VATBucket& b : t.buckets) {
    api::YardVatBucket v{.gross_cents = b.gross.value(),
                         .net_cents = b.net.value(),
                         .vat_cents = b.vat.value(),
                         .vat_rate_bp = b.rate_bp};
    // A bucket has a nature only in some cases; an empty one is left out instead of sent as "".
    if (!b.nature.empty()) v.vat_nature = b.nature;
    out.vat.push_back(std::move(v));
  }
  return out;
}

std::vector<api::YardQualificationHours> ApiYardHours(const std::vector<yq::HoursView>& hours) {
  std::vector<api::YardQualificationHours> out;
  out.reserve(hours.size());
  for (const yq::HoursView& h : hours) {
    out.push_back({.cost_cents = h.cost.value(),
                   .hours_milli = h.hours.value(),
                   .qualification_id = h.qualification_id});
  }
  return out;
}

// The way out for the domain's habit of using "" for "none". The conversions of requests do the
// opposite with value_or(""), so a text that is empty inside never shows up as an empty field
// where this is used.
std::optional<std::string> NonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

// An absent text and an empty one both give no date. Other text goes to calendar::Parse, and both
// users in this file call this inside a try that turns an Error into the answer for a malformed
// body.
std::optional<calendar::Date> YardDate(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return calendar::Parse(*text);
}

// The reverse of YardDate for answers: the zero date inside stands for "not set" and gives no
// field.
std::optional<std::string> YardIsoDate(calendar::Date d) {
  if (d.IsZero()) return std::nullopt;
  return d.String();
}

// Keeps "not sent" apart from "sent empty": no list gives nullopt, an empty one gives an empty
// vector. A change of a quote relies on this, because nullopt leaves the patch field unset while
// [] is a new, empty list.
std::optional<std::vector<price::Override>> YardOverrides(
    const std::optional<std::vector<api::YardLineOverride>>& in) {
  if (!in) return std::nullopt;
  std::vector<price::Override> out;
  out.reserve(in->size());
  for (const api::YardLineOverride& o : *in) {
    // The override starts with its amounts unset and takes on only those that were sent. With
    // unit_cents 0 the line gets a price of 0; without unit_cents ov.unit stays unset. A
    // value_or(0) here would mix up the two.
    price::Override ov{.seq = o.seq, .description = o.description, .remove = o.remove.value_or(false)};
    if (o.qty_milli) ov.qty = qty::Milli(*o.qty_milli);
    if (o.unit_cents) ov.unit = money::Cents(*o.unit_cents);
    if (o.discount_cents) ov.discount = money::Cents(*o.discount_cents);
    out.push_back(std::move(ov));
  }
  return out;
}

// Follows the same rule as YardOverrides: nullopt for a list that was not sent, an empty vector
// for an empty one.
std::optional<std::vector<yq::ManualLine>> YardManualLines(
    const std::optional<std::vector<api::YardManualLine>>& in) {
  if (!in) return std::nullopt;
  std::vector<yq::ManualLine> out;
  out.reserve(in->size());
  for (const api::YardManualLine& m : *in) {
    // A manual line stands on its own, so its quantity and unit price are always there and a
    // missing discount is simply 0. In an override a missing discount stays unset instead.
    out.push_back({.item_id = m.item_id,
                   .work_type_id = m.work_type_id.value_or(""),
                   .description = m.description.value_or(""),
                   .qty = qty::Milli(m.qty_milli),
                   .unit = money::Cents(m.unit_cents),
                   .discount = money::Cents(m.discount_cents.value_or(0))});
  }
  return out;
}

// The one conversion behind preview, creation and variation, so what can be previewed is read the
// same way when it is created. Gives nullopt when any part throws an Error; each caller then
// answers with BadPricingBody.
std::optional<yq::QuoteInput> YardQuoteInputOf(const api::YardQuoteInput& b) {
  try {
    yq::QuoteInput in;
    // For a new quote there is nothing to keep, so absent values and lists collapse into empty
    // ones. UpdateYardQuote must not do this and passes the optionals on as they are.
    in.job_inputs = YardValuesOf(b.job_inputs).value_or(price::Values{});
    in.vessel_overrides = YardValuesOf(b.vessel_overrides).value_or(price::Values{});
    in.customer_id = b.customer_id;
    in.vessel_id = b.vessel_id;
    in.selections = YardSelections(b.selections);
    in.overrides = YardOverrides(b.overrides).value_or(std::vector<price::Override>{});
    in.manual_lines = YardManualLines(b.manual_lines).value_or(std::vector<yq::ManualLine>{});
    // A date sent as "" is accepted here and counts as not given. In a change the same empty text
    // for valid_until is refused.
    in.quoted_on = YardDate(b.quoted_on);
    in.valid_until = YardDate(b.valid_until);
    in.planned_start_on = YardDate(b.planned_start_on);
    in.planned_delivery_on = YardDate(b.planned_delivery_on);
    in.billing_mode = b.billing_mode.value_or("");
    // Both forms of the deposit are handed on untouched, even when both are sent; choosing between
    // them is not done here.
    in.deposit_bp = b.deposit_bp;
    in.deposit_cents = b.deposit_cents;
    in.conditions = b.conditions.value_or("");
    in.notes = b.notes.value_or("");
    return in;
  } catch (const Error&) {
    // The cause is lost at this point, so the caller can say only that the body was bad.
    // Exceptions that are not an Error pass through.
    return std::nullopt;
  }
}

// Each line joins two things: l.spec, which says what the line is made of, and the figures worked
// out from it. The view adds the item's code, type and unit.
std::vector<api::YardQuoteLine> ApiYardLines(const std::vector<yq::LineView>& lines) {
  std::vector<api::YardQuoteLine> out;
  out.reserve(lines.size());
  for (const yq::LineView& lv : lines) {
    const price::Line& l = lv.line;
    // Mind the two meanings of unit: .unit is the item's unit of measure from the view, while
    // .unit_cents is the price per unit held in l.unit. The two overridden flags tell a client
    // that the quantity or price was set by hand, whatever the formula shown next to it says.
    api::YardQuoteLine a{.description = l.spec.description,
                         .discount_cents = l.discount.value(),
                         .estimated_hours_milli = l.estimated_hours.value(),
                         .gross_cents = l.gross.value(),
                         .issues = LineIssues(l.issues),
                         .item_code = lv.item_code,
                         .item_id = l.spec.item_id,
                         .item_type = lv.item_type,
                         .manual = lv.Manual(),
                         .net_cents = l.net.value(),
                         .price_formula = NonEmpty(l.spec.price_formula),
                         .price_includes_vat = l.vat_data.price_includes_vat,
                         .price_list_id = NonEmpty(l.price_list_id),
                         .price_overridden = l.price_overridden,
                         .qty_formula = NonEmpty(l.spec.qty_formula),
                         .qty_milli = l.qty.value(),
                         .qty_overridden = l.qty_overridden,
                         .qualification_id = NonEmpty(l.qualification_id),
                         .seq = l.spec.seq,
                         .source = api::YardLineSource(l.spec.source),
                         .unit = lv.item_unit,
                         .unit_cents = l.unit.value(),
                         .vat_cents = l.vat.value(),
                         .vat_nature = NonEmpty(l.vat_data.nature),
                         .vat_rate_bp = l.vat_data.rate_bp,
                         .work_type_id = l.spec.work_type_id};
    // The three package fields are set only for a line that came from a package. For any other
    // source they stay absent, so a client does not read an empty id or a version 0 as a real
    // package.
    if (l.spec.source == "package") {
      a.package_id = l.spec.package_id;
      a.package_version = l.spec.package_version;
      a.package_line_seq = l.spec.package_line_seq;
    }
    if (l.spec.task) {
      api::YardQuoteLineTask t;
      // Titles are kept by language code. The Italian one is always written, as "" when it is
      // missing; the English one is left out when it is missing or empty. The line is const here,
      // so the lookups use find, which adds nothing to the map.
      auto it = l.spec.task->title.find("it");
      t.title.it = it == l.spec.task->title.end() ? "" : it->second;
      auto en = l.spec.task->title.find("en");
      if (en != l.spec.task->title.end() && !en->second.empty()) t.title.en = en->second;
      if (!l.spec.task->checklist.empty()) t.checklist = l.spec.task->checklist;
      a.task = std::move(t);
    }
    out.push_back(std::move(a));
  }
  return out;
}

// Describes the variables a quote asks for, so that a client can build its input form: the kind,
// bounds and allowed values together with the default and the value now in force.
std::vector<api::YardVariableInput> ApiYardAsks(const std::vector<yq::VariableAsk>& asks) {
  std::vector<api::YardVariableInput> out;
  out.reserve(asks.size());
  for (const yq::VariableAsk& a : asks) {
    // The two arms of each condition need a common type, so the number is wrapped in an optional
    // by hand. A missing bound stays missing; written as 0 it would look like a real limit.
    api::YardVariableInput v{.kind = a.kind,
                             .max_milli = a.max ? std::optional<int64_t>(a.max->value()) : std::nullopt,
                             .min_milli = a.min ? std::optional<int64_t>(a.min->value()) : std::nullopt,
                             .name = a.name,
                             .required = a.required,
                             .source = a.source,
                             .unit = a.unit};
    v.label.it = a.label.it;
    if (a.label.en) v.label.en = *a.label.en;
    // The trailing underscore is there because default is a C++ keyword. The default and the value
    // further down are separate fields: a variable can have either one, both or neither.
    if (a.def) v.default_ = ApiYardValue(*a.def);
    if (!a.enum_values.empty()) v.enum_values = a.enum_values;
    if (a.value) v.value = ApiYardValue(*a.value);
    out.push_back(std::move(v));
  }
  return out;
}

// Uses the same converters as a stored quote, so lines, hours and totals have the same form in
// both. The variables are answered only here; a stored quote shows its job inputs and vessel
// overrides instead.
api::YardQuotePreview ApiYardPreview(const yq::Preview& p) {
  return api::YardQuotePreview{.blocking = p.blocking,
                               .estimated_hours = ApiYardHours(p.hours),
                               .issues = LineIssues(p.issues),
                               .lines = ApiYardLines(p.lines),
                               .totals = ApiYardTotals(p.totals),
                               .variables = ApiYardAsks(p.variables)};
}

// Gathers a quote from three places: the stored row, the snapshot with the inputs and language
// version it was priced with, and the lines, hours and totals of the view.
api::YardQuote ApiYardQuote(const yq::QuoteView& v) {
  const store::YardQuote& r = v.row;
  // quoted_on and valid_until are written without a check, so every quote is expected to have
  // both. The planned dates go through YardIsoDate and disappear when they are not set. The
  // version is the row's and equals the ETag.
  api::YardQuote out{.billing_mode = api::YardBillingMode(r.billing_mode),
                     .blocking = v.blocking,
                     .conditions = r.conditions,
                     .created_at = r.created_at,
                     .customer_id = r.customer_id,
                     .deposit_bp = r.deposit_bp,
                     .deposit_cents = r.deposit_cents,
                     .estimated_hours = ApiYardHours(v.hours),
                     .expires_at = r.expires_at,
                     .id = r.id,
                     .issues = LineIssues(v.issues),
                     .job_inputs = ApiYardValues(v.snapshot.job_inputs),
                     .kind = api::YardQuoteKind(r.kind),
                     .language_version = v.snapshot.language_version,
                     .lines = ApiYardLines(v.lines),
                     .notes = r.notes,
                     .number = v.number,
                     .planned_delivery_on = YardIsoDate(r.planned_delivery_on),
                     .planned_start_on = YardIsoDate(r.planned_start_on),
                     .quoted_on = r.quoted_on.String(),
                     .status = api::YardQuoteStatus(r.status),
                     .totals = ApiYardTotals(v.totals),
                     .updated_at = r.updated_at,
                     .valid_until = r.valid_until.String(),
                     .version = r.version,
                     .vessel_id = r.vessel_id,
                     .vessel_overrides = ApiYardValues(v.snapshot.vessel_overrides),
                     .work_order_id = NonEmpty(r.work_order_id)};
  // The fields from here on fill up as the quote moves through its life: a quote neither sent nor
  // decided has none of them. The check also keeps an empty text from being turned into an enum
  // value.
  if (!r.accepted_via.empty()) out.accepted_via = api::YardQuoteAcceptedVia(r.accepted_via);
  if (!IsZero(r.sent_at)) out.sent_at = r.sent_at;
  if (!IsZero(r.decided_at)) out.decided_at = r.decided_at;
  if (!r.decline_reason.empty()) out.decline_reason = r.decline_reason;
  return out;
}

// Puts the row's version beside the quote, where a client finds the number it must send as
// If-Match with its next change. Answers that wrap the quote in a larger record call
// WriteVersioned on their own with the same number.
void WriteYardQuote(server::ResponseWriter& w, const yq::QuoteView& v, int status) {
  WriteVersioned(w, status, v.row.version, ApiYardQuote(v));
}

void Handler::PreviewYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id) const {
  api::YardQuoteInput body;
  if (!YardDecode(*this, w, ctx, req, marina_id, body)) return;
  std::optional<yq::QuoteInput> in = YardQuoteInputOf(body);
  // YardDecode has answered its own failures by returning false, while YardQuoteInputOf only
  // reports them. This answer is therefore needed here, and it must come before *in is read.
  if (!in) return BadPricingBody(*this, w, ctx, req, marina_id);
  Answer(ctx, w, req, [&] {
    // Written as a plain record without a version, since a preview has no row that a later request
    // could change.
    WriteRecord(w, 200, ApiYardPreview(yard_quotes->Preview(ctx, Caller(ctx), marina_id, *in)));
  });
}

void Handler::ListYardQuotes(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id,
                             const api::ListYardQuotesParams& params) const {
  // Filters that are not given turn into empty texts, so a client cannot search for an empty id:
  // that means the same as no filter.
  yq::QuoteFilter f{.status = EnumText(params.status),
                    .kind = EnumText(params.kind),
                    .customer_id = params.customer_id.value_or(""),
                    .vessel_id = params.vessel_id.value_or(""),
                    .work_order_id = params.work_order_id.value_or("")};
  Answer(ctx, w, req, [&] {
    yq::QuotePage page = yard_quotes->List(ctx, Caller(ctx), marina_id,
                                           params.cursor.value_or(""), params.limit.value_or(0), f);
    api::YardQuotePage out;
    out.items.reserve(page.items.size());
    // Each item is converted in full with its lines, hours and totals, not as a short form. The
    // size of a page therefore grows with the lines of its quotes.
    for (const yq::QuoteView& v : page.items) out.items.push_back(ApiYardQuote(v));
    out.next_cursor = NonEmpty(page.next_cursor);
    WriteRecord(w, 200, out);
  });
}

void Handler::CreateYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id,
                              const api::CreateYardQuoteParams& /*params*/) const {
  api::YardQuoteInput body;
  if (!YardDecode(*this, w, ctx, req, marina_id, body)) return;
  std::optional<yq::QuoteInput> in = YardQuoteInputOf(body);
  if (!in) return BadPricingBody(*this, w, ctx, req, marina_id);
  Answer(ctx, w, req, [&] {
    // Differs from the preview in the service call, the 201 and the version in the answer;
    // decoding and conversion are the same, so a body refused there is refused here as well.
    WriteYardQuote(w, yard_quotes->Create(ctx, Caller(ctx), marina_id, *in), 201);
  });
}

void Handler::GetYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view quote_id) const {
  Answer(ctx, w, req, [&] {
    WriteYardQuote(w, yard_quotes->Get(ctx, Caller(ctx), marina_id, quote_id), 200);
  });
}

void Handler::UpdateYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view quote_id,
                              const api::UpdateYardQuoteParams& params) const {
  api::YardQuotePatch body;
  // Also gives the names of the fields that were in the body. The decoded record alone is not
  // enough, because a deposit_bp of null and one not sent both leave an empty optional.
  auto fields = YardDecodeWithFields(*this, w, ctx, req, marina_id, body);
  if (!fields) return;
  // The body is read first and the version second. A request with a malformed body and no If-Match
  // is therefore answered for the body.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  yq::QuotePatch patch;
  try {
    // An optional copied as it is keeps its meaning: unset says the field was not sent, and an
    // empty text is a new value.
    patch.conditions = body.conditions;
    patch.notes = body.notes;
    // YardSelections takes a plain list, so the check is made here. Without a list
    // patch.selections stays unset, which is not the same as an empty choice.
    if (body.selections) patch.selections = YardSelections(*body.selections);
    patch.job_inputs = YardValuesOf(body.job_inputs);
    patch.vessel_overrides = YardValuesOf(body.vessel_overrides);
    patch.overrides = YardOverrides(body.overrides);
    patch.manual_lines = YardManualLines(body.manual_lines);
    if (body.valid_until) {
      // An empty validity is no date at all: refused like one that does not parse.
      if (body.valid_until->empty()) throw Error(kErrBadQuoteBody);
      patch.valid_until = calendar::Parse(*body.valid_until);
    }
    patch.billing_mode = body.billing_mode;
    // Tells three cases apart: no field gives set = false, null gives set = true without a value,
    // and 1000 gives set = true with 1000. The amount in cents and the two planned dates below
    // follow the same rule.
    if (fields->contains("deposit_bp")) patch.deposit_bp = {.set = true, .v = body.deposit_bp};
    if (fields->contains("deposit_cents")) {
      patch.deposit_cents = {.set = true, .v = body.deposit_cents};
    }
    if (fields->contains("planned_start_on")) {
      // YardDate gives no date for both null and "", so either of them asks for the planned start
      // to be taken away. A text that does not parse ends in the catch.
      patch.planned_start_on = {.set = true, .v = YardDate(body.planned_start_on)};
    }
    if (fields->contains("planned_delivery_on")) {
      patch.planned_delivery_on = {.set = true, .v = YardDate(body.planned_delivery_on)};
    }
  } catch (const Error&) {
    // Whatever was already put into the patch is thrown away with it; a change is passed on whole
    // or not at all.
    return BadPricingBody(*this, w, ctx, req, marina_id);
  }
  Answer(ctx, w, req, [&] {
    WriteYardQuote(w, yard_quotes->Update(ctx, Caller(ctx), marina_id, quote_id, *version, patch),
                   200);
  });
}

void Handler::RecomputeYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id, std::string_view quote_id,
                                 const api::RecomputeYardQuoteParams& params) const {
  // Pricing again takes no body, so the version is the only input besides the path. Without it the
  // service is not asked.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteYardQuote(w, yard_quotes->Recompute(ctx, Caller(ctx), marina_id, quote_id, *version),
                   200);
  });
}

void Handler::SendYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id, std::string_view quote_id,
                            const api::SendYardQuoteParams& params) const {
  api::YardQuoteSendInput body;
  // Everything in this body has a fallback: the manual flag counts as false and the locale is
  // passed on as EnumText gives it. The body is read before the version, as for the other changes.
  if (!YardDecode(*this, w, ctx, req, marina_id, body, nullptr, true)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    yq::SendResult r = yard_quotes->Send(ctx, Caller(ctx), marina_id, quote_id, *version,
                                         body.manual.value_or(false), EnumText(body.locale));
    // An id or link the service left empty is dropped from the answer, so a client should look at
    // which fields are there and not expect all three after every sending.
    api::YardQuoteSendResult out{.document_id = NonEmpty(r.document_id),
                                 .link_url = NonEmpty(r.link_url),
                                 .message_id = NonEmpty(r.message_id),
                                 .quote = ApiYardQuote(r.quote)};
    // The quote sits inside a larger record here, so WriteYardQuote does not fit. The version is
    // still that of the quote's row after sending, ready for the next step.
    WriteVersioned(w, 200, r.quote.row.version, out);
  });
}

void Handler::AcceptYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view quote_id,
                              const api::AcceptYardQuoteParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // One call gives back both the quote and the work order that belongs to it, so the client
    // needs no second request to find the order.
    yq::AcceptResult r = yard_quotes->Accept(ctx, Caller(ctx), marina_id, quote_id, *version);
    // The order's id is always written, while its number and the id of the advance charge appear
    // only when they are not empty.
    api::YardQuoteAcceptResult out{.advance_charge_id = NonEmpty(r.order.advance_charge_id),
                                   .quote = ApiYardQuote(r.quote),
                                   .work_order_id = r.order.work_order_id,
                                   .work_order_number = NonEmpty(r.order.number)};
    WriteVersioned(w, 200, r.quote.row.version, out);
  });
}

void Handler::DeclineYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view quote_id,
                               const api::DeclineYardQuoteParams& params) const {
  api::YardQuoteDeclineInput body;
  if (!YardDecode(*this, w, ctx, req, marina_id, body, nullptr, true)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // A missing reason is passed on as "", and ApiYardQuote leaves an empty reason out again, so
    // declining without one gives no decline_reason in the answer.
    WriteYardQuote(w,
                   yard_quotes->Decline(ctx, Caller(ctx), marina_id, quote_id, *version,
                                        body.reason.value_or("")),
                   200);
  });
}

void Handler::GetYardQuotePdf(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view quote_id) const {
  Answer(ctx, w, req, [&] {
    // The whole document is held in a string before anything is written. If the service throws, no
    // part of the PDF has gone out yet.
    const std::string pdf = yard_quotes->PDF(ctx, Caller(ctx), marina_id, quote_id);
    WritePDF(w, pdf, "preventivo.pdf", 0);
  });
}

namespace {

// A variation quote (extra works) of an open work order: the work-order service checks the
// order, the yard-quote service prices and stores the quote.
void CreateVariationQuote(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view order_id) {
  // The body is that of an ordinary quote and takes the same path; the open order comes from the
  // path of the request and not from the body.
  api::YardQuoteInput body;
  if (!YardDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<yq::QuoteInput> in = YardQuoteInputOf(body);
  if (!in) return BadPricingBody(h, w, ctx, req, marina_id);
  Answer(ctx, w, req, [&] {
    // Goes through work_orders and not yard_quotes, yet gives the same kind of view, so the answer
    // has the form of any newly created quote.
    WriteYardQuote(w, h.work_orders->CreateVariation(ctx, Caller(ctx), marina_id, order_id, *in),
                   201);
  });
}

}  // namespace

void AddYardQuoteOperations(const Handler& handler, OperationTable& ops) {
  // No yard-quote service means none of these operations, the variation included. The handlers
  // rely on this, as they use the pointer without a check.
  if (handler.yard_quotes == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // A variation needs the work-order service too, so it has a condition of its own; the other
  // operations are added without that service.
  if (handler.work_orders != nullptr) {
    ops["createVariationQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
      CreateVariationQuote(h, ctx, w, req, p.Get("marinaId"), p.Get("workOrderId"));
    };
  }
  // A new operation must be added here under its operation name, or its handler is never reached.
  // Path values are read by name too, so "marinaId" and "yardQuoteId" have to match the names used
  // in the route.
  ops["previewYardQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.PreviewYardQuote(ctx, w, req, p.Get("marinaId"));
  };
  ops["listYardQuotes"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListYardQuotes(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListYardQuotesParams>(a));
  };
  ops["createYardQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.CreateYardQuote(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::CreateYardQuoteParams>(a));
  };
  ops["getYardQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetYardQuote(ctx, w, req, p.Get("marinaId"), p.Get("yardQuoteId"));
  };
  // This one and the four below for re-pricing, sending, accepting and declining unpack parameters
  // because they need the If-Match value. The type given to ParamsOf must belong to the same
  // operation.
  ops["updateYardQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateYardQuote(ctx, w, req, p.Get("marinaId"), p.Get("yardQuoteId"),
                      api::ParamsOf<api::UpdateYardQuoteParams>(a));
  };
  ops["recomputeYardQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.RecomputeYardQuote(ctx, w, req, p.Get("marinaId"), p.Get("yardQuoteId"),
                         api::ParamsOf<api::RecomputeYardQuoteParams>(a));
  };
  ops["sendYardQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.SendYardQuote(ctx, w, req, p.Get("marinaId"), p.Get("yardQuoteId"),
                    api::ParamsOf<api::SendYardQuoteParams>(a));
  };
  ops["acceptYardQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.AcceptYardQuote(ctx, w, req, p.Get("marinaId"), p.Get("yardQuoteId"),
                      api::ParamsOf<api::AcceptYardQuoteParams>(a));
  };
  ops["declineYardQuote"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.DeclineYardQuote(ctx, w, req, p.Get("marinaId"), p.Get("yardQuoteId"),
                       api::ParamsOf<api::DeclineYardQuoteParams>(a));
  };
  // Reading the PDF changes nothing and asks for no version, so the std::any stays unnamed, as it
  // does for reading a quote.
  ops["getYardQuotePdf"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetYardQuotePdf(ctx, w, req, p.Get("marinaId"), p.Get("yardQuoteId"));
  };
}

}  // namespace vorlo::http::admin
