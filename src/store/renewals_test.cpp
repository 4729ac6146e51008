// The renewal store: one open proposal per source contract, campaigns and their proposal pages
// and counts, the due selections and the target contracts of a campaign, on both engines.
#include "store/renewals.h"

#include <atomic>
#include <thread>

#include "store/db/errors.h"
#include "store/sales_fixture_test.h"

namespace vorlo::store {
namespace {

// Checks the renewal store against a live database: each test builds its rows with the fixture's
// New... helpers, writes them through the store's inserts and judges the result by reading back.
// The cases lean on two rules the database holds, one open proposal per source contract and one
// proposal per contract in a campaign, and on the version check of updates. A record starts at
// version 1 and a successful update raises the caller's copy too, so the expected versions follow
// the order of the updates before them. Further cases cover paging, counts, deadlines, target
// selection and two threads competing for one contract.
class RenewalsTest : public SalesStoreTest {
 protected:
  // Returns the record as built, not as read back. Each call adds another contract, so proposals
  // made on separate calls cannot conflict over their source.
  Contract AddActiveMooring() {
    Contract c = NewContract("mooring");
    c.status = "active";
    InsertContract(ctx_, db(), c);
    return c;
  }
  RenewalCampaign AddCampaign() {
    RenewalCampaign c = NewCampaign();
    InsertRenewalCampaign(ctx_, db(), c);
    return c;
  }
  // Keeps the order of the input, so comparing its result with a literal list checks the sort
  // order as well as the selection.
  static std::vector<std::string> ProposalIDs(const std::vector<RenewalProposal>& ps) {
    std::vector<std::string> out;
    for (const RenewalProposal& p : ps) out.push_back(p.id);
    return out;
  }
};

TEST_P(RenewalsTest, OneOpenProposalPerSourceContract) {
  Contract c = AddActiveMooring();
  RenewalCampaign camp = AddCampaign();
  RenewalProposal sent = NewProposal(c.id, "sent", camp.id);
  // A price of 0 differs from no price: the field is optional, and the equality check below fails
  // if 0 comes back as nullopt.
  sent.new_total_cents = 0;
  sent.sent_count = 1;
  sent.link_id = NewID();
  InsertRenewalProposal(ctx_, db(), sent);
  EXPECT_EQ(GetRenewalProposal(ctx_, db(), marina_, sent.id), sent);
  // No campaign is given here, so the refusal can only come from the rule of one open proposal per
  // source.
  EXPECT_THROW_IS(InsertRenewalProposal(ctx_, db(), NewProposal(c.id)), kErrConflict);
  // Once the first expired a single renewal may follow, but not a second one in its campaign.
  sent.status = "expired";
  // "expired" is a closed status, which frees the contract for another open proposal. The row goes
  // from version 1 to 2.
  UpdateRenewalProposal(ctx_, db(), marina_, 1, sent, now_ + std::chrono::seconds(1));
  EXPECT_EQ(sent.version, 2);
  // The contract has no open proposal at this point. The conflict comes from the campaign rule,
  // which counts closed proposals too.
  EXPECT_THROW_IS(InsertRenewalProposal(ctx_, db(), NewProposal(c.id, "proposed", camp.id)),
                  kErrConflict);
  RenewalProposal single = NewProposal(c.id);
  InsertRenewalProposal(ctx_, db(), single);
  // Closed single proposals of one contract coexist with an open one.
  RenewalProposal declined = NewProposal(c.id, "declined");
  InsertRenewalProposal(ctx_, db(), declined);
  // The contract now has an expired, a declined and an open proposal; the lookup must pass over
  // the two closed ones.
  EXPECT_EQ(OpenProposalOfSource(ctx_, db(), marina_, c.id)->id, single.id);
  // Taking the expired one back in while the single one is open: a conflict, nothing changes.
  RenewalProposal back = GetRenewalProposal(ctx_, db(), marina_, sent.id);
  back.status = "previewed";
  // Version 2 is the stored one, so the version check passes and the open-proposal rule is what
  // refuses the write. The caller's copy must keep version 2 on failure, or a retry would expect a
  // version that was never stored.
  EXPECT_THROW_IS(UpdateRenewalProposal(ctx_, db(), marina_, 2, back, now_), kErrConflict);
  EXPECT_EQ(back.version, 2);
  EXPECT_EQ(GetRenewalProposal(ctx_, db(), marina_, sent.id).status, "expired");
  // An excluded proposal needs its reason.
  RenewalProposal excluded = NewProposal(AddActiveMooring().id, "excluded");
  // The proposal sits on a fresh contract, leaving the cleared reason as the only thing to refuse.
  // The kind of error is not pinned down.
  excluded.exclusion_reason.clear();
  EXPECT_ANY_THROW(InsertRenewalProposal(ctx_, db(), excluded));
  // Stale version and another marina's row alike are a mismatch; malformed ids are not found.
  EXPECT_THROW_IS(UpdateRenewalProposal(ctx_, db(), marina_, 1, back, now_),
                  kErrVersionMismatch);
  // The version is right and only the marina differs: the scope filter matches no row, which an
  // update cannot tell from a stale version.
  EXPECT_THROW_IS(UpdateRenewalProposal(ctx_, db(), other_, 2, back, now_), kErrVersionMismatch);
  // Counts the statements that pass through it. Zero at the end shows that a malformed id is
  // turned away before the database is asked.
  CountingRunner counting(db());
  EXPECT_THROW_IS(GetRenewalProposal(ctx_, counting, marina_, "x"), kErrNotFound);
  EXPECT_THROW_IS(LockRenewalProposal(ctx_, counting, marina_, "x"), kErrNotFound);
  EXPECT_THROW_IS(GetRenewalCampaign(ctx_, counting, marina_, "x"), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  EXPECT_THROW_IS(GetRenewalProposal(ctx_, db(), other_, single.id), kErrNotFound);
  // Delete; a second delete is no error.
  DeleteRenewalProposal(ctx_, db(), marina_, declined.id);
  DeleteRenewalProposal(ctx_, db(), marina_, declined.id);
  EXPECT_THROW_IS(GetRenewalProposal(ctx_, db(), marina_, declined.id), kErrNotFound);
}

TEST_P(RenewalsTest, SuccessorLookups) {
  Contract source = AddActiveMooring();
  Contract successor = NewContract("mooring");
  InsertContract(ctx_, db(), successor);
  // "signed" is an open status and also one that SignedSuccessorOf accepts, so this one row serves
  // all the lookups below.
  RenewalProposal p = NewProposal(source.id, "signed");
  p.new_contract_id = successor.id;
  InsertRenewalProposal(ctx_, db(), p);
  EXPECT_EQ(OpenProposalOfSuccessor(ctx_, db(), marina_, successor.id)->id, p.id);
  EXPECT_EQ(ProposalOfSuccessor(ctx_, db(), marina_, successor.id)->id, p.id);
  // A draft, awaiting or cancelled successor does not count as signed.
  for (const char* status : {"draft", "awaiting_signature", "cancelled"}) {
    // Read again in each round, because the update must be given the version now stored.
    Contract s = GetContract(ctx_, db(), marina_, successor.id);
    s.status = status;
    UpdateContract(ctx_, db(), marina_, s.version, s);
    // The proposal stays "signed" throughout; only the status of the successor contract varies, so
    // that alone decides the result.
    EXPECT_FALSE(SignedSuccessorOf(ctx_, db(), marina_, source.id).has_value()) << status;
  }
  Contract s = GetContract(ctx_, db(), marina_, successor.id);
  s.status = "active";
  UpdateContract(ctx_, db(), marina_, s.version, s);
  std::optional<Contract> got = SignedSuccessorOf(ctx_, db(), marina_, source.id);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->id, successor.id);
  EXPECT_FALSE(SignedSuccessorOf(ctx_, db(), other_, source.id).has_value());
  // Completed: no longer open, still the successor's proposal.
  p.status = "completed";
  // Still version 1: the updates above changed the contract, not the proposal.
  UpdateRenewalProposal(ctx_, db(), marina_, 1, p, now_);
  EXPECT_FALSE(OpenProposalOfSource(ctx_, db(), marina_, source.id).has_value());
  EXPECT_FALSE(OpenProposalOfSuccessor(ctx_, db(), marina_, successor.id).has_value());
  EXPECT_EQ(ProposalOfSuccessor(ctx_, db(), marina_, successor.id)->id, p.id);
  EXPECT_TRUE(SignedSuccessorOf(ctx_, db(), marina_, source.id).has_value());
}

TEST_P(RenewalsTest, CampaignRoundTripUpdateAndLists) {
  RenewalCampaign c = NewCampaign();
  c.target_starts_rule = "fixed";
  c.target_starts_on = ContractDay(12, 1);
  c.created_by_user_id = user_id_;
  InsertRenewalCampaign(ctx_, db(), c);
  RenewalCampaign got = GetRenewalCampaign(ctx_, db(), marina_, c.id);
  // The stored filter need not come back with the spacing it was written with, so it is compacted
  // before the comparison of whole records.
  got.filter = got.filter.Compact();
  EXPECT_EQ(got, c);
  // The fixed rule needs its date, and the next-term rule takes none.
  RenewalCampaign bad = NewCampaign();
  bad.target_starts_rule = "fixed";
  EXPECT_ANY_THROW(InsertRenewalCampaign(ctx_, db(), bad));
  bad = NewCampaign();
  // The opposite breach: NewCampaign's rule is left as it is and a date is added to it.
  bad.target_starts_on = ContractDay(12, 1);
  EXPECT_ANY_THROW(InsertRenewalCampaign(ctx_, db(), bad));

  c.status = "sending";
  c.launched_at = now_;
  c.counts = JSON(R"({"proposed":3})");
  UpdateRenewalCampaign(ctx_, db(), marina_, 1, c, now_ + std::chrono::seconds(2));
  EXPECT_EQ(c.version, 2);
  EXPECT_EQ(c.updated_at, now_ + std::chrono::seconds(2));
  // The lock lasts only until the transaction ends, so the call is made inside one, and the status
  // is handed out through RunInTx's result.
  EXPECT_EQ(db().RunInTx(ctx_, [&](const Context& x, Tx& tx) {
              return LockRenewalCampaign(x, tx, marina_, c.id).status;
            }),
            "sending");
  // The row is at version 2 since the update above, so expecting 1 is stale.
  EXPECT_THROW_IS(UpdateRenewalCampaign(ctx_, db(), marina_, 1, c, now_), kErrVersionMismatch);

  std::vector<RenewalCampaign> more;
  for (int i = 0; i < 3; ++i) more.push_back(AddCampaign());
  // Four campaigns in pages of two, newest first: more[2] and more[1], then more[0] and c, which
  // was inserted first.
  Page<RenewalCampaign> page = ListRenewalCampaigns(ctx_, db(), marina_, 2, "", "");
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].id, more[2].id);
  page = ListRenewalCampaigns(ctx_, db(), marina_, 2, "", page.next_cursor);
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[1].id, c.id);
  // The last page is full, yet its cursor is empty: the end is known without fetching a further,
  // empty page.
  EXPECT_TRUE(page.next_cursor.empty());
  // A limit of 0 does not mean no rows; the one matching campaign is still returned.
  EXPECT_EQ(ListRenewalCampaigns(ctx_, db(), marina_, 0, "sending", "").items.size(), 1u);
  EXPECT_THROW_IS(ListRenewalCampaigns(ctx_, db(), marina_, 0, "", "x"), kErrInvalidCursor);
  std::vector<RenewalCampaign> in = CampaignsInStatus(ctx_, db(), marina_, {"sending", "open"});
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].id, c.id);
  EXPECT_TRUE(CampaignsInStatus(ctx_, db(), other_, {"sending"}).empty());
}

