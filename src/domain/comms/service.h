// Customer communications: a message that the office of a marina composes once (a subject and a
// Markdown body over the data of one customer, or a marina template of the kind
// "communication") and sends to an audience of its customers, by e-mail and, where an SMS
// notifier is installed, by SMS. Promotional messages go only to customers whose latest
// marketing consent is granted and carry a personal unsubscribe link; service messages only to
// customers with a current contract or an active berth right.
//
// A communication is a draft until it is sent or scheduled; the send job (RunSend, the job
// "comms.send") fixes its recipients when it falls due, queues one mail per recipient and marks
// it sent when none is left pending. The service holds no mutable state apart from the wake
// signal and is shared by every thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/comms/errors.h"
#include "domain/docs/service.h"
#include "domain/event/outbox.h"
#include "domain/magiclink/magiclink.h"
#include "domain/notify/service.h"
#include "ext/notifier.h"
#include "jobs/wake.h"
#include "store/communications.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/vessels.h"

namespace vorlo::comms {

using Principal = auth::Principal;

// Communications started per run of the send job, and recipients queued per communication.
inline constexpr int64_t kDueBatch = 50;
inline constexpr int64_t kQueueBatch = 200;
// Recipient rows per insert statement.
inline constexpr size_t kInsertChunk = 500;
// How long an unsubscribe link lives.
inline constexpr int64_t kUnsubscribeLinkDays = 365;
// Attachments of one communication.
inline constexpr size_t kMaxAttachments = 5;

// The audience rule; every member empty (false, 0) means "not used". Stored as a JSON object
// whose members are left out when empty.
struct Audience {
  std::vector<std::string> groups;
  std::vector<std::string> structures;
  std::vector<std::string> contract_kinds;
  std::vector<std::string> terms;
  bool holders = false;
  std::string present_from;  // YYYY-MM-DD
  std::string present_to;    // YYYY-MM-DD
  int64_t with_deadlines_within_days = 0;
  std::vector<std::string> customer_ids;
  std::string map_id;  // kept, never used to select
  std::vector<std::string> resource_ids;

  bool operator==(const Audience&) const = default;
};

// One attachment: a generated document or a stored file of the marina; the document wins.
struct Attachment {
  std::string document_id;
  std::string file_id;

  bool operator==(const Attachment&) const = default;
};

struct Input {
  std::string name;
  std::string category;
  Audience audience;
  std::vector<std::string> channels;  // empty: "email"
  std::string template_id;
  std::string subject;
  std::string body_md;
  std::vector<Attachment> attachments;
  Time scheduled_at{};  // zero: not scheduled
};

// An absent member leaves the stored value; a present one replaces it whole.
struct Patch {
  std::optional<std::string> name;
  std::optional<std::string> category;
  std::optional<Audience> audience;
  std::optional<std::vector<std::string>> channels;
  std::optional<std::string> template_id;  // empty removes the template
  std::optional<std::string> subject;
  std::optional<std::string> body_md;
  std::optional<std::vector<Attachment>> attachments;
};

// The stored row with its JSON members decoded (malformed stored JSON decodes as empty).
struct Communication {
  store::CommCampaign row;
  Audience audience;
  std::vector<Attachment> attachments;
  std::map<std::string, int64_t> counts;
};

struct CommunicationPage {
  std::vector<Communication> items;
  std::string next_cursor;
};

// One message as one customer receives it.
struct Rendered {
  std::string subject;
  std::string html;
  std::string text;
};

struct Preview {
  int64_t count = 0;
  int64_t skipped_no_consent = 0;
  int64_t skipped_no_email = 0;
  std::optional<Rendered> sample;
};

struct Recipient {
  store::CommRecipientRow row;
  std::string display_name;  // empty when the caller may not read customers
};

struct RecipientPage {
  std::vector<Recipient> items;
  std::string next_cursor;
};

// The classification of one customer for a category.
struct Classified {
  std::string customer_id;
  std::string email;
  std::string status;  // pending, skipped_no_consent, skipped_no_email
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  std::optional<crypto::KeyRing> keys;  // opens the bank details of the letterhead
  const docs::Service* docs = nullptr;
  const magiclink::Service* links = nullptr;  // absent: no unsubscribe links are made
  notify::Service* notify = nullptr;
  std::vector<std::shared_ptr<ext::Notifier>> notifiers;
  log::Logger log;
};

// The audience and message helpers, on the caller's runner (which may be a transaction).
// Ids of the selected customers, ascending and distinct.
std::vector<std::string> Resolve(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, const Audience& a, Time now);
// One record per customer of the marina among `ids`, by customer id.
std::vector<Classified> Classify(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, std::string_view category,
                                 const std::vector<std::string>& ids);

// The JSON forms of the stored members, and back.
std::string EncodeAudience(const Audience& a);
Audience DecodeAudience(std::string_view json);
std::string EncodeAttachments(const std::vector<Attachment>& list);
std::vector<Attachment> DecodeAttachments(std::string_view json);

// "en" for the locale "en", "it" for every other.
std::string MessageLocale(std::string_view customer_locale);

class Service {
 public:
  explicit Service(Deps deps);

