// The berth-rights register and the concession card over the admin API. The rights service
// holds every rule and permission; these handlers decode the bodies, read every date of a
// request (a malformed one is collected, and all of them are answered together as one
// validation problem after the caller's access to the marina) and shape the answers.
#include "http/admin/rights_handlers.h"

#include <nlohmann/json.hpp>

#include "csvimport/writer.h"
#include "domain/docs/errors.h"
#include "domain/docs/fields.h"
#include "domain/rights/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/rights.h"

namespace vorlo::http::admin {

// Turns one date text into a date and records a failure as (field, "invalid") in `errs` instead of
// throwing. The zero date that comes back then is a placeholder, so a caller must look at `errs`
// before it uses the result. Empty text goes to calendar::Parse like other text; callers with an
// optional date test for emptiness first.
calendar::Date RcDate(auth::ValidationError& errs, std::string_view field, std::string_view text) {
  try {
    return calendar::Parse(text);
  } catch (const Error&) {
    errs.Add(std::string(field), "invalid");
    return {};
  }
}

// Builds the title whole: members that are absent from the body become empty strings, so a body
// with just the number "12" gives Deed "" and Notary "". An absent or empty date leaves Date at
// its default, and a malformed one is reported as `title.date`, the path of the member inside the
// body.
rights::Title RcTitle(auth::ValidationError& errs, const api::RightTitle& t) {
  rights::Title out;
  out.Deed = t.deed.value_or("");
  out.Number = t.number.value_or("");
  out.Notary = t.notary.value_or("");
  if (t.date && !t.date->empty()) out.Date = RcDate(errs, "title.date", *t.date);
  return out;
}

// Answers the collected field errors, but lets an access error from the marina lookup win. Without
// a marina service the lookup is skipped. `errs` must hold at least one field, because the result
// of Err() is dereferenced; the handlers test errs.fields before they call this.
void RcInvalid(const Handler& h, ResponseWriter& w, const Context& ctx, const Request& req,
               std::string_view marina_id, const auth::ValidationError& errs) {
  try {
    if (h.marinas != nullptr) h.marinas->GetMarina(ctx, Principal(ctx), marina_id);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  respond::Error(w, ctx, req, *errs.Err());
}

// Builds the file in memory and sends it through WriteCSV. `free_text` flags columns by index and
// may be shorter than a row: with {false, false, false, true}, column 3 is written with Text, and
// the columns before and after it with Field.
void RcCSV(ResponseWriter& w, std::string_view file_name, const std::vector<std::string>& header,
           const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& free_text) {
  std::string csv;
  // With a semicolon as separator, the decimal comma that RcCents writes does not split an amount
  // into two fields.
  csvimport::CSVWriter out(csvimport::CSVFormat{.separator = ';', .line_end = "\n"},
                           [&csv](std::string_view bytes) {
                             csv.append(bytes);
                             return true;
                           });
  for (const std::string& cell : header) out.Field(cell);
  out.EndRow();
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i < free_text.size() && free_text[i]) {
        out.Text(row[i]);
      } else {
        out.Field(row[i]);
      }
    }
    out.EndRow();
  }
  // Comes before `csv` is read, so that bytes the writer may still hold reach the string through
  // the sink.
  out.Flush();
  WriteCSV(w, file_name, csv);
}

void RcPDF(const Handler& h, ResponseWriter& w, const Context& ctx, Request& req,
           std::string_view marina_id, std::string_view file_name, std::string_view kind,
           const docs::View& view) {
  Answer(ctx, w, req, [&] {
    const std::string pdf = h.rights->RenderPDF(ctx, Caller(ctx), marina_id, kind, view);
    WriteDownload(w, file_name, "application/pdf", pdf);
  });
}

