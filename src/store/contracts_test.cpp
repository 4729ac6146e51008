/*
 * Runs the contract store's functions against a real database on each engine under test. The tests
 * build a record with the fixture, write it, read it back and compare whole records, so a column
 * that is lost, swapped or wrongly changed shows up. Errors the store raises itself are matched by
 * kind, while the database's own refusals are checked not to be reported as conflicts. Where the
 * contract promises no statement, a CountingRunner around the database has to stay at zero. The
 * last test leaves the single thread and draws contract numbers in parallel transactions.
 */
#include "store/contracts.h"

#include <atomic>
#include <set>
#include <thread>

#include "store/contracts_fixture_test.h"
#include "store/identity_test.h"
#include "store/numbering.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class ContractsTest : public ContractStoreTest {};

TEST_P(ContractsTest, InsertReadsBackEveryColumnAndNumbersAreUniquePerKindAndYear) {
  Contract c = NewContract("transit");
  c.status = "confirmed";
  c.billing_customer_id = customer2_;
  c.channel = "online";
  c.price_snapshot = JSON(R"({"total":1200})");
  c.engine_version = 3;
  c.total_cents = 120000;
  c.deposit_cents = 20000;
  c.policy = JSON(R"({"notice_days":30})");
  c.expected_arrival_time = "14:30";
  c.notes = "Ormeggio <lato> & \"nord\"";
  // The activation, confirmation and signature times lie one, two and three seconds after now_, so
  // two columns exchanged in the insert or the scan cannot compare equal.
  c.activated_at = now_ + std::chrono::seconds(1);
  c.confirmed_at = now_ + std::chrono::seconds(2);
  c.confirmed_by_user_id = user_id_;
  c.confirmation_source = "provider";
  c.confirmation_ref = "REF-1";
  c.pay_at_departure = true;
  c.terminated_on = ContractDay(6, 1);
  c.signed_at = now_ + std::chrono::seconds(3);
  c.signed_document_id = NewID();
  c.termination_amount_cents = 0;  // zero is a real amount, not NULL
  c.installment_plan_version = 2;
  c.charter = true;
  c.created_by_user_id = user_id_;
  InsertContract(ctx_, db(), c);
  EXPECT_EQ(Normalized(GetContract(ctx_, db(), marina_, c.id)), c);
  // Called outside a transaction, so this checks what LockContract reads, not how long it holds
  // the row.
  EXPECT_EQ(Normalized(LockContract(ctx_, db(), marina_, c.id)), c);

  Contract plain = AddContract();
  Contract got = Normalized(GetContract(ctx_, db(), marina_, plain.id));
  EXPECT_EQ(got, plain);
  EXPECT_FALSE(got.termination_amount_cents.has_value());

  // Same marina, kind, year and number: conflict; another kind or year: accepted.
  Contract dup = NewContract("mooring", plain.number);
  ExpectErr([&] { InsertContract(ctx_, db(), dup); }, kErrConflict, "number repeated");
  // The record keeps its id: the refused insert stored nothing, so the id is still free and the
  // year is the one thing that changed.
  dup.year = 2026;
  EXPECT_NO_THROW(InsertContract(ctx_, db(), dup));
  Contract storage = NewContract("storage", plain.number);
  EXPECT_NO_THROW(InsertContract(ctx_, db(), storage));
  ExpectErr([&] { InsertContract(ctx_, db(), plain); }, kErrConflict, "id repeated");

  CountingRunner counting(db());
  // One id is a character short, one has the right length but ends in a letter that is not
  // hexadecimal, and one is empty.
  for (std::string_view bad : {std::string_view("0190a3c2-7d4e-7b1a-9c3f-2e5d6f7a8b9"),
                               std::string_view("0190a3c2-7d4e-7b1a-9c3f-2e5d6f7a8b9z"),
                               std::string_view("")}) {
    ExpectErr([&] { GetContract(ctx_, counting, marina_, bad); }, kErrNotFound, bad);
    ExpectErr([&] { ContractByLine(ctx_, counting, marina_, bad); }, kErrNotFound, bad);
  }
  EXPECT_EQ(counting.statements, 0);
  ExpectErr([&] { GetContract(ctx_, db(), other_, plain.id); }, kErrNotFound, "other marina");

  // "nope" is dropped for its form and the fresh id matches no row, which leaves two. They are
  // passed with the contract created later in front, yet must come back ascending.
  auto by_ids = ContractsByIDs(ctx_, db(), marina_, {plain.id, "nope", c.id, NewID()});
  ASSERT_EQ(by_ids.size(), 2u);
  EXPECT_LT(by_ids[0].id, by_ids[1].id);
}

