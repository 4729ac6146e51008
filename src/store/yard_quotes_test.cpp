/*
 * Runs the yard quote store through insert, versioned update, lookup, line replacement, paged
 * listing and the expiry scan. The set-up stores one charge item and one work type for quote lines
 * to point at. The two builder methods only fill records in memory, with values the store accepts
 * as they stand, so a test changes just the fields it is about and then inserts. Refusals are
 * tested from such an accepted record, which ties the error to the changed field.
 */
#include "store/yard_quotes.h"

#include <gtest/gtest.h>

#include "store/charges_fixture_test.h"
#include "store/work_orders.h"

namespace vorlo::store {
namespace {

// The statement is wrapped in a lambda so that ExpectErr runs it itself, and #stmt passes along
// its source text. A comma outside parentheses, as in a braced list, would split the macro's
// arguments.
#define EXPECT_QUOTE_ERR(stmt, sentinel) \
  ::vorlo::store::idtest::ExpectErr([&] { stmt; }, sentinel, #stmt)

class YardQuoteStoreTest : public ChargeStoreTest {
 protected:
  void SetUp() override {
    // The base goes first because the rows below rely on what it provides.
    ChargeStoreTest::SetUp();
    quote_item_ = AddChargeItem("HAUL");
    quote_type_ = NewID();
    db().Exec(ctx_,
              "INSERT INTO work_types (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, 'HULL', '{}', ?, ?)",
              {quote_type_, marina_.ID(), now_, now_});
  }

  // Each quote in a test needs its own number: a second quote numbered 1 is refused below.
  YardQuote NewYardQuote(int64_t number) {
    YardQuote q;
    q.id = NewID();
    q.number = number;
    q.year = 2026;
    q.customer_id = customer_;
    q.vessel_id = vessel_;
    q.quoted_on = calendar::Date::FromCivil(2026, 3, 1);
    q.valid_until = calendar::Date::FromCivil(2026, 3, 31);
    // Expiry at now_ makes an unchanged draft due at once, since the expiry scan also counts a
    // quote that ends exactly at the time asked for.
    q.expires_at = now_;
    q.job_inputs = q.vessel_overrides = q.snapshot = q.estimated_hours = JSON("{}");
    q.created_at = q.updated_at = now_;
    return q;
  }

  YardQuoteLine NewQuoteLine(int64_t seq) {
    YardQuoteLine l;
    l.id = NewID();
    l.seq = seq;
    // A line taken from an item leaves the package columns unset; they go together with the source
    // "package".
    l.source = "item";
    l.item_id = quote_item_;
    l.work_type_id = quote_type_;
    l.qty_milli = 2000;
    l.unit_cents = 15000;
    l.vat_rate_bp = 2200;
    l.issues = JSON("[]");
    l.created_at = l.updated_at = now_;
    return l;
  }

  std::string quote_item_, quote_type_;
};

TEST_P(YardQuoteStoreTest, QuoteLifecycleAndChecks) {
  YardQuote q = NewYardQuote(1);
  q.deposit_bp = 3000;
  InsertYardQuote(ctx_, db(), marina_, q);
  // A new quote has version 1, which the first update below has to name.
  EXPECT_EQ(q.version, 1);
  YardQuote got = GetYardQuote(ctx_, db(), marina_, true, q.id);
  EXPECT_EQ(got.deposit_bp, 3000);
  // What was not set reads back as unset: no amount, a zero date and a zero time.
  EXPECT_FALSE(got.deposit_cents.has_value());
  EXPECT_TRUE(got.planned_start_on.IsZero());
  EXPECT_TRUE(IsZero(got.sent_at));

  got.status = "accepted";
  got.decided_at = now_;
  EXPECT_THROW(UpdateYardQuote(ctx_, db(), marina_, got, 1, now_), Error);  // no accepted_via
  got.accepted_via = "panel";
  // Naming version 1 still works, so the refused update before it did not advance the row. Success
  // also moves the caller's copy to version 2.
  UpdateYardQuote(ctx_, db(), marina_, got, 1, now_);
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(GetYardQuote(ctx_, db(), marina_, false, q.id).accepted_via, "panel");
  // The row is now at version 2, so an update that still expects 1 is turned away as stale.
  EXPECT_QUOTE_ERR(UpdateYardQuote(ctx_, db(), marina_, got, 1, now_), kErrVersionMismatch);
  // A quote of another marina and an id no quote has look the same to the caller: both are not
  // found.
  EXPECT_QUOTE_ERR(GetYardQuote(ctx_, db(), other_, false, q.id), kErrNotFound);
  EXPECT_QUOTE_ERR(GetYardQuote(ctx_, db(), marina_, false, "q1"), kErrNotFound);

  struct Bad {
    const char* what;
    std::function<void(YardQuote&)> spoil;
  };
  // Each case breaks one rule. Number 1 belongs to the quote inserted above, and valid_until on 1
  // February lies before quoted_on, 1 March.
  const Bad bad[] = {
      {"taken number", [](YardQuote& b) { b.number = 1; }},
      {"variation without order", [](YardQuote& b) { b.kind = "variation"; }},
      {"both deposits", [](YardQuote& b) { b.deposit_bp = 1; b.deposit_cents = 1; }},
      {"validity before quote", [](YardQuote& b) { b.valid_until = calendar::Date::FromCivil(2026, 2, 1); }},
      {"delivery before start", [](YardQuote& b) {
         b.planned_start_on = calendar::Date::FromCivil(2026, 4, 2);
         b.planned_delivery_on = calendar::Date::FromCivil(2026, 4, 1);
       }},
  };
  for (const Bad& b : bad) {
    // Every case starts from a fresh record with the free number 2. It stays free only while the
    // cases before it are refused.
    YardQuote spoilt = NewYardQuote(2);
    b.spoil(spoilt);
    EXPECT_THROW(InsertYardQuote(ctx_, db(), marina_, spoilt), Error) << b.what;
  }
}

TEST_P(YardQuoteStoreTest, LinesAreReplacedTogether) {
  YardQuote q = NewYardQuote(1);
  InsertYardQuote(ctx_, db(), marina_, q);
  // Handed over as seq 2 then 1 and read back by seq, so lines[0], the package line, turns up as
  // got[1].
  std::vector<YardQuoteLine> lines = {NewQuoteLine(2), NewQuoteLine(1)};
  lines[0].source = "package";
  // No package with this id is created here; the line is accepted all the same.
  lines[0].package_id = NewID();
  lines[0].package_version = 3;
  lines[0].package_line_seq = 1;
  lines[0].task = JSON(R"({"title":"Alaggio"})");
  ReplaceYardQuoteLines(ctx_, db(), marina_, q.id, lines);
  std::vector<YardQuoteLine> got = YardQuoteLines(ctx_, db(), marina_, q.id);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].seq, 1);
  EXPECT_TRUE(got[0].task.empty());
  EXPECT_EQ(got[1].package_version, 3);
  EXPECT_FALSE(got[1].task.empty());