// Formats cents with a decimal comma and two digits, without a thousands separator: 120050 gives
// "1200,50", 5 gives "0,05" and -1205 gives "-12,05". The sign is written apart, since the whole
// part of -5 is 0 and would lose its minus.
std::string RcCents(int64_t cents) {
  const bool negative = cents < 0;
  // Negating in unsigned arithmetic also covers the smallest int64_t, whose positive value doesn't
  // fit the signed type; there a plain -cents would overflow.
  const uint64_t abs = negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  std::string out = negative ? "-" : "";
  out += std::to_string(abs / 100);
  out += ',';
  const uint64_t rest = abs % 100;
  // For 1205 the rest is 5; without the zero it would print as "12,5" and read as fifty cents.
  if (rest < 10) out += '0';
  out += std::to_string(rest);
  return out;
}

namespace {

using api::PathValues;

std::vector<rights::Share> RightsShares(const std::vector<api::HolderShare>& in) {
  std::vector<rights::Share> out;
  out.reserve(in.size());
  for (const api::HolderShare& s : in) out.push_back(rights::Share{s.customer_id, s.share_millis});
  return out;
}

std::vector<rights::VesselInput> RightsVessels(const std::vector<api::RightVesselInput>& in) {
  std::vector<rights::VesselInput> out;
  out.reserve(in.size());
  for (const api::RightVesselInput& v : in) {
    out.push_back(rights::VesselInput{v.vessel_id, v.primary.value_or(false)});
  }
  return out;
}

// Dereferences h.rights, which has to be set; AddRightsOperations registers none of these handlers
// when it is null.
const rights::Service& RightsOf(const Handler& h) { return *h.rights; }

// Reads one page of rights. An empty active_on is treated like an absent one and leaves ActiveOn
// at its default. An absent cursor is passed as the empty text and an absent limit as 0.
void ListRightsOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ListRightsParams>(a);
  auth::ValidationError errs;
  rights::ListFilter f;
  if (params.active_on && !params.active_on->empty()) {
    f.ActiveOn = RcDate(errs, "active_on", *params.active_on);
  }
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  f.BerthID = params.berth_id.value_or("");
  f.CustomerID = params.customer_id.value_or("");
  f.Status = EnumText(params.status);
  Answer(ctx, w, req, [&] {
    rights::RightPage page =
        RightsOf(h).ListRights(ctx, Caller(ctx), p.Get("marinaId"), params.cursor.value_or(""),
                               params.limit.value_or(0), f);
    WriteRecord(w, 200, view::RightPage(page.Items, page.NextCursor));
  });
}

// Reads the body, then the dates, then the rest. The dates come together so that one answer can
// name several faults: with from_on "soon" and to_on "later", both fields are listed. The service
// is not called until the dates have parsed.
void CreateRightOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   const PathValues& p, const std::any&) {
  api::RightInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  rights::RightInput in;
  in.FromOn = RcDate(errs, "from_on", body.from_on);
  if (body.to_on && !body.to_on->empty()) in.ToOn = RcDate(errs, "to_on", *body.to_on);
  if (body.title) in.Title = RcTitle(errs, *body.title);
  // Must stay ahead of the service call: a failed date sits in `in` as a zero date, with nothing
  // there to mark it as malformed.
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  in.BerthID = body.berth_id;
  in.Kind = std::string(body.kind.value());
  in.Holders = RightsShares(body.holders);
  if (body.vessels) in.Vessels = RightsVessels(*body.vessels);
  if (body.fit_override) in.FitOverride = body.fit_override->reason;
  Answer(ctx, w, req, [&] {
    rights::Right r = RightsOf(h).CreateRight(ctx, Caller(ctx), p.Get("marinaId"), std::move(in));
    WriteVersioned(w, 201, r.Version, view::Right(r));
  });
}

void GetRightOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    rights::Right r = RightsOf(h).GetRight(ctx, Caller(ctx), p.Get("marinaId"), p.Get("rightId"));
    WriteVersioned(w, 200, r.Version, view::Right(r));
  });
}

