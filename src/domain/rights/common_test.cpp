/*
 * Checks the millesimal side of the rights domain at two levels: the parser that turns pasted CSV
 * text into berth entries, and the service calls that run against a database. The parser test
 * feeds texts to ParseEntriesCSV and compares a flattened string of accepted and rejected rows.
 * The service tests take a table from draft to active to archived, passing the version that the
 * previous successful write produced, so their steps depend on order. Refused calls are run
 * through Fields, whose result is compared as a list of strings, and are followed in places by
 * checks that version, entries and audit count did not move.
 */
#include <gtest/gtest.h>

#include "csvimport/errors.h"
#include "domain/rights/rights_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::rights {
namespace {

// Keyed by code, the same text a CSV row carries in its first column. A1 and A10 share a prefix,
// so a lookup by prefix would show up as a wrong berth.
std::map<std::string, store::Berth> MillBerths() {
  std::map<std::string, store::Berth> out;
  for (std::string code : {"A1", "A2", "A10", "S1"}) {
    store::Berth b;
    b.id = "id-" + code;
    b.code = code;
    out[code] = b;
  }
  return out;
}

// Puts accepted entries before rejected rows whatever their order in the text, and ends each with
// a space, which is why the expected strings have a trailing one. A rejected row reads
// row:code/field/ref, as in "2:duplicate/berth_code/A1 ".
std::string Issues(const ParsedEntries& p) {
  std::string out;
  for (const auto& e : p.Accepted) out += e.BerthCode + "=" + std::to_string(e.Millis) + " ";
  for (const auto& i : p.Rejected) {
    out += std::to_string(i.row) + ":" + i.code + "/" + i.field + "/" + i.ref + " ";
  }
  return out;
}

TEST(RightsEntriesCSV, RowsAreTakenOrRejectedByTheFirstRuleThatFails) {
  struct Case {
    std::string text;
    std::string want;
  };
  // A header is skipped only as the first row; on row 2 it is an ordinary row with a bad number.
  // Both 0 and 1000 are in range. A row refused for its range does not claim its berth, so A1;2000
  // followed by A1;500 keeps the second. Blank rows and a lone separator are not counted, so the
  // A1 on the third line is reported as row 1.
  const std::vector<Case> cases = {
      {"codice;millesimi\nA1;600\nA2;400\n", "A1=600 A2=400 "},
      {"A1;600\ncodice;millis\n", "A1=600 2:invalid/millis/codice "},
      {"A1,600,x;y\nA2,400\n", "A1=600 A2=400 "},
      {"A1;1000\nA2;0\nA10;1001\nA10;-1\nA10;12.5\n",
       "A1=1000 A2=0 3:out_of_range/millis/A10 4:out_of_range/millis/A10 5:invalid/millis/A10 "},
      {"A1;500\n A1 ; 500\n", "A1=500 2:duplicate/berth_code/A1 "},
      {"A1;2000\nA1;500\n", "A1=500 1:out_of_range/millis/A1 "},
      {"a1;500\n", "1:unknown_berth/berth_code/a1 "},
      {"\n;\nA1\n\nA2;+7\n", "A2=7 1:columns// "},
      {"S1;100\n", "1:ambiguous_berth/berth_code/S1 "},
      {"", ""},
  };
  for (const Case& c : cases) {
    // S1 is also among the known berths, so its case shows that the ambiguous set wins over a
    // successful lookup.
    EXPECT_EQ(Issues(ParseEntriesCSV(c.text, MillBerths(), {"S1"})), c.want) << c.text;
  }
  // The byte 0xff can't occur in UTF-8, and it fails the whole text with an exception instead of
  // rejecting one row.
  EXPECT_THROW(ParseEntriesCSV("A1;\xff\n", MillBerths(), {}), Error);
  std::string big;
  // Counting from 0 through 5000 gives 5001 rows. The expected result is an exception for the
  // whole text, not thousands of duplicate rows.
  for (int i = 0; i <= 5000; ++i) big += "A1;1\n";
  try {
    ParseEntriesCSV(big, MillBerths(), {});
    // Without this the test would pass when nothing is thrown, since the only other check sits in
    // the catch block.
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, csvimport::kErrInvalidCSV)) << e.what();
  }
}

