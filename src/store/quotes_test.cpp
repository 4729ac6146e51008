// The quote store: quotes round trip, update under a version, list pages and filters, options
// and placements replaced as a whole, the expiry selection and the hold relinking of the
// occupancy ledger, on both engines.
#include "store/quotes.h"

#include <atomic>
#include <set>
#include <thread>

#include "store/db/errors.h"
#include "store/numbering.h"
#include "store/sales_fixture_test.h"

namespace vorlo::store {
namespace {

// The defaulted operator== of Quote compares each field, the policy included, so the tests compare
// whole records and let a stray column change show up.
class QuotesTest : public SalesStoreTest {
 protected:
  // Both sides of a comparison go through this, because the policy may come back from a database
  // with other spacing than the text that was inserted.
  static Quote QuoteNormalized(Quote q) {
    q.policy = q.policy.Compact();
    return q;
  }
};

// Fills the optional fields that an ordinary new quote may leave empty, so a column dropped or
// swapped between insert and scan breaks the equality.
TEST_P(QuotesTest, QuoteRoundTripsAndMalformedIDsAreNotFound) {
  Quote q = NewQuote();
  q.policy = JSON(R"({"notice_days":30})");
  q.notes = "note";
  q.sent_at = now_;
  // One second apart from sent_at, so the two times cannot be mistaken for each other.
  q.link_rotated_at = now_ + std::chrono::seconds(1);
  q.sent_count = 2;
  q.accepted_via = "panel";
  q.created_by_user_id = user_id_;
  InsertQuote(ctx_, db(), q);
  EXPECT_EQ(QuoteNormalized(GetQuote(ctx_, db(), marina_, q.id)), QuoteNormalized(q));
  // The row lock lasts to the end of the transaction, hence LockQuote is exercised inside one.
  EXPECT_EQ(QuoteNormalized(db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
              return LockQuote(c, tx, marina_, q.id);
            })),
            QuoteNormalized(q));
  CountingRunner counting(db());
  // The second id is a real one short of its first character: close to valid, but still malformed.
  for (std::string_view id : {std::string_view("nope"), std::string_view(q.id).substr(1)}) {
    EXPECT_THROW_IS(GetQuote(ctx_, counting, marina_, id), kErrNotFound);
    EXPECT_THROW_IS(LockQuote(ctx_, counting, marina_, id), kErrNotFound);
  }
  // Four lookups, two ids through two functions, and none may reach the database.
  EXPECT_EQ(counting.statements, 0);
  EXPECT_THROW_IS(GetQuote(ctx_, db(), other_, q.id), kErrNotFound);
  // A repeated number of the marina and year is a conflict.
  Quote dup = NewQuote();
  // Only the number is copied; dup keeps an id of its own, so the conflict comes from the number
  // and not from the primary key.
  dup.number = q.number;
  EXPECT_THROW_IS(InsertQuote(ctx_, db(), dup), kErrConflict);
}

// Each case differs from a valid row in one respect, and the refusal must come from the table
// because the store passes the values on unchanged.
TEST_P(QuotesTest, BadRowsAreRefusedByTheTable) {
  Quote q = AddQuote();
  struct Case {
    const char* what;
    std::function<void(Runner&)> insert;
  };
  // In the date case ends_on equals starts_on; as the end is exclusive, that is a stay of no
  // nights.
  std::vector<Case> cases = {
      {"mooring without term", [&](Runner& r) { Quote x = NewQuote(); x.term.clear(); InsertQuote(ctx_, r, x); }},
      {"transit with term", [&](Runner& r) { Quote x = NewQuote("transit"); x.term = "annual"; InsertQuote(ctx_, r, x); }},
      {"ends before starts", [&](Runner& r) { Quote x = NewQuote(); x.ends_on = x.starts_on; InsertQuote(ctx_, r, x); }},
      {"unknown status", [&](Runner& r) { Quote x = NewQuote(); x.status = "open"; InsertQuote(ctx_, r, x); }},
      {"option 4", [&](Runner& r) { InsertQuoteOptions(ctx_, r, {NewOption(q, 4)}); }},
      {"label of 121", [&](Runner& r) { QuoteOption o = NewOption(q, 1); o.label = std::string(121, 'x'); InsertQuoteOptions(ctx_, r, {o}); }},
      {"placement 3", [&](Runner& r) { QuoteOption o = NewOption(q, 2); InsertQuoteOptions(ctx_, r, {o}); InsertQuotePlacements(ctx_, r, {NewPlacement(o, 3, NewID())}); }},
  };
  for (const Case& k : cases) {
    // Each case gets its own transaction, which rolls back when the insert throws. That matters
    // for the placement case, which first inserts a valid option 2 that must vanish too.
    EXPECT_ANY_THROW(db().RunInTx(ctx_, [&](const Context&, Tx& tx) { k.insert(tx); })) << k.what;
  }
  // The one quote left is q, inserted before the cases ran.
  EXPECT_EQ(ListQuotes(ctx_, db(), marina_, 0, {}, "").items.size(), 1u);
  EXPECT_TRUE(OptionsOfQuotes(ctx_, db(), marina_, {q.id}).empty());
  // A label of exactly 120 characters fits.
  QuoteOption o = NewOption(q, 3);
  // Together with the refused label of 121 this pins the limit on both sides.
  o.label = std::string(120, 'x');
  InsertQuoteOptions(ctx_, db(), {o});
}

