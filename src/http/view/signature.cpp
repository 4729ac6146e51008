/*
 * Copies signature domain objects field by field into the API records that are encoded for the
 * client. A page converts its requests in order and each request converts its signers in order, so
 * one call at the top builds the whole tree. Because the copy is an explicit list of fields, a new
 * store column stays out of the answers until a line is added here.
 */
#include "http/view/signature.h"

#include "http/view/view.h"

namespace vorlo::http::view {

// The display name and e-mail come from the domain signer; all other fields come from its store
// row.
api::Signer Signer(const signature::Signer& s) {
  const store::SignatureSigner& r = s.row;
  api::Signer out;
  out.customer_id = OptionalText(r.customer_id);
  out.declined_at = OptionalTime(r.declined_at);
  out.display_name = OptionalText(s.display_name);
  out.email = OptionalText(s.email);
  // Only the existence of a scan is told: a file id of "f1" gives true, an empty one gives false,
  // and the id itself is not copied.
  out.has_paper_scan = !r.paper_scan_file_id.empty();
  out.id = r.id;
  out.invited_at = OptionalTime(r.invited_at);
  out.opened_at = OptionalTime(r.opened_at);
  out.role = api::SignerRole(r.role);
  out.seq = r.seq;
  out.signed_at = OptionalTime(r.signed_at);
  out.status = api::SignerStatus(r.status);
  out.user_id = OptionalText(r.user_id);
  return out;
}

api::SignatureRequest SignatureRequest(const signature::Request& req) {
  const store::SignatureRequest& r = req.row;
  api::SignatureRequest out;
  out.completed_at = OptionalTime(r.completed_at);
  out.created_at = r.created_at;
  out.document_id = r.document_id;
  out.driver = api::SignatureRequestDriver(r.driver);
  out.expires_at = r.expires_at;
  out.id = r.id;
  out.last_reminder_at = OptionalTime(r.last_reminder_at);
  out.order_mode = api::SignatureOrderMode(r.order_mode);
  out.provider_code = OptionalText(r.provider_code);
  out.signed_document_id = OptionalText(r.signed_document_id);
  out.signers.reserve(req.signers.size());
  for (const signature::Signer& s : req.signers) out.signers.push_back(Signer(s));
  out.status = api::SignatureRequestStatus(r.status);
  out.subject_id = r.subject_id;
  out.subject_type = api::SignatureSubjectType(r.subject_type);
  out.version = r.version;
  return out;
}

api::SignatureRequestPage SignatureRequests(const std::vector<signature::Request>& rs,
                                            const std::string& next_cursor) {
  api::SignatureRequestPage out;
  out.items.reserve(rs.size());
  for (const signature::Request& r : rs) out.items.push_back(SignatureRequest(r));
  // An empty cursor is encoded as an explicit null, not as a missing key.
  out.next_cursor = NextCursor(next_cursor);
  return out;
}

// Credentials and the webhook secret appear only as yes-or-no flags.
api::SignatureSettings SignatureSettings(const signature::Settings& s) {
  api::SignatureSettings out;
  out.available_providers = s.available_providers;
  out.has_credentials = s.has_credentials;
  out.has_webhook_secret = s.has_webhook_secret;
  out.provider_code = OptionalText(s.provider_code);
  out.version = s.version;
  out.webhook_url = OptionalText(s.webhook_url);
  return out;
}

}  // namespace vorlo::http::view