class RightsMillesimalTest : public testing::RightsTest {
 protected:
  // Counts the whole log without a filter, so callers compare a value taken before a refused call
  // with one taken after it.
  int64_t Audits() { return Count("SELECT COUNT(*) FROM audit_log"); }
  std::string Code(int i) { return "B" + std::to_string(i + 1); }
};
VORLO_DB_SUITE(RightsMillesimalTest);

TEST_P(RightsMillesimalTest, CreateTrimsAndMeasuresNameAndCode) {
  // Both limits are exceeded by one, 121 over 120 and 33 over 32, and both fields are reported by
  // the one call.
  EXPECT_EQ(Fields([&] {
              svc_->CreateMillesimalTable(ctx_, owner_, marina_.ID(), std::string(121, 'n'),
                                          std::string(33, 'c'));
            }),
            (std::vector<std::string>{"name/invalid", "code/invalid"}));
  EXPECT_EQ(Fields([&] { svc_->CreateMillesimalTable(ctx_, owner_, marina_.ID(), "  ", "G"); }),
            (std::vector<std::string>{"name/invalid"}));
  // The raw name has 122 characters and the raw code 33, yet both pass, because the length is
  // measured after trimming.
  MillesimalTable t = svc_->CreateMillesimalTable(
      ctx_, owner_, marina_.ID(), " " + std::string(120, 'n') + " ", " " + std::string(32, 'c'));
  EXPECT_EQ(t.Row.name, std::string(120, 'n'));
  EXPECT_EQ(t.Row.code, std::string(32, 'c'));
  EXPECT_EQ(t.Row.status, "draft");
  EXPECT_EQ(t.Row.version, 1);
  // The name differs, so the conflict comes from the code alone. The stored code is the trimmed
  // one, which is what this call collides with.
  EXPECT_EQ(Fields([&] {
              svc_->CreateMillesimalTable(ctx_, owner_, marina_.ID(), "Other",
                                          std::string(32, 'c'));
            }),
            (std::vector<std::string>{"store: conflict"}));
  auth::Principal none{.kind = "user", .user_id = user_id_,
                       .grants = {{org_id_, marina_.ID(), auth::Role::kNone}}};
  EXPECT_THROW(svc_->ListMillesimalTables(ctx_, none, marina_.ID()), Error);
  // A size of 1 also proves that the refused creations above left no table behind.
  EXPECT_EQ(svc_->ListMillesimalTables(ctx_, key_, marina_.ID()).size(), 1u);
}