TEST_P(ContractsTest, DatabaseRefusesContractsOutsideTheirRules) {
  struct Case {
    const char* what;
    void (*change)(Contract&);
  };
  const Case cases[] = {
      {"transit confirmed without customer",
       [](Contract& c) {
         // The term is cleared along with the kind because NewContract gave the mooring an annual
         // one; the case is about the missing customer.
         c.kind = "transit";
         c.term.clear();
         c.status = "confirmed";
         c.customer_id.clear();
       }},
      {"mooring without term", [](Contract& c) { c.term.clear(); }},
      {"storage held", [](Contract& c) { c.kind = "storage"; c.status = "held"; }},
      {"transit draft", [](Contract& c) { c.kind = "transit"; c.status = "draft"; }},
      {"end not after start", [](Contract& c) { c.ends_on = c.starts_on; }},
      {"empty policy", [](Contract& c) { c.policy = JSON(); }},
      {"arrival time not HH:MM", [](Contract& c) { c.expected_arrival_time = "9:00"; }},
      {"vessel of no marina row", [](Contract& c) { c.vessel_id = NewID(); }},
  };
  for (const Case& k : cases) {
    Contract c = NewContract();
    k.change(c);
    try {
      InsertContract(ctx_, db(), c);
      ADD_FAILURE() << k.what << ": stored";
    } catch (const Error& e) {
      // InsertContract turns repeated ids and numbers into kErrConflict and passes check and
      // reference violations on. A conflict here would mean that a case hit a unique key instead
      // of the rule it names.
      EXPECT_FALSE(errors::Is(e, kErrConflict)) << k.what << ": " << e.what();
    }
    ExpectErr([&] { GetContract(ctx_, db(), marina_, c.id); }, kErrNotFound, k.what);
  }
  // A held transit may still lack its customer.
  Contract held = NewContract("transit");
  held.customer_id.clear();
  EXPECT_NO_THROW(InsertContract(ctx_, db(), held));
}

