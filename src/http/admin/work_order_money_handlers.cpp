// The money of a work order in the admin API: stock movements, external supplier costs, the
// final account (JSON, or a CSV or XLSX file) and the billings. The work-order service holds
// every rule; these handlers decode, convert and answer.
#include <sstream>

#include "base/error.h"
#include "base/url.h"
#include "domain/workorder/service.h"
#include "exporting/table.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/server/request.h"
#include "http/view/view.h"

namespace vorlo::http::admin {
namespace {

namespace ex = vorlo::exporting;

// Joins the stored row with the item code that the view adds. Dates are text in the API, so a zero
// date becomes an empty string and not a formatted zero. Item code and task id go through
// OptionalText since a movement may have neither, while the note is sent as it is.
api::StockMovement woMovement(const workorder::MovementView& v) {
  const store::StockMovement& r = v.row;
  // Designated initializers must follow the declaration order of the record, so a new member has
  // to be inserted at its place and cannot simply be added at the end. This holds for each record
  // built this way below.
  return api::StockMovement{.created_at = r.created_at,
                            .id = r.id,
                            .item_code = view::OptionalText(v.item_code),
                            .item_id = r.item_id,
                            .kind = api::StockMovementKind(r.kind),
                            .late = r.late,
                            .moved_on = r.moved_on.IsZero() ? std::string() : r.moved_on.String(),
                            .note = r.note,
                            .price_overridden = r.price_overridden,
                            .qty_milli = r.qty_milli,
                            .task_id = view::OptionalText(r.task_id),
                            .unit_cost_cents = r.unit_cost_cents,
                            .unit_price_cents = r.unit_price_cents,
                            .work_order_id = r.work_order_id};
}

// Serves the list as well as the single answers, so a cost looks the same everywhere. A zero
// incurred_on becomes empty text, as for movements, and the item and work type ids are optional in
// the answer.
api::ExternalCost woExternal(const store::WorkOrderExternalCost& c) {
  return api::ExternalCost{
      .billable = c.billable,
      .cost_cents = c.cost_cents,
      .created_at = c.created_at,
      .description = c.description,
      .id = c.id,
      .incurred_on = c.incurred_on.IsZero() ? std::string() : c.incurred_on.String(),
      .item_id = view::OptionalText(c.item_id),
      .late = c.late,
      .price_cents = c.price_cents,
      .reference = c.reference,
      .supplier_name = c.supplier_name,
      .updated_at = c.updated_at,
      .version = c.version,
      .work_order_id = c.work_order_id,
      .work_type_id = view::OptionalText(c.work_type_id)};
}

// The version is sent twice, in the record and as the versioned answer's own value, both from the
// same row. Create and update answer through here, so a client always leaves with the version for
// its next If-Match.
void writeExternal(ResponseWriter& w, const store::WorkOrderExternalCost& c, int status) {
  WriteVersioned(w, status, c.version, woExternal(c));
}

// An id that is not in the map gives an empty code, not an error, so account lines without an item
// pass through. Uses find because the view is const and operator[] would insert.
std::string woItemCode(const workorder::AccountView& v, const std::string& item_id) {
  auto it = v.items.find(item_id);
  return it == v.items.end() ? std::string() : it->second.code;
}

// Looks up by the line key, not the item id as woItemCode does, since a line without an item can
// still have a description.
std::string woLineDescription(const workorder::AccountView& v, const std::string& key) {
  auto it = v.descriptions.find(key);
  return it == v.descriptions.end() ? std::string() : it->second;
}

// Translates the account into the API record without any arithmetic: sums, margins and VAT are
// taken as the service computed them. The table export reads the same view, so both formats show
// the same figures, and a correction to a number belongs in the service, not here.
api::FinalAccount woAccountJSON(const workorder::AccountView& v) {
  const workorder::account::Account& a = v.account;
  const workorder::account::Totals& t = a.totals;
  api::FinalAccount out;
  out.work_order_id = v.order.id;
  out.billing_mode = api::YardBillingMode(v.order.billing_mode);
  // Lines keep the service's order. The margin in basis points stays optional, so a line without a
  // defined margin is distinct from one at 0; 2500 would mean 25%. Texts such as the item code,
  // description and VAT nature go out as optional.
  for (const workorder::account::Line& l : a.lines) {
    out.lines.push_back(api::FinalAccountLine{
        .budget_net_cents = l.budget_net.value(),
        .budget_qty_milli = l.budget_qty.value(),
        .cost_cents = l.cost.value(),
        .delta_net_cents = l.delta_net.value(),
        .description = view::OptionalText(woLineDescription(v, l.key)),
        .gross_cents = l.gross.value(),
        .item_code = view::OptionalText(woItemCode(v, l.item_id)),
        .item_id = view::OptionalText(l.item_id),
        .key = l.key,
        .margin_bp = l.margin_bp,
        .margin_cents = l.margin.value(),
        .qty_milli = l.qty.value(),
        .qualification_id = view::OptionalText(l.qualification_id),
        .revenue_cents = l.revenue.value(),
        .source = api::FinalAccountSource(l.source),
        .vat_cents = l.vat_cents.value(),
        .vat_nature = view::OptionalText(l.vat.nature),
        .vat_rate_bp = l.vat.rate_bp,
        .work_type_id = l.work_type_id});
  }
  // Cost and revenue are split into labour, material, service and external next to their overall
  // sums. Hours exist only for labour.
  out.totals = api::FinalAccountTotals{.cost_cents = t.cost.value(),
                                       .cost_external_cents = t.cost_ext.value(),
                                       .cost_labour_cents = t.cost_labour.value(),
                                       .cost_material_cents = t.cost_material.value(),
                                       .cost_service_cents = t.cost_service.value(),
                                       .gross_cents = t.gross.value(),
                                       .hours_labour_milli = t.hours_labour.value(),
                                       .margin_bp = t.margin_bp,
                                       .margin_cents = t.margin.value(),
                                       .revenue_cents = t.revenue.value(),
                                       .revenue_external_cents = t.revenue_ext.value(),
                                       .revenue_labour_cents = t.revenue_labour.value(),
                                       .revenue_material_cents = t.revenue_material.value(),
                                       .revenue_service_cents = t.revenue_service.value(),
                                       .vat_cents = t.vat_cents.value()};
  for (const workorder::account::WorkTypeTotals& wt : a.by_work_type) {
    out.by_work_type.push_back(api::FinalAccountWorkType{.cost_cents = wt.cost.value(),
                                                         .margin_bp = wt.margin_bp,
                                                         .margin_cents = wt.margin.value(),
                                                         .revenue_cents = wt.revenue.value(),
                                                         .work_type_id = wt.work_type_id});
  }
  // The VAT buckets come from the view, not from the account inside it, each with its rate and
  // optional nature beside the net, VAT and gross amounts.
  for (const workorder::VATBucket& b : v.buckets) {
    out.vat.push_back(api::YardVatBucket{.gross_cents = b.gross.value(),
                                         .net_cents = b.net.value(),
                                         .vat_cents = b.vat.value(),
                                         .vat_nature = view::OptionalText(b.nature),
                                         .vat_rate_bp = b.rate_bp});
  }
  out.quote_net_cents = a.quote_net.value();
  out.delta_net_cents = a.delta_net.value();
  // What has been charged and what remains also belong to the view, because they depend on the
  // billings; the quote and the difference just above are the account's own.
  out.charged_gross_cents = v.charged_gross.value();
  out.remaining_gross_cents = v.remaining_gross.value();
  return out;
}

// Turns an optional margin into an export cell. 1250 becomes {1250, ok} and a missing margin {0,
// not ok}; the 0 is only a filler, and the ok flag keeps it from being read as a real margin of
// zero.
ex::Value woOptionalBP(const std::optional<int64_t>& v) {
  return ex::BP({.value = v.value_or(0), .ok = v.has_value()});
}

// Builds the language-dependent table that both the CSV and the XLSX writers take. Cells are
// matched to columns by position only, so a change to the columns must be repeated in the rows and
// in the total.
ex::Table woAccountTable(const workorder::AccountView& v, std::string_view lang) {
  // Only the exact text "en" selects English; every other value gives the Italian headings.
  const bool en = lang == "en";
  auto label = [en](const char* it, const char* english) { return en ? english : it; };
  using T = ex::Type;
  ex::Table t;
  t.report = "work-order-account";
  // Each column has a stable id that does not depend on the language, a translated heading, and a
  // type that tells the writer how to read the raw integer. In a kMilli column 1500 stands for
  // 1.5, and in a kCents column 1234 stands for 12.34.
  t.columns = {{"key", label("Chiave", "Key"), T::kText},
               {"source", label("Fonte", "Source"), T::kText},
               {"item_code", label("Articolo", "Item"), T::kText},
               {"description", label("Descrizione", "Description"), T::kText},
               {"qty_milli", label("Quantit\u00e0", "Quantity"), T::kMilli},
               {"revenue_cents", label("Ricavo", "Revenue"), T::kCents},
               {"cost_cents", label("Costo", "Cost"), T::kCents},
               {"margin_cents", label("Margine", "Margin"), T::kCents},
               {"margin_bp", label("Margine %", "Margin %"), T::kBP},
               {"vat_cents", label("IVA", "VAT"), T::kCents},
               {"budget_qty_milli", label("Quantit\u00e0 preventivo", "Quote quantity"), T::kMilli},
               {"budget_net_cents", label("Imponibile preventivo", "Quote net"), T::kCents},
               {"delta_net_cents", label("Scostamento", "Delta"), T::kCents}};
  const workorder::account::Account& a = v.account;
  t.rows.reserve(a.lines.size());
  for (const workorder::account::Line& l : a.lines) {
    // Thirteen cells in the order of the thirteen columns. Numbers are written as unscaled
    // integers, since the column type already carries the scale; dividing here would scale them
    // twice.
    t.rows.push_back({ex::Text(l.key), ex::Text(l.source), ex::Text(woItemCode(v, l.item_id)),
                      ex::Text(woLineDescription(v, l.key)), ex::Int(l.qty.value()),
                      ex::Int(l.revenue.value()), ex::Int(l.cost.value()),
                      ex::Int(l.margin.value()), woOptionalBP(l.margin_bp),
                      ex::Int(l.vat_cents.value()), ex::Int(l.budget_qty.value()),
                      ex::Int(l.budget_net.value()), ex::Int(l.delta_net.value())});
  }
  const workorder::account::Totals& tot = a.totals;
  // Also thirteen cells, with blanks where a sum makes no sense: source, item, description and
  // quote quantity. The quantity cell holds labour hours only, because line quantities may be in
  // different units and cannot be added up. The last two cells are the account's quote net and
  // difference.
  t.total = {ex::Text(label("Totale", "Total")), ex::Value(), ex::Value(), ex::Value(),
             ex::Int(tot.hours_labour.value()), ex::Int(tot.revenue.value()),
             ex::Int(tot.cost.value()), ex::Int(tot.margin.value()), woOptionalBP(tot.margin_bp),
             ex::Int(tot.vat_cents.value()), ex::Value(), ex::Int(a.quote_net.value()),
             ex::Int(a.delta_net.value())};
  // A second, smaller table with the margins per work type, attached to the main one as a summary.
  // It shows the work type id as it is, without looking up a name, and its rows follow their own
  // five columns.
  ex::Sheet by_type{.name = label("Per lavorazione", "By work type"),
                    .columns = {{"work_type_id", label("Lavorazione", "Work type"), T::kText},
                                {"revenue_cents", label("Ricavo", "Revenue"), T::kCents},
                                {"cost_cents", label("Costo", "Cost"), T::kCents},
                                {"margin_cents", label("Margine", "Margin"), T::kCents},
                                {"margin_bp", label("Margine %", "Margin %"), T::kBP}}};
  for (const workorder::account::WorkTypeTotals& wt : a.by_work_type) {
    by_type.rows.push_back({ex::Text(wt.work_type_id), ex::Int(wt.revenue.value()),
                            ex::Int(wt.cost.value()), ex::Int(wt.margin.value()),
                            woOptionalBP(wt.margin_bp)});
  }
  t.summaries.push_back(std::move(by_type));
  return t;
}

// The amount and percentage come from the view and may be missing, while the gross is always taken
// from the row. The charge id and number are optional in the answer because a billing need not
// have a charge.
api::WorkOrderBilling woBilling(const workorder::BillingView& v) {
  const store::WorkOrderBilling& r = v.row;
  return api::WorkOrderBilling{.amount_cents = v.amount ? std::optional<int64_t>(v.amount->value())
                                                        : std::nullopt,
                               .charge_id = view::OptionalText(r.charge_id),
                               .charge_number = view::OptionalText(v.charge_number),
                               .created_at = r.created_at,
                               .gross_cents = r.gross_cents,
                               .id = r.id,
                               .kind = api::WorkOrderBillingKind(r.kind),
                               .percent_bp = v.percent_bp,
                               .seq = r.seq,
                               .status = api::WorkOrderBillingStatus(r.status),
                               .work_order_id = r.work_order_id};
}

// Both ends of the period are parsed before Answer, and one flag covers them, so a malformed date
// is refused before the movements are read. An end that is not given becomes a default date, which
// stands for no bound; that from lies before to is not checked here.
void MovementList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, const api::ListStockMovementsParams& params) {
  CtrDates dates;
  const std::optional<calendar::Date> from = dates.Parse(params.from.value_or(""), "from");
  const std::optional<calendar::Date> to = dates.Parse(params.to.value_or(""), "to");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  workorder::MovementFilter f{.work_order_id = params.work_order_id.value_or(""),
                              .item_id = params.item_id.value_or(""),
                              .from = from.value_or(calendar::Date{}),
                              .to = to.value_or(calendar::Date{}),
                              .cursor = params.cursor.value_or(""),
                              .limit = params.limit.value_or(0)};
  Answer(ctx, w, req, [&] {
    workorder::MovementPage page = h.work_orders->ListMovements(ctx, Caller(ctx), marina_id, f);
    api::StockMovementPage out;
    for (const auto& m : page.items) out.items.push_back(woMovement(m));
    // NextCursor converts the service's cursor text into the optional form of the page record, the
    // same way the vessel list does.
    out.next_cursor = view::NextCursor(page.next_cursor);
    WriteRecord(w, 200, out);
  });
}

void MovementCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id) {
  api::StockMovementInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  // A missing day is not an error: the empty text parses to nothing, ok stays set, and the input
  // gets a default date. Only a text that is no valid day ends the request here.
  CtrDates dates;
  const std::optional<calendar::Date> moved_on = dates.Parse(body.moved_on.value_or(""), "moved_on");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  // Unit cost and price stay optional, so the service can tell a price the caller set, even 0,
  // from one left out. The quantity does not keep that difference: absent and 0 both arrive as 0.
  workorder::MovementInput in{.work_order_id = body.work_order_id,
                              .task_id = body.task_id.value_or(""),
                              .item_id = body.item_id,
                              .kind = body.kind.value(),
                              .qty = body.qty_milli.value_or(0),
                              .unit_cost = body.unit_cost_cents,
                              .unit_price = body.unit_price_cents,
                              .moved_on = moved_on.value_or(calendar::Date{}),
                              .note = body.note.value_or("")};
  Answer(ctx, w, req, [&] {
    // A movement is answered as a plain record, without a version, since its API record has none
    // to offer. A correction therefore cannot go through If-Match as it does for external costs.
    WriteRecord(w, 201, woMovement(h.work_orders->CreateMovement(ctx, Caller(ctx), marina_id, in)));
  });
}

