// Booking documents: identity and vessel documents a guest uploads, filed as ordinary registry
// documents of the contract's customer or vessel and linked to the online booking. The file is
// checked and staged before anything is written; the record, its link and its file are then
// written in one transaction, so a refused file leaves no record that would count as present.
#include <sstream>

#include "domain/auth/principal.h"
#include "domain/booking/service.h"
#include "domain/contract/errors.h"
#include "domain/document/errors.h"
#include "domain/document/service.h"
#include "store/db/errors.h"
#include "store/online_bookings.h"
#include "store/registry_documents.h"

namespace vorlo::booking {

namespace {

bool AcceptedType(std::string_view type) {
  for (std::string_view t : kBookingDocumentTypes) {
    if (t == type) return true;
  }
  return false;
}

bool VesselType(std::string_view type) {
  return type == "navigation_licence" || type == "insurance_policy" ||
         type == "registration_certificate";
}

// Acts for a guest in the document service: allowed to file documents in this marina only.
auth::Principal GuestPrincipal(const store::MarinaScope& scope) {
  auth::Principal p;
  p.kind = "api_key";
  p.grants = {auth::Grant{scope.OrgID(), scope.ID(), auth::Role::kNone}};
  p.scopes = {auth::Permission::kCustomersWrite};
  return p;
}

Document GuestView(const store::Document& d) {
  return Document{d.id, d.type, d.created_at, !IsZero(d.verified_at)};
}

}  // namespace

Document Service::UploadDocument(const Context& ctx, std::string_view slug, std::string_view id,
                                 const Tokens& t, const DocumentUpload& up) const {
  MarinaCtx mc = Resolve(ctx, slug, false);
  auto [b, c] = LoadBooking(ctx, *d_.db, mc, id, false, t.booking, t.status);
  if (c.status != "held" && c.status != "pending_payment" && c.status != "awaiting_approval" &&
      c.status != "confirmed") {
    throw contract::MakeTransitionError(c.status, "update");
  }
  return AttachDocument(ctx, mc.scope, c, up);
}

Document Service::AttachDocument(const Context& ctx, const store::MarinaScope& scope,
                                 const store::Contract& c, const DocumentUpload& up) const {
  if (!AcceptedType(up.type)) ThrowRules("type", "invalid");
  if (up.body.empty() || up.body.size() > kMaxDocumentBytes) throw Error(document::kErrInvalidFile);
  document::Input in;
  in.type = up.type;
  in.expires_on = up.expires_on;
  if (VesselType(up.type)) {
    in.owner_type = "vessel";
    in.vessel_id = c.vessel_id;
  } else {
    if (c.customer_id.empty()) ThrowRules("details", "missing");
    in.owner_type = "customer";
    in.customer_id = c.customer_id;
  }
  if (d_.documents == nullptr) throw Error("booking: document service not wired");
  auth::Principal guest = GuestPrincipal(scope);
  std::istringstream body(up.body);
  // Refused content fails here, before any row exists.
  document::StagedFile staged =
      d_.documents->StageFile(ctx, scope, up.content_type, up.file_name, body);
  document::Document made = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    document::Document doc = d_.documents->CreateTx(cx, tx, scope, guest, in);
    try {
      store::OnlineBooking ob = store::OnlineBookingByContract(cx, tx, scope, c.id);
      store::LinkOnlineBookingDocument(cx, tx, scope, ob.id, doc.row.id, Now());
    } catch (const Error& e) {
      // A transit without online booking (the portal's) files the document unlinked.
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
    return d_.documents->UploadFileTx(cx, tx, scope, guest, doc.row.id, staged);
  });
  staged.Keep();
  Document out = GuestView(made.row);
  out.verified = false;
  return out;
}

std::pair<std::vector<Document>, std::vector<std::string>> Service::BookingDocuments(
    const Context& ctx, store::Runner& runner, const MarinaCtx& mc, const store::Contract& c,
    std::string_view booking_id) const {
  std::vector<store::Document> rows;
  if (!booking_id.empty()) {
    rows = store::DocumentsOfOnlineBooking(ctx, runner, mc.scope, booking_id);
  } else {
    if (!c.vessel_id.empty()) rows = store::DocumentsOfVessel(ctx, runner, mc.scope, c.vessel_id);
    if (!c.customer_id.empty()) {
      std::vector<store::Document> more =
          store::DocumentsOfCustomer(ctx, runner, mc.scope, c.customer_id);
      rows.insert(rows.end(), more.begin(), more.end());
    }
  }
  std::vector<Document> docs;
  for (const store::Document& d : rows) {
    if (AcceptedType(d.type)) docs.push_back(GuestView(d));
  }
  std::vector<std::string> missing;
  for (const std::string& want : mc.set.required_fields.documents) {
    bool have = std::any_of(docs.begin(), docs.end(),
                            [&](const Document& d) { return d.type == want; });
    if (!have) missing.push_back(want);
  }
  return {std::move(docs), std::move(missing)};
}

}  // namespace vorlo::booking
