/*
 * Checks the communications store against a real database: campaigns with version-guarded updates,
 * recipients that leave "pending" once, the registry of customer mails, latest consents and the
 * audience queries. The fixture builds records with shared defaults, and the tests insert them,
 * call the store and read the rows back. Most rows carry the same created_at, so the list order
 * expected here rests on ids from NewID rising in the order they are made. Repeating a call with
 * the scope of other_ shows that rows of one marina stay hidden from another. CountingRunner
 * proves that some inputs are answered without a statement.
 */
#include "store/communications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "store/berth_rights.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/identity_test.h"
#include "store/mail.h"
#include "store/rights_fixture_test.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;
using idtest::ExpectErr;

// Takes a copy, so the caller's list keeps its order. It is needed because the audience queries
// other than ReachableCustomerIDs promise no order, and comparing them unsorted would tie a test
// to the database's plan.
std::vector<std::string> CommSorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Builders for the rows the tests need, on top of the marinas, customers, berths and clock value
// of the base fixture. The New functions only fill a record, while the Add functions also write
// it, so a test can bend a field before inserting.
class CommStoreTest : public RightsStoreTest {
 protected:
  // Fills a valid campaign without storing it. The JSON fields are set here because the store
  // expects its caller to fill them.
  CommCampaign NewCampaign(const MarinaScope& scope, std::string status = "draft") {
    CommCampaign c;
    c.id = NewID();
    c.marina_id = scope.ID();
    c.name = "Avviso";
    c.category = "service";
    c.audience = JSON(R"({"contracts":true})");
    c.channels = Strings{"email"};
    c.subject = "Oggetto";
    c.body_md = "Testo";
    c.attachments = JSON("[]");
    c.status = std::move(status);
    // The database refuses "scheduled" without a time. The other statuses keep the zero time,
    // which is stored as NULL and read back as Time{}.
    if (c.status == "scheduled") c.scheduled_at = now_;
    c.counts = JSON("{}");
    c.created_by_user_id = user_id_;
    c.created_at = c.updated_at = now_;
    return c;
  }
  // Returns the record as inserted, still at version 1, which later updates pass as the expected
  // version.
  CommCampaign AddCampaign(const MarinaScope& scope, std::string status = "draft") {
    CommCampaign c = NewCampaign(scope, std::move(status));
    InsertCommCampaign(ctx_, db(), c);
    return c;
  }
  // Each call makes a new id, so two recipients for the same customer differ in id and collide on
  // (campaign, customer) alone. The marina comes from the campaign to keep the two rows
  // consistent.
  CommRecipient NewRecipient(const CommCampaign& c, std::string customer) {
    CommRecipient r;
    r.id = NewID();
    r.marina_id = c.marina_id;
    r.campaign_id = c.id;
    r.customer_id = std::move(customer);
    r.created_at = r.updated_at = now_;
    return r;
  }
  // Puts a mail straight into message_log and returns its id, since the functions under test only
  // read that table. Callers pass a different dedupe key for each mail, and the insert is expected
  // to report a new row.
  std::string AddMail(std::string_view marina_id, std::string dedupe, std::string status = "queued") {
    Message m;
    m.id = NewID();
    m.marina_id = marina_id;
    m.template_name = "campaign";
    m.recipient_hash = std::string(64, 'a');
    m.recipient_enc = "v1.r";
    m.payload_enc = "v1.p";
    m.dedupe_key = std::move(dedupe);
    m.status = std::move(status);
    // A sent mail gets a time one minute after now_, so a list that returned created_at in place
    // of sent_at would be noticed.
    if (m.status == "sent") m.sent_at = now_ + 1min;
    m.created_at = m.updated_at = now_;
    EXPECT_TRUE(InsertMessage(ctx_, db(), m));
    return m.id;
  }
  // An active contract allocation of `customer` on the resource over the nights.
  void AddCommAllocation(const std::string& customer, const std::string& resource,
                         calendar::Date first, calendar::Date last,
                         std::string_view status = "active",
                         std::string_view resource_type = "berth") {
    // The allocation row has no customer of its own: it names a contract line, the line its
    // contract, and the contract the customer. The rows are therefore written in that order, with
    // the customer set on the contract.
    Contract c = NewContract();
    c.customer_id = customer;
    InsertContract(ctx_, db(), c);
    ContractLine l = NewLine(c, 1, std::string(resource_type), resource);
    InsertContractLines(ctx_, db(), {l});
    // Written with plain SQL so that the nights and status can be chosen freely. x_cm is filled
    // for a dynamic area alone; for a berth it stays NULL.
    db().Exec(ctx_,
              "INSERT INTO allocations (id, marina_id, contract_line_id, resource_type, "
              "resource_id, map_id, x_cm, first_night, last_night, kind, status, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'contract', ?, ?, ?)",
              {NewID(), marina_.ID(), l.id, resource_type, resource, map_,
               resource_type == "dynamic_area" ? Value(0) : Value(), first, last, status, now_,
               now_});
  }
};
VORLO_STORE_SUITE(CommStoreTest);