TEST_P(ContractsTest, UpdateWritesItsColumnsUnderTheVersionAndM4TheRest) {
  Contract c = AddContract();
  // want collects what the row should hold, while u carries the attempted changes. Comparing whole
  // records later also proves that the columns u may not change were left alone.
  Contract want = c;
  Contract u = c;
  u.status = "active";
  u.billing_customer_id = customer2_;
  u.total_cents = 990;
  u.hold_lost = true;
  u.notes = "changed";
  u.activated_at = now_;
  u.updated_at = now_ + std::chrono::minutes(1);
  // Columns fixed at insert, and those of SetContractM4, stay whatever the record says.
  u.kind = "storage";
  u.term = "monthly";
  u.number = 99;
  u.year = 2030;
  u.vessel_id = vessel2_;
  u.channel = "api";
  u.charter = true;
  u.installment_plan_version = 5;

  // The row is at version 1 and the call expects 2. A copy is used so that the next check can show
  // that a failed update does not advance the record's version either.
  Contract stale = u;
  ExpectErr([&] { UpdateContract(ctx_, db(), marina_, 2, stale); }, kErrVersionMismatch, "stale");
  EXPECT_EQ(stale.version, 1);
  EXPECT_EQ(Normalized(GetContract(ctx_, db(), marina_, c.id)), want)
      << "a stale update changes nothing";
  Contract missing = u;
  missing.id = NewID();
  ExpectErr([&] { UpdateContract(ctx_, db(), marina_, 1, missing); }, kErrNotFound, "missing");
  // This call takes u itself. Since it fails, u stays at version 1 and can be used for the real
  // update below.
  ExpectErr([&] { UpdateContract(ctx_, db(), other_, 1, u); }, kErrNotFound, "other marina");

  UpdateContract(ctx_, db(), marina_, 1, u);
  EXPECT_EQ(u.version, 2);
  Contract got = Normalized(GetContract(ctx_, db(), marina_, c.id));
  // Just the columns that UpdateContract writes are carried over; want keeps the kind, term,
  // number, year, vessel, channel, charter flag and plan version of the insert, although u holds
  // other values for them.
  want.status = "active";
  want.billing_customer_id = customer2_;
  want.total_cents = 990;
  want.hold_lost = true;
  want.notes = "changed";
  want.activated_at = now_;
  want.updated_at = u.updated_at;
  want.version = 2;
  EXPECT_EQ(got, want);

  // The second statement: no version test, no version step, a missing row is no error.
  u.signed_at = now_;
  u.suspend_reason = "arrears";
  u.termination_amount_cents = -500;
  // u still carries the second vessel, the charter flag and plan version 5 from above, which the
  // first statement passed over and this one writes.
  SetContractM4(ctx_, db(), marina_, u);
  got = GetContract(ctx_, db(), marina_, c.id);
  EXPECT_EQ(got.vessel_id, vessel2_);
  EXPECT_TRUE(got.charter);
  EXPECT_EQ(got.installment_plan_version, 5);
  EXPECT_EQ(got.signed_at, now_);
  EXPECT_EQ(got.suspend_reason, "arrears");
  EXPECT_EQ(got.termination_amount_cents, std::optional<int64_t>(-500));
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.kind, "mooring");
  EXPECT_EQ(got.number, c.number);
  EXPECT_NO_THROW(SetContractM4(ctx_, db(), marina_, missing));
}