TEST_P(RenewalsTest, ProposalsOfACampaignPagesCountsAndDueSelections) {
  RenewalCampaign camp = AddCampaign();
  std::vector<RenewalProposal> ps;
  // The positions matter, as later expectations refer to them: 0 to 2 are proposed, 3 and 4
  // excluded, 5 signed, 6 sent and 7 accepted.
  const char* statuses[] = {"proposed", "proposed", "proposed", "excluded", "excluded",
                            "signed",   "sent",     "accepted"};
  for (const char* status : statuses) {
    RenewalProposal p = NewProposal(AddActiveMooring().id, status, camp.id);
    // Four proposals are stored when the fifth is built, so only the second excluded one gets
    // "arrears"; the first keeps "manual" from the helper.
    if (ps.size() == 4) p.exclusion_reason = "arrears";
    p.deadline_on = ContractDay(11, 30);
    InsertRenewalProposal(ctx_, db(), p);
    ps.push_back(p);
  }
  // The status counts add up to the 8 proposals: 3 + 2 + 1 + 1 + 1. The "excluded_" entries split
  // the 2 excluded ones again, so summing the whole map would give 10.
  std::map<std::string, int64_t> want = {{"proposed", 3},        {"excluded", 2},
                                         {"excluded_arrears", 1}, {"excluded_manual", 1},
                                         {"signed", 1},          {"sent", 1},
                                         {"accepted", 1}};
  EXPECT_EQ(CountProposalsByStatus(ctx_, db(), marina_, camp.id), want);
  EXPECT_TRUE(CountProposalsByStatus(ctx_, db(), other_, camp.id).empty());

  EXPECT_EQ(ProposalIDs(ProposalsOfCampaign(ctx_, db(), marina_, 0, camp.id, {})).size(), 8u);
  // The status condition applies before the limit: two of the three proposed rows, lowest ids
  // first. The expected lists rely on ids rising in order of insertion.
  EXPECT_EQ(ProposalIDs(ProposalsOfCampaign(ctx_, db(), marina_, 2, camp.id, {"proposed"})),
            (std::vector<std::string>{ps[0].id, ps[1].id}));
  Page<RenewalProposal> page = ListRenewalProposals(ctx_, db(), marina_, 5, camp.id, "", "");
  ASSERT_EQ(page.items.size(), 5u);
  EXPECT_EQ(page.items[0].id, ps[0].id);
  page = ListRenewalProposals(ctx_, db(), marina_, 5, camp.id, "", page.next_cursor);
  EXPECT_EQ(ProposalIDs(page.items), (std::vector<std::string>{ps[5].id, ps[6].id, ps[7].id}));
  EXPECT_TRUE(page.next_cursor.empty());
  EXPECT_EQ(ListRenewalProposals(ctx_, db(), marina_, 0, camp.id, "excluded", "").items.size(),
            2u);
  EXPECT_THROW_IS(ListRenewalProposals(ctx_, db(), marina_, 0, camp.id, "", "x"),
                  kErrInvalidCursor);

  // Due the day after the deadline, never when signed.
  EXPECT_TRUE(ProposalsPastDeadline(ctx_, db(), marina_, 200, ContractDay(11, 30)).empty());
  // Of the 8 proposals, the two excluded (3 and 4) and the signed one (5) drop out, which leaves
  // five.
  EXPECT_EQ(ProposalIDs(ProposalsPastDeadline(ctx_, db(), marina_, 200, ContractDay(12, 1))),
            (std::vector<std::string>{ps[0].id, ps[1].id, ps[2].id, ps[6].id, ps[7].id}));
  EXPECT_EQ(ProposalsPastDeadline(ctx_, db(), marina_, 1, ContractDay(12, 1)).size(), 1u);
  EXPECT_EQ(ProposalIDs(ProposalsInStatus(ctx_, db(), marina_, 200, "signed")),
            std::vector<std::string>{ps[5].id});
}