TEST_P(QuotesTest, UpdateWritesItsColumnsUnderTheVersion) {
  Quote q = AddQuote();
  // Copied before the edits, so it keeps the stored number, sending count and acceptance channel
  // that the update must not touch.
  Quote want = q;
  q.status = "sent";
  q.notes = "sent once";
  q.sent_at = now_;
  q.sent_count = 9;        // not written here
  q.accepted_via = "link";  // not written here
  q.number = 99;            // never changes
  q.updated_at = now_ + std::chrono::seconds(5);
  // The row is still at version 1, so the update matches it and steps both the row and q to 2.
  UpdateQuote(ctx_, db(), marina_, 1, q);
  EXPECT_EQ(q.version, 2);
  want.status = "sent";
  want.notes = "sent once";
  want.sent_at = now_;
  want.updated_at = q.updated_at;
  want.version = 2;
  EXPECT_EQ(QuoteNormalized(GetQuote(ctx_, db(), marina_, q.id)), QuoteNormalized(want));
  // A stale version, and a quote of another marina.
  Quote stale = want;
  // The row now stands at 2, so expecting 1 changes nothing; the quote is then found on the second
  // read, which makes it a mismatch rather than not found.
  EXPECT_THROW_IS(UpdateQuote(ctx_, db(), marina_, 1, stale), kErrVersionMismatch);
  // A refused update leaves the caller's version as it was.
  EXPECT_EQ(stale.version, 2);
  // Version 2 is the right one here, so only the marina filter can cause the failure.
  EXPECT_THROW_IS(UpdateQuote(ctx_, db(), other_, 2, stale), kErrNotFound);
  // SetQuoteM4 writes its three columns and leaves the version alone.
  want.link_rotated_at = now_ + std::chrono::seconds(7);
  want.sent_count = 3;
  want.accepted_via = "link";
  // Since want still carries version 2 and the earlier updated_at, the equality below also proves
  // that neither moved.
  SetQuoteM4(ctx_, db(), marina_, want);
  EXPECT_EQ(QuoteNormalized(GetQuote(ctx_, db(), marina_, q.id)), QuoteNormalized(want));
}

