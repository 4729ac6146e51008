// The work-order service as the document data source of the printed work order
// ("yard_work_order"): the order's head data, customer, vessel, quote, place, budget lines,
// tasks and account, read through the runner the document service hands in.
#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/docs/fields.h"
#include "domain/docs/service.h"
#include "domain/workorder/service.h"
#include "domain/yardquote/docsource.h"
#include "domain/yardquote/quotes.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/yard_quotes.h"

namespace vorlo::workorder {
namespace {

// A zero date becomes empty text, so an order without a planned day leaves that field blank in the
// view.
std::string docDay(calendar::Date d) { return d.IsZero() ? std::string() : d.String(); }

// Adapter between the document service and the work-order service. It holds no order data of its
// own: each GetView call reads through the runner it is given, so the order, its lines and its
// tasks come from that same runner.
class WorkOrderSource final : public docs::DataSource {
 public:
  explicit WorkOrderSource(const Service* svc) : svc_(svc) {}

  // A kind for which docs::DemoView has no sample yields an empty view, not an error.
  docs::View DemoView(std::string_view kind, std::string_view /*locale*/) const override {
    return docs::DemoView(kind).value_or(docs::View{});
  }

  std::vector<std::string> Kinds() const override { return {"yard_work_order"}; }

  // Loads the order within the marina scope, lets Service::DocViewJSON build the JSON text and
  // decodes that text into the view. The keys written there and the "YardWorkOrderView" snapshot
  // have to change together.
  docs::View GetView(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                     std::string_view /*kind*/, std::string_view /*subject_type*/,
                     std::string_view subject_id, std::string_view locale) const override {
    store::WorkOrder o;
    try {
      // Thrown inside the try on purpose: the catch below turns it into auth::kErrNotFound, so a
      // malformed id and an unknown order give the caller the same answer, and a malformed id
      // never reaches the query.
      if (!store::ValidID(subject_id)) throw Error(store::kErrNotFound);
      o = store::GetWorkOrder(ctx, runner, scope, subject_id);
    } catch (const Error& e) {
      // Only "not found" is translated; other store failures keep their own error, so an outage is
      // not reported as a missing order.
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    return docs::DecodeSnapshot("YardWorkOrderView", svc_->DocViewJSON(ctx, runner, scope, o,
                                                                       locale));
  }

 private:
  // Borrowed, not owned: the service must outlive this source.
  const Service* svc_;
};

}  // namespace

// Builds the view in two phases: first the reads, then one pass of writing. Customer, quote
// number, berth label and account are optional, and an Error while reading them leaves a blank or
// zero. Errors from the marina header, vessel, lines and tasks are not caught here and stop the
// document.
std::string Service::DocViewJSON(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, const store::WorkOrder& o,
                                 std::string_view locale) const {
  const std::string marina = docs::MarinaJSON(docs::MarinaHeader(ctx, r, scope, d_.keys));
  // The fallback has to be a complete JSON object, because it is written with Raw and would
  // otherwise break the surrounding text.
  std::string customer = "{}";
  try {
    customer = docs::PartyJSON(docs::PartyOf(store::GetCustomer(ctx, r, scope, o.customer_id)));
  } catch (const Error&) {
  }
  std::string quote_number;
  if (!o.quote_id.empty()) {
    try {
      const store::YardQuote q = store::GetYardQuote(ctx, r, scope, false, o.quote_id);
      quote_number = yardquote::DisplayNumber(q.year, q.number);
    } catch (const Error&) {
    }
  }
  // The note alone is the fallback. With a label code "B12" and the note "north side" the result
  // is "B12 north side"; with an empty note, TrimSpace removes the joining blank and leaves "B12".
  std::string position = o.position_note;
  if (!o.allocation_id.empty()) {
    try {
      const auto labels = store::WOAllocationLabels(ctx, r, scope, {o.allocation_id});
      if (auto it = labels.find(o.allocation_id); it != labels.end() && !it->second.code.empty()) {
        position = std::string(TrimSpace(it->second.code + " " + o.position_note));
      }
    } catch (const Error&) {
    }
  }
  const std::vector<store::WorkOrderLine> lines = store::WorkOrderLines(ctx, r, scope, {o.id});
  const std::vector<store::WorkTask> tasks = store::WorkTasksOfOrders(ctx, r, scope, {o.id});
  int64_t revenue = 0;
  int64_t charged = 0;
  try {
    const AccountView account = accountView(ctx, r, scope, o);
    revenue = account.account.totals.revenue.value();
    charged = account.charged_gross.value();
  } catch (const Error&) {
    // An account that cannot be built prints as nothing earned or charged yet.
  }

  json::Writer w;
  w.BeginObject();
  w.Key("marina").Raw(marina);
  w.Key("customer").Raw(customer);
  w.Key("vessel").Raw(yardquote::DocVesselJSON(ctx, r, scope, o.vessel_id));
  w.Key("order").BeginObject();
  w.Key("number").String(OrderNumber(o.year, o.number));
  w.Key("status").String(o.status);
  w.Key("billing_mode").String(o.billing_mode);
  w.Key("quote_number").String(quote_number);
  w.Key("planned_start_on").String(docDay(o.planned_start_on));
  w.Key("planned_delivery_on").String(docDay(o.planned_delivery_on));
  w.Key("position").String(position);
  w.Key("completion_bp").Int(o.completion_bp);
  w.Key("notes").String(o.notes);
  w.EndObject();
  // Summed from the stored net amounts while the lines are written, so the total matches the
  // printed rows: 12000 and 3550 give 15550. It is not recalculated from quantity and unit price.
  int64_t net = 0;
  w.Key("lines").BeginArray();
  for (const store::WorkOrderLine& l : lines) {
    w.BeginObject();
    w.Key("seq").Int(l.seq);
    w.Key("description").String(l.description);
    // Quantities are held in thousandths and go out as text in the reader's locale, while money
    // stays in whole cents.
    w.Key("qty").String(yardquote::FormatQty(qty::Milli(l.qty_milli), locale));
    w.Key("unit_price_cents").Int(l.unit_cents);
    w.Key("net_cents").Int(l.net_cents);
    w.EndObject();
    net += l.net_cents;
  }
  w.EndArray();
  w.Key("tasks").BeginArray();
  for (const store::WorkTask& t : tasks) {
    // Cancelled tasks are left out but the others keep their stored seq, so the printed numbers
    // may have gaps.
    if (t.status == kTaskCancelled) continue;
    w.BeginObject();
    w.Key("seq").Int(t.seq);
    w.Key("title").String(t.title);
    w.Key("estimated_hours").String(yardquote::FormatQty(qty::Milli(t.estimated_hours_milli), locale));
    w.Key("progress_bp").Int(t.progress_bp);
    w.Key("status").String(t.status);
    w.Key("checklist").BeginArray();
    for (const ChecklistItem& c : ChecklistOf(t.checklist.bytes())) w.String(c.label);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.Key("net_cents").Int(net);
  w.Key("revenue_cents").Int(revenue);
  w.Key("charged_cents").Int(charged);
  w.EndObject();
  return w.Take();
}

// The shared pointer owns the adapter only; the service behind `svc` is not kept alive by it.
std::shared_ptr<const docs::DataSource> NewWorkOrderSource(const Service* svc) {
  return std::make_shared<WorkOrderSource>(svc);
}

}  // namespace vorlo::workorder