  // A failing insert leaves the old lines once the caller rolls back.
  std::vector<YardQuoteLine> broken = {NewQuoteLine(1), NewQuoteLine(1)};
  // Both new lines carry seq 1, so they collide. The error has to leave the lambda for RunInTx to
  // roll back, which also restores the lines already removed.
  EXPECT_THROW(db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    // Passing tx rather than db() keeps the replacement inside the transaction that is undone.
    ReplaceYardQuoteLines(c, tx, marina_, q.id, broken);
  }), Error);
  EXPECT_EQ(YardQuoteLines(ctx_, db(), marina_, q.id).size(), 2u);
  std::vector<YardQuoteLine> half = {NewQuoteLine(1)};
  half[0].package_id = NewID();  // the package columns without the package source
  half[0].package_version = 1;
  half[0].package_line_seq = 1;
  EXPECT_THROW(ReplaceYardQuoteLines(ctx_, db(), marina_, q.id, half), Error);

  std::vector<YardQuoteLine> none;
  // An empty list is valid input and clears the quote's lines.
  ReplaceYardQuoteLines(ctx_, db(), marina_, q.id, none);
  EXPECT_TRUE(YardQuoteLines(ctx_, db(), marina_, q.id).empty());
}

TEST_P(YardQuoteStoreTest, ListFiltersAndExpiry) {
  // The variation c below needs an order to point at, so one is stored first.
  WorkOrder o;
  o.id = NewID();
  o.number = 1;
  o.year = 2026;
  o.customer_id = customer_;
  o.vessel_id = vessel_;
  o.created_at = o.updated_at = now_;
  InsertWorkOrder(ctx_, db(), marina_, o);

  // The draft a ends at now_, b is sent and ended two hours earlier, and c also ends at now_ but
  // is declined.
  YardQuote a = NewYardQuote(1), b = NewYardQuote(2), c = NewYardQuote(3);
  b.vessel_id = vessel2_;
  b.status = "sent";
  b.expires_at = now_ - std::chrono::hours(2);
  c.kind = "variation";
  c.work_order_id = o.id;
  c.status = "declined";
  for (YardQuote* q : {&a, &b, &c}) InsertYardQuote(ctx_, db(), marina_, *q);

  YardQuoteFilter f;
  // Three quotes at two a page: the first page starts with c, the last inserted, and the cursor
  // leads to the one left. An empty next_cursor marks the end.
  Page<YardQuote> page = ListYardQuotes(ctx_, db(), marina_, 2, f);
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].id, c.id);
  f.cursor = page.next_cursor;
  page = ListYardQuotes(ctx_, db(), marina_, 2, f);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_TRUE(page.next_cursor.empty());

  YardQuoteFilter by_vessel;
  by_vessel.vessel_id = vessel2_;
  // A page size of 0 does not mean an empty page: the match still comes back.
  EXPECT_EQ(ListYardQuotes(ctx_, db(), marina_, 0, by_vessel).items.size(), 1u);
  YardQuoteFilter variations;
  variations.kind = "variation";
  variations.work_order_id = o.id;
  EXPECT_EQ(ListYardQuotes(ctx_, db(), marina_, 0, variations).items.size(), 1u);
  YardQuoteFilter malformed;
  // A malformed id in a filter simply matches nothing, whereas a malformed cursor is an error.
  malformed.customer_id = "abc";
  EXPECT_TRUE(ListYardQuotes(ctx_, db(), marina_, 0, malformed).items.empty());
  malformed = {};
  malformed.cursor = "c1";
  EXPECT_QUOTE_ERR(ListYardQuotes(ctx_, db(), marina_, 0, malformed), kErrInvalidCursor);

  // Draft and sent quotes past their end expire, the oldest first, across marinas.
  std::vector<YardQuoteRef> due = ExpiringYardQuotes(ctx_, db(), now_, 200);
  // Only b and a are due; c has the same end as a but its status keeps it out.
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].id, b.id);
  EXPECT_EQ(due[1].id, a.id);
  EXPECT_EQ(ExpiringYardQuotes(ctx_, db(), now_, 1).size(), 1u);
  // Continuing after the first one seen gives the second, after the second nothing.
  std::vector<YardQuoteRef> next = ExpiringYardQuotes(ctx_, db(), now_, 200, due[0]);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].id, a.id);
  EXPECT_EQ(next[0].expires_at, due[1].expires_at);
  EXPECT_TRUE(ExpiringYardQuotes(ctx_, db(), now_, 200, due[1]).empty());
  // Three hours back even b, which ends at now_ minus two hours, is not yet due.
  EXPECT_TRUE(ExpiringYardQuotes(ctx_, db(), now_ - std::chrono::hours(3), 200).empty());
}

VORLO_STORE_SUITE(YardQuoteStoreTest);

}  // namespace
}  // namespace vorlo::store
