// The mail service: the queue of outgoing e-mails and its delivery. A domain service queues a
// mail inside its own transaction (QueueMailTx); the row holds the recipient and the rendering
// data sealed with the key ring, and the delivery job is woken once the transaction commits.
// DeliverDue claims due rows, renders them, hands them to the transport and records the
// outcome, retrying failures with a growing delay up to eight attempts.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/auth/mailer.h"
#include "domain/notify/mime.h"
#include "domain/notify/templates.h"
#include "domain/notify/transport.h"
#include "jobs/wake.h"
#include "store/db/runner.h"
#include "store/mail.h"

namespace vorlo::store {
class DB;
}  // namespace vorlo::store

namespace vorlo::notify {

inline constexpr Sentinel kErrRecipientRequired{"notify: recipient is required"};
inline constexpr Sentinel kErrDedupeKeyRequired{"notify: dedupe key is required"};
inline constexpr Sentinel kErrNoAttachmentLoader{"notify: no attachment loader"};
inline constexpr Sentinel kErrAttachmentsTooLarge{"notify: attachments too large"};
inline constexpr Sentinel kErrAlreadyQueued{"notify: a mail of the batch is queued already"};

inline constexpr std::chrono::seconds kLease{120};
inline constexpr int kMaxAttempts = 8;
inline constexpr size_t kMaxAttachmentBytes = 10485760;
inline constexpr int kDeliverBatch = 50;

// One e-mail to queue.
struct Mail {
  std::string template_name;
  std::string marina_id;    // empty: a mail of no marina
  std::string customer_id;  // with a marina: the mail joins the customer's registry
  std::string user_id;
  std::string to;
  std::string locale;
  std::string dedupe_key;  // unique within the marina
  std::string category;    // service, promotional, transactional (the default)
  std::string source_type;
  std::string source_id;
  std::map<std::string, std::string> values;
  std::string body_html;  // trusted markup of the communication template
  std::string body_text;
  std::vector<AttachmentRef> attachments;
  std::map<std::string, std::string> headers;
};

// Loads the documents or files that a mail names, at delivery.
class AttachmentLoader {
 public:
  virtual ~AttachmentLoader() = default;
  virtual Attachment LoadAttachment(const Context& ctx, std::string_view marina_id,
                                    const AttachmentRef& ref) = 0;
};

// The JSON payload of a queued mail, and back.
std::string EncodeRenderData(const RenderData& d);
RenderData DecodeRenderData(std::string_view json);

// The wait after the failed attempt number `attempt` (1-based), or nullopt when it was the
// last: 60 s doubled per earlier attempt, at most an hour.
std::optional<std::chrono::seconds> RetryDelay(int64_t attempt);

class Service final : public auth::Mailer {
 public:
  Service(store::DB& db, clock::Clock& clock, crypto::KeyRing keys,
          std::shared_ptr<Transport> transport, std::string_view base_url, log::Logger log);

  // Queues the mail in the caller's transaction; returns the message id and whether a new
  // message was created (false: one with the same marina and dedupe key exists, its id is
  // returned and nothing else is written).
  std::pair<std::string, bool> QueueMailTx(const Context& ctx, store::Runner& runner,
                                           const Mail& mail);

  // QueueMailTx for mails that are all new, their messages in a few multi-row statements: the
  // message ids in the list's order. Throws the errors of QueueMailTx before writing anything,
  // and kErrAlreadyQueued when the marina and dedupe key of any of them are taken, after
  // writing the others: the caller rolls back (to a savepoint) and may queue them one by one.
  std::vector<std::string> QueueMailsTx(const Context& ctx, store::Runner& runner,
                                        const std::vector<Mail>& mails);

  void EnqueuePasswordReset(const Context& ctx, store::Runner& runner,
                            const auth::PasswordResetMail& mail) override;
  void EnqueueInvitation(const Context& ctx, store::Runner& runner,
                         const auth::InvitationMail& mail) override;

  std::string ResetLink(std::string_view token) const;
  std::string InvitationLink(std::string_view token) const;

  // HMAC-SHA-256 under the service's recipient key of the trimmed, lower-cased address, hex.
  std::string RecipientHash(std::string_view address) const;

  // Sends up to n due messages; returns how many were sent. Claim and marking failures end the
  // run ("notify: claim: …", "notify: mark sent: …", "notify: mark retry: …").
  int DeliverDue(const Context& ctx, int n);

  std::shared_ptr<jobs::WakeSignal> Wake() const { return wake_; }

  void SetAttachmentLoader(std::shared_ptr<AttachmentLoader> loader);

  // For tests: the source of MIME boundaries.
  void SetRandomForTests(RandomSource random) { random_ = std::move(random); }
  const RandomSource& random() const { return random_; }

 private:
  Message Prepare(const Context& ctx, const store::Message& row);
  std::vector<Attachment> LoadAttachments(const Context& ctx, std::string_view marina_id,
                                          const std::vector<AttachmentRef>& refs);
  std::shared_ptr<AttachmentLoader> Loader() const;
  void Kick();
  static void CheckMail(const Mail& mail);
  static RenderData PayloadOf(const Mail& mail);
  // The row of a new message, its recipient and payload sealed.
  store::Message Seal(std::string_view template_name, std::string_view marina_id,
                      std::string_view user_id, std::string_view to, std::string_view locale,
                      std::string_view dedupe_key, const RenderData& payload, Time now);
  // The customer's registry row of a queued mail of a marina's customer; nothing otherwise.
  static void Register(const Context& ctx, store::Runner& runner, const Mail& mail,
                       const std::string& message_id, Time now);
  // Seals and inserts a new row; returns the row id and whether it was inserted.
  std::pair<std::string, bool> Insert(const Context& ctx, store::Runner& runner,
                                      std::string_view template_name, std::string_view marina_id,
                                      std::string_view user_id, std::string_view to,
                                      std::string_view locale, std::string_view dedupe_key,
                                      const RenderData& payload);

  store::DB& db_;
  clock::Clock& clock_;
  crypto::KeyRing keys_;
  std::shared_ptr<Transport> transport_;
  std::string base_url_;
  log::Logger log_;
  std::vector<uint8_t> recipient_key_;
  std::shared_ptr<jobs::WakeSignal> wake_;
  mutable std::shared_mutex attach_mu_;
  std::shared_ptr<AttachmentLoader> attach_;
  RandomSource random_;
};

}  // namespace vorlo::notify
