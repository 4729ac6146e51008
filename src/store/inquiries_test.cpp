// The inquiry store: round trip, anonymous requests, the update of outcome and links under a
// version, and the newest-first list with its arrival filter, on both engines.
#include "store/inquiries.h"

#include "store/db/errors.h"
#include "store/sales_fixture_test.h"

namespace vorlo::store {
namespace {

class InquiriesTest : public SalesStoreTest {};

TEST_P(InquiriesTest, RoundTripAndTableChecks) {
  Inquiry i = NewInquiry();
  i.notes = "wants water";
  i.created_by_user_id = user_id_;
  InsertInquiry(ctx_, db(), i);
  // Compares the whole record, so a column scanned from the wrong position shows up here.
  EXPECT_EQ(GetInquiry(ctx_, db(), marina_, i.id), i);
  // A draft of 0 is stored as NULL and reads back as 0.
  auto row = db().QueryRow(ctx_, "SELECT draft_cm IS NULL FROM inquiries WHERE id = ?", {i.id});
  EXPECT_TRUE(row->Bool(0));
  CountingRunner counting(db());
  // The malformed id must be refused before the database is asked, hence the count of 0.
  EXPECT_THROW_IS(GetInquiry(ctx_, counting, marina_, "nope"), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  EXPECT_THROW_IS(GetInquiry(ctx_, db(), other_, i.id), kErrNotFound);

  struct Case {
    const char* what;
    void (*change)(Inquiry&);
  };
  // Each case breaks one field of an otherwise valid inquiry, so a failure points to one table
  // check. The read afterwards shows that nothing was stored.
  const Case cases[] = {
      {"departure on arrival", [](Inquiry& x) { x.departure = x.arrival; }},
      {"zero length", [](Inquiry& x) { x.loa_cm = 0; }},
      {"negative draft", [](Inquiry& x) { x.draft_cm = -1; }},
      {"unknown source", [](Inquiry& x) { x.source = "fax"; }},
      {"unknown outcome", [](Inquiry& x) { x.outcome = "won"; }},
  };
  for (const Case& k : cases) {
    Inquiry bad = NewInquiry();
    k.change(bad);
    EXPECT_ANY_THROW(InsertInquiry(ctx_, db(), bad)) << k.what;
    EXPECT_THROW_IS(GetInquiry(ctx_, db(), marina_, bad.id), kErrNotFound);
  }
  // A link to a quote that does not exist fails at commit.
  Inquiry dangling = NewInquiry();
  dangling.quote_id = NewID();
  // The transaction is needed because the link is checked at commit: the insert itself may pass,
  // and the error then comes out of RunInTx with the row rolled back.
  EXPECT_ANY_THROW(
      db().RunInTx(ctx_, [&](const Context& c, Tx& tx) { InsertInquiry(c, tx, dangling); }));
  EXPECT_THROW_IS(GetInquiry(ctx_, db(), marina_, dangling.id), kErrNotFound);
}

TEST_P(InquiriesTest, AnonymousInquiryDropsThePerson) {
  Inquiry i = NewInquiry();
  i.id.clear();
  i.created_by_user_id = user_id_;
  i.draft_cm = 150;
  // The extra microsecond shows that times keep that precision in storage.
  InsertAnonymousInquiry(ctx_, db(), i, now_ + std::chrono::microseconds(1));
  EXPECT_TRUE(ValidID(i.id));
  Inquiry got = GetInquiry(ctx_, db(), marina_, i.id);
  // i was completed in place, so it must equal the stored row, new id and times included.
  EXPECT_EQ(got, i);
  EXPECT_EQ(got.purpose, "transit");
  EXPECT_EQ(got.customer_id, "");
  EXPECT_EQ(got.vessel_id, "");
  EXPECT_EQ(got.created_by_user_id, "");
  EXPECT_EQ(got.created_at, now_ + std::chrono::microseconds(1));
  EXPECT_EQ(got.version, 1);
  EXPECT_EQ(got.term, "annual");
  // An id the caller set is kept.
  Inquiry kept = NewInquiry();
  // Copied before the call, because the function may write to the record.
  std::string id = kept.id;
  InsertAnonymousInquiry(ctx_, db(), kept, now_);
  EXPECT_EQ(GetInquiry(ctx_, db(), marina_, id).id, id);
}

TEST_P(InquiriesTest, UpdateWritesOutcomeLinksAndNotesOnly) {
  Inquiry i = NewInquiry();
  InsertInquiry(ctx_, db(), i);
  Quote q = AddQuote();
  // Taken before the edits, so it keeps the old length and arrival. Those are changed on i only
  // and must not reach the table.
  Inquiry want = i;
  i.outcome = "quoted";
  i.quote_id = q.id;
  i.notes = "quoted";
  i.loa_cm = 5;
  i.arrival = ContractDay(7, 1);
  i.updated_at = now_ + std::chrono::seconds(1);
  UpdateInquiry(ctx_, db(), marina_, 1, i);
  EXPECT_EQ(i.version, 2);
  want.outcome = "quoted";
  want.quote_id = q.id;
  want.notes = "quoted";
  want.updated_at = i.updated_at;
  want.version = 2;
  EXPECT_EQ(GetInquiry(ctx_, db(), marina_, i.id), want);
  // An empty link clears the column.
  want.quote_id.clear();
  // This moves the row from version 2 to 3. Expecting 2 again is then a mismatch, while expecting
  // 3 from the other marina is right about the version but finds no row, so it reports
  // kErrNotFound.
  UpdateInquiry(ctx_, db(), marina_, 2, want);
  EXPECT_EQ(GetInquiry(ctx_, db(), marina_, i.id).quote_id, "");
  EXPECT_THROW_IS(UpdateInquiry(ctx_, db(), marina_, 2, want), kErrVersionMismatch);
  EXPECT_THROW_IS(UpdateInquiry(ctx_, db(), other_, 3, want), kErrNotFound);
}

TEST_P(InquiriesTest, ListPagesNewestFirstAndFiltersOnArrival) {
  std::vector<Inquiry> all;
  // The counts below follow from n: 120 inquiries over three arrival days give 40 a day, and every
  // tenth one is declined, which gives 12.
  for (int n = 0; n < 120; ++n) {
    Inquiry i = NewInquiry();
    i.arrival = ContractDay(6, 1 + n % 3);
    i.departure = i.arrival.AddDays(2);
    if (n % 10 == 0) i.outcome = "declined_no_space";
    InsertInquiry(ctx_, db(), i);
    all.push_back(i);
  }
  std::vector<size_t> sizes;
  std::string cursor;
  std::vector<std::string> seen;
  // Follows the cursors until one is empty: 50, 50 and 20 make up the 120 rows.
  do {
    Page<Inquiry> page = ListInquiries(ctx_, db(), marina_, 50, {}, cursor);
    sizes.push_back(page.items.size());
    for (const Inquiry& i : page.items) seen.push_back(i.id);
    cursor = page.next_cursor;
  } while (!cursor.empty());
  EXPECT_EQ(sizes, (std::vector<size_t>{50, 50, 20}));
  // The last inquiry inserted is the first one seen, so ids must sort in the order they were made.
  EXPECT_EQ(seen.front(), all.back().id);
  EXPECT_EQ(seen.back(), all.front().id);

  // Using the same day for both bounds shows that both are inclusive.
  Page<Inquiry> day = ListInquiries(
      ctx_, db(), marina_, 200, {.from = ContractDay(6, 2), .to = ContractDay(6, 2)}, "");
  EXPECT_EQ(day.items.size(), 40u);
  for (const Inquiry& i : day.items) EXPECT_EQ(i.arrival, ContractDay(6, 2));
  EXPECT_GT(day.items.front().id, day.items.back().id);
  EXPECT_EQ(ListInquiries(ctx_, db(), marina_, 200, {.outcome = "declined_no_space"}, "")
                .items.size(),
            12u);
  // The limit of 0 is accepted here; it is the cursor that throws.
  EXPECT_THROW_IS(ListInquiries(ctx_, db(), marina_, 0, {}, "x"), kErrInvalidCursor);
  EXPECT_TRUE(ListInquiries(ctx_, db(), other_, 0, {}, "").items.empty());
}

VORLO_STORE_SUITE(InquiriesTest);

}  // namespace
}  // namespace vorlo::store