TEST_P(CommStoreTest, CampaignsReadListAndUpdate) {
  // Three campaigns in marina_ and one in other_: the pages below must add up to three.
  CommCampaign a = AddCampaign(marina_);
  CommCampaign b = AddCampaign(marina_, "scheduled");
  CommCampaign c = AddCampaign(marina_, "sent");
  AddCampaign(other_);
  CommCampaign got = GetCommCampaign(ctx_, db(), marina_, a.id);
  // Compared in compact form, so the spacing a database gives to stored JSON does not matter.
  EXPECT_EQ(got.audience.Compact(), a.audience);
  EXPECT_EQ(got.channels, a.channels);
  EXPECT_EQ(got.scheduled_at, Time{});
  EXPECT_EQ(got.template_id, "");
  // A campaign of another marina looks the same as a missing one.
  ExpectErr([&] { GetCommCampaign(ctx_, db(), other_, a.id); }, kErrNotFound);
  CountingRunner counting(db());
  // A malformed id must be turned away before the database is asked, hence the count of zero.
  ExpectErr([&] { GetCommCampaign(ctx_, counting, marina_, "bad"); }, kErrNotFound);
  EXPECT_EQ(counting.statements, 0);

  // With a limit of 2 the first page holds c and b, and its cursor leads to a alone. The creation
  // times are equal, so the id decides the order.
  Page<CommCampaign> first = ListCommCampaigns(ctx_, db(), marina_, 2, "", "");
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[0].id, c.id);
  Page<CommCampaign> second = ListCommCampaigns(ctx_, db(), marina_, 2, "", first.next_cursor);
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_EQ(second.items[0].id, a.id);
  // A limit of 0 does not mean an empty page; it serves in these tests where the page size is of
  // no interest.
  EXPECT_EQ(ListCommCampaigns(ctx_, db(), marina_, 0, "scheduled", "").items.size(), 1u);
  ExpectErr([&] { ListCommCampaigns(ctx_, db(), marina_, 0, "", "nope"); }, kErrInvalidCursor);

  // Expected version 0 takes the record's; the stored and the record's version both rise.
  a.name = "Nuovo";
  a.updated_at = now_ + 1s;
  // The record is at version 1, so 0 stands for 1 here, and a successful write leaves both the row
  // and the record at 2.
  UpdateCommCampaign(ctx_, db(), marina_, 0, {"draft"}, a);
  EXPECT_EQ(a.version, 2);
  got = GetCommCampaign(ctx_, db(), marina_, a.id);
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.name, "Nuovo");
  EXPECT_EQ(got.updated_at, now_ + 1s);

  // Holds a pointer to the campaign so that its version can be compared with that of the copy
  // after the refused update.
  struct Case {
    const char* name;
    CommCampaign* campaign;
    int64_t expected;
    std::vector<std::string> allowed;
    const Sentinel* want;
  };
  // Has a well-formed id but is never inserted, which sets it apart from a version mismatch.
  CommCampaign missing = NewCampaign(marina_);
  // Each case breaks one condition. a is stored at version 2, so 1 is stale; c is at version 1 as
  // expected but "sent" is not allowed; a at 2 has the right version but an empty list allows no
  // status.
  const Case cases[] = {
      {"stale version", &a, 1, {"draft"}, &kErrVersionMismatch},
      {"status outside the allowed", &c, 1, {"draft"}, &kErrVersionMismatch},
      {"no status allowed", &a, 2, {}, &kErrVersionMismatch},
      {"missing campaign", &missing, 1, {"draft"}, &kErrNotFound},
  };
  for (const Case& k : cases) {
    // The update may write to the record it is given, so each case works on a copy. A refused
    // update must leave that copy's version alone, or a retry would start from a version that was
    // never stored.
    CommCampaign copy = *k.campaign;
    ExpectErr([&] { UpdateCommCampaign(ctx_, db(), marina_, k.expected, k.allowed, copy); },
              *k.want, k.name);
    EXPECT_EQ(copy.version, k.campaign->version) << k.name;
  }
  // Version and status both fit, so the scope is the one reason left for the failure.
  ExpectErr([&] { UpdateCommCampaign(ctx_, db(), other_, 2, {"draft"}, a); }, kErrNotFound);

  // The database refuses "scheduled" without a time and a name over 120 characters.
  CommCampaign unscheduled = a;
  // Version 2 and status "draft" pass the guard, so the refusal comes from the database's own rule
  // on the missing time.
  unscheduled.status = "scheduled";
  EXPECT_THROW(UpdateCommCampaign(ctx_, db(), marina_, 2, {"draft"}, unscheduled), Error);
  CommCampaign long_name = NewCampaign(marina_);
  long_name.name = std::string(121, 'x');
  EXPECT_THROW(InsertCommCampaign(ctx_, db(), long_name), Error);
  EXPECT_EQ(GetCommCampaign(ctx_, db(), marina_, a.id).status, "draft");

  // The allowed list names the status the row has now, not the one it moves to.
  b.status = "sending";
  UpdateCommCampaign(ctx_, db(), marina_, 1, {"scheduled"}, b);
  EXPECT_EQ(b.version, 2);
}