  Communication Create(const Context& ctx, const Principal& p, std::string_view marina,
                       const Input& in) const;
  Communication Get(const Context& ctx, const Principal& p, std::string_view marina,
                    std::string_view id) const;
  CommunicationPage List(const Context& ctx, const Principal& p, std::string_view marina,
                         std::string_view status, int64_t limit, std::string_view cursor) const;
  Communication Update(const Context& ctx, const Principal& p, std::string_view marina,
                       std::string_view id, int64_t expected_version, const Patch& patch) const;
  // Scheduled for now; wakes the send job, also when the transition failed.
  Communication Send(const Context& ctx, const Principal& p, std::string_view marina,
                     std::string_view id, int64_t expected_version) const;
  Communication Schedule(const Context& ctx, const Principal& p, std::string_view marina,
                         std::string_view id, int64_t expected_version, Time at) const;
  Communication Cancel(const Context& ctx, const Principal& p, std::string_view marina,
                       std::string_view id, int64_t expected_version) const;
  std::shared_ptr<jobs::WakeSignal> Wake() const { return wake_; }

  // communications.send; display names only for callers who may read customers.
  RecipientPage Recipients(const Context& ctx, const Principal& p, std::string_view marina,
                           std::string_view id, int64_t limit, std::string_view status,
                           std::string_view cursor) const;
  // customers.read; newest first.
  store::Page<store::CustomerMessageRow> CustomerMessages(const Context& ctx, const Principal& p,
                                                          std::string_view marina,
                                                          std::string_view customer_id,
                                                          int64_t limit,
                                                          std::string_view cursor) const;

  // communications.send; the sample also needs customers.read. An empty customer id takes the
  // first pending customer of the audience.
  Preview PreviewCommunication(const Context& ctx, const Principal& p, std::string_view marina,
                               std::string_view id, std::string_view customer_id) const;

  // The job "comms.send": advances the due communications of every marina; returns after
  // trying all of them and throws the first failure.
  void RunSend(const Context& ctx) const;

  // The unsubscribe link of the public pages: whether the link's customer now receives
  // promotional messages.
  bool PublicView(const Context& ctx, const magiclink::Link& link) const;
  // Withdraws the marketing consent of the link's customer; a second call writes nothing.
  void Unsubscribe(const Context& ctx, std::string_view slug, std::string_view token) const;

  // The data source of the document kind "communication", for the document service.
  std::shared_ptr<const docs::DataSource> DataSource() const;

  // The view of the kind "communication" for one customer.
  docs::View ViewOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const store::Customer& c) const;
  // The message of `row` for one customer's view, in `locale`.
  Rendered Render(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const store::CommCampaign& row, const docs::View& view,
                  std::string_view locale) const;

