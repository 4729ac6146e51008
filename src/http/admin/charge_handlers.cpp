// The charge ledger's operations of the admin API: the list and detail of charges, manual
// charges, edits, cancellation, corrections, the accountant's invoice reference, termination
// charges, and the marina's billing settings. The charge service decides every rule; these
// handlers convert the records, parse the dates and answer.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "http/admin/frame.h"
#include "domain/fiscal/service.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/problem/problem.h"
#include "http/view/charge.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// Converts the lines of a create, an edit or a correction, whose record types need not be the
// same. Bad dates are noted in the caller's `dates`, so the caller has to test dates.ok after this
// returns and before it uses the lines.
template <class L>
std::vector<charge::ItemLine> ChargeItemLines(const std::vector<L>& lines, CtrDates& dates) {
  std::vector<charge::ItemLine> out;
  out.reserve(lines.size());
  for (const L& l : lines) {
    charge::ItemLine i;
    i.item_id = l.item_id;
    // Amounts are copied without scaling: quantities stay in thousandths and prices in cents. A
    // qty_milli of 1500, one and a half units, is still 1500 in i.qty.
    i.qty = l.qty_milli;
    i.unit = l.unit_cents;
    // The test is made at compile time. For a line type without a discount_cents member the
    // statement is dropped, so the template still compiles and i.discount keeps its default. Where
    // the member exists, an absent discount counts as 0.
    if constexpr (requires { l.discount_cents; }) i.discount = l.discount_cents.value_or(0);
    i.description = l.description.value_or("");
    // A bad date does not stop the loop; the line gets a default Date and the rest are still
    // converted. The caller then rejects the whole request with one check.
    i.service_from = dates.Parse(l.service_from.value_or(""), "service_from").value_or(calendar::Date{});
    i.service_to = dates.Parse(l.service_to.value_or(""), "service_to").value_or(calendar::Date{});
    out.push_back(std::move(i));
  }
  return out;
}

// The fiscal driver codes the settings may name: "none", "export", then the fiscal service's
// drivers ("bridge" among them).
std::vector<std::string> FiscalDriverCodes(const fiscal::Service* f) {
  // The fiscal service may be null. The two fallback codes then keep the billing settings readable
  // and editable without it.
  return f ? f->DriverChoices() : std::vector<std::string>{"none", "export"};
}

}  // namespace

// Answers in two ways from one filter: a page of JSON, or a file when another format is asked for.
// The filter and its dates are prepared first, so both ways apply the same conditions and the same
// date check.
void Handler::ListCharges(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, const api::ListChargesParams& params) const {
  store::ChargeFilter f;
  // Conditions that were not sent become empty strings, which the service has to read as "no
  // condition".
  f.payment_status = EnumText(params.payment_status);
  f.invoicing_status = EnumText(params.invoicing_status);
  f.origin_type = EnumText(params.origin_type);
  f.customer_id = params.customer_id.value_or("");
  f.contract_id = params.contract_id.value_or("");
  // One CtrDates collects the outcome of all four bounds, so a single check after the parsing is
  // enough.
  CtrDates dates;
  f.issued_from = dates.Parse(params.issued_from.value_or(""), "issued_from").value_or(calendar::Date{});
  f.issued_to = dates.Parse(params.issued_to.value_or(""), "issued_to").value_or(calendar::Date{});
  f.due_from = dates.Parse(params.due_from.value_or(""), "due_from").value_or(calendar::Date{});
  f.due_to = dates.Parse(params.due_to.value_or(""), "due_to").value_or(calendar::Date{});
  f.revenue_class = params.revenue_class.value_or("");
  // The copy into a std::string is made within this statement, while the temporary that value_or
  // returns is still alive; a view kept past the semicolon could dangle.
  f.number = std::string(TrimSpace(params.q.value_or("")));
  if (!dates.ok) {
    BadPricingBody(*this, w, ctx, req, marina_id, dates);
    return;
  }
  // Not part of the store's filter: it is handed to the service as an argument of its own, in both
  // ways of answering.
  bool overdue = params.overdue.value_or(false);
  // No format and "json" both lead to the page below. Any other value takes this branch, which
  // passes neither cursor nor limit to the service.
  if (params.format && params.format->value() != "json") {
    std::string format(params.format->value());
    Answer(ctx, w, req, [&] {
      std::string bytes =
          charges->ListFile(ctx, Caller(ctx), marina_id, overdue, format, std::move(f));
      // The file name has a fixed stem, so a format of "csv" gives "addebiti.csv".
      WriteDownload(w, "addebiti." + format, DownloadContentTypes().find(format)->second, bytes);
    });
    return;
  }
  Answer(ctx, w, req, [&] {
    // The filter is moved here and also in the file branch. That is sound because the file branch
    // returns, so only one of the two lambdas is ever handed to Answer.
    charge::RowPage page = charges->List(ctx, Caller(ctx), marina_id, overdue,
                                         params.cursor.value_or(""), std::move(f),
                                         params.limit.value_or(0));
    WriteRecord(w, 200, view::ChargePage(page.rows, page.next_cursor));
  });
}