// Changes a right at the version the caller names. If-Match is read before the body, so a request
// without a usable version is answered before its body is decoded. The version goes to the service
// together with the patch; this handler compares nothing itself.
void UpdateRightOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::UpdateRightParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  // Empty means respond::IfMatch has already answered, so writing another response here would be a
  // second one.
  if (!version) return;
  api::RightPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  rights::RightPatch patch;
  // A title that was sent is converted whole: a member left out of it arrives as an empty string,
  // not as a request to keep the old value. An absent title is not assigned at all.
  if (body.title) patch.Title = RcTitle(errs, *body.title);
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  if (body.holders) patch.Holders = RightsShares(*body.holders);
  Answer(ctx, w, req, [&] {
    rights::Right r = RightsOf(h).UpdateRight(ctx, Caller(ctx), p.Get("marinaId"),
                                              p.Get("rightId"), *version, std::move(patch));
    WriteVersioned(w, 200, r.Version, view::Right(r));
  });
}

// Shares its body type with CancelRightOp, in which `on` is optional. Here an absent `on` is not
// skipped but goes to the parser as the empty text. The order is that of UpdateRightOp: version,
// body, date, service.
void EndRightOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::EndRightParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::RightEndInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  calendar::Date on = RcDate(errs, "on", body.on.value_or(""));
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  Answer(ctx, w, req, [&] {
    rights::Right r = RightsOf(h).EndRight(ctx, Caller(ctx), p.Get("marinaId"), p.Get("rightId"),
                                           *version, on, body.reason.value_or(""));
    WriteVersioned(w, 200, r.Version, view::Right(r));
  });
}

// No ValidationError is needed, as no date is parsed: a malformed date in `on` doesn't stop the
// cancellation. An absent reason is passed as the empty text.
void CancelRightOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::CancelRightParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::RightEndInput body;  // `on` is not read for a cancellation
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    rights::Right r = RightsOf(h).CancelRight(ctx, Caller(ctx), p.Get("marinaId"),
                                              p.Get("rightId"), *version, body.reason.value_or(""));
    WriteVersioned(w, 200, r.Version, view::Right(r));
  });
}

// Passes on the vessel list of a right and an optional from_night, which leaves FromNight at its
// default when absent or empty. The fit override is copied after the date check, because a refused
// request makes no use of it.
void SetRightVesselsOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::SetRightVesselsParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::RightVesselsInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  rights::RightVesselsInput in;
  if (body.vessels) in.Vessels = RightsVessels(*body.vessels);
  if (body.from_night && !body.from_night->empty()) {
    in.FromNight = RcDate(errs, "from_night", *body.from_night);
  }
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  if (body.fit_override) in.FitOverride = body.fit_override->reason;
  Answer(ctx, w, req, [&] {
    rights::Right r = RightsOf(h).SetRightVessels(ctx, Caller(ctx), p.Get("marinaId"),
                                                  p.Get("rightId"), *version, std::move(in));
    WriteVersioned(w, 200, r.Version, view::Right(r));
  });
}

// Serves the history of a berth as JSON, or the holder chain as a PDF when the format is "pdf".
// Both forms load the history first: it is the JSON answer, and for the PDF its BerthCode names
// the file. A berth with the code "A12" gives holder-chain-A12.pdf.
void GetRightHistoryOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                       const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::GetRightHistoryParams>(a);
  const bool pdf = params.format && params.format->value() == "pdf";
  Answer(ctx, w, req, [&] {
    rights::History hist =
        RightsOf(h).RightHistory(ctx, Caller(ctx), p.Get("marinaId"), p.Get("berthId"));
    if (!pdf) return WriteRecord(w, 200, view::RightHistory(hist));
    docs::View chain =
        RightsOf(h).HolderChainView(ctx, Caller(ctx), p.Get("marinaId"), p.Get("berthId"));
    // RcPDF runs an Answer of its own inside this one and writes the response, so it has to stay
    // the last step here.
    RcPDF(h, w, ctx, req, p.Get("marinaId"), "holder-chain-" + hist.BerthCode + ".pdf",
          "holder_chain", chain);
  });
}