 private:
  Time Now() const;
  // ViewOf with the letterhead already read.
  docs::View ViewWith(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      const docs::Marina& m, const store::Customer& c) const;
  // The view of one customer from its letterhead's template value (docs::MarinaValue) and its
  // vessels (in id order), read before.
  static docs::View ViewFrom(const docengine::tmpl::Value& marina, const store::Customer& c,
                             const std::vector<const store::Vessel*>& vessels);
  void CheckInput(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const store::CommCampaign& row) const;
  Communication Transition(const Context& ctx, const Principal& p, std::string_view marina,
                           std::string_view id, int64_t expected_version, Time schedule_at,
                           std::string_view action) const;
  void Announce(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                const audit::Actor& actor, std::string_view action, const std::string& id,
                std::string diff, std::string_view change) const;
  void Process(const Context& ctx, const store::CommCampaign& row) const;
  // An SMS due once the mail of its recipient is committed.
  struct Sms {
    std::string phone;
    std::string subject;
  };
  // What QueuePage did: the recipients queued (or found queued by an earlier attempt), the
  // ones that failed with their error, and the SMS to hand on.
  struct QueuedPage {
    int64_t done = 0;
    std::vector<std::pair<std::string, std::string>> failed;
    std::vector<Sms> sms;
  };
  // Queues `recipients` in one transaction: together (QueueTogether), or when that fails each
  // under a savepoint that its failure rolls back (QueueOneByOne); a failure of the
  // transaction itself fails them all. Never throws an Error.
  QueuedPage QueuePage(const Context& ctx, const store::MarinaScope& scope,
                       const store::CommCampaign& row,
                       const std::vector<const store::CommRecipient*>& recipients) const;
  // What the mails of one page read, each read once for the page: its customers and their
  // vessels, read before the first mail, and the letterhead and the marina's slug, read by
  // the first mail that needs them.
  struct PageData {
    std::map<std::string, store::Customer, std::less<>> customers;
    std::map<std::string, std::vector<std::string>, std::less<>> vessels_of;  // by customer
    std::map<std::string, store::Vessel, std::less<>> vessels;
    std::optional<docs::Marina> letterhead;
    std::optional<docengine::tmpl::Value> marina_value;  // the letterhead's
    std::optional<std::string> slug;
  };
  PageData ReadPage(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                    const std::vector<const store::CommRecipient*>& recipients) const;
  // The page's mails rendered first, then written together: the unsubscribe links in one
  // revocation and a few inserts, the mails and their registry rows in a few multi-row
  // statements, the recipients' statuses in one. All of it under one savepoint: when any
  // recipient fails, or was queued by an earlier attempt, the savepoint is rolled back and
  // nullopt returned, for QueueOneByOne to tell them apart.
  std::optional<QueuedPage> QueueTogether(
      const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
      const store::CommCampaign& row, const std::vector<const store::CommRecipient*>& recipients,
      PageData& page) const;
  // Each recipient in turn under a savepoint of its own (QueueTx).
  QueuedPage QueueOneByOne(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                           const store::CommCampaign& row,
                           const std::vector<const store::CommRecipient*>& recipients,
                           PageData& page) const;
  // One recipient's mail before anything is written: none for a customer without an e-mail
  // address (skipped), whether it takes an unsubscribe link, and the SMS due with it. Throws
  // store::kErrNotFound when its customer is gone, and the errors of rendering.
  struct PreparedMail {
    std::optional<notify::Mail> mail;
    bool link = false;
    std::optional<Sms> sms;
  };
  PreparedMail Prepare(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                       const store::CommCampaign& row, const store::CommRecipient& recipient,
                       PageData& page) const;
  // The unsubscribe link of `token` in the mail's values and headers.
  void AddLink(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
               const std::string& token, PageData& page, notify::Mail& mail) const;
  // The mail of one recipient inside `tx`; the SMS to send after the commit, if any. Throws
  // kErrRecipientAlreadyQueued when an earlier attempt queued the recipient, and
  // store::kErrNotFound when its customer is gone.
  std::optional<Sms> QueueTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                             const store::CommCampaign& row,
                             const store::CommRecipient& recipient, PageData& page) const;
  // Hands each message to the installed SMS notifiers; their failures are ignored.
  void SendSMS(const Context& ctx, const std::vector<Sms>& messages) const;

  Deps d_;
  std::shared_ptr<jobs::WakeSignal> wake_;
};

}  // namespace vorlo::comms