TEST_P(QuotesTest, ListPagesAndFilters) {
  // The two names differ in what follows "vento 50": a literal percent sign or another digit. A
  // search that treats % as a wildcard would match both.
  std::string vessel3 = AddContractVessel(marina_, "vento 50% off");
  std::string vessel4 = AddContractVessel(marina_, "vento 500");
  std::vector<Quote> quotes;
  // 51 quotes are one more than the default page of 50. The numbers run from 1, so index i has
  // number i + 1: the special rows 48, 49 and 50 are numbers 49, 50 and 51.
  for (int i = 0; i < 51; ++i) {
    Quote q = NewQuote(i % 2 == 0 ? "mooring" : "transit");
    if (i == 49) q.vessel_id = vessel3;
    if (i == 50) q.vessel_id = vessel4;
    if (i == 48) q.customer_id = customer2_;
    InsertQuote(ctx_, db(), q);
    quotes.push_back(q);
  }
  // A limit of 0 gives the default page of 50, newest first, which leaves only the oldest quote
  // for the second page.
  Page<Quote> first = ListQuotes(ctx_, db(), marina_, 0, {}, "");
  ASSERT_EQ(first.items.size(), 50u);
  EXPECT_EQ(first.items.front().id, quotes.back().id);
  ASSERT_FALSE(first.next_cursor.empty());
  Page<Quote> second = ListQuotes(ctx_, db(), marina_, 50, {}, first.next_cursor);
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_EQ(second.items[0].id, quotes.front().id);
  // An empty cursor marks the last page.
  EXPECT_TRUE(second.next_cursor.empty());
  EXPECT_EQ(ListQuotes(ctx_, db(), marina_, 500, {}, "").items.size(), 51u);
  EXPECT_THROW_IS(ListQuotes(ctx_, db(), marina_, 0, {}, "bad"), kErrInvalidCursor);

  // Collects numbers into a set, so these checks ignore order; the limit of 200 keeps all 51
  // quotes on one page.
  auto ids = [&](const QuoteFilter& f) {
    std::set<int64_t> numbers;
    for (const Quote& q : ListQuotes(ctx_, db(), marina_, 200, f, "").items) {
      numbers.insert(q.number);
    }
    return numbers;
  };
  // Only "vento 50% off" holds the literal text "50%"; "vento 500" must stay out.
  EXPECT_EQ(ids({.search = "50%"}), (std::set<int64_t>{50}));
  EXPECT_EQ(ids({.search = "vento 50"}), (std::set<int64_t>{50, 51}));
  // The number widens the search instead of narrowing it: quote 12 has neither of the two vessels
  // and joins 50 and 51 through its number alone.
  EXPECT_EQ(ids({.search = "vento 5", .number = 12}), (std::set<int64_t>{12, 50, 51}));
  // As a wildcard the underscore would match any character and so return quotes; taken literally
  // it matches none.
  EXPECT_EQ(ids({.search = "_"}), (std::set<int64_t>{}));
  EXPECT_EQ(ids({.customer_id = customer2_}), (std::set<int64_t>{49}));
  // The filters combine with AND: the only quote of customer2_ has the even index 48 and is
  // therefore a mooring.
  EXPECT_EQ(ids({.kind = "transit", .customer_id = customer2_}), (std::set<int64_t>{}));
  EXPECT_EQ(ids({.status = "sent"}), (std::set<int64_t>{}));
  CountingRunner counting(db());
  Page<Quote> none = ListQuotes(ctx_, counting, marina_, 0, {.customer_id = "x"}, "");
  EXPECT_TRUE(none.items.empty());
  EXPECT_TRUE(none.next_cursor.empty());
  EXPECT_EQ(counting.statements, 0);
  EXPECT_TRUE(ListQuotes(ctx_, db(), other_, 0, {}, "").items.empty());
}

TEST_P(QuotesTest, OptionsAndPlacementsAreReplacedAsAWhole) {
  std::string map = AddContractMap(marina_);
  std::string berth = AddContractBerth(marina_, map, "A1");
  Quote q = AddQuote();
  Quote q2 = AddQuote();
  // Option 2 of q is inserted before option 1, so reading them back in seq order cannot be an
  // accident of insertion order.
  std::vector<QuoteOption> opts = {NewOption(q, 2), NewOption(q, 1), NewOption(q2, 1)};
  opts[0].hold = true;
  opts[0].price_snapshot = JSON(R"({"total":2000})");
  opts[0].fit_override = JSON(R"({"codes":["loa"],"reason":"ok"})");
  InsertQuoteOptions(ctx_, db(), opts);
  Allocation hold = AddHold(map, berth, 1);
  QuoteOptionPlacement p = NewPlacement(opts[0], 1, berth, hold.id);
  // y_cm stays unset on purpose: each of the three position fields must keep its own NULL.
  p.x_cm = 10;
  p.rotation_dd = 900;
  InsertQuotePlacements(ctx_, db(), {p, NewPlacement(opts[1], 1, berth)});
  // Empty lists must be accepted as nothing to do, as an insert without rows would not be valid
  // SQL.
  InsertQuoteOptions(ctx_, db(), {});
  InsertQuotePlacements(ctx_, db(), {});

  // The malformed id in the middle is dropped and the two good ones still count: two options of q
  // and one of q2.
  std::vector<QuoteOption> got = OptionsOfQuotes(ctx_, db(), marina_, {q.id, "bad", q2.id});
  ASSERT_EQ(got.size(), 3u);
  // Groups are ordered by quote id and not by the order of the request.
  EXPECT_EQ(got[0].quote_id, std::min(q.id, q2.id));
  std::vector<QuoteOption> of_q = OptionsOfQuotes(ctx_, db(), marina_, {q.id});
  ASSERT_EQ(of_q.size(), 2u);
  EXPECT_EQ(of_q[0].id, opts[1].id);
  // Second by seq, hence the option inserted first as opts[0]. Its JSON is compacted on this side
  // only, since the literals above are already compact.
  QuoteOption held = of_q[1];
  held.price_snapshot = held.price_snapshot.Compact();
  held.fit_override = held.fit_override.Compact();
  EXPECT_EQ(held, opts[0]);
  std::vector<QuoteOptionPlacement> pl = PlacementsOfOptions(ctx_, db(), marina_, {opts[0].id});
  ASSERT_EQ(pl.size(), 1u);
  EXPECT_EQ(pl[0], p);
  EXPECT_TRUE(PlacementsOfOptions(ctx_, db(), other_, {opts[0].id}).empty());

  CountingRunner counting(db());
  EXPECT_TRUE(OptionsOfQuotes(ctx_, counting, marina_, {"bad", ""}).empty());
  EXPECT_TRUE(PlacementsOfOptions(ctx_, counting, marina_, {"bad"}).empty());
  DeleteQuoteOptions(ctx_, counting, marina_, "not-a-uuid");
  EXPECT_EQ(counting.statements, 0);

  // Goes through the wrong marina with a valid quote id, so the marina condition alone must keep
  // both options.
  DeleteQuoteOptions(ctx_, db(), other_, q.id);
  EXPECT_EQ(OptionsOfQuotes(ctx_, db(), marina_, {q.id}).size(), 2u);
  DeleteQuoteOptions(ctx_, db(), marina_, q.id);
  EXPECT_TRUE(OptionsOfQuotes(ctx_, db(), marina_, {q.id}).empty());
  // Nothing deleted the placements directly; they went with their options by the cascade.
  EXPECT_TRUE(PlacementsOfOptions(ctx_, db(), marina_, {opts[0].id, opts[1].id}).empty());
  EXPECT_EQ(OptionsOfQuotes(ctx_, db(), marina_, {q2.id}).size(), 1u);
}