// Converts the body into a ManualInput, stops on a bad date, then has the service create the
// charge. The answer is 201 with the version that a later edit or cancellation must send back.
void Handler::CreateCharge(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id) const {
  api::ChargeCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  charge::ManualInput in;
  in.origin_type = body.origin_type.value();
  in.customer_id = body.customer_id.value_or("");
  in.contract_id = body.contract_id.value_or("");
  in.vessel_id = body.vessel_id.value_or("");
  in.description = body.description.value_or("");
  CtrDates dates;
  in.due_on = dates.Parse(body.due_on.value_or(""), "due_on").value_or(calendar::Date{});
  // Uses the same `dates` as due_on, so the check that follows covers the due date and the service
  // dates of every line.
  in.lines = ChargeItemLines(body.lines, dates);
  if (!dates.ok) {
    BadPricingBody(*this, w, ctx, req, marina_id, dates);
    return;
  }
  // A counter sale with no customer is set to be documented by a receipt. An origin of
  // "counter_sale" with an empty customer_id gives "receipt"; with a customer, or with another
  // origin, fiscal_mode keeps its default. It has to run before `in` is moved into the service
  // call.
  if (in.origin_type == "counter_sale" && in.customer_id.empty()) in.fiscal_mode = "receipt";
  Answer(ctx, w, req, [&] {
    charge::Detail d = charges->Create(ctx, Caller(ctx), marina_id, std::move(in));
    WriteVersioned(w, 201, d.charge.version, view::ChargeDetail(d));
  });
}

void Handler::GetCharge(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view marina_id, std::string_view charge_id) const {
  Answer(ctx, w, req, [&] {
    charge::Detail d = charges->Get(ctx, Caller(ctx), marina_id, charge_id);
    // The version sent here is what the client returns in If-Match when it edits, cancels or
    // adjusts the charge.
    WriteVersioned(w, 200, d.charge.version, view::ChargeDetail(d));
  });
}

// Checks come in a fixed order: the version tag, the body, then the dates. The first to fail ends
// the request, and the service is called only when all three have passed.
void Handler::UpdateCharge(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view charge_id,
                           const api::UpdateChargeParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ChargePatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  charge::EditInput in;
  // Passed on as decoded, without the value_or of CreateCharge, because in an edit a field left
  // out is not the same as an empty one.
  in.customer_id = body.customer_id;
  in.description = body.description;
  CtrDates dates;
  // The result of Parse is kept as it is. Adding value_or here would turn a patch that names no
  // due date into one that sets a default Date.
  in.due_on = dates.Parse(body.due_on.value_or(""), "due_on");
  // Lines are converted only if the body has them. An empty list that was sent is still assigned,
  // so it reaches the service as a list with no lines and not as "lines not sent".
  if (body.lines) in.lines = ChargeItemLines(*body.lines, dates);
  if (!dates.ok) {
    BadPricingBody(*this, w, ctx, req, marina_id, dates);
    return;
  }
  Answer(ctx, w, req, [&] {
    // The version from If-Match goes along with the edit so that the service can compare it with
    // the stored one; this handler does not compare them itself.
    charge::Detail d =
        charges->Update(ctx, Caller(ctx), marina_id, charge_id, *version, std::move(in));
    WriteVersioned(w, 200, d.charge.version, view::ChargeDetail(d));
  });
}

// Needs both a version tag and a body with the reason. The charge is not removed from the answer:
// the service returns its detail, sent with the version it has now.
void Handler::CancelCharge(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view charge_id,
                           const api::CancelChargeParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ChargeCancel body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    charge::Detail d =
        charges->Cancel(ctx, Caller(ctx), marina_id, charge_id, *version, body.reason);
    WriteVersioned(w, 200, d.charge.version, view::ChargeDetail(d));
  });
}

// Applies a correction to one charge and answers with the list of charges the service made for it.
// The tag in If-Match belongs to the charge being corrected.
void Handler::AdjustCharge(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id, std::string_view charge_id,
                           const api::AdjustChargeParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ChargeAdjust body;
  if (!DecodeBody(w, ctx, req, body)) return;
  charge::AdjustInput in;
  in.mode = body.mode;
  in.reason = body.reason;
  CtrDates dates;
  in.lines = ChargeItemLines(body.lines, dates);
  if (!dates.ok) {
    BadPricingBody(*this, w, ctx, req, marina_id, dates);
    return;
  }
  Answer(ctx, w, req, [&] {
    // The service may return more than one charge. One ETag could not stand for several versions,
    // so the answer is a plain 201 record and each charge is described inside it.
    std::vector<charge::Detail> made =
        charges->Adjust(ctx, Caller(ctx), marina_id, charge_id, *version, std::move(in));
    api::AdjustResult out;
    for (const charge::Detail& d : made) out.adjustments.push_back(view::ChargeDetail(d));
    WriteRecord(w, 201, out);
  });
}