TEST_P(RenewalsTest, ActiveContractsForSelectsByFilter) {
  std::string map = AddContractMap(marina_);
  std::string berth = AddContractBerth(marina_, map, "A1");
  std::string group = AddGroupOf(map, {berth}, "G");
  db().Exec(ctx_, "UPDATE customers SET category = 'member' WHERE id = ?", {customer2_});
  // Adds one contract and returns its id. With in_group it also gets a line on the berth, which is
  // how a contract comes to belong to the group; a kind other than mooring gets an empty term.
  auto add = [&](std::string term, calendar::Date ends, std::string customer, bool in_group,
                 std::string status = "active", std::string kind = "mooring") {
    Contract c = NewContract(kind);
    c.term = kind == "mooring" ? term : "";
    c.status = status;
    c.ends_on = ends;
    c.customer_id = customer;
    InsertContract(ctx_, db(), c);
    if (in_group) InsertContractLines(ctx_, db(), {NewLine(c, 1, "berth", berth)});
    return c.id;
  };
  std::string a = add("annual", ContractDay(12, 31), customer_, true);
  std::string b = add("seasonal", ContractDay(10, 1), customer2_, false);
  std::string c = add("annual", ContractDay(10, 1), customer2_, true);
  // This contract and the next share the dates, customer and berth of contracts that are selected;
  // only the expired status here and the storage kind there keep them out.
  add("annual", ContractDay(10, 1), customer_, true, "expired");
  add("", ContractDay(10, 1), customer_, true, "active", "storage");
  auto ids = [&](const RenewalTargetFilter& f) {
    std::vector<std::string> out;
    for (const Contract& k : ActiveContractsFor(ctx_, db(), marina_, 5000, f)) out.push_back(k.id);
    return out;
  };
  EXPECT_EQ(ids({}), (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(ids({.terms = {"annual"}}), (std::vector<std::string>{a, c}));
  // Both bounds are inclusive, so a range of a single day finds the contracts ending on that day.
  EXPECT_EQ(ids({.ends_from = ContractDay(10, 1), .ends_to = ContractDay(10, 1)}),
            (std::vector<std::string>{b, c}));
  // A malformed id is dropped from the list and the rest still selects; it is not an error.
  EXPECT_EQ(ids({.group_ids = {group, "bad"}}), (std::vector<std::string>{a, c}));
  EXPECT_EQ(ids({.contract_ids = {b, "bad"}}), (std::vector<std::string>{b}));
  EXPECT_EQ(ids({.customer_categories = {"member"}}), (std::vector<std::string>{b, c}));
  // Different fields narrow each other: the group gives a and c, the category gives b and c, and
  // both together leave c.
  EXPECT_EQ(ids({.group_ids = {group}, .customer_categories = {"member"}}),
            (std::vector<std::string>{c}));
  EXPECT_EQ(ActiveContractsFor(ctx_, db(), marina_, 1, {}).size(), 1u);
  CountingRunner counting(db());
  // With no usable id the result must be empty. Dropping the condition instead would select all
  // three contracts and widen the campaign to the whole marina.
  EXPECT_TRUE(ActiveContractsFor(ctx_, counting, marina_, 5000, {.contract_ids = {"bad"}}).empty());
  EXPECT_TRUE(ActiveContractsFor(ctx_, counting, marina_, 5000, {.group_ids = {"bad"}}).empty());
  EXPECT_EQ(counting.statements, 0);
  EXPECT_TRUE(ActiveContractsFor(ctx_, db(), other_, 5000, {}).empty());
}

TEST_P(RenewalsTest, ConcurrentProposalsOfOneContractLeaveOneOpen) {
  // Twice: two inserts, then an insert racing an update that re-opens an excluded proposal.
  for (bool reopen : {false, true}) {
    Contract c = AddActiveMooring();
    RenewalProposal excluded = NewProposal(c.id, "excluded");
    if (reopen) InsertRenewalProposal(ctx_, db(), excluded);
    // "ready" is a starting gate: each thread adds one and spins until it reads 2, so the two
    // transactions begin close together.
    std::atomic<int> ready{0}, ok{0}, conflicts{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        Context ctx;
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        try {
          db().RunInTx(ctx, [&](const Context& x, Tx& tx) {
            if (reopen && i == 1) {
              // Works on a copy, since "excluded" is captured by reference and the main thread
              // uses its id afterwards.
              RenewalProposal p = excluded;
              p.status = "previewed";
              p.exclusion_reason.clear();
              UpdateRenewalProposal(x, tx, marina_, 1, p, now_);
            } else {
              InsertRenewalProposal(x, tx, NewProposal(c.id));
            }
          });
          // Reached only once RunInTx has returned, so a transaction that failed in any way is not
          // counted as a success.
          ++ok;
        } catch (const Error& e) {
          if (errors::Is(e, kErrConflict)) {
            ++conflicts;
          } else {
            // A conflict is the one error the loser may see; a busy or serialization error
            // reaching the caller fails the test.
            ADD_FAILURE() << e.what();
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 1) << reopen;
    EXPECT_EQ(conflicts.load(), 1) << reopen;
    int open = 0;
    for (const char* status : {"previewed", "proposed"}) {
      // The count covers the whole marina, and the first round's open proposal stays in place. The
      // second round therefore ends with 2, one for each contract.
      open += static_cast<int>(ProposalsInStatus(ctx_, db(), marina_, 200, status).size());
    }
    EXPECT_EQ(open, reopen ? 2 : 1) << "one per contract";
    // In the first round this proposal was never inserted, and deleting a missing one is no error.
    DeleteRenewalProposal(ctx_, db(), marina_, excluded.id);
  }
}

VORLO_STORE_SUITE(RenewalsTest);

}  // namespace
}  // namespace vorlo::store