void ExternalList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view order_id) {
  Answer(ctx, w, req, [&] {
    api::ExternalCostList out;
    // The loop iterates over the list the service returns, and each row goes through the same
    // conversion as the single answers. An order without external costs gives an empty list.
    for (const auto& c : h.work_orders->ListExternal(ctx, Caller(ctx), marina_id, order_id)) {
      out.items.push_back(woExternal(c));
    }
    WriteRecord(w, 200, out);
  });
}

void ExternalCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view order_id) {
  api::ExternalCostInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  CtrDates dates;
  const std::optional<calendar::Date> incurred = dates.Parse(body.incurred_on.value_or(""), "incurred_on");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  // Cost, billable and price are passed as decoded, while the optional texts are flattened to
  // empty strings. How billable and price must fit together is left to the service.
  workorder::ExternalInput in{.supplier_name = body.supplier_name,
                              .reference = body.reference.value_or(""),
                              .incurred_on = incurred.value_or(calendar::Date{}),
                              .description = body.description.value_or(""),
                              .work_type_id = body.work_type_id.value_or(""),
                              .cost = body.cost_cents,
                              .billable = body.billable,
                              .price = body.price_cents,
                              .item_id = body.item_id.value_or("")};
  Answer(ctx, w, req, [&] {
    writeExternal(w, h.work_orders->CreateExternal(ctx, Caller(ctx), marina_id, order_id, in),
                  201);
  });
}

