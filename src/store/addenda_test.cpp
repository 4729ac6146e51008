/*
 * Runs the addendum store against a database through a parameterised fixture: numbering and
 * reading back, refused records, the versioned update, deletion of service lines, and two
 * transactions that insert the same number. Records come from NewAddendum, which fills a valid
 * draft, and each test then changes only what it is about. Rows read back pass through Plain
 * before they are compared. Calls with malformed ids go through a CountingRunner, whose count must
 * stay at zero.
 */
#include "store/addenda.h"

#include "store/contracts_fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class AddendaTest : public ContractStoreTest {
 protected:
  // Leaves version at its default of 1 and the document, signature request, activation and
  // cancellation empty, so a test that needs one of them sets it itself. Each call draws a new id,
  // so two records with the same seq can collide on the seq only.
  ContractAddendum NewAddendum(const Contract& c, int64_t seq, std::string kind = "parking") {
    ContractAddendum a;
    a.id = NewID();
    a.marina_id = c.marina_id;
    a.contract_id = c.id;
    a.seq = seq;
    a.kind = std::move(kind);
    a.effective_on = ContractDay(7, 1);
    a.payload = JSON(R"({"plate":"AB123"})");
    a.amount_delta_cents = -2500;
    a.status = "draft";
    a.created_by_user_id = user_id_;
    a.created_at = a.updated_at = now_;
    return a;
  }
  // Equality compares the payload too, and a database may return JSON with other spacing than was
  // written. The literals in these tests are already compact, so only the side read back needs
  // this.
  static ContractAddendum Plain(ContractAddendum a) {
    a.payload = a.payload.Compact();
    return a;
  }
};

TEST_P(AddendaTest, NumberedPerContractAndReadInSequence) {
  Contract c = AddContract();
  Contract d = AddContract();
  CountingRunner counting(db());
  EXPECT_EQ(NextAddendumSeq(ctx_, counting, marina_, "bad"), 1);
  EXPECT_TRUE(AddendaOfContract(ctx_, counting, marina_, "bad").empty());
  ExpectErr([&] { GetAddendumByID(ctx_, counting, marina_, "bad"); }, kErrNotFound);
  ExpectErr([&] { LockAddendum(ctx_, counting, marina_, "bad", NewID()); }, kErrNotFound);
  EXPECT_EQ(counting.statements, 0);

  EXPECT_EQ(NextAddendumSeq(ctx_, db(), marina_, c.id), 1);
  std::vector<ContractAddendum> made;
  for (int64_t i = 1; i <= 3; ++i) {
    // The number is drawn again in each round, so it depends on the rows inserted so far: 1, 2, 3,
    // and then 4 after the loop.
    ContractAddendum a = NewAddendum(c, NextAddendumSeq(ctx_, db(), marina_, c.id));
    // One row with another status shows that the list does not filter by status.
    if (i == 2) a.status = "active";
    InsertAddendum(ctx_, db(), a);
    made.push_back(a);
  }
  EXPECT_EQ(NextAddendumSeq(ctx_, db(), marina_, c.id), 4);
  ExpectErr([&] { InsertAddendum(ctx_, db(), NewAddendum(c, 2)); }, kErrConflict, "seq taken");
  // Contract d has no addenda yet, so seq 2 leaves 1 unused. The next number is still 3, since it
  // follows the highest and not the count.
  EXPECT_NO_THROW(InsertAddendum(ctx_, db(), NewAddendum(d, 2))) << "another contract's seq";
  EXPECT_EQ(NextAddendumSeq(ctx_, db(), marina_, d.id), 3) << "gaps are never filled";

  std::vector<ContractAddendum> got = AddendaOfContract(ctx_, db(), marina_, c.id);
  for (auto& a : got) a = Plain(a);
  EXPECT_EQ(got, made);
  EXPECT_TRUE(AddendaOfContract(ctx_, db(), other_, c.id).empty());
  EXPECT_EQ(Plain(GetAddendumByID(ctx_, db(), marina_, made[1].id)), made[1]);
  EXPECT_EQ(Plain(LockAddendum(ctx_, db(), marina_, c.id, made[0].id)), made[0]);
  ExpectErr([&] { LockAddendum(ctx_, db(), marina_, d.id, made[0].id); }, kErrNotFound,
            "another contract's addendum");

  struct Case {
    const char* what;
    void (*change)(ContractAddendum&);
  };
  // Each case breaks one rule of an otherwise valid record. The lambdas capture nothing, as
  // function pointers require, so the last one cannot reach other_; it leaves the marina empty as
  // a marker and the loop puts in the other marina's id.
  const Case bad[] = {
      {"seq 0", [](ContractAddendum& a) { a.seq = 0; }},
      {"unknown kind", [](ContractAddendum& a) { a.kind = "upgrade"; }},
      {"unknown status", [](ContractAddendum& a) { a.status = "signed"; }},
      {"empty payload", [](ContractAddendum& a) { a.payload = JSON(); }},
      {"contract of another marina", [](ContractAddendum& a) { a.marina_id = ""; }},
  };
  for (const Case& k : bad) {
    // Contract c holds 1 to 3 by now, so 10 is free and no case can fail merely for a taken
    // number.
    ContractAddendum a = NewAddendum(c, 10);
    k.change(a);
    if (a.marina_id.empty()) a.marina_id = other_.ID();
    try {
      InsertAddendum(ctx_, db(), a);
      ADD_FAILURE() << k.what << ": stored";
    } catch (const Error& e) {
      // The insert has to fail, but not as a conflict: that error is kept for a taken seq or id.
      EXPECT_FALSE(errors::Is(e, kErrConflict)) << k.what;
    }
  }
}