TEST_P(CommStoreTest, DueCampaigns) {
  // Due exactly at now_, which counts as due; the next campaign is one microsecond later and must
  // not appear.
  CommCampaign at_now = AddCampaign(marina_, "scheduled");
  CommCampaign later = NewCampaign(other_, "scheduled");
  later.scheduled_at = now_ + 1us;
  InsertCommCampaign(ctx_, db(), later);
  // A campaign already sending is picked up whatever its time, here 24 hours ahead, so that an
  // unfinished send can be resumed.
  CommCampaign sending = NewCampaign(other_, "sending");
  sending.scheduled_at = now_ + 24h;
  InsertCommCampaign(ctx_, db(), sending);
  AddCampaign(marina_);
  AddCampaign(marina_, "sent");
  std::vector<CommCampaign> due = DueCommCampaigns(ctx_, db(), now_, 50);
  // The result spans both marinas and is ordered by id, so at_now, made first, comes before
  // sending. The draft and the sent campaign are left out.
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].id, at_now.id);
  EXPECT_EQ(due[1].id, sending.id);
  EXPECT_EQ(DueCommCampaigns(ctx_, db(), now_, 1).size(), 1u);
}

TEST_P(CommStoreTest, RecipientsInsertSendAndCount) {
  CommCampaign c = AddCampaign(marina_, "sending");
  CommRecipient r1 = NewRecipient(c, customer_);
  CommRecipient twice = NewRecipient(c, customer_);
  CommRecipient r2 = NewRecipient(c, customer2_);
  r2.status = "skipped_no_consent";
  // r1 and twice share campaign and customer within a single insert, and the first one stays.
  InsertCommRecipients(ctx_, db(), {r1, twice, r2});
  // Repeats both kinds of duplicate against stored rows: a new id for a known customer, then the
  // known id itself. Neither may fail or add a row, so the count below stays at 2.
  InsertCommRecipients(ctx_, db(), {NewRecipient(c, customer_), r1});
  CountingRunner counting(db());
  InsertCommRecipients(ctx_, counting, {});
  EXPECT_EQ(counting.statements, 0);
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM comm_recipients")->Int(0), 2);

  std::vector<CommRecipient> pending = PendingRecipients(ctx_, db(), marina_, 200, c.id);
  ASSERT_EQ(pending.size(), 1u);
  // Whole-record equality shows that r1 was kept rather than twice, and that the second insert did
  // not alter it.
  EXPECT_EQ(pending[0], r1);
  EXPECT_TRUE(PendingRecipients(ctx_, db(), other_, 200, c.id).empty());

  // The mail is already "sent" while the recipient will be "queued", so the list below can show
  // that the two statuses come from different tables.
  std::string mail = AddMail(marina_.ID(), "campaign:" + c.id + ":" + customer_, "sent");
  // The call under the wrong marina must leave the recipient pending, otherwise the next one could
  // not succeed. After that move the row is "queued", so a second change is refused and the first
  // mail stays attached.
  EXPECT_FALSE(SetRecipientStatus(ctx_, db(), other_, r1.id, "queued", mail, now_));
  EXPECT_TRUE(SetRecipientStatus(ctx_, db(), marina_, r1.id, "queued", mail, now_ + 1s));
  EXPECT_FALSE(SetRecipientStatus(ctx_, db(), marina_, r1.id, "skipped_no_email", "", now_ + 2s));
  EXPECT_FALSE(SetRecipientStatus(ctx_, db(), marina_, NewID(), "queued", "", now_));
  EXPECT_TRUE(PendingRecipients(ctx_, db(), marina_, 200, c.id).empty());

  Page<CommRecipientRow> page = ListCommRecipients(ctx_, db(), marina_, 1, c.id, "", "");
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].recipient.id, r1.id);
  EXPECT_EQ(page.items[0].recipient.status, "queued");
  EXPECT_EQ(page.items[0].recipient.message_id, mail);
  EXPECT_EQ(page.items[0].recipient.updated_at, now_ + 1s);
  EXPECT_EQ(page.items[0].delivery, "sent");
  EXPECT_EQ(page.items[0].sent_at, now_ + 1min);
  // r2 has no mail, yet it must still be listed, with an empty delivery and a zero time. As the
  // last page, this one carries no cursor.
  page = ListCommRecipients(ctx_, db(), marina_, 1, c.id, "", page.next_cursor);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].recipient.id, r2.id);
  EXPECT_EQ(page.items[0].delivery, "");
  EXPECT_EQ(page.items[0].sent_at, Time{});
  EXPECT_EQ(page.next_cursor, "");
  EXPECT_EQ(ListCommRecipients(ctx_, db(), marina_, 0, c.id, "queued", "").items.size(), 1u);
  ExpectErr([&] { ListCommRecipients(ctx_, db(), marina_, 0, c.id, "", "bad"); },
            kErrInvalidCursor);

  // "pending" has no entry, since r1 has moved on and statuses without recipients are absent
  // rather than zero.
  std::map<std::string, int64_t> want = {{"queued", 1}, {"skipped_no_consent", 1}};
  EXPECT_EQ(RecipientCounts(ctx_, db(), marina_, c.id), want);
  EXPECT_TRUE(RecipientCounts(ctx_, db(), other_, c.id).empty());
}

