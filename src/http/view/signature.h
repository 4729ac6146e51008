// The answers of the signature operations: requests with their signers and pages of them.
// Envelope references, reminder counts, creators, and the signers' locales, links, evidence,
// e-mail hashes and versions are never shown.
#pragma once

#include <string>
#include <vector>

#include "domain/signature/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::Signer Signer(const signature::Signer& s);
api::SignatureRequest SignatureRequest(const signature::Request& r);
api::SignatureRequestPage SignatureRequests(const std::vector<signature::Request>& rs,
                                            const std::string& next_cursor);
api::SignatureSettings SignatureSettings(const signature::Settings& s);

}  // namespace vorlo::http::view
