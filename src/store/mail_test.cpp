/*
 * Exercises the mail queue through its public functions, once for each database the suite macro
 * sets up. Rows start in Row or Queue, pass through ClaimMessages, and end in one of the two Mark
 * functions; GetMessage then shows what was stored. Time never comes from a clock: each call gets
 * now_ or an offset from it, so lease and due limits can be checked to the microsecond. The last
 * test covers the customer registry, whose rows point at queued mails.
 */
#include "store/mail.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/communications.h"
#include "store/db/errors.h"
#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

class MailStoreTest : public StoreTest {
 protected:
  // Builds a row without storing it. Its next attempt is now_, so a claim at now_ would already
  // take it; tests that need another due time change the field before inserting.
  Message Row(std::string_view marina, std::string_view dedupe) {
    Message m;
    m.id = NewID();
    m.marina_id = marina;
    m.template_name = "quote";
    m.recipient_hash = std::string(64, 'a');
    m.recipient_enc = "v1.x.r";
    m.payload_enc = "v1.x.p";
    m.dedupe_key = dedupe;
    m.next_attempt_at = now_;
    m.created_at = now_;
    m.updated_at = now_;
    return m;
  }
  // The default `next` is the zero time, stored as NULL, which makes the row due at once. The
  // returned id is what the tests compare claims against.
  std::string Queue(std::string_view dedupe, Time next = {}) {
    Message m = Row(marina_.ID(), dedupe);
    m.next_attempt_at = next;
    EXPECT_TRUE(InsertMessage(ctx_, db(), m));
    return m.id;
  }
  static std::vector<std::string> IDs(const std::vector<Message>& rows) {
    std::vector<std::string> ids;
    for (const Message& m : rows) ids.push_back(m.id);
    return ids;
  }
  Message Read(const std::string& id) { return GetMessage(ctx_, db(), id).value(); }
};
VORLO_STORE_SUITE(MailStoreTest);

TEST_P(MailStoreTest, DedupeKeyIsUniquePerMarinaAndAmongMailsOfNoMarina) {
  Message first = Row(marina_.ID(), "k");
  first.user_id = user_id_;
  ASSERT_TRUE(InsertMessage(ctx_, db(), first));
  EXPECT_FALSE(InsertMessage(ctx_, db(), Row(marina_.ID(), "k")));
  EXPECT_FALSE(InsertMessage(ctx_, db(), first)) << "a taken id is no error either";
  EXPECT_TRUE(InsertMessage(ctx_, db(), Row(other_.ID(), "k")));
  // SQL unique indexes normally treat NULLs as distinct, so a key on marina and dedupe key alone
  // might let this mail in twice. The second insert below must still be refused.
  Message none = Row("", "k");
  EXPECT_TRUE(InsertMessage(ctx_, db(), none));
  EXPECT_FALSE(InsertMessage(ctx_, db(), Row("", "k")));

  EXPECT_EQ(MessageIDByDedupe(ctx_, db(), marina_.ID(), "k"), first.id);
  EXPECT_EQ(MessageIDByDedupe(ctx_, db(), "", "k"), none.id);
  EXPECT_THROW(
      {
        try {
          MessageIDByDedupe(ctx_, db(), marina_.ID(), "other");
        } catch (const Error& e) {
          // Checks the kind of error, then rethrows so that the surrounding EXPECT_THROW still
          // sees an exception.
          EXPECT_TRUE(errors::Is(e, kErrNotFound));
          throw;
        }
      },
      Error);
  EXPECT_THROW(MessageIDByDedupe(ctx_, db(), "not-a-uuid", "k"), Error);

  Message read = Read(first.id);
  EXPECT_EQ(read.user_id, user_id_);
  EXPECT_EQ(read.status, "queued");
  EXPECT_EQ(read.next_attempt_at, now_);
  EXPECT_EQ(read.locked_until, Time{});
  EXPECT_EQ(read.last_error, "");
  EXPECT_EQ(Read(none.id).marina_id, "");
}

