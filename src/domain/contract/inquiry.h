// The records of inquiries: what the desk notes of a request for a berth, its later change,
// the list filter and the view every inquiry operation answers with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "domain/contract/records.h"
#include "store/inquiries.h"
#include "store/vessels.h"

namespace vorlo::contract {

inline constexpr int64_t kMaxInquiryNights = 400;
inline constexpr size_t kMaxInquiryNotes = 2000;
inline constexpr int64_t kMaxInquiryLengthCm = 20000;

// A new inquiry; empty channel and outcome take "desk" and "open", zero dimensions are taken
// from the named vessel.
struct InquiryInput {
  std::string purpose;  // "transit" or "contract"
  std::string term;     // optional: "annual", "seasonal", "monthly", "period"
  std::string source;   // "phone", "email", "desk", "public", "channel"
  std::string channel;  // "desk", "online", "api", "external"
  std::string vessel_id;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t draft_cm = 0;
  calendar::Date arrival;
  calendar::Date departure;  // exclusive
  std::string customer_id;
  std::string outcome;
  std::string notes;
};

// A change of an inquiry; an absent field stays, an empty quote or contract id drops the link.
struct InquiryPatch {
  std::optional<std::string> outcome;
  std::optional<std::string> quote_id;
  std::optional<std::string> contract_id;
  std::optional<std::string> notes;
};

// Unset fields add no condition; both bounds are on the arrival day and inclusive.
struct InquiryFilter {
  std::string outcome;
  std::optional<calendar::Date> from;
  std::optional<calendar::Date> to;
};

struct InquiryView {
  store::Inquiry row;
  std::optional<store::Vessel> vessel;  // when the named vessel could be read
  std::optional<Party> customer;        // the name only for callers who may read customers
  bool show_note = false;               // the caller may read customers, and so the notes
};

struct InquiryPage {
  std::vector<InquiryView> items;
  std::string next_cursor;
};

// Whether the outcome is one of the table: "open", "quoted", "booked", "declined_no_space",
// "declined_size", "declined_other", "lost".
bool ValidInquiryOutcome(std::string_view outcome);

}  // namespace vorlo::contract