TEST_P(QuotesTest, QuotesToExpireTakesDraftAndSentDueByNow) {
  // The boundary is inclusive: expiry exactly at now is due, one microsecond later is not.
  // Accepted and declined quotes are long past their time but stay out because of their status.
  struct Case {
    std::string status;
    Time expires_at;
    bool due;
  };
  std::vector<Case> cases = {
      {"sent", now_, true},
      {"draft", now_ - std::chrono::hours(1), true},
      {"draft", now_ + std::chrono::microseconds(1), false},
      {"accepted", now_ - std::chrono::hours(1), false},
      {"declined", now_ - std::chrono::hours(1), false},
  };
  std::vector<std::string> want;
  for (const Case& k : cases) {
    Quote q = NewQuote();
    q.status = k.status;
    q.expires_at = k.expires_at;
    InsertQuote(ctx_, db(), q);
    if (k.due) want.push_back(q.id);
  }
  std::vector<std::string> got;
  for (const Quote& q : QuotesToExpire(ctx_, db(), marina_, 500, now_)) got.push_back(q.id);
  // The selection comes by id while want is in insertion order, so this relies on the fixture's
  // ids rising as quotes are created.
  EXPECT_EQ(got, want);
  EXPECT_EQ(QuotesToExpire(ctx_, db(), marina_, 1, now_).size(), 1u);
  EXPECT_TRUE(QuotesToExpire(ctx_, db(), other_, 500, now_).empty());
}