// Takes no If-Match, so the service is not told which version the client last saw. The answer
// still carries the charge's version after the change.
void Handler::SetChargeInvoice(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view charge_id) const {
  api::InvoiceRefInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  CtrDates dates;
  // Parsed outside Answer so that a bad date is refused before the service is called.
  std::optional<calendar::Date> date = dates.Parse(body.date, "date");
  if (!dates.ok) {
    BadPricingBody(*this, w, ctx, req, marina_id, dates);
    return;
  }
  Answer(ctx, w, req, [&] {
    charge::Detail d = charges->SetInvoice(ctx, Caller(ctx), marina_id, charge_id, body.number,
                                           date.value_or(calendar::Date{}));
    WriteVersioned(w, 200, d.charge.version, view::ChargeDetail(d));
  });
}

// Reads no body: the contract in the path and the version are all the service receives. The tag in
// If-Match goes with the contract, while the version sent back is that of the new charge.
void Handler::CreateTerminationCharge(const Context& ctx, ResponseWriter& w, Request& req,
                                      std::string_view marina_id, std::string_view contract_id,
                                      const api::CreateTerminationChargeParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    charge::Detail d =
        charges->CreateTermination(ctx, Caller(ctx), marina_id, contract_id, *version);
    WriteVersioned(w, 201, d.charge.version, view::ChargeDetail(d));
  });
}

void Handler::GetBillingSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id) const {
  Answer(ctx, w, req, [&] {
    charge::Settings s = charges->GetSettings(ctx, Caller(ctx), marina_id);
    // The driver codes are asked for on each request and not kept, so the answer follows what the
    // fiscal service offers at that moment.
    WriteVersioned(w, 200, s.row.version, view::BillingSettings(s, FiscalDriverCodes(fiscal)));
  });
}

void Handler::UpdateBillingSettings(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id,
                                    const api::UpdateBillingSettingsParams& params) const {
  // Settings never saved are at version 0: exactly "0" or 0 names it, nothing looser.
  std::optional<int64_t> version;
  // A request without the header fails the first test, so the optional is not dereferenced when
  // empty; it goes to respond::IfMatch like any other value.
  if (params.if_match && (*params.if_match == "\"0\"" || *params.if_match == "0")) {
    version = 0;
  } else {
    // From here on `version` always holds a value: either the 0 above or what IfMatch returned.
    // The call to UpdateSettings relies on that.
    version = respond::IfMatch(w, ctx, req, params.if_match);
    if (!version) return;
  }
  api::BillingSettingsInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The input is converted against the driver codes before Answer starts, and the lambda then
  // moves it into the service call.
  charge::SettingsInput in = view::BillingSettingsIn(FiscalDriverCodes(fiscal), body);
  Answer(ctx, w, req, [&] {
    charge::Settings s =
        charges->UpdateSettings(ctx, Caller(ctx), marina_id, *version, std::move(in));
    WriteVersioned(w, 200, s.row.version, view::BillingSettings(s, FiscalDriverCodes(fiscal)));
  });
}

// Hands the uploaded file and the column mapping to the service; the file is neither decoded nor
// read here. A dry run and a real import are answered alike, with 200 and the version of the
// import record.
void Handler::ImportOpeningBalances(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id) const {
  api::OpeningBalanceImportInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  charge::OpeningInput in;
  in.format = body.format.value();
  // Moved, not copied, since the file may be large; body.file_base64 must not be read after this
  // line.
  in.file_base64 = std::move(body.file_base64);
  in.delimiter = EnumText(body.delimiter);
  in.has_header = body.has_header.value_or(false);
  // Leaving dry_run out means a real import; a trial has to be asked for.
  in.dry_run = body.dry_run.value_or(false);
  in.mapping.customer_match = body.mapping.customer_match.value();
  in.mapping.customer_column = body.mapping.customer_column;
  in.mapping.amount_column = body.mapping.amount_column;
  in.mapping.due_on_column = body.mapping.due_on_column;
  // The two optional columns use -1 for "not mapped", because 0 could be a column that was really
  // sent. The other three columns are passed as decoded.
  in.mapping.description_column = body.mapping.description_column.value_or(-1);
  in.mapping.reference_column = body.mapping.reference_column.value_or(-1);
  Answer(ctx, w, req, [&] {
    store::ChargeImport i =
        charges->ImportOpeningBalances(ctx, Caller(ctx), marina_id, std::move(in));
    WriteVersioned(w, 200, i.version, view::ChargeImport(i));
  });
}

