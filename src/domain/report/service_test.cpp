/*
 * These tests run the cash report against a real database on each store engine, and test the
 * paging helper alone without one. The fixture builds a service with a captured log, an owner and
 * one cash register; each test then adds closed sessions and reads them back through the service.
 * Together they pin the default period, the envelope, the order in which a request is refused, and
 * the page and export limits. The log capture matters as much as the results, since it shows which
 * calls reported a run.
 */
#include "domain/report/service.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "domain/auth/errors.h"
#include "domain/event/testing_test.h"
#include "domain/report/errors.h"
#include "domain/report/frame.h"
#include "store/cash.h"

namespace vorlo::report {
namespace {

class ReportServiceTest : public event::testing::DBTest {
 protected:
  // The base class has to set up first: the database, marina and clock used below come from it.
  // The register is inserted here because every session added later refers to it.
  void SetUp() override {
    DBTest::SetUp();
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .prices = nullptr, .log = capture_.logger()});
    owner_ = User(auth::Role::kOwner);
    reg_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO cash_registers (id, marina_id, code, name, is_default, created_at,"
              " updated_at) VALUES (?, ?, 'main', 'Main', ?, ?, ?)",
              {reg_, marina_.ID(), true, now_, now_});
  }

  // Without a marina the grant is for the fixture's own one. Passing another id makes a user whose
  // role is real but held elsewhere.
  auth::Principal User(auth::Role role, std::string marina = {}) {
    return auth::Principal{.kind = "user", .user_id = store::NewID(),
                           .grants = {{org_id_, marina.empty() ? marina_.ID() : marina, role}}};
  }

  // Inserts a session that is already closed. `expected` and `counted` are stored as the raw text
  // given, so a caller can also plant amounts that do not read; `difference` is stored as passed
  // and is not derived from them.
  std::string AddSession(calendar::Date day, std::string expected, std::string counted,
                         int64_t difference) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO cash_sessions (id, marina_id, register_id, status, opened_at,"
              " business_date, float_cents, closed_at, expected, counted, difference_cents,"
              " created_at, updated_at) VALUES (?, ?, ?, 'closed', ?, ?, 10000, ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), reg_, now_, day, now_, expected, counted, difference, now_,
               now_});
    return id;
  }

  calendar::Date Day(int d) { return calendar::Date::FromCivil(2025, 6, d); }

  log::Capture capture_;
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
  std::string reg_;
};
INSTANTIATE_TEST_SUITE_P(Engines, ReportServiceTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

TEST_P(ReportServiceTest, CashOverTheDefaultPeriodWithItsEnvelope) {
  AddSession(Day(14), R"({"cash":30140,"card_pos":5500})", R"({"cash":29940,"card_pos":5500})",
             -200);
  // An empty object is a valid count with no payment methods, so this session reads as counted 0
  // and not as an error.
  AddSession(Day(15), R"({"card_pos":100})", "{}", 0);
  AddSession(calendar::Date::FromCivil(2024, 12, 31), "{}", "{}", 0);  // last year

  Params p;
  p.section = "";
  // With no dates given the period runs from 1 January to the clock's today, 15 June 2025, which
  // is why the 2024 session is left out.
  calc::CashResult r = svc_->Cash(ctx_, &owner_, marina_.ID(), p);
  EXPECT_EQ(r.envelope.report, "cash");
  EXPECT_EQ(r.envelope.from, calendar::Date::FromCivil(2025, 1, 1));
  EXPECT_EQ(r.envelope.to, Day(15));
  EXPECT_EQ(r.envelope.today, Day(15));
  EXPECT_EQ(r.envelope.section, "sessions");
  EXPECT_TRUE(r.envelope.filters.empty());
  EXPECT_TRUE(r.envelope.ignored_filters.empty());
  EXPECT_EQ(r.envelope.page, (calc::Page{1, 100, 2}));
  ASSERT_EQ(r.records.size(), 2u);
  // The amounts of all payment methods are added up: 30140 + 5500 = 35640 expected, and 29940 +
  // 5500 = 35440 counted, which agrees with the stored difference of -200.
  EXPECT_EQ(r.records[0].expected, money::Cents(35640));
  EXPECT_EQ(r.records[0].counted, money::Cents(35440));
  EXPECT_EQ(r.records[1].expected, money::Cents(100));
  EXPECT_EQ(r.records[1].counted, money::Cents(0));
  EXPECT_EQ(r.totals.sessions, 2);
  EXPECT_EQ(r.totals.difference, money::Cents(-200));
  auto lines = capture_.With("\"msg\":\"report\"");
  ASSERT_EQ(lines.size(), 1u);
  // Both end days count: January to May 2025 has 151 days, and 15 in June make 166.
  EXPECT_NE(lines[0].find("\"days\":166"), std::string::npos) << lines[0];

  // With one record to a page, page 2 holds the second session by day, 15 June, while the total in
  // the envelope stays 2.
  p.page = 2;
  p.page_size = 1;
  p.from = Day(1);
  p.to = Day(30);
  r = svc_->Cash(ctx_, &owner_, marina_.ID(), p);
  EXPECT_EQ(r.envelope.page, (calc::Page{2, 1, 2}));
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].business_date, Day(15));
  // Stored amounts that do not read fail the report naming the session and the column: an
  // amount never counts 0 because it could not be read.
  struct Bad {
    const char* expected;
    const char* counted;
    const char* column;
    bool json;  // PostgreSQL keeps only JSON
  };
  // The cases cover text that is not JSON, JSON that is not an object, an amount that is a string,
  // and a fractional amount. In the third case a readable card_pos beside the bad cash must not
  // rescue the sum.
  const Bad bad[] = {
      {"not json", "{}", "expected", false},
      {"{}", "[1]", "counted", true},
      {R"({"cash":"many","card_pos":100})", "{}", "expected", true},
      {"{}", R"({"cash":1.5})", "counted", true},
  };
  // Incremented before use, so the cases start on 2 June and stay clear of the sessions on 14 and
  // 15 June.
  int day = 1;
  for (const Bad& b : bad) {
    if (!b.json && GetParam() == store::Kind::kPostgres) continue;
    // A day of its own: a closed session stays, and the next case reads only its own day.
    p.from = p.to = Day(++day);
    const std::string id = AddSession(p.from, b.expected, b.counted, 0);
    try {
      svc_->Cash(ctx_, &owner_, marina_.ID(), p);
      ADD_FAILURE() << b.expected << " / " << b.counted << ": no error";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrStoredValue)) << e.what();
      EXPECT_NE(e.message().find(std::string("cash_sessions ") + id + " " + b.column),
                std::string::npos)
          << e.what();
    }
  }
}