// The order of checks differs from the other updates with dates: body, then If-Match, then the
// date. A request with both a bad date and an unusable version is thus answered for the version.
void ExternalUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view cost_id,
                    const api::UpdateExternalCostParams& params) {
  api::ExternalCostPatch body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Members are copied as optionals, so what the client left out stays unset in the patch and the
  // service can leave it unchanged.
  workorder::ExternalPatch patch{.supplier_name = body.supplier_name,
                                 .reference = body.reference,
                                 .description = body.description,
                                 .work_type_id = body.work_type_id,
                                 .cost = body.cost_cents,
                                 .billable = body.billable,
                                 .price = body.price_cents,
                                 .item_id = body.item_id};
  // An empty date counts as not sent, so the stored day remains and this operation cannot clear
  // it. A planned date of a work order behaves differently: there an empty text is refused as
  // malformed.
  if (body.incurred_on && !body.incurred_on->empty()) {
    CtrDates dates;
    patch.incurred_on = dates.Parse(*body.incurred_on, "incurred_on");
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  }
  Answer(ctx, w, req, [&] {
    writeExternal(
        w, h.work_orders->UpdateExternal(ctx, Caller(ctx), marina_id, cost_id, *version, patch),
        200);
  });
}

void ExternalDelete(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, std::string_view cost_id,
                    const api::DeleteExternalCostParams& params) {
  // As with tasks, deletion requires the current version and has no body, so this is the only
  // check before the service call.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    h.work_orders->DeleteExternal(ctx, Caller(ctx), marina_id, cost_id, *version);
    WriteEmpty(w, 204);
  });
}

void AccountGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view order_id,
                const api::GetFinalAccountParams& params) {
  Answer(ctx, w, req, [&] {
    // The account is fetched before the format is looked at, so access and existence are judged
    // the same way for JSON and for files.
    const workorder::AccountView v = h.work_orders->Account(ctx, Caller(ctx), marina_id, order_id);
    const std::string format = EnumText(params.format);
    // No format and "json" mean the same. The return hands back the void result of WriteRecord,
    // which lets the lambda leave early without a separate statement.
    if (format.empty() || format == "json") return WriteRecord(w, 200, woAccountJSON(v));
    const auth::Principal* p = Principal(ctx);
    // The language of a file follows the caller's locale, not a request parameter. A missing
    // principal or any locale other than "en" gives Italian.
    const ex::Table table = woAccountTable(v, p != nullptr && p->locale == "en" ? "en" : "it");
    // The file is rendered completely in memory before a header is touched. If a writer throws, no
    // part of the download has gone out and an error can still be answered.
    std::ostringstream out;
    std::string content_type;
    std::string ext;
    // Only "xlsx" is tested, so whatever else passes the enum ends up as CSV. A new format value
    // would need its own branch, or it would be served as CSV without notice.
    if (format == "xlsx") {
      ex::WriteXLSX(out, table);
      content_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
      ext = "xlsx";
    } else {
      ex::WriteCSV(out, table);
      content_type = "text/csv; charset=utf-8";
      ext = "csv";
    }
    const std::string name =
        "vorlo-consuntivo-" + workorder::OrderNumber(v.order.year, v.order.number) + "." + ext;
    // Calling str() on the moved stream lets it hand over its buffer where the library supports
    // that, which saves a second copy of a large file. The stream must not be read after this.
    const std::string body = std::move(out).str();
    server::Headers& hd = w.headers();
    hd.Set("Content-Type", content_type);
    // The filename* form carries a percent-encoded UTF-8 name, so the name has to be escaped
    // before it is placed in the header. A raw name with a space or quote would break the header's
    // syntax.
    hd.Set("Content-Disposition", "attachment; filename*=UTF-8''" + PathEscape(name));
    hd.Set("Cache-Control", "no-store");
    // Status and headers must be complete at this point; the body follows directly, and headers
    // set later would come too late.
    w.WriteHeader(200);
    w.Write(body);
  });
}