void Handler::ListOpeningBalanceImports(const Context& ctx, ResponseWriter& w, Request& req,
                                        std::string_view marina_id,
                                        const api::ListOpeningBalanceImportsParams& params) const {
  Answer(ctx, w, req, [&] {
    charge::ImportPage page = charges->ListOpeningImports(
        ctx, Caller(ctx), marina_id, params.cursor.value_or(""), params.limit.value_or(0));
    WriteRecord(w, 200, view::ChargeImportPage(page.imports, page.next_cursor));
  });
}

// Needs the version of the import, not of any charge, and reads no body. The answer is the import
// record as it stands after the undo, with the version it has then.
void Handler::UndoOpeningBalanceImport(const Context& ctx, ResponseWriter& w, Request& req,
                                       std::string_view marina_id, std::string_view import_id,
                                       const api::UndoOpeningBalanceImportParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    store::ChargeImport i =
        charges->UndoOpeningBalances(ctx, Caller(ctx), marina_id, import_id, *version);
    WriteVersioned(w, 200, i.version, view::ChargeImport(i));
  });
}

namespace {

// Makes a table entry from a method that needs only the marina. The method is fixed at compile
// time, so nothing is captured.
template <auto M>
Bound ChargeByMarina() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any&) { (h.*M)(ctx, w, req, p.Get("marinaId")); };
}
// As above, for methods that also take decoded parameters; P must be the record type that the
// method expects last.
template <auto M, class P>
Bound ChargeByMarinaWithParams() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any& a) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), api::ParamsOf<P>(a));
  };
}
// For operations on a single charge that take no parameters record, so they cannot receive an
// If-Match through it.
template <auto M>
Bound ChargeByID() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any&) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), p.Get("chargeId"));
  };
}
// The name of the path value is an argument because the same shape serves charges, contracts and
// imports. Only the pointer is captured, so the text must live as long as the table entry; the
// string literals used below do.
template <auto M, class P>
Bound ChargeByIDWithParams(const char* key) {
  return [key](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               const PathValues& p, const std::any& a) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), p.Get(key), api::ParamsOf<P>(a));
  };
}

}  // namespace

void AddChargeOperations(const Handler& h, OperationTable& ops) {
  // Without a charge service no operation is entered, which is why the handlers can use `charges`
  // unchecked. A missing fiscal service does not matter here: FiscalDriverCodes deals with that.
  if (h.charges == nullptr) return;
  ops["listCharges"] = ChargeByMarinaWithParams<&Handler::ListCharges, api::ListChargesParams>();
  ops["createCharge"] = ChargeByMarina<&Handler::CreateCharge>();
  ops["getCharge"] = ChargeByID<&Handler::GetCharge>();
  ops["updateCharge"] =
      ChargeByIDWithParams<&Handler::UpdateCharge, api::UpdateChargeParams>("chargeId");
  ops["cancelCharge"] =
      ChargeByIDWithParams<&Handler::CancelCharge, api::CancelChargeParams>("chargeId");
  ops["adjustCharge"] =
      ChargeByIDWithParams<&Handler::AdjustCharge, api::AdjustChargeParams>("chargeId");
  ops["setChargeInvoice"] = ChargeByID<&Handler::SetChargeInvoice>();
  // The id here is a contract's, so the key differs from the entries above. A wrong key would
  // still compile, as it is only text.
  ops["createTerminationCharge"] =
      ChargeByIDWithParams<&Handler::CreateTerminationCharge,
                           api::CreateTerminationChargeParams>("contractId");
  ops["getBillingSettings"] = ChargeByMarina<&Handler::GetBillingSettings>();
  ops["updateBillingSettings"] =
      ChargeByMarinaWithParams<&Handler::UpdateBillingSettings,
                               api::UpdateBillingSettingsParams>();
  ops["importOpeningBalances"] = ChargeByMarina<&Handler::ImportOpeningBalances>();
  ops["listOpeningBalanceImports"] =
      ChargeByMarinaWithParams<&Handler::ListOpeningBalanceImports,
                               api::ListOpeningBalanceImportsParams>();
  // The key names the import to undo; its version comes in through the parameters record, which is
  // why this entry needs the adapter with parameters.
  ops["undoOpeningBalanceImport"] =
      ChargeByIDWithParams<&Handler::UndoOpeningBalanceImport,
                           api::UndoOpeningBalanceImportParams>("importId");
}

}  // namespace vorlo::http::admin