TEST_P(CommStoreTest, CustomerMessagesNewestFirst) {
  std::string m1 = AddMail(marina_.ID(), "k1", "sent");
  std::string m2 = AddMail(marina_.ID(), "k2");
  std::string m3 = AddMail(marina_.ID(), "k3");
  std::vector<std::string> ids;
  for (const std::string& m : {m1, m2, m3}) {
    CustomerMessage cm;
    cm.id = NewID();
    cm.marina_id = marina_.ID();
    // The newest mail belongs to the other customer, so a missing customer filter would put it on
    // the first page.
    cm.customer_id = m == m3 ? customer2_ : customer_;
    cm.message_id = m;
    cm.category = "transactional";
    cm.template_name = "campaign";
    cm.created_at = now_;
    InsertCustomerMessage(ctx_, db(), cm);
    ids.push_back(cm.id);
  }
  Page<CustomerMessageRow> page = ListCustomerMessages(ctx_, db(), marina_, 1, customer_, "");
  ASSERT_EQ(page.items.size(), 1u);
  // ids runs parallel to m1, m2, m3, so ids[1] is the registry row of m2, the newer of the two
  // mails of customer_.
  EXPECT_EQ(page.items[0].message.id, ids[1]);
  EXPECT_EQ(page.items[0].status, "queued");
  page = ListCustomerMessages(ctx_, db(), marina_, 1, customer_, page.next_cursor);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].message.message_id, m1);
  EXPECT_EQ(page.items[0].sent_at, now_ + 1min);
  EXPECT_EQ(page.next_cursor, "");
  EXPECT_TRUE(ListCustomerMessages(ctx_, db(), other_, 0, customer_, "").items.empty());
  ExpectErr([&] { ListCustomerMessages(ctx_, db(), marina_, 0, customer_, "x"); },
            kErrInvalidCursor);
}

