/*
 * Stores inquiries and reads them back one at a time or in pages. One column list drives the
 * insert, the selects and the scan, so a row keeps the same shape on every path. Updates touch a
 * short list of columns and succeed only at the expected version. InsertAnonymousInquiry
 * normalises the record and then goes through InsertInquiry like any other.
 */
#include "store/inquiries.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract: InsertInquiry lists its values in it and ScanInquiry reads by position,
// so a new column must be added in all three places.
constexpr std::string_view kInquiryColumns[] = {
    "id",        "marina_id", "channel",  "source",      "purpose",  "term",
    "vessel_id", "customer_id", "loa_cm", "beam_cm",     "draft_cm", "arrival",
    "departure", "outcome",   "quote_id", "contract_id", "notes",    "created_by_user_id",
    "version",   "created_at", "updated_at"};

// The version is absent because UpdateInquiry sets it with an expression, not with a bound value.
constexpr std::string_view kInquiryWritten[] = {"outcome", "quote_id", "contract_id", "notes",
                                                "updated_at"};

}  // namespace

namespace internal {

Statement SelectInquiries() { return Select(kInquiryColumns, "inquiries"); }

// Expects a row selected with kInquiryColumns; index 0 is the id and index 20 is updated_at.
Inquiry ScanInquiry(const Row& r) {
  Inquiry i;
  i.id = r.Text(0);
  i.marina_id = r.Text(1);
  i.channel = r.Text(2);
  i.source = r.Text(3);
  i.purpose = r.Text(4);
  i.term = r.Text(5);
  i.vessel_id = r.Text(6);
  i.customer_id = r.Text(7);
  i.loa_cm = r.Int(8);
  i.beam_cm = r.Int(9);
  i.draft_cm = r.Int(10);
  i.arrival = r.DateAt(11);
  i.departure = r.DateAt(12);
  i.outcome = r.Text(13);
  i.quote_id = r.Text(14);
  i.contract_id = r.Text(15);
  i.notes = r.Text(16);
  i.created_by_user_id = r.Text(17);
  i.version = r.Int(18);
  i.created_at = r.TimeAt(19);
  i.updated_at = r.TimeAt(20);
  return i;
}

}  // namespace internal

namespace {

using internal::ScanInquiry;

}  // namespace

void InsertInquiry(const Context& ctx, Runner& runner, const Inquiry& i) {
  // Only the draft turns 0 into NULL; a length or beam of 0 is sent as 0 and left to the table to
  // judge.
  runner.Exec(ctx, Insert("inquiries", kInquiryColumns,
                          {i.id, i.marina_id, i.channel, i.source, i.purpose,
                           Value::OrNull(i.term), Value::OrNull(i.vessel_id),
                           Value::OrNull(i.customer_id), i.loa_cm, i.beam_cm,
                           i.draft_cm == 0 ? Value() : Value(i.draft_cm), i.arrival, i.departure,
                           i.outcome, Value::OrNull(i.quote_id), Value::OrNull(i.contract_id),
                           i.notes, Value::OrNull(i.created_by_user_id), i.version, i.created_at,
                           i.updated_at}));
}

Inquiry GetInquiry(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kInquiryColumns, "inquiries");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanInquiry);
}

void UpdateInquiry(const Context& ctx, Runner& runner, const MarinaScope& scope, int64_t expected,
                   Inquiry& i) {
  Statement s = Update("inquiries", kInquiryWritten,
                       {i.outcome, Value::OrNull(i.quote_id), Value::OrNull(i.contract_id),
                        i.notes, i.updated_at});
  // This extends the SET list, so it must come before the first Where.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {i.id});
  s.Where("version = ?", {expected});
  if (runner.Exec(ctx, s).rows_affected == 0) {
    // Called for its exception: it throws kErrNotFound when the marina has no such row. If it
    // returns, the row exists and only the version can have differed.
    GetInquiry(ctx, runner, scope, i.id);
    throw Error(kErrVersionMismatch);
  }
  // Reached only after a successful write, so a failed update leaves the record's version as it
  // was.
  i.version = expected + 1;
}

Page<Inquiry> ListInquiries(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            int64_t limit, const InquiryFilter& f, std::string_view cursor) {
  int lim = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = Select(kInquiryColumns, "inquiries");
  s.Where("marina_id = ?", {scope.ID()});
  if (!f.outcome.empty()) s.Where("outcome = ?", {f.outcome});
  if (f.from) s.Where("arrival >= ?", {*f.from});
  if (f.to) s.Where("arrival <= ?", {*f.to});
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page holds shows whether another page follows: with a limit of 50, a
  // 51st row means there is one.
  s.Add(" ORDER BY id DESC LIMIT ?", {lim + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanInquiry), lim, &Inquiry::id);
}

void InsertAnonymousInquiry(const Context& ctx, Runner& runner, Inquiry& i, Time now) {
  now = UTC(now);
  if (i.id.empty()) i.id = NewID();
  // These fields are overwritten whatever the caller set; the term and the outcome are kept.
  i.purpose = "transit";
  i.vessel_id.clear();
  i.customer_id.clear();
  i.created_by_user_id.clear();
  i.version = 1;
  i.created_at = i.updated_at = now;
  InsertInquiry(ctx, runner, i);
}

}  // namespace vorlo::store
