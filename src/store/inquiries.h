// Inquiries: requests for a berth, with or without a known customer, and what came of them (a
// quote, a contract, or demand the marina could not meet). Every function but the inserts
// filters by the scope's marina first; no inquiry is ever deleted here. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "inquiries". Fields marked "empty is NULL" write their empty text, zero number or
// zero time as NULL and read NULL back as empty.
struct Inquiry {
  std::string id;
  std::string marina_id;
  std::string channel;  // "desk", "online", "api", "external"
  std::string source;   // "phone", "email", "desk", "public", "channel"
  std::string purpose;  // "transit" or "contract"
  std::string term;     // empty is NULL
  std::string vessel_id;    // empty is NULL
  std::string customer_id;  // empty is NULL
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t draft_cm = 0;  // 0 is NULL
  calendar::Date arrival;
  calendar::Date departure;
  // "open", "quoted", "booked", "declined_no_space", "declined_size", "declined_other", "lost"
  std::string outcome;
  std::string quote_id;     // empty is NULL
  std::string contract_id;  // empty is NULL
  std::string notes;
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const Inquiry&) const = default;
};

// The filter of ListInquiries; unset fields add no condition. Both bounds are on the arrival
// day and inclusive.
struct InquiryFilter {
  std::string outcome;
  std::optional<calendar::Date> from;
  std::optional<calendar::Date> to;
};

// Inserts the inquiry as filled; database errors pass unchanged (the quote and contract links
// are checked at commit).
void InsertInquiry(const Context& ctx, Runner& runner, const Inquiry& i);
// kErrNotFound for a malformed id (no statement) or none in the marina.
Inquiry GetInquiry(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view id);
// Writes outcome, quote and contract links, notes and updated_at as the record holds them when
// the version is `expected`; i.version becomes expected + 1. When no row changed the inquiry is
// read again: kErrNotFound when it is not in the marina, else kErrVersionMismatch.
void UpdateInquiry(const Context& ctx, Runner& runner, const MarinaScope& scope, int64_t expected,
                   Inquiry& i);
// A page of inquiries, newest first; a malformed cursor throws kErrInvalidCursor first.
Page<Inquiry> ListInquiries(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            int64_t limit, const InquiryFilter& f, std::string_view cursor);
// Inserts a request without a customer: purpose "transit", no vessel, customer or creator,
// version 1, both times UTC(now), a new id unless the record has one. The record is completed
// in place.
void InsertAnonymousInquiry(const Context& ctx, Runner& runner, Inquiry& i, Time now);

namespace internal {
// Every column of the stored inquiry from "inquiries", and the scan of one such row.
Statement SelectInquiries();
Inquiry ScanInquiry(const Row& r);
}  // namespace internal

}  // namespace vorlo::store