TEST_P(ContractsTest, ListFiltersAndPages) {
  Contract a = AddContract();  // customer_, vessel_ "aria ab123", Jan 1 .. Dec 31
  Contract b = NewContract();
  b.customer_id = customer2_;
  b.billing_customer_id = customer_;
  b.vessel_id = vessel2_;
  b.starts_on = ContractDay(6, 1);
  b.ends_on = ContractDay(6, 10);
  // Set by hand for the search by number below; the fixture's counter has only reached 2 or so
  // here, so 12 meets no other contract.
  b.number = 12;
  InsertContract(ctx_, db(), b);
  Contract t = NewContract("transit");
  t.customer_id = customer2_;
  t.vessel_id = vessel2_;
  t.starts_on = ContractDay(6, 10);
  t.ends_on = ContractDay(6, 12);
  InsertContract(ctx_, db(), t);
  Contract other = NewContract();
  other.marina_id = other_.ID();
  // customer_ belongs to the first marina, so this contract goes without one and gets a vessel of
  // its own marina. It must not appear in any list below.
  other.customer_id.clear();
  other.vessel_id = AddContractVessel(other_, "aria");
  InsertContract(ctx_, db(), other);

  auto ids = [&](const ContractFilter& f) {
    std::vector<std::string> out;
    for (const Contract& c : ListContracts(ctx_, db(), marina_, 0, f, "").items) {
      out.push_back(c.id);
    }
    return out;
  };
  using V = std::vector<std::string>;
  ContractFilter f;
  // Newest first relies on ids that rise in order of creation: a, then b, then t.
  EXPECT_EQ(ids(f), (V{t.id, b.id, a.id}));
  f.kind = "transit";
  EXPECT_EQ(ids(f), V{t.id});
  f = {};
  f.customer_id = customer_;
  // a is held by customer_ and b is billed to them; t names customer2_ alone and stays out.
  EXPECT_EQ(ids(f), (V{b.id, a.id})) << "holder or billed customer";
  f = {};
  f.vessel_id = vessel2_;
  EXPECT_EQ(ids(f), (V{t.id, b.id}));
  f = {};
  // On 10 June b has just ended and t begins, while a runs all year. On 1 June, tested next, b is
  // on its first day and t has not started.
  f.active_on = ContractDay(6, 10);
  EXPECT_EQ(ids(f), (V{t.id, a.id})) << "the end day is not part of the contract";
  f.active_on = ContractDay(6, 1);
  EXPECT_EQ(ids(f), (V{b.id, a.id}));
  f = {};
  // b arrives on 1 June, the first day of the range, so the lower bound is included; a arrived in
  // January and t comes on the 10th, a day after the upper bound.
  f.arrival_from = ContractDay(6, 1);
  f.arrival_to = ContractDay(6, 9);
  EXPECT_EQ(ids(f), V{b.id});
  f = {};
  f.number = 12;
  EXPECT_EQ(ids(f).size(), 3u) << "a number without search text counts for nothing";
  f.search = "ab12";
  EXPECT_EQ(ids(f), (V{b.id, a.id})) << "number 12 or the vessel's text";
  f.number = 0;
  EXPECT_EQ(ids(f), V{a.id});
  // Taken as a wildcard it would match the text of each vessel; taken literally it matches none.
  f.search = "%";
  EXPECT_TRUE(ids(f).empty()) << "wildcards are literal";

  CountingRunner counting(db());
  // The plus turns each lambda into a plain function pointer. Two lambdas have two different
  // types, and the braced list would not compile without a common one.
  for (auto set : {+[](ContractFilter& x) { x.customer_id = "not-a-uuid"; },
                   +[](ContractFilter& x) { x.vessel_id = "not-a-uuid"; }}) {
    ContractFilter bad;
    set(bad);
    Page<Contract> p = ListContracts(ctx_, counting, marina_, 10, bad, "");
    EXPECT_TRUE(p.items.empty());
    EXPECT_TRUE(p.next_cursor.empty());
  }
  EXPECT_EQ(counting.statements, 0);
  ExpectErr([&] { ListContracts(ctx_, counting, marina_, 10, {}, "garbage"); }, kErrInvalidCursor);

  std::vector<std::string> seen;
  std::string cursor;
  int pages = 0;
  // With one contract to a page, the third page has to come back without a cursor: a fourth would
  // be empty and fail the size check. The limit of 10 ends the loop should the cursor never run
  // out.
  do {
    Page<Contract> p = ListContracts(ctx_, db(), marina_, 1, {}, cursor);
    ASSERT_EQ(p.items.size(), 1u);
    seen.push_back(p.items[0].id);
    cursor = p.next_cursor;
    ++pages;
  } while (!cursor.empty() && pages < 10);
  EXPECT_EQ(seen, (V{t.id, b.id, a.id}));
}

