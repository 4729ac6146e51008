// The answers of inquiries, waiting-list entries and charter fleets: an inquiry with its vessel
// and customer briefs, an entry with its customer and vessel, and a fleet with its customer and
// every member vessel, active or not.
#pragma once

#include "domain/contract/charter.h"
#include "domain/contract/inquiry.h"
#include "domain/contract/quote.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// The notes only when the view may show them.
api::Inquiry Inquiry(const contract::InquiryView& v);
// The notes only beside the customer's name: a caller who may not read customers sees neither.
api::WaitlistEntry WaitlistEntry(const contract::WaitlistRow& r);
// A member whose vessel could not be read answers a brief with its id alone.
api::CharterFleet CharterFleet(const contract::Fleet& f);

}  // namespace vorlo::http::view
