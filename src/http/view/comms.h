// The API views of customer communications: the audience of a request body turned into the
// service's rule (the one conversion towards the service), and communications, their
// recipients and a customer's messages turned into API records. None of them fails.
#pragma once

#include <string>
#include <vector>

#include "domain/comms/service.h"
#include "http/api/records.h"
#include "store/communications.h"

namespace vorlo::http::view {

// The rule of a request's audience: every absent member gives the empty value.
comms::Audience AudienceIn(const api::CommAudience& a);
// The audience as answered: lists only when not empty, texts only when set, holders only when
// true, with_deadlines_within_days only above 0; the empty rule gives {}.
api::CommAudience Audience(const comms::Audience& a);
api::Communication Communication(const comms::Communication& c);
api::CommunicationPage Communications(const std::vector<comms::Communication>& list,
                                      const std::string& next_cursor);
api::CommRecipientPage CommRecipients(const std::vector<comms::Recipient>& list,
                                      const std::string& next_cursor);
api::CustomerMessagePage CustomerMessages(const std::vector<store::CustomerMessageRow>& list,
                                          const std::string& next_cursor);

}  // namespace vorlo::http::view