TEST_P(MailStoreTest, ClaimTakesDueRowsOldestFirstUnderALease) {
  std::string a = Queue("a");                  // no next attempt time: at once
  std::string b = Queue("b", now_);            // due exactly now
  std::string later = Queue("c", now_ + 1us);  // not yet
  std::string d = Queue("d");

  // Three rows are due (a, b, d) but the limit is 2, so d stays queued for the next claim.
  std::vector<Message> claimed = ClaimMessages(ctx_, db(), now_, 120s, 2);
  EXPECT_EQ(IDs(claimed), (std::vector<std::string>{a, b}));
  ASSERT_EQ(claimed.size(), 2u);
  EXPECT_EQ(claimed[0].status, "sending");
  EXPECT_EQ(claimed[0].locked_until, now_ + 120s);
  EXPECT_EQ(claimed[0].updated_at, now_);
  EXPECT_EQ(claimed[0].attempts, 0);

  EXPECT_EQ(IDs(ClaimMessages(ctx_, db(), now_, 120s, 10)), (std::vector<std::string>{d}));
  EXPECT_EQ(Read(later).status, "queued");
  // A lease that runs one microsecond longer keeps the row; one that ends now releases it.
  EXPECT_EQ(IDs(ClaimMessages(ctx_, db(), now_ + 120s - 1us, 120s, 10)),
            (std::vector<std::string>{later}));
  // The lease of d ends at this moment too, and only the limit of 2 keeps it out. The row `later`
  // was leased 1us before this moment for 120s and is still held.
  EXPECT_EQ(IDs(ClaimMessages(ctx_, db(), now_ + 120s, 120s, 2)),
            (std::vector<std::string>{a, b}));
}

TEST_P(MailStoreTest, MarksRecordTheOutcome) {
  std::string sent = Queue("s");
  std::string blank = Queue("b");
  std::string retry = Queue("r");
  std::string failed = Queue("f");
  ClaimMessages(ctx_, db(), now_, 120s, 10);
  Time t = now_ + 5s;

  MarkMessageSent(ctx_, db(), sent, "smtp:x", t);
  Message s = Read(sent);
  EXPECT_EQ(s.status, "sent");
  EXPECT_EQ(s.attempts, 1);
  EXPECT_EQ(s.sent_at, t);
  EXPECT_EQ(s.provider_message_id, "smtp:x");
  EXPECT_EQ(s.locked_until, Time{});
  MarkMessageSent(ctx_, db(), blank, "", t);
  EXPECT_EQ(Read(blank).provider_message_id, "");
  // Read returns an empty string for NULL, so only a direct count can prove that the blank
  // provider id was stored as NULL.
  auto null = db().QueryRow(ctx_, "SELECT COUNT(*) FROM message_log WHERE provider_message_id IS NULL AND id = ?",
                            {blank});
  EXPECT_EQ(null->Int(0), 1);

  MarkMessageRetry(ctx_, db(), retry, "boom", t + 60s, t);
  Message r = Read(retry);
  EXPECT_EQ(r.status, "queued");
  EXPECT_EQ(r.attempts, 1);
  EXPECT_EQ(r.next_attempt_at, t + 60s);
  EXPECT_EQ(r.last_error, "boom");
  EXPECT_EQ(r.locked_until, Time{});

  const std::string euro = "\xe2\x82\xac";
  // 998 bytes plus the three of the euro sign make 1001, so a cut at 1000 would fall inside the
  // character. The whole character goes, leaving 998.
  MarkMessageRetry(ctx_, db(), failed, std::string(998, 'x') + euro + "tail", Time{}, t);
  Message f = Read(failed);
  EXPECT_EQ(f.status, "failed");
  EXPECT_EQ(f.last_error, std::string(998, 'x')) << "cut before the split character";
  EXPECT_TRUE(ClaimMessages(ctx_, db(), t + 1h, 120s, 10).size() == 1u)
      << "only the retried row comes back; sent and failed are final";

  MarkMessageSent(ctx_, db(), NewID(), "", t);  // no such row: nothing, no error
}

TEST_P(MailStoreTest, CustomerRegistryHoldsOneRowPerMail) {
  std::string id = Queue("k");
  CustomerMessage cm{NewID(), marina_.ID(), AddCustomer(marina_), id, "transactional", "", "", "quote", now_};
  InsertCustomerMessage(ctx_, db(), cm);
  // A fresh id leaves the repeated message_id as the reason for the refusal.
  cm.id = NewID();
  EXPECT_THROW(InsertCustomerMessage(ctx_, db(), cm), Error);
  auto row = db().QueryRow(ctx_, "SELECT source_id, category FROM customer_messages WHERE message_id = ?", {id});
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->IsNull(0));
  cm.id = NewID();
  // A new mail rules out the duplicate refusal seen above, so the unknown category is what must
  // fail.
  cm.message_id = Queue("k2");
  cm.category = "spam";
  EXPECT_THROW(InsertCustomerMessage(ctx_, db(), cm), Error);
}

}  // namespace
}  // namespace vorlo::store