TEST_P(QuotesTest, QuoteOfAllocationAndRelink) {
  std::string map = AddContractMap(marina_);
  std::string a1 = AddContractBerth(marina_, map, "A1");
  std::string a2 = AddContractBerth(marina_, map, "A2");
  Quote q = AddQuote();
  QuoteOption o = NewOption(q, 1);
  o.hold = true;
  InsertQuoteOptions(ctx_, db(), {o});
  Allocation hold = AddHold(map, a1, 1);
  QuoteOptionPlacement p = NewPlacement(o, 1, a1, hold.id);
  InsertQuotePlacements(ctx_, db(), {p});

  EXPECT_EQ(QuoteOfAllocation(ctx_, db(), marina_, hold.id), q.id);
  // The allocation exists, but a lookup from another marina must find no quote.
  EXPECT_EQ(QuoteOfAllocation(ctx_, db(), other_, hold.id), "");
  EXPECT_EQ(QuoteOfAllocation(ctx_, db(), marina_, NewID()), "");
  CountingRunner counting(db());
  EXPECT_EQ(QuoteOfAllocation(ctx_, counting, marina_, "bad"), "");
  EXPECT_EQ(counting.statements, 0);

  // The hold moves to another berth on a dynamic position: the placement follows.
  Allocation moved = AddHold(map, a2, 2);
  // The position is set on the local record only, after the hold was stored, so the relink has to
  // take it from its argument and not read it from the ledger.
  moved.x_cm = 120;
  moved.y_cm = 40;
  moved.rotation_dd = 1800;
  Time later = now_ + std::chrono::seconds(30);
  EXPECT_TRUE(RelinkQuotePlacement(ctx_, db(), marina_, moved, hold.id, later));
  // Fields not overwritten below, such as the resource type, seq and created_at, must survive the
  // relink.
  QuoteOptionPlacement want = p;
  want.allocation_id = moved.id;
  want.resource_id = a2;
  want.x_cm = 120;
  want.y_cm = 40;
  want.rotation_dd = 1800;
  want.first_night = moved.first_night;
  want.last_night = moved.last_night;
  want.updated_at = later;
  EXPECT_EQ(PlacementsOfOptions(ctx_, db(), marina_, {o.id}), std::vector{want});
  EXPECT_EQ(QuoteOfAllocation(ctx_, db(), marina_, moved.id), q.id);
  EXPECT_EQ(QuoteOfAllocation(ctx_, db(), marina_, hold.id), "");
  // Nothing holds the old allocation any more, and another marina never matches.
  EXPECT_FALSE(RelinkQuotePlacement(ctx_, db(), marina_, moved, hold.id, later));
  EXPECT_FALSE(RelinkQuotePlacement(ctx_, db(), other_, hold, moved.id, later));
  // The undo swaps them back, clearing the position the old hold did not have.
  EXPECT_TRUE(RelinkQuotePlacement(ctx_, db(), marina_, hold, moved.id, now_));
  EXPECT_EQ(PlacementsOfOptions(ctx_, db(), marina_, {o.id}), std::vector{p});
}

// Draws a number and inserts the quote in one transaction per thread; draws that handed out a
// number twice would break the unique (marina, year, number).
TEST_P(QuotesTest, ConcurrentDrawsNumberQuotesWithoutConflicts) {
  constexpr int kDraws = 16;
  std::atomic<int> ready{0}, failures{0};
  std::vector<std::thread> threads;
  std::vector<int64_t> numbers(kDraws);
  for (int i = 0; i < kDraws; ++i) {
    threads.emplace_back([&, i] {
      Context ctx;
      // Every thread waits until all 16 have arrived, so the transactions start as close together
      // as possible.
      ready.fetch_add(1);
      while (ready.load() < kDraws) std::this_thread::yield();
      try {
        // Each thread writes only its own element of a vector sized beforehand, so no lock is
        // needed.
        numbers[i] = db().RunInTx(ctx, [&](const Context& c, Tx& tx) {
          Quote q = NewQuote();
          q.number = NextNumber(c, tx, marina_, 2025, "quote");
          InsertQuote(c, tx, q);
          return q.number;
        });
      } catch (const Error& e) {
        ++failures;
        ADD_FAILURE() << "draw " << i << ": " << e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Sixteen distinct numbers with lowest 1 and highest 16 can only be 1 to 16 without a gap.
  std::set<int64_t> got(numbers.begin(), numbers.end());
  EXPECT_EQ(got.size(), static_cast<size_t>(kDraws));
  EXPECT_EQ(*got.begin(), 1);
  EXPECT_EQ(*got.rbegin(), kDraws);
}

// Both writers expect version 1; whichever comes second must find the row at 2 and fail instead of
// overwriting the first one's notes.
TEST_P(QuotesTest, ConcurrentUpdatesOfOneVersionLetOneThrough) {
  Quote q = AddQuote();
  std::atomic<int> ready{0}, ok{0}, mismatches{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      Context ctx;
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      try {
        db().RunInTx(ctx, [&](const Context& c, Tx& tx) {
          // Each writer works on a copy, because UpdateQuote changes the version of the record it
          // is given and q is shared between the threads.
          Quote mine = q;
          mine.notes = "writer " + std::to_string(i);
          UpdateQuote(c, tx, marina_, 1, mine);
        });
        // Counted only after RunInTx has returned, so a failure in the commit would not pass as a
        // success.
        ++ok;
      } catch (const Error& e) {
        if (errors::Is(e, kErrVersionMismatch)) {
          ++mismatches;
        } else {
          ADD_FAILURE() << e.what();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(mismatches.load(), 1);
  // Version 2 and not 3: only one of the two updates took effect.
  EXPECT_EQ(GetQuote(ctx_, db(), marina_, q.id).version, 2);
}

// TEST_P bodies run only for an instantiated suite, so without this line none of the tests above
// would execute.
VORLO_STORE_SUITE(QuotesTest);

}  // namespace
}  // namespace vorlo::store