TEST_P(RightsMillesimalTest, EntriesAreReplacedThenTheTableActivatesAtExactly1000) {
  MillesimalTable t = svc_->CreateMillesimalTable(ctx_, owner_, marina_.ID(), "Generale", "G");
  const std::string id = t.Row.id;
  const auto& b = harbour_.berths;
  // Refusals of a list leave the table as it was.
  struct Bad {
    std::vector<MillesimalEntryInput> entries;
    int64_t version;
    std::string want;
  };
  // All 5001 entries name the same berth, so getting too_many alone shows that the count is tested
  // before duplicates.
  std::vector<MillesimalEntryInput> many(5001, {b[0], 0});
  // The table is at version 1, so only the first case is stale. A malformed berth id gives the
  // same not found answer as a well-formed unknown one.
  const std::vector<Bad> bad = {
      {{{b[0], 500}}, 2, "rights: version mismatch"},
      {many, 1, "entries/too_many"},
      {{{b[0], 500}, {b[1], 1001}}, 1, "entries/out_of_range"},
      {{{b[0], -1}}, 1, "entries/out_of_range"},
      {{{b[0], 500}, {b[0], 500}}, 1, "entries/duplicate"},
      {{{b[0], 500}, {store::NewID(), 500}}, 1, "store: not found"},
      {{{b[0], 500}, {"not-a-uuid", 500}}, 1, "store: not found"},
  };
  const int64_t audits = Audits();
  for (const Bad& c : bad) {
    EXPECT_EQ(Fields([&] {
                svc_->ReplaceMillesimalEntries(ctx_, owner_, marina_.ID(), id, c.version,
                                               {c.entries, std::nullopt});
              }),
              std::vector<std::string>{c.want});
  }
  EXPECT_EQ(Audits(), audits);
  EXPECT_EQ(svc_->GetMillesimalTable(ctx_, owner_, marina_.ID(), id).Row.version, 1);

  // Sent as B3, B1, B2 and returned in berth order. The sum is 300 + 400 + 299 = 999, one short of
  // what activation needs.
  MillesimalEntries e = svc_->ReplaceMillesimalEntries(
      ctx_, owner_, marina_.ID(), id, 1, {{{b[2], 300}, {b[0], 400}, {b[1], 299}}, std::nullopt});
  EXPECT_EQ(e.SumMillis, 999);
  ASSERT_EQ(e.Entries.size(), 3u);
  EXPECT_EQ(e.Entries[0].BerthCode, "B1");
  EXPECT_EQ(e.Entries[2].BerthCode, "B3");
  MillesimalTable after = svc_->GetMillesimalTable(ctx_, owner_, marina_.ID(), id);
  EXPECT_EQ(after.Row.version, 2);
  EXPECT_EQ(after.EntriesCount, 3);
  EXPECT_EQ(after.SumMillis, 999);

  try {
    svc_->ActivateMillesimalTable(ctx_, owner_, marina_.ID(), id, 2);
    ADD_FAILURE() << "activated at 999";
  } catch (const Error& err) {
    // The same error must match the sentinel and also yield a SumError, which carries the sum that
    // was reached.
    EXPECT_TRUE(errors::Is(err, kErrTableIncomplete));
    auto* s = errors::As<SumError>(err);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->SumMillis, 999);
  }
  EXPECT_EQ(svc_->GetMillesimalTable(ctx_, owner_, marina_.ID(), id).Row.status, "draft");

  // A text with one rejected row stores nothing and answers the rows.
  const int64_t before = Audits();
  // The header counts as row 1, so B2;x is row 3. The answer previews the good rows, 400 + 300 =
  // 700, while the stored entries still add up to 999 and the version stays 2.
  MillesimalEntries rejected = svc_->ReplaceMillesimalEntries(
      ctx_, owner_, marina_.ID(), id, 2,
      {{}, "berth;millis\nB1;400\nB2;x\nB3;300\n"});
  ASSERT_EQ(rejected.Rejected.size(), 1u);
  EXPECT_EQ(rejected.Rejected[0], (csvimport::Issue{3, "invalid", "millis", "B2"}));
  EXPECT_EQ(rejected.SumMillis, 700);
  EXPECT_EQ(rejected.Entries.size(), 2u);
  EXPECT_EQ(Audits(), before);
  EXPECT_EQ(svc_->GetMillesimalEntries(ctx_, owner_, marina_.ID(), id).SumMillis, 999);
  EXPECT_EQ(svc_->GetMillesimalTable(ctx_, owner_, marina_.ID(), id).Row.version, 2);

  // When a list and a text are both given, the text is used: the sum is 400 + 300 + 300 = 1000,
  // and the entry of 1 from the list doesn't count.
  e = svc_->ReplaceMillesimalEntries(ctx_, owner_, marina_.ID(), id, 2,
                                     {{{b[0], 1}}, "berth;millis\nB1;400\nB2;300\nB3;300\n"});
  EXPECT_EQ(e.SumMillis, 1000);
  EXPECT_TRUE(e.Rejected.empty());
  MillesimalTable active = svc_->ActivateMillesimalTable(ctx_, owner_, marina_.ID(), id, 3);
  EXPECT_EQ(active.Row.status, "active");
  EXPECT_NE(active.Row.activated_at, Time{});
  EXPECT_EQ(active.Row.version, 4);
  EXPECT_EQ(active.SumMillis, 1000);

  // Frozen now.
  EXPECT_EQ(Fields([&] {
              // Version 4 is current, so the refusal comes from the status and not from a stale
              // version.
              svc_->ReplaceMillesimalEntries(ctx_, owner_, marina_.ID(), id, 4,
                                             {{}, std::nullopt});
            }),
            (std::vector<std::string>{"rights: millesimal table is active"}));
  EXPECT_EQ(Fields([&] { svc_->ActivateMillesimalTable(ctx_, owner_, marina_.ID(), id, 4); }),
            (std::vector<std::string>{"rights: millesimal table is active"}));
  EXPECT_EQ(Fields([&] { svc_->DeleteMillesimalTable(ctx_, owner_, marina_.ID(), id, 4); }),
            (std::vector<std::string>{"rights: millesimal table is active"}));
  EXPECT_EQ(svc_->GetMillesimalEntries(ctx_, owner_, marina_.ID(), id).Entries.size(), 3u);
}