TEST_P(AddendaTest, UpdateWritesUnderTheVersionWithoutASecondRead) {
  Contract c = AddContract();
  ContractAddendum a = NewAddendum(c, 1);
  a.document_id = NewID();
  a.activated_at = now_;
  InsertAddendum(ctx_, db(), a);

  ContractAddendum u = a;
  u.seq = 9;                  // not written
  u.contract_id = NewID();    // not written
  u.created_at = Time{};      // not written
  u.status = "awaiting_signature";
  u.document_id.clear();      // NULL
  u.activated_at = Time{};    // NULL
  u.signature_request_id = NewID();
  u.payload = JSON(R"({"plate":"ZZ999"})");
  Time later = now_ + std::chrono::minutes(3);
  // Copied while u is still at version 1. The stored row is at 1 as well, so expecting 2 must fail
  // and leave the copy's version alone.
  ContractAddendum stale = u;
  ExpectErr([&] { UpdateAddendum(ctx_, db(), marina_, 2, stale, later); }, kErrVersionMismatch);
  EXPECT_EQ(stale.version, 1);
  ContractAddendum missing = u;
  missing.id = NewID();
  ExpectErr([&] { UpdateAddendum(ctx_, db(), marina_, 1, missing, later); }, kErrVersionMismatch,
            "a missing row is a mismatch too");
  UpdateAddendum(ctx_, db(), marina_, 1, u, later);
  EXPECT_EQ(u.version, 2);
  ContractAddendum got = Plain(GetAddendumByID(ctx_, db(), marina_, a.id));
  EXPECT_EQ(got.seq, 1);
  EXPECT_EQ(got.contract_id, c.id);
  EXPECT_EQ(got.created_at, now_);
  EXPECT_EQ(got.status, "awaiting_signature");
  EXPECT_EQ(got.document_id, "");
  EXPECT_EQ(got.activated_at, Time{});
  EXPECT_EQ(got.signature_request_id, u.signature_request_id);
  EXPECT_EQ(got.payload.bytes(), R"({"plate":"ZZ999"})");
  EXPECT_EQ(got.updated_at, later);
  EXPECT_EQ(got.version, 2);
  // NULL and empty text read back alike, so only a query on the column itself can show which was
  // stored.
  auto nulls = db().QueryRow(
      ctx_, "SELECT COUNT(*) FROM contract_addenda WHERE id = ? AND document_id IS NULL AND "
            "activated_at IS NULL",
      {a.id});
  EXPECT_EQ(nulls->Int(0), 1);
}

TEST_P(AddendaTest, OnlyServiceLinesOfTheContractAreDeleted) {
  Contract c = AddContract();
  Contract d = AddContract();
  ContractLine service = NewLine(c, 1);
  ContractLine resource = NewLine(c, 2, "berth");
  ContractLine foreign = NewLine(d, 1);
  InsertContractLines(ctx_, db(), {service, resource, foreign});
  CountingRunner counting(db());
  EXPECT_FALSE(DeleteServiceLine(ctx_, counting, marina_, c.id, "bad"));
  EXPECT_EQ(counting.statements, 0);
  EXPECT_FALSE(DeleteServiceLine(ctx_, db(), marina_, c.id, resource.id));
  EXPECT_FALSE(DeleteServiceLine(ctx_, db(), marina_, c.id, foreign.id));
  EXPECT_FALSE(DeleteServiceLine(ctx_, db(), other_, c.id, service.id));
  EXPECT_TRUE(DeleteServiceLine(ctx_, db(), marina_, c.id, service.id));
  EXPECT_FALSE(DeleteServiceLine(ctx_, db(), marina_, c.id, service.id));
  // Three lines went in and one was deleted, so the resource line and the other contract's line
  // remain.
  EXPECT_EQ(LinesOfContracts(ctx_, db(), marina_, {c.id, d.id}).size(), 2u);
}

TEST_P(AddendaTest, TwoInsertsWithOneDrawnNumberConflict) {
  Contract c = AddContract();
  const MarinaScope scope = marina_;
  // Drawn once, before the race, so both transactions try the same seq and only the unique index
  // can decide between them.
  const int64_t seq = NextAddendumSeq(ctx_, db(), scope, c.id);
  int wins = idtest::Race(db(), 2, [&](const Context& cx, Tx& tx) {
    try {
      InsertAddendum(cx, tx, NewAddendum(c, seq));
    } catch (const Error& e) {
      // Only a conflict counts as losing the race; any other error is thrown on and not taken for
      // a loss.
      if (errors::Is(e, kErrConflict)) return false;
      throw;
    }
    return true;
  });
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(AddendaOfContract(ctx_, db(), marina_, c.id).size(), 1u);
}

VORLO_STORE_SUITE(AddendaTest);

}  // namespace
}  // namespace vorlo::store