// Lists instalments in one of two forms with the same filter. JSON gives a page, controlled by
// cursor and limit; CSV gives the rows of AllHolderInstallments and ignores both. A `from` later
// than `to` is not tested here.
void ListHolderInstallmentsOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                              Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ListHolderInstallmentsParams>(a);
  auth::ValidationError errs;
  store::HolderInstallmentFilter f;
  if (params.from && !params.from->empty()) f.from = RcDate(errs, "from", *params.from);
  if (params.to && !params.to->empty()) f.to = RcDate(errs, "to", *params.to);
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  f.status = EnumText(params.status);
  f.customer_id = params.customer_id.value_or("");
  f.right_id = params.right_id.value_or("");
  f.source_type = EnumText(params.source_type);
  const bool csv = params.format && params.format->value() == "csv";
  Answer(ctx, w, req, [&] {
    // `f` is moved in both branches, so the JSON branch has to return before the CSV code; going
    // on would pass a moved-from filter.
    if (!csv) {
      rights::HolderInstallmentPage page = RightsOf(h).ListHolderInstallments(
          ctx, Caller(ctx), p.Get("marinaId"), params.cursor.value_or(""),
          params.limit.value_or(0), std::move(f));
      WriteRecord(w, 200, view::HolderInstallmentPage(page.Items, page.NextCursor));
      return;
    }
    std::vector<rights::HolderInstallment> all =
        RightsOf(h).AllHolderInstallments(ctx, Caller(ctx), p.Get("marinaId"), std::move(f));
    std::vector<std::vector<std::string>> rows;
    rows.reserve(all.size());
    for (const rights::HolderInstallment& i : all) {
      const store::HolderInstallment& r = i.Row;
      // Eleven cells in the order of the header passed to RcCSV below; a column added to one must
      // be added at the same place in the other. Amounts go through RcCents, so 120050 is written
      // as 1200,50.
      rows.push_back({r.id, r.source_type, r.customer_id, i.DisplayName, std::to_string(r.seq),
                      r.kind, r.issue_on.String(), r.due_on.String(), RcCents(r.amount_cents),
                      r.status, i.Overdue ? "true" : "false"});
    }
    // The flags mark column 3, `holder`, as free text: it is the display name. The seven columns
    // after it have no flag and count as false. A column inserted before it needs one more flag in
    // front.
    RcCSV(w, "holder-installments.csv",
          {"id", "source_type", "customer_id", "holder", "seq", "kind", "issue_on", "due_on",
           "amount", "status", "overdue"},
          rows, {false, false, false, true});
  });
}

// The settlement fields of one or many instalments; a malformed date lands in `errs`.
rights::SettleInput HolderSettleIn(auth::ValidationError& errs, std::string method,
                                   const std::optional<std::string>& reference,
                                   const std::optional<std::string>& settled_on) {
  rights::SettleInput in;
  in.Method = std::move(method);
  in.Reference = reference.value_or("");
  if (settled_on && !settled_on->empty()) in.SettledOn = RcDate(errs, "settled_on", *settled_on);
  return in;
}

// Settles a single instalment. Its version comes from If-Match, while the bulk handler below takes
// one per item from the body, because a single header can't name the versions of several records.
void SettleHolderInstallmentOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                               Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::SettleHolderInstallmentParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::SettleInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  rights::SettleInput in =
      HolderSettleIn(errs, std::string(body.method.value()), body.reference, body.settled_on);
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  Answer(ctx, w, req, [&] {
    rights::HolderInstallment got = RightsOf(h).SettleHolderInstallment(
        ctx, Caller(ctx), p.Get("marinaId"), p.Get("holderInstallmentId"), *version,
        std::move(in));
    WriteVersioned(w, 200, got.Row.version, view::HolderInstallment(got));
  });
}

// Settles several instalments with one method, reference and date. An item without a version is
// sent with version 0. The date is checked before the items are copied, and the answer is built
// from the count that the service returns.
void SettleHolderInstallmentsOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                                Request& req, const PathValues& p, const std::any&) {
  api::BulkSettleInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  rights::SettleInput in =
      HolderSettleIn(errs, std::string(body.method.value()), body.reference, body.settled_on);
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  std::vector<rights::SettleItem> items;
  items.reserve(body.items.size());
  for (const api::SettleItem& it : body.items) items.push_back({it.id, it.version.value_or(0)});
  Answer(ctx, w, req, [&] {
    int64_t n = RightsOf(h).SettleHolderInstallments(ctx, Caller(ctx), p.Get("marinaId"), items,
                                                     std::move(in));
    WriteRecord(w, 200, api::BulkSettleResult{.settled = n});
  });
}