TEST_P(RightsMillesimalTest, RenameArchiveAndDeleteFollowTheStatus) {
  const std::string id =
      svc_->CreateMillesimalTable(ctx_, owner_, marina_.ID(), "Pontile A", "PA").Row.id;
  const std::string other =
      svc_->CreateMillesimalTable(ctx_, owner_, marina_.ID(), "Pontile B", "PB").Row.id;
  // A draft can't be archived directly; it has to be activated first.
  EXPECT_EQ(Fields([&] {
              svc_->UpdateMillesimalTable(ctx_, owner_, marina_.ID(), id, 1, {std::nullopt, true});
            }),
            (std::vector<std::string>{"rights: invalid transition"}));
  MillesimalTable t =
      svc_->UpdateMillesimalTable(ctx_, owner_, marina_.ID(), id, 1, {" Pontile A1 ", false});
  EXPECT_EQ(t.Row.name, "Pontile A1");
  EXPECT_EQ(t.Row.version, 2);
  // One berth holding all 1000 is enough to activate. This write moves the version from 2 to 3 and
  // the activation moves it to 4.
  svc_->ReplaceMillesimalEntries(ctx_, owner_, marina_.ID(), id, 2,
                                 {{{harbour_.berths[0], 1000}}, std::nullopt});
  svc_->ActivateMillesimalTable(ctx_, owner_, marina_.ID(), id, 3);
  EXPECT_EQ(Fields([&] {
              svc_->UpdateMillesimalTable(ctx_, owner_, marina_.ID(), id, 4, {"Altro", false});
            }),
            (std::vector<std::string>{"rights: millesimal table is active"}));
  // Sending the unchanged name to an active table is accepted, and it still raises the version to
  // 5.
  t = svc_->UpdateMillesimalTable(ctx_, owner_, marina_.ID(), id, 4, {"Pontile A1", false});
  EXPECT_EQ(t.Row.version, 5);
  EXPECT_EQ(t.Row.status, "active");
  t = svc_->UpdateMillesimalTable(ctx_, owner_, marina_.ID(), id, 5, {std::nullopt, true});
  EXPECT_EQ(t.Row.status, "archived");
  EXPECT_NE(t.Row.archived_at, Time{});
  EXPECT_EQ(t.EntriesCount, 1);
  // The newest event by id must belong to the archiving just done. The quotes are part of the
  // search, so a longer word containing it would not match.
  EXPECT_EQ(db().QueryRow(ctx_,
                          "SELECT payload FROM outbox_events WHERE type = 'rights.changed' "
                          "ORDER BY id DESC LIMIT 1",
                          {})
                ->Text(0)
                .find("\"archived\"") != std::string::npos,
            true);
  // Version 6 is the current one after archiving, so it is the second archiving itself that is
  // refused.
  EXPECT_EQ(Fields([&] {
              svc_->UpdateMillesimalTable(ctx_, owner_, marina_.ID(), id, 6, {std::nullopt, true});
            }),
            (std::vector<std::string>{"rights: invalid transition"}));

  EXPECT_EQ(Fields([&] { svc_->DeleteMillesimalTable(ctx_, owner_, marina_.ID(), other, 2); }),
            (std::vector<std::string>{"store: version mismatch"}));
  svc_->DeleteMillesimalTable(ctx_, owner_, marina_.ID(), other, 1);
  EXPECT_EQ(Fields([&] { svc_->GetMillesimalTable(ctx_, owner_, marina_.ID(), other); }),
            (std::vector<std::string>{"store: not found"}));
  // The archived table is still listed; only the deleted draft is gone.
  EXPECT_EQ(svc_->ListMillesimalTables(ctx_, owner_, marina_.ID()).size(), 1u);
}

}  // namespace
}  // namespace vorlo::rights