TEST_P(CommStoreTest, LatestConsentWins) {
  std::string withdrawn = customer_;
  std::string same_moment = customer2_;
  // This customer gets a consent of another kind below, which must not produce an entry for
  // "marketing".
  std::string none = AddCustomer(marina_);
  // Inserts directly so that recorded_at can be chosen apart from created_at.
  auto consent = [&](const std::string& customer, std::string_view kind, bool granted,
                     Time at) {
    db().Exec(ctx_,
              "INSERT INTO consents (id, marina_id, customer_id, kind, policy_version, granted, "
              "source, recorded_at, created_at) VALUES (?, ?, ?, ?, 'v1', ?, 'desk', ?, ?)",
              {NewID(), marina_.ID(), customer, kind, granted, at, now_});
  };
  consent(withdrawn, "marketing", true, now_);
  // The withdrawal is recorded an hour later and so overrides the earlier grant.
  consent(withdrawn, "marketing", false, now_ + 1h);
  consent(same_moment, "marketing", false, now_);
  consent(same_moment, "marketing", true, now_);  // greater id, same moment
  consent(none, "privacy", true, now_);
  // A withdrawn consent is an entry with false, while a customer without one has no entry; callers
  // can tell the two apart.
  std::map<std::string, bool> want = {{withdrawn, false}, {same_moment, true}};
  EXPECT_EQ(LatestConsents(ctx_, db(), marina_, "marketing", {withdrawn, same_moment, none}),
            want);
  EXPECT_TRUE(LatestConsents(ctx_, db(), other_, "marketing", {withdrawn}).empty());
  CountingRunner counting(db());
  EXPECT_TRUE(LatestConsents(ctx_, counting, marina_, "marketing", {}).empty());
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(CommStoreTest, AudienceQueries) {
  // Reachable: neither merged, anonymised nor archived.
  std::string archived = AddCustomer(marina_);
  db().Exec(ctx_, "UPDATE customers SET archived_at = ? WHERE id = ?", {now_, archived});
  // The left side is not sorted because this query promises id order. It runs before further
  // customers are added, so two ids are expected.
  EXPECT_EQ(ReachableCustomerIDs(ctx_, db(), marina_), CommSorted({customer_, customer2_}));

  // Contracts: the status list always applies, kinds and terms only when given.
  Contract active = NewContract();
  active.status = "active";
  InsertContract(ctx_, db(), active);
  Contract transit = NewContract("transit");
  transit.customer_id = customer2_;
  transit.status = "confirmed";
  InsertContract(ctx_, db(), transit);
  const std::vector<std::string> live = {"active", "confirmed"};
  struct ContractCase {
    std::vector<std::string> statuses, kinds, terms, want;
  };
  // Empty lists differ in meaning: without statuses nothing matches, whereas empty kinds or terms
  // do not filter. Neither contract has the term "seasonal", so that case is empty too.
  const ContractCase contract_cases[] = {
      {live, {}, {}, CommSorted({customer_, customer2_})},
      {live, {"mooring"}, {}, {customer_}},
      {live, {}, {"seasonal"}, {}},
      {{}, {}, {}, {}},
  };
  for (const ContractCase& k : contract_cases) {
    EXPECT_EQ(CommSorted(ContractCustomerIDs(ctx_, db(), marina_, k.statuses, k.kinds, k.terms)),
              k.want);
  }

  // Allocations: overlap of inclusive night ranges, and the three filters.
  std::string c3 = AddCustomer(marina_);
  std::string c4 = AddCustomer(marina_);
  std::string structure = NewID();
  db().Exec(ctx_,
            "INSERT INTO harbor_structures (id, marina_id, map_id, kind, code, geometry, "
            "created_at, updated_at) VALUES (?, ?, ?, 'quay', 'Q1', ?, ?, ?)",
            {structure, marina_.ID(), map_, JSON(R"({"rect":{"x":0,"y":0,"w":10,"h":10}})"),
             now_, now_});
  // Only berth2_ is tied to the structure, and only berth_ joins the group below. The two filters
  // thus pick different customers, and together they pick none.
  db().Exec(ctx_, "UPDATE berths SET structure_id = ? WHERE id = ?", {structure, berth2_});
  std::string group = NewID();
  db().Exec(ctx_,
            "INSERT INTO berth_groups (id, marina_id, code, name, created_at, updated_at) "
            "VALUES (?, ?, 'G', '\"G\"', ?, ?)",
            {group, marina_.ID(), now_, now_});
  db().Exec(ctx_,
            "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
            "resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
            {NewID(), marina_.ID(), group, map_, berth_, now_});
  const calendar::Date d1 = ContractDay(6, 1), d10 = ContractDay(6, 10);
  // The range asked for is 1 to 10 June. This stay ends on 1 June and the next begins on 10 June,
  // so each shares a single night with it. The stay of c3 starts on 11 June, one night too late,
  // and that of c4 covers the whole range but is cancelled.
  AddCommAllocation(customer_, berth_, ContractDay(5, 20), d1);   // ends on the first night
  AddCommAllocation(customer2_, berth2_, d10, ContractDay(6, 20));
  AddCommAllocation(c3, berth_, ContractDay(6, 11), ContractDay(6, 12));  // after the range
  AddCommAllocation(c4, berth2_, d1, d10, "cancelled");
  using Ids = std::optional<std::vector<std::string>>;
  // nullopt means the filter is not given; a list that is present applies even when empty, so the
  // two must stay distinct.
  struct AllocCase {
    const char* name;
    Ids resources, groups, structures;
    std::vector<std::string> want;
  };
  // In "resources" the malformed id is dropped and berth2_ still matches. In "only malformed"
  // nothing usable remains, which must give no customers rather than lift the filter.
  const AllocCase alloc_cases[] = {
      {"no filter", std::nullopt, std::nullopt, std::nullopt, CommSorted({customer_, customer2_})},
      {"resources", Ids({berth2_, "bad"}), std::nullopt, std::nullopt, {customer2_}},
      {"empty resources", Ids(std::vector<std::string>{}), std::nullopt, std::nullopt, {}},
      {"only malformed", Ids({"bad"}), std::nullopt, std::nullopt, {}},
      {"group", std::nullopt, Ids({group}), std::nullopt, {customer_}},
      {"structure", std::nullopt, std::nullopt, Ids({structure}), {customer2_}},
      {"group and structure", std::nullopt, Ids({group}), Ids({structure}), {}},
  };
  for (const AllocCase& k : alloc_cases) {
    EXPECT_EQ(CommSorted(AllocationCustomerIDs(ctx_, db(), marina_, d1, d10, k.resources,
                                               k.groups, k.structures)),
              k.want)
        << k.name;
  }
  EXPECT_TRUE(AllocationCustomerIDs(ctx_, db(), other_, d1, d10, std::nullopt, std::nullopt,
                                    std::nullopt)
                  .empty());

  // Right holders of active rights only.
  BerthRight live_right = AddRight();
  BerthRight ended = AddRight(berth2_);
  db().Exec(ctx_, "UPDATE berth_rights SET status = 'ended' WHERE id = ?", {ended.id});
  auto holder = [&](const BerthRight& r, const std::string& customer) {
    BerthRightHolder h;
    h.id = NewID();
    h.marina_id = marina_.ID();
    h.right_id = r.id;
    h.customer_id = customer;
    h.share_millis = 1000;
    h.created_at = h.updated_at = now_;
    ReplaceRightHolders(ctx_, db(), marina_, r.id, {h});
  };
  // c3 and c4 differ only in the status of the right they hold, so finding c3 alone shows that the
  // ended right is ignored.
  holder(live_right, c3);
  holder(ended, c4);
  EXPECT_EQ(RightHolderCustomerIDs(ctx_, db(), marina_), std::vector<std::string>{c3});
  EXPECT_TRUE(RightHolderCustomerIDs(ctx_, db(), other_).empty());

  // Deadlines: open ones due by the date, overdue included.
  auto deadline = [&](const std::string& customer, calendar::Date due, std::string_view status) {
    // An empty customer is stored as NULL, which allows a deadline that belongs to nobody.
    db().Exec(ctx_,
              "INSERT INTO deadlines (id, marina_id, customer_id, source_type, source_id, kind, "
              "due_on, status, created_at, updated_at) VALUES (?, ?, ?, 'import', ?, "
              "'insurance', ?, ?, ?, ?)",
              {NewID(), marina_.ID(), Value::OrNull(customer), NewID(), due, status, now_, now_});
  };
  // Against 10 June, the open deadline of 1 January is overdue and counts. The others drop out in
  // turn: already done, due on 11 June, and without a customer to return.
  deadline(customer_, ContractDay(1, 1), "open");
  deadline(customer2_, d1, "done");
  deadline(c3, d10.AddDays(1), "open");
  deadline("", d1, "open");
  EXPECT_EQ(DeadlineCustomerIDs(ctx_, db(), marina_, d10), std::vector<std::string>{customer_});
}

// Many recipients queued in one statement move as each would alone.
TEST_P(CommStoreTest, RecipientsQueuedTogetherMoveOnlyWhilePending) {
  CommCampaign c = AddCampaign(marina_, "sending");
  CommRecipient pending = NewRecipient(c, customer_);
  CommRecipient skipped = NewRecipient(c, customer2_);
  skipped.status = "skipped_no_consent";
  InsertCommRecipients(ctx_, db(), {pending, skipped});
  std::string a = AddMail(marina_.ID(), "a"), b = AddMail(marina_.ID(), "b");
  EXPECT_EQ(SetRecipientsQueued(ctx_, db(), other_, {{pending.id, a}}, now_), 0);
  // Four pairs but one move: the first is pending, the second was skipped earlier, the third id is
  // unknown and the fourth is malformed. The bad pairs must not stop the good one.
  EXPECT_EQ(SetRecipientsQueued(ctx_, db(), marina_,
                                {{pending.id, a}, {skipped.id, b}, {NewID(), b}, {"r", b}},
                                now_ + 1s),
            1);
  // The recipient is already queued, so this later call must not replace its mail; the checks
  // below still find mail a and the time now_ + 1s.
  EXPECT_EQ(SetRecipientsQueued(ctx_, db(), marina_, {{pending.id, b}}, now_ + 2s), 0);
  EXPECT_EQ(SetRecipientsQueued(ctx_, db(), marina_, {}, now_), 0);
  Page<CommRecipientRow> page = ListCommRecipients(ctx_, db(), marina_, 10, c.id, "", "");
  ASSERT_EQ(page.items.size(), 2u);
  for (const CommRecipientRow& row : page.items) {
    const CommRecipient& r = row.recipient;
    if (r.id == pending.id) {
      EXPECT_EQ(r.status, "queued");
      EXPECT_EQ(r.message_id, a);
      EXPECT_EQ(r.updated_at, now_ + 1s);
    } else {
      EXPECT_EQ(r.status, "skipped_no_consent");
      EXPECT_EQ(r.message_id, "");
    }
  }
}

TEST_P(CommStoreTest, ConcurrentCampaignMovesAndRecipients) {
  CommCampaign c = AddCampaign(marina_, "scheduled");
  // Atomic because the racing callbacks may count at the same time.
  std::atomic<int> mismatches{0};
  int moved = idtest::Race(db(), 2, [&](const Context& ctx, Tx& tx) {
    // Each racer changes its own copy, since a successful update writes the new version into the
    // record.
    CommCampaign mine = c;
    mine.status = "sending";
    try {
      UpdateCommCampaign(ctx, tx, marina_, 1, {"scheduled"}, mine);
      return true;
    } catch (const Error& e) {
      // Losing the race is the one expected failure; other errors are passed on so that they are
      // not counted as a lost race.
      if (!errors::Is(e, kErrVersionMismatch)) throw;
      ++mismatches;
      return false;
    }
  });
  // Both start from version 1. The winner raises it to 2 and leaves "scheduled", so the loser must
  // see a version mismatch, not a missing campaign.
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(mismatches.load(), 1);

  CommRecipient r = NewRecipient(c, customer_);
  InsertCommRecipients(ctx_, db(), {r});
  // Recipients have no version; the condition that the row is still pending is what lets exactly
  // one of the two calls return true.
  EXPECT_EQ(idtest::Race(db(), 2,
                         [&](const Context& ctx, Tx& tx) {
                           return SetRecipientStatus(ctx, tx, marina_, r.id, "skipped_no_email",
                                                     "", now_);
                         }),
            1);
}

}  // namespace
}  // namespace vorlo::store