// An absent date is passed as the zero date. The answer shows r.Date, the date in the service's
// result, not the request's, so the client sees which day the items belong to.
void GetMapRightsOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::GetMapRightsParams>(a);
  auth::ValidationError errs;
  calendar::Date date;
  if (params.date && !params.date->empty()) date = RcDate(errs, "date", *params.date);
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  Answer(ctx, w, req, [&] {
    rights::MapRightsResult r =
        RightsOf(h).MapRights(ctx, Caller(ctx), p.Get("marinaId"), p.Get("mapId"), date);
    WriteRecord(w, 200, view::MapRights(p.Get("mapId"), r.Date, r.Items));
  });
}

// --- Transfers.

void ListRightTransfersOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::ListRightTransfersParams>(a);
  Answer(ctx, w, req, [&] {
    rights::TransferPage page = RightsOf(h).ListTransfers(
        ctx, Caller(ctx), p.Get("marinaId"), params.cursor.value_or(""), params.limit.value_or(0),
        params.right_id.value_or(""), EnumText(params.status));
    WriteRecord(w, 200, view::TransferPage(page.Items, page.NextCursor));
  });
}

// Takes effective_on as a required date, parsed without an emptiness test; the remaining fields
// are copied once it has passed. The holder shares are handed over as sent, without adding them up
// here.
void CreateRightTransferOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                           const PathValues& p, const std::any&) {
  api::RightTransferInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  rights::TransferInput in;
  in.EffectiveOn = RcDate(errs, "effective_on", body.effective_on);
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  in.RightID = body.right_id;
  in.ToHolders = RightsShares(body.to_holders);
  in.DeclaredPriceCents = body.declared_price_cents;
  in.TakeoverItemID = body.takeover_item_id.value_or("");
  in.FeesPolicy = std::string(body.fees_policy.value());
  Answer(ctx, w, req, [&] {
    rights::Transfer t =
        RightsOf(h).CreateTransfer(ctx, Caller(ctx), p.Get("marinaId"), std::move(in));
    WriteVersioned(w, 201, t.Row.version, view::Transfer(t));
  });
}

void GetRightTransferOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    rights::Transfer t =
        RightsOf(h).GetTransfer(ctx, Caller(ctx), p.Get("marinaId"), p.Get("transferId"));
    WriteVersioned(w, 200, t.Row.version, view::Transfer(t));
  });
}

void RequestTransferSignatureOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                                Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::RequestTransferSignatureParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Only the driver is read: the transfer names its own signers and their order.
  api::SignatureRequestInput body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    rights::Transfer t = RightsOf(h).RequestTransferSignature(
        ctx, Caller(ctx), p.Get("marinaId"), p.Get("transferId"), *version,
        EnumText(body.driver));
    WriteVersioned(w, 200, t.Row.version, view::Transfer(t));
  });
}

// Completes a transfer from its ids and version alone. The body is still decoded, so one that
// doesn't fit PaperConfirmInput is refused before the service is called.
void CompleteRightTransferOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                             Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::CompleteRightTransferParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::PaperConfirmInput body;  // checked, none of it used: the office's word completes it
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    rights::Transfer t = RightsOf(h).CompleteTransfer(ctx, Caller(ctx), p.Get("marinaId"),
                                                      p.Get("transferId"), *version);
    WriteVersioned(w, 200, t.Row.version, view::Transfer(t));
  });
}

void CancelRightTransferOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                           const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::CancelRightTransferParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ReasonInput body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Answer(ctx, w, req, [&] {
    rights::Transfer t =
        RightsOf(h).CancelTransfer(ctx, Caller(ctx), p.Get("marinaId"), p.Get("transferId"),
                                   *version, body.reason.value_or(""));
    WriteVersioned(w, 200, t.Row.version, view::Transfer(t));
  });
}

// --- The concession card and its obligations.

void GetConcessionOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    rights::Concession c = RightsOf(h).GetConcession(ctx, Caller(ctx), p.Get("marinaId"));
    WriteVersioned(w, 200, c.Version, view::Concession(c));
  });
}