void BillingList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view order_id) {
  Answer(ctx, w, req, [&] {
    // The service returns the billings together with the gross charged so far, so the total is not
    // added up from the list here. A client should take it from the answer too, because not every
    // billing listed need count towards it.
    auto [views, charged] = h.work_orders->ListBillings(ctx, Caller(ctx), marina_id, order_id);
    api::WorkOrderBillingList out;
    out.charged_gross_cents = charged.value();
    for (const auto& b : views) out.items.push_back(woBilling(b));
    WriteRecord(w, 200, out);
  });
}

void BillingCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view order_id,
                   const api::CreateWorkOrderBillingParams& params) {
  api::WorkOrderBillingInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  CtrDates dates;
  const std::optional<calendar::Date> due = dates.Parse(body.due_on.value_or(""), "due_on");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  // Kept in a local because it is used twice: the service call takes it, and the status at the end
  // depends on it. A dry run goes through the same conversion and the same call as a real billing,
  // so its preview cannot drift from what would be billed.
  const bool dry_run = params.dry_run.value_or(false);
  // Percentage and amount are both optional and both passed on, without choosing between them; the
  // service decides which applies to the given kind. An amount of 0 stays distinct from no amount.
  workorder::BillingInput in{.kind = body.kind.value(),
                             .percent_bp = body.percent_bp,
                             .amount = body.amount_cents
                                           ? std::optional<money::Cents>(*body.amount_cents)
                                           : std::nullopt,
                             .due_on = due.value_or(calendar::Date{})};
  Answer(ctx, w, req, [&] {
    const workorder::BillingResult r =
        h.work_orders->CreateBilling(ctx, Caller(ctx), marina_id, order_id, dry_run, in);
    api::WorkOrderBillingResult out{.charge_id = view::OptionalText(r.charge_id),
                                    .corrects_charge_id = view::OptionalText(r.corrects_charge_id),
                                    .dry_run = r.dry_run,
                                    .gross_cents = r.gross.value(),
                                    .kind = api::WorkOrderBillingKind(r.kind)};
    // The billing is included only if the service returned one; the lines below are filled in
    // either way, so a caller can show them before anything is committed.
    if (r.billing) out.billing = woBilling(*r.billing);
    for (const workorder::BillingLine& l : r.lines) {
      out.lines.push_back(api::WorkOrderBillingPreviewLine{.description = l.description,
                                                           .gross_cents = l.gross.value(),
                                                           .net_cents = l.net.value(),
                                                           .plan_key = l.plan_key,
                                                           .vat_cents = l.vat.value(),
                                                           .vat_rate_bp = l.vat_rate_bp});
    }
    // A dry run answers 200 because nothing was created, a real billing 201. The status follows
    // the request, while the dry_run member of the body repeats what the service reported.
    WriteRecord(w, dry_run ? 200 : 201, out);
  });
}

}  // namespace

