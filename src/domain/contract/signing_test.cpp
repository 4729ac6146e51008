/*
 * Checks the signature input rules and the document kinds with plain tables, then runs the
 * contract's two signature callbacks against a database. The database tests start from a contract
 * put into the waiting state by SQL, because the fixture has no signature service to send a real
 * request. Each callback runs in a transaction of its own, as the signature service would call it.
 * The results are read back through the contract service, the allocations, the outbox and the
 * audit log.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "domain/auth/errors.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/signing.h"
#include "store/allocations.h"

namespace vorlo::contract {
namespace {

TEST(SignatureInputTest, ProblemsComeTogether) {
  struct Case {
    const char* name;
    SignatureInput in;
    // Expected problems as "field/code", in the order the validator adds them; the comparison is
    // sensitive to that order.
    std::vector<std::string> want;
  };
  // The last case is one over the limit of six. It uses marina signers, which need no ids, so that
  // "too_many" is the only problem reported.
  std::vector<Case> cases = {
      {"empty", {}, {}},
      {"marina alone", {"otp", {{"marina", "", ""}}, true}, {}},
      {"customer by user", {"provider", {{"customer", "", "u1"}}, false}, {}},
      {"bad driver", {"fax", {}, false}, {"driver/invalid"}},
      {"no role, both ids", {"", {{"", "c1", "u1"}}, false},
       {"signers.role/required", "signers.customer_id/invalid"}},
      {"customer without id", {"", {{"customer", "", ""}}, false}, {"signers.customer_id/invalid"}},
      {"seven", {"", std::vector<SignerInput>(7, SignerInput{"marina", "", ""}), false},
       {"signers/too_many"}},
  };
  for (const Case& c : cases) {
    // Stays empty when nothing is thrown, which is how the valid cases pass.
    std::vector<std::string> got;
    try {
      ValidateSignatureInput(c.in);
    } catch (const Error& e) {
      // An Error of another type fails the case here instead of passing as an empty list of
      // problems.
      auto* v = errors::As<auth::ValidationError>(e);
      ASSERT_NE(v, nullptr) << c.name;
      for (const auto& f : v->fields) got.push_back(f.field + "/" + f.code);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(SignatureInputTest, DocumentKindByKindAndTerm) {
  struct Case {
    std::string kind, term;
    std::string_view want;
  };
  // The empty term shows the fallback to annual, and the last row shows that the kind "charter"
  // wins over its term.
  for (const Case& c : std::vector<Case>{{"mooring", "period", "contract_period"},
                                         {"mooring", "monthly", "contract_monthly"},
                                         {"mooring", "seasonal", "contract_seasonal"},
                                         {"mooring", "annual", "contract_annual"},
                                         {"mooring", "", "contract_annual"},
                                         {"charter", "seasonal", "charter"}}) {
    store::Contract k;
    k.kind = c.kind;
    k.term = c.term;
    EXPECT_EQ(ContractDocumentKind(k), c.want) << c.kind << " " << c.term;
  }
}

class ContractSigningTest : public testing::ContractFixture {
 protected:
  // A draft on berth 0 put in the state a sent request leaves it in.
  Detail Awaiting() {
    Detail d = svc_->CreateContract(ctx_, &owner_, marina_.ID(), AnnualMooring(0));
    // Set by SQL, so no request event or audit entry gets into the tables the tests look at. The
    // request id is fresh and belongs to no stored request.
    db().Exec(ctx_,
              "UPDATE contracts SET status = 'awaiting_signature', signature_request_id = ? "
              "WHERE id = ?",
              {store::NewID(), d.row.id});
    // Read again so that the returned detail has the new status and request id, not those of the
    // plain draft.
    return svc_->GetContract(ctx_, &owner_, marina_.ID(), d.row.id);
  }

  // Ordered by id, so that a test can check which event was written first.
  std::vector<std::string> EventTypes() {
    std::vector<std::string> out;
    for (const store::Row& r : db().Query(ctx_, "SELECT type FROM outbox_events ORDER BY id", {})) {
      out.push_back(r.Text(0));
    }
    return out;
  }

  // Gives an empty string when the action was never audited, so comparing with "system" also
  // proves that the entry exists.
  std::string AuditActor(std::string_view action) {
    auto row = db().QueryRow(ctx_, "SELECT actor_type FROM audit_log WHERE action = ?",
                             {std::string(action)});
    return row ? row->Text(0) : "";
  }
};
VORLO_DB_SUITE(ContractSigningTest);

TEST_P(ContractSigningTest, SignedActivatesAsTheSystemAndReportsOtpForPaper) {
  Detail d = Awaiting();
  std::string doc = store::NewID();
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    svc_->OnSignedTx(cx, tx, marina_, d.row.id, doc, now_);
  });
  Detail a = svc_->GetContract(ctx_, &owner_, marina_.ID(), d.row.id);
  EXPECT_EQ(a.row.status, "active");
  EXPECT_EQ(a.row.signed_document_id, doc);
  EXPECT_FALSE(a.row.signed_on_paper);
  EXPECT_EQ(AuditActor("contract.sign"), "system");
  std::vector<std::string> types = EventTypes();
  auto signed_at = std::find(types.begin(), types.end(), "contract.signed");
  ASSERT_NE(signed_at, types.end());
  // The search starts at the signed event, so it succeeds only if the activation was written after
  // it.
  ASSERT_NE(std::find(signed_at, types.end(), "contract.activated"), types.end());
  auto row = db().QueryRow(ctx_, "SELECT payload FROM outbox_events WHERE type = 'contract.signed'",
                           {});
  EXPECT_EQ(nlohmann::json::parse(row->Text(0))["driver"], "otp");

  // Signing again fails and so stops the signature service's transaction; a failure of a
  // request after activation changes nothing.
  EXPECT_EQ(Refusal([&] {
              db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
                svc_->OnSignedTx(cx, tx, marina_, d.row.id, doc, now_);
              });
            }).size(),
            1u);
  EXPECT_NO_THROW(db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    svc_->OnFailedTx(cx, tx, marina_, d.row.id, "declined");
  }));
  EXPECT_EQ(svc_->GetContract(ctx_, &owner_, marina_.ID(), d.row.id).row.status, "active");
}

TEST_P(ContractSigningTest, FailedRequestBringsTheDraftBackAndKeepsItsHolds) {
  Detail d = Awaiting();
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    svc_->OnFailedTx(cx, tx, marina_, d.row.id, "expired");
  });
  Detail back = svc_->GetContract(ctx_, &owner_, marina_.ID(), d.row.id);
  EXPECT_EQ(back.row.status, "draft");
  // The draft keeps the id of the failed request.
  EXPECT_EQ(back.row.signature_request_id, d.row.signature_request_id);
  std::vector<store::Allocation> allocs = ContractAllocs(ctx_, db(), marina_, d.row.id);
  // Still a single allocation: the existing hold was prolonged and no second one was added.
  ASSERT_EQ(allocs.size(), 1u);
  EXPECT_EQ(allocs[0].kind, "hold");
  // Seven draft days of 24 hours, 168 hours in all, counted from the fixture's clock. The exact
  // match works only because the service reads that same clock.
  EXPECT_EQ(allocs[0].expires_at, now_ + std::chrono::hours(24 * 7));
  EXPECT_EQ(AuditActor("contract.signature_failed"), "system");

  // Without the signature service no request can be sent.
  EXPECT_EQ(Refusal([&] {
              // The version just read and the draft status let the call get past the lock and the
              // transition, so the refusal comes from the missing service itself.
              svc_->RequestContractSignature(ctx_, &owner_, marina_.ID(), back.row.version,
                                             d.row.id, SignatureInput{});
            }),
            std::vector<std::string>{"contract: signature service not wired"});
}

}  // namespace
}  // namespace vorlo::contract