// An optional date of the card: absent leaves it, the empty text clears it.
std::optional<calendar::Date> RightsCardDate(auth::ValidationError& errs, std::string_view field,
                                             const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (text->empty()) return calendar::Date{};
  // A malformed text also gives the zero date, the same value as a cleared one; the entry in
  // `errs` is what tells them apart.
  return RcDate(errs, field, *text);
}

// Builds a patch in which an absent date stays nullopt and the plain members are copied as they
// were decoded. Both dates are parsed before the refusal, so two malformed ones are named in one
// answer.
void UpdateConcessionOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                        const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::UpdateConcessionParams>(a);
  // Takes a version of 0 as well: "0" or W/"0" gives 0, which goes to the service like another
  // version. A `version` that holds 0 still counts as present, since the test below asks whether
  // there is a value.
  std::optional<int64_t> version = IfMatchOrZero(w, ctx, req, params.if_match);
  if (!version) return;
  api::ConcessionInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  rights::ConcessionPatch patch;
  patch.Authority = body.authority;
  patch.DeedKind = body.deed_kind;
  patch.DeedNumber = body.deed_number;
  patch.Prescriptions = body.prescriptions;
  patch.Status = OptionalEnumText(body.status);
  patch.AnnualFeeCents = body.annual_fee_cents;
  patch.GrantedOn = RightsCardDate(errs, "granted_on", body.granted_on);
  patch.ExpiresOn = RightsCardDate(errs, "expires_on", body.expires_on);
  // An absent list leaves Surfaces unassigned, while a list that was sent is assigned even when it
  // is empty. It is converted whole, in the order given, with an absent note as empty text.
  if (body.surfaces) {
    std::vector<rights::Surface> surfaces;
    for (const api::ConcessionSurface& s : *body.surfaces) {
      surfaces.push_back(
          rights::Surface{std::string(s.kind.value()), s.area_cm2, s.note.value_or("")});
    }
    patch.Surfaces = std::move(surfaces);
  }
  // Without this return, a malformed granted_on or expires_on would reach the service as a request
  // to clear the date.
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  Answer(ctx, w, req, [&] {
    rights::Concession c = RightsOf(h).UpdateConcession(ctx, Caller(ctx), p.Get("marinaId"),
                                                        *version, std::move(patch));
    WriteVersioned(w, 200, c.Version, view::Concession(c));
  });
}

// Shared by create and update, so an update carries the full obligation: a description left out
// goes on as the empty text, not as unchanged. due_on is parsed even when absent, as the empty
// text, so it isn't handled as an optional date.
rights::ObligationInput ObligationIn(auth::ValidationError& errs,
                                     const api::ConcessionObligationInput& body) {
  rights::ObligationInput in;
  in.Kind = std::string(body.kind.value());
  in.Description = body.description.value_or("");
  in.DueOn = RcDate(errs, "due_on", body.due_on.value_or(""));
  in.Recurrence = EnumText(body.recurrence);
  in.AmountCents = body.amount_cents;
  return in;
}

// Gives the obligations in one answer, without cursor or limit. The list is converted before the
// record is written, and a marina with none gets an empty `items`.
void ListConcessionObligationsOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                                 Request& req, const PathValues& p, const std::any&) {
  Answer(ctx, w, req, [&] {
    api::ConcessionObligationList out;
    for (const rights::Obligation& o :
         RightsOf(h).ListObligations(ctx, Caller(ctx), p.Get("marinaId"))) {
      out.items.push_back(view::Obligation(o));
    }
    WriteRecord(w, 200, out);
  });
}

void CreateConcessionObligationOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                                  Request& req, const PathValues& p, const std::any&) {
  api::ConcessionObligationInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  rights::ObligationInput in = ObligationIn(errs, body);
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  Answer(ctx, w, req, [&] {
    rights::Obligation o =
        RightsOf(h).CreateObligation(ctx, Caller(ctx), p.Get("marinaId"), std::move(in));
    WriteVersioned(w, 201, o.Version, view::Obligation(o));
  });
}

void UpdateConcessionObligationOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                                  Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::UpdateConcessionObligationParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ConcessionObligationInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  auth::ValidationError errs;
  rights::ObligationInput in = ObligationIn(errs, body);
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  Answer(ctx, w, req, [&] {
    rights::Obligation o = RightsOf(h).UpdateObligation(
        ctx, Caller(ctx), p.Get("marinaId"), p.Get("obligationId"), *version, std::move(in));
    WriteVersioned(w, 200, o.Version, view::Obligation(o));
  });
}

// There is no body to decode, so If-Match is the one check before the service call. Success
// answers 204 with no content, so no version is given back.
void DeleteConcessionObligationOp(const Handler& h, const Context& ctx, ResponseWriter& w,
                                  Request& req, const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::DeleteConcessionObligationParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    RightsOf(h).DeleteObligation(ctx, Caller(ctx), p.Get("marinaId"), p.Get("obligationId"),
                                 *version);
    WriteEmpty(w, 204);
  });
}

// An absent or empty done_on is passed as the zero date, which leaves the day to the service; a
// malformed one is refused through RcInvalid before the obligation is touched.
void MarkObligationDoneOp(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                          const PathValues& p, const std::any& a) {
  const auto& params = api::ParamsOf<api::MarkObligationDoneParams>(a);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ObligationDoneInput body;
  if (!DecodeBody(w, ctx, req, body, true)) return;
  auth::ValidationError errs;
  calendar::Date done;
  if (body.done_on && !body.done_on->empty()) done = RcDate(errs, "done_on", *body.done_on);
  if (!errs.fields.empty()) return RcInvalid(h, w, ctx, req, p.Get("marinaId"), errs);
  Answer(ctx, w, req, [&] {
    rights::Obligation o = RightsOf(h).MarkObligationDone(ctx, Caller(ctx), p.Get("marinaId"),
                                                          p.Get("obligationId"), *version, done);
    WriteVersioned(w, 200, o.Version, view::Obligation(o));
  });
}

}  // namespace

// Binds the operation names to the handlers above, which are local to this file, so a new handler
// needs a line here to be reachable. A null rights service leaves the table as it was, and
// RightsOf relies on that.
void AddRightsOperations(const Handler& h, OperationTable& ops) {
  if (h.rights == nullptr) return;
  ops["listRights"] = ListRightsOp;
  ops["createRight"] = CreateRightOp;
  ops["getRight"] = GetRightOp;
  ops["updateRight"] = UpdateRightOp;
  ops["endRight"] = EndRightOp;
  ops["cancelRight"] = CancelRightOp;
  ops["setRightVessels"] = SetRightVesselsOp;
  ops["getRightHistory"] = GetRightHistoryOp;
  ops["getMapRights"] = GetMapRightsOp;
  ops["listRightTransfers"] = ListRightTransfersOp;
  ops["createRightTransfer"] = CreateRightTransferOp;
  ops["getRightTransfer"] = GetRightTransferOp;
  ops["requestTransferSignature"] = RequestTransferSignatureOp;
  ops["completeRightTransfer"] = CompleteRightTransferOp;
  ops["cancelRightTransfer"] = CancelRightTransferOp;
  ops["listHolderInstallments"] = ListHolderInstallmentsOp;
  ops["settleHolderInstallment"] = SettleHolderInstallmentOp;
  ops["settleHolderInstallments"] = SettleHolderInstallmentsOp;
  ops["getConcession"] = GetConcessionOp;
  ops["updateConcession"] = UpdateConcessionOp;
  ops["listConcessionObligations"] = ListConcessionObligationsOp;
  ops["createConcessionObligation"] = CreateConcessionObligationOp;
  ops["updateConcessionObligation"] = UpdateConcessionObligationOp;
  ops["deleteConcessionObligation"] = DeleteConcessionObligationOp;
  ops["markObligationDone"] = MarkObligationDoneOp;
  // Comes after the null test too, so these operations are added just when the rights service is
  // present.
  AddCommonChargeOperations(h, ops);
}

}  // namespace vorlo::http::admin