// Makes no null check of its own: AddWorkOrderOperations calls it after testing the work-order
// service, and any other caller would have to do the same.
void AddWorkOrderMoneyOperations(OperationTable& ops) {
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listStockMovements"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    MovementList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListStockMovementsParams>(a));
  };
  ops["createStockMovement"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    MovementCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["listExternalCosts"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    ExternalList(h, ctx, w, req, p.Get("marinaId"), p.Get("workOrderId"));
  };
  ops["createExternalCost"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    ExternalCreate(h, ctx, w, req, p.Get("marinaId"), p.Get("workOrderId"));
  };
  // Update and delete address a cost by its own id within the marina, while list and create go
  // through the order. The key given to Get must match the name in the route.
  ops["updateExternalCost"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ExternalUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("externalCostId"),
                   api::ParamsOf<api::UpdateExternalCostParams>(a));
  };
  ops["deleteExternalCost"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ExternalDelete(h, ctx, w, req, p.Get("marinaId"), p.Get("externalCostId"),
                   api::ParamsOf<api::DeleteExternalCostParams>(a));
  };
  ops["getFinalAccount"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    AccountGet(h, ctx, w, req, p.Get("marinaId"), p.Get("workOrderId"),
               api::ParamsOf<api::GetFinalAccountParams>(a));
  };
  ops["listWorkOrderBillings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    BillingList(h, ctx, w, req, p.Get("marinaId"), p.Get("workOrderId"));
  };
  ops["createWorkOrderBilling"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    BillingCreate(h, ctx, w, req, p.Get("marinaId"), p.Get("workOrderId"),
                  api::ParamsOf<api::CreateWorkOrderBillingParams>(a));
  };
}

}  // namespace vorlo::http::admin