TEST_P(ReportServiceTest, AccessComesBeforeEverythingElse) {
  auto code = [&](const auth::Principal* who, Params p) -> std::string {
    try {
      svc_->Cash(ctx_, who, marina_.ID(), std::move(p));
      return "";
    } catch (const Error& e) {
      return e.what();
    }
  };
  auth::Principal office = User(auth::Role::kOffice);
  auth::Principal dock = User(auth::Role::kDock);
  store::MarinaScope elsewhere = AddMarina("altrove");
  auth::Principal stranger = User(auth::Role::kOwner, elsewhere.ID());
  // Both parameter sets are invalid on their own. Sent by the office they must still give the
  // access error, and only the owner gets to see what is wrong with them.
  Params bad;
  bad.report = "charges";
  Params inverted;
  inverted.from = Day(10);
  inverted.to = Day(9);
  EXPECT_EQ(code(&office, {}), "auth: forbidden");
  EXPECT_EQ(code(&office, bad), "auth: forbidden");
  EXPECT_EQ(code(&dock, {}), "auth: forbidden");
  EXPECT_EQ(code(&stranger, {}), "auth: not found");
  EXPECT_EQ(code(nullptr, {}), "auth: unauthenticated");
  // Cash pins its own key, so parameters that name another report are refused and not silently run
  // as cash.
  EXPECT_EQ(code(&owner_, bad), "report: invalid filter report");
  EXPECT_EQ(code(&owner_, inverted), "report: invalid period");
  Params from_only;
  // 2024 is a leap year, so its 366 days and the 166 up to 15 June 2025 make 532.
  from_only.from = calendar::Date::FromCivil(2024, 1, 1);  // to defaults to today: 532 nights
  EXPECT_EQ(code(&owner_, from_only), "report: invalid period");
  EXPECT_EQ(capture_.With("\"msg\":\"report\"").size(), 1u);  // only the run that opened one

  // The operational check admits the office but not the dock.
  EXPECT_NO_THROW(svc_->Check(ctx_, &office, marina_.ID()));
  EXPECT_THROW(svc_->Check(ctx_, &dock, marina_.ID()), Error);
  // The same call succeeds for both users; only the flag tells the office, whose money is hidden,
  // from the owner.
  EXPECT_FALSE(svc_->Authorize(ctx_, &office, marina_.ID(), false).full);
  EXPECT_TRUE(svc_->Authorize(ctx_, &owner_, marina_.ID(), false).full);
}

TEST(ReportFrame, PagesAndExportBounds) {
  std::vector<int> recs(250);
  for (int i = 0; i < 250; ++i) recs[i] = i + 1;
  struct Case { int64_t page, size; int64_t want_page, want_size; size_t n; int first; };
  // Zero page and size fall back to 1 and 100. Page 3 skips 200 of the 250 records and shows 201
  // to 250, page 4 is past the end and empty without an error, and a size of 5000 is cut to 1000.
  const Case cases[] = {
      {0, 0, 1, 100, 100, 1},   {3, 0, 3, 100, 50, 201}, {4, 0, 4, 100, 0, 0},
      {1, 5000, 1, 1000, 250, 1}, {2, 7, 2, 7, 7, 8},
  };
  for (const Case& c : cases) {
    Params p;
    p.report = "cash";
    p.page = c.page;
    p.page_size = c.size;
    calc::Envelope env;
    std::vector<int> got = PageOf(env, calendar::Date{}, recs, p);
    EXPECT_EQ(env.page, (calc::Page{c.want_page, c.want_size, 250})) << c.page;
    ASSERT_EQ(got.size(), c.n) << c.page;
    if (c.n > 0) EXPECT_EQ(got[0], c.first);
    EXPECT_EQ(env.section, "sessions");
  }
  Params csv;
  csv.report = "vessels";
  csv.format = "csv";
  calc::Envelope env;
  // An export ignores the page limit: exactly kMaxExportRecords still passes, and the envelope
  // describes one page as large as the whole list.
  EXPECT_EQ(PageOf(env, calendar::Date{}, std::vector<char>(kMaxExportRecords), csv).size(),
            200000u);
  EXPECT_EQ(env.page, (calc::Page{1, 200000, 200000}));
  EXPECT_EQ(env.section, "");
  csv.format = "xlsx";
  try {
    PageOf(env, calendar::Date{}, std::vector<char>(kMaxExportRecords + 1), csv);
    ADD_FAILURE() << "an export of 200001 records was accepted";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrTooManyRecords));
  }
  // An empty export is valid and gives page 1 with size 0, not the default size of 100.
  EXPECT_EQ(PageOf(env, calendar::Date{}, std::vector<char>{}, csv).size(), 0u);
  EXPECT_EQ(env.page, (calc::Page{1, 0, 0}));
}

}  // namespace
}  // namespace vorlo::report
