// The customer page and the personal-data export of one customer. Both are put together here
// from four registry services, each of which checks the caller's customers.read on its own:
// the customer service gives the customer-side parts, the vessel, document and deadline
// services the rest. Nothing is written to the client before the last read has succeeded.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/deadline.h"
#include "http/view/registry.h"
#include "http/view/vessel.h"

namespace vorlo::http::admin {
namespace {

inline constexpr std::string_view kCustomerExportFormat = "vorlo-customer/1";

// Writes one member of the open object: the key and an array with each record encoded in turn. An
// empty list gives [], so the key is present even when there is nothing to show.
template <class R>
void OverviewRecords(json::Writer& out, std::string_view key, const std::vector<R>& list) {
  out.Key(key).BeginArray();
  for (const R& r : list) api::Encode(out, r);
  out.EndArray();
}

// A share of 0 or less counts as no share and comes out as an empty optional: 250 stays 250, 0
// becomes nullopt.
std::optional<int64_t> PositiveShare(int64_t share_millis) {
  if (share_millis > 0) return share_millis;
  return std::nullopt;
}

}  // namespace

void Handler::GetCustomerOverview(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id,
                                  std::string_view customer_id) const {
  Answer(ctx, w, req, [&] {
    const auth::Principal& p = Caller(ctx);
    customer::CustomerOverview ov = customers->Overview(ctx, p, marina_id, customer_id);
    std::vector<std::string> vessel_ids;
    vessel_ids.reserve(ov.vessels.size());
    // The ids serve twice: to fetch the vessels and to ask for the deadlines that go with them.
    for (const customer::VesselLink& l : ov.vessels) vessel_ids.push_back(l.vessel_id);
    std::vector<vessel::Vessel> found = vessels->GetMany(ctx, p, marina_id, vessel_ids);
    std::vector<document::Document> docs = documents->OfCustomer(ctx, p, marina_id, ov.customer.id);
    std::vector<deadline::Deadline> open =
        deadlines->ForCustomer(ctx, p, marina_id, ov.customer.id, false, vessel_ids);

    // Indexed by id because GetMany's result is matched to the links by id, not by position. The
    // loop below follows the links, so the vessels appear in the order of the links and each keeps
    // its own roles and share.
    std::map<std::string, api::VesselSummary> summaries;
    for (const vessel::Summary& s : vessel::Summaries(found)) {
      summaries.emplace(s.id, view::VesselSummary(s));
    }
    std::vector<api::CustomerVesselLink> links;
    for (const customer::VesselLink& l : ov.vessels) {
      auto it = summaries.find(l.vessel_id);
      if (it == summaries.end()) continue;  // a link whose vessel was not returned is left out
      api::CustomerVesselLink link{.share_millis = PositiveShare(l.share_millis),
                                   .vessel = it->second};
      for (const std::string& role : l.roles) link.roles.emplace_back(role);
      links.push_back(std::move(link));
    }

    // The keys are written by hand in alphabetical order, from consents to vessels. A new member
    // belongs at its place in that order, as this answer isn't sorted afterwards like the export.
    json::Writer out;
    out.BeginObject().Key("consents");
    view::Consents(out, ov.consents);
    out.Key("customer");
    view::Customer(out, ov.customer);
    OverviewRecords(out, "deadlines", view::Deadlines(open));
    OverviewRecords(out, "documents", view::Documents(docs));
    out.Key("duplicates");
    view::CustomerSummaries(out, ov.duplicates);
    OverviewRecords(out, "vessels", links);
    out.EndObject();
    // The customer's ETag is set only after every read has succeeded, so an error answer can't
    // carry it.
    respond::SetETag(w, ov.customer.version);
    respond::JSONText(w, 200, out.Take());
  });
}

void Handler::ExportCustomer(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view customer_id) const {
  Answer(ctx, w, req, [&] {
    const auth::Principal& p = Caller(ctx);
    // The export is audited (and committed) here, before any of the reads below.
    customer::CustomerExport ex = customers->Export(ctx, p, marina_id, customer_id);
    std::vector<api::VesselPartyRow> parties;
    std::vector<std::string> vessel_ids;
    // There is one row per role, so a customer who has two roles on a vessel gives two parties and
    // puts that vessel's id into the list twice. The overview instead has one link with a list of
    // roles.
    for (const customer::PartyRow& r : ex.parties) {
      parties.push_back({.customer_id = r.customer_id,
                         .role = api::VesselPartyRole(r.role),
                         .share_millis = PositiveShare(r.share_millis),
                         .vessel_id = r.vessel_id});
      vessel_ids.push_back(r.vessel_id);
    }
    std::vector<api::Vessel> vessel_views;
    // The documents are read with a separate call for each vessel, so the number of reads grows
    // with the customer's vessels.
    for (const vessel::Vessel& v : vessels->GetMany(ctx, p, marina_id, vessel_ids)) {
      vessel_views.push_back(
          view::Vessel(v, documents->OfVessel(ctx, p, marina_id, v.row.id)));
    }
    // These are the customer's own documents. Those of the vessels are inside the vessel records
    // built above.
    std::vector<document::Document> docs = documents->OfCustomer(ctx, p, marina_id, ex.customer.id);
    std::vector<deadline::Deadline> all =
        deadlines->ForCustomer(ctx, p, marina_id, ex.customer.id, true, vessel_ids);

    json::Writer out;
    out.BeginObject().Key("consents");
    view::Consents(out, ex.consents);
    out.Key("customer");
    view::Customer(out, ex.customer);
    OverviewRecords(out, "deadlines", view::Deadlines(all));
    OverviewRecords(out, "documents", view::Documents(docs));
    // The time is taken after the reads, so it marks when the file was put together, not when the
    // export was audited.
    out.Key("exported_at").String(view::Instant(clock->Now()));
    out.Key("format").String(kCustomerExportFormat);
    OverviewRecords(out, "parties", parties);
    OverviewRecords(out, "vessels", vessel_views);
    out.EndObject();
    // The file's keys stand in byte order at every level, whatever order the views write.
    std::string file = json::Encode(json::Parse(out.Take()), true);
    WriteAttachment(w, "application/json", "customer-" + ex.customer.id + ".json", file);
  });
}

void AddCustomerOverviewOperations(const Handler& handler, OperationTable& ops) {
  // Both operations are registered or neither is. The overview doesn't use the clock, but the
  // export does, and a missing service would otherwise show up as a null pointer during a request.
  if (handler.customers == nullptr || handler.vessels == nullptr || handler.documents == nullptr ||
      handler.deadlines == nullptr || handler.clock == nullptr) {
    return;
  }
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["getCustomerOverview"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetCustomerOverview(ctx, w, req, p.Get("marinaId"), p.Get("customerId"));
  };
  ops["exportCustomer"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.ExportCustomer(ctx, w, req, p.Get("marinaId"), p.Get("customerId"));
  };
}

}  // namespace vorlo::http::admin