TEST_P(ContractsTest, LinesAreNumberedPerContractAndCheckedByTheDatabase) {
  Contract c = AddContract();
  Contract d = AddContract();
  EXPECT_EQ(NextLineSeq(ctx_, db(), marina_, c.id), 1);
  EXPECT_EQ(NextLineSeq(ctx_, db(), marina_, "anything"), 1);
  CountingRunner counting(db());
  InsertContractLines(ctx_, counting, {});
  EXPECT_EQ(counting.statements, 0);
  EXPECT_TRUE(LinesOfContracts(ctx_, counting, marina_, {"x", ""}).empty());
  EXPECT_EQ(counting.statements, 0);

  // Seq 2 goes in before seq 1, so the sorted result below cannot come from the order of
  // insertion.
  std::vector<ContractLine> lines = {NewLine(c, 2), NewLine(c, 1, "berth"), NewLine(d, 1, "land_resource")};
  InsertContractLines(ctx_, db(), lines);
  // The highest seq of c is 2, which gives 3; the line of d does not count.
  EXPECT_EQ(NextLineSeq(ctx_, db(), marina_, c.id), 3);
  auto got = LinesOfContracts(ctx_, db(), marina_, {d.id, c.id});
  ASSERT_EQ(got.size(), 3u);
  // Lines are sorted by contract id first, and the test does not assume which of the two is
  // smaller, so it prepares the expected order for both.
  std::vector<ContractLine> want = c.id < d.id
                                       ? std::vector<ContractLine>{lines[1], lines[0], lines[2]}
                                       : std::vector<ContractLine>{lines[2], lines[1], lines[0]};
  EXPECT_EQ(got, want);
  EXPECT_EQ(ContractByLine(ctx_, db(), marina_, lines[2].id).id, d.id);
  ExpectErr([&] { ContractByLine(ctx_, db(), other_, lines[2].id); }, kErrNotFound);
  ExpectErr([&] { ContractByLine(ctx_, db(), marina_, NewID()); }, kErrNotFound);

  // A repeated seq is the database's own error; a multi-row insert with one bad row stores none.
  struct Case {
    const char* what;
    std::vector<ContractLine> rows;
  };
  // Clearing the type after NewLine keeps line_kind at "resource", the mismatch wanted here; the
  // next record does the reverse with a service line.
  ContractLine no_type = NewLine(c, 8, "berth");
  no_type.resource_type.clear();
  ContractLine typed_service = NewLine(c, 9);
  typed_service.resource_type = "berth";
  ContractLine unknown_item = NewLine(c, 10);
  unknown_item.item_id = NewID();
  const Case cases[] = {
      {"repeated seq", {NewLine(c, 7), NewLine(c, 1)}},
      {"resource line without type", {NewLine(c, 7), no_type}},
      {"service line with type", {NewLine(c, 7), typed_service}},
      {"item that does not exist", {NewLine(c, 7), unknown_item}},
  };
  for (const Case& k : cases) {
    try {
      InsertContractLines(ctx_, db(), k.rows);
      ADD_FAILURE() << k.what << ": stored";
    } catch (const Error& e) {
      EXPECT_FALSE(errors::Is(e, kErrConflict)) << k.what;
    }
    // Each case pairs a good line of seq 7 with a bad one. The count stays at the two lines stored
    // earlier, which shows that the good row went with the bad, and lets every case use seq 7
    // again.
    EXPECT_EQ(LinesOfContracts(ctx_, db(), marina_, {c.id}).size(), 2u) << k.what;
  }
}

TEST_P(ContractsTest, ConcurrentDrawsNumberContractsWithoutGapsOrConflicts) {
  const MarinaScope scope = marina_;
  // A draw rolled back is handed out again.
  try {
    db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      EXPECT_EQ(NextNumber(c, tx, scope, 2025, "mooring"), 1);
      // The exception leaves the transaction's function, which rolls the draw back. The threads
      // below must therefore start at 1 again.
      throw Error("rolled back");
    });
  } catch (const Error&) {
  }
  constexpr int kDraws = 16;
  std::atomic<int> ready{0}, failures{0};
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes its own slot, so the results need no
  // lock.
  std::vector<int64_t> numbers(kDraws);
  for (int i = 0; i < kDraws; ++i) {
    threads.emplace_back([&, i] {
      Context ctx;
      // Each thread reports in and then waits until all 16 are there, so that the draws really
      // compete.
      ready.fetch_add(1);
      while (ready.load() < kDraws) std::this_thread::yield();
      try {
        numbers[i] = db().RunInTx(ctx, [&](const Context& c, Tx& tx) {
          // The explicit 1 keeps NewContract away from the fixture's shared numbers_ counter,
          // which threads must not advance at the same time. It is replaced by the drawn number on
          // the next line.
          Contract k = NewContract("mooring", 1);
          k.number = NextNumber(c, tx, scope, 2025, "mooring");
          InsertContract(c, tx, k);
          return k.number;
        });
      } catch (const Error& e) {
        // An exception that escaped a thread's function would end the whole process, so it is
        // caught, counted and reported here.
        ++failures;
        ADD_FAILURE() << "draw " << i << ": " << e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<int64_t> got(numbers.begin(), numbers.end());
  // Sixteen distinct numbers with 1 as the lowest and 16 as the highest leave no room for a gap or
  // a repeat.
  EXPECT_EQ(got.size(), static_cast<size_t>(kDraws));
  EXPECT_EQ(*got.begin(), 1);
  EXPECT_EQ(*got.rbegin(), kDraws);
}

VORLO_STORE_SUITE(ContractsTest);

}  // namespace
}  // namespace vorlo::store
