/*
 * Queues e-mails as encrypted rows inside the caller's transaction and later delivers the due
 * ones. The queueing methods check the mail, let Seal build a row and insert it, then raise the
 * wake signal once the transaction commits. DeliverDue claims rows, has Prepare decrypt, render
 * and load attachments, passes the result to the transport, and marks each row as sent or to be
 * retried. The dedupe key keeps one mail from being queued twice, and the row's id ties the
 * encrypted fields to their row.
 */
#include "domain/notify/service.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/hex.h"
#include "base/json.h"
#include "base/quote.h"
#include "crypto/secret.h"
#include "store/communications.h"
#include "store/db/db.h"
#include "store/db/insert_batch.h"
#include "store/db/types.h"
#include "store/mail.h"

namespace vorlo::notify {
namespace {

// Form encoding, in which a space becomes "+" and a real plus must be escaped: "a+b c" gives
// "a%2Bb+c". Because & and = are escaped as well, a token cannot run into a parameter that follows
// it.
std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// An empty map leaves no key at all, which ReadMap reads back as an empty map.
void WriteMap(json::Writer& w, std::string_view key, const std::map<std::string, std::string>& m) {
  if (m.empty()) return;
  w.Key(key).BeginObject();
  for (const auto& [k, v] : m) w.Key(k).String(v);
  w.EndObject();
}

std::map<std::string, std::string> ReadMap(const nlohmann::ordered_json& j, const char* key) {
  std::map<std::string, std::string> m;
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return m;
  // A value that is not a string throws a JSON exception, which DecodeRenderData turns into an
  // Error.
  for (const auto& [k, v] : it->items()) m[k] = v.get<std::string>();
  return m;
}

std::string ReadText(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  return it->get<std::string>();
}

}  // namespace

// The first three keys are written even when empty; the rest are left out when they hold nothing.
// DecodeRenderData takes a missing key as empty, so both forms read back the same. A new field has
// to be added in both functions.
std::string EncodeRenderData(const RenderData& d) {
  json::Writer w;
  w.BeginObject();
  w.Key("name").String(d.name);
  w.Key("link").String(d.link);
  w.Key("expires_at").String(d.expires_at);
  if (!d.marina_name.empty()) w.Key("marina_name").String(d.marina_name);
  if (!d.inviter_name.empty()) w.Key("inviter_name").String(d.inviter_name);
  WriteMap(w, "values", d.values);
  if (!d.body_html.empty()) w.Key("body_html").String(d.body_html);
  if (!d.body_text.empty()) w.Key("body_text").String(d.body_text);
  if (!d.attachments.empty()) {
    w.Key("attachments").BeginArray();
    for (const AttachmentRef& a : d.attachments) {
      w.BeginObject();
      if (!a.document_id.empty()) w.Key("document_id").String(a.document_id);
      if (!a.file_id.empty()) w.Key("file_id").String(a.file_id);
      w.EndObject();
    }
    w.EndArray();
  }
  WriteMap(w, "headers", d.headers);
  w.EndObject();
  return w.Take();
}

// Reads what EncodeRenderData wrote. Missing and null keys become empty values and unknown keys
// are ignored, so rows queued before a field was added can still be read.
RenderData DecodeRenderData(std::string_view text) {
  nlohmann::ordered_json j = json::Parse(text);
  if (!j.is_object()) throw Error("payload is not a JSON object");
  try {
    RenderData d;
    d.name = ReadText(j, "name");
    d.link = ReadText(j, "link");
    d.expires_at = ReadText(j, "expires_at");
    d.marina_name = ReadText(j, "marina_name");
    d.inviter_name = ReadText(j, "inviter_name");
    d.values = ReadMap(j, "values");
    d.body_html = ReadText(j, "body_html");
    d.body_text = ReadText(j, "body_text");
    d.headers = ReadMap(j, "headers");
    if (auto it = j.find("attachments"); it != j.end() && !it->is_null()) {
      for (const auto& a : *it) {
        d.attachments.push_back({ReadText(a, "document_id"), ReadText(a, "file_id")});
      }
    }
    return d;
  } catch (const nlohmann::json::exception& e) {
    throw Error(fmt::format("payload has the wrong shape: {}", e.what()));
  }
}

// The wait after the given failed attempt, or nothing when no further attempt is due. It starts at
// 60 seconds and doubles: attempt 1 gives 60, attempt 2 gives 120, attempt 6 gives 1920. A seventh
// would reach 3840 and is cut to 3600, as far as kMaxAttempts lets it come to that. The loop stops
// at the cap, so a large number cannot overflow.
std::optional<std::chrono::seconds> RetryDelay(int64_t attempt) {
  if (attempt >= kMaxAttempts) return std::nullopt;
  std::chrono::seconds d{60};
  for (int64_t i = 1; i < attempt && d < std::chrono::seconds(3600); ++i) d *= 2;
  return std::min(d, std::chrono::seconds(3600));
}

// Trailing slashes are taken off the base URL because the links add a path that begins with one. A
// recipient key that cannot be derived ends construction with a Panic, not an Error, so a handler
// for ordinary errors does not take it for a failed mail.
Service::Service(store::DB& db, clock::Clock& clock, crypto::KeyRing keys,
                 std::shared_ptr<Transport> transport, std::string_view base_url, log::Logger log)
    : db_(db),
      clock_(clock),
      keys_(std::move(keys)),
      transport_(std::move(transport)),
      base_url_(base_url),
      log_(std::move(log)),
      wake_(std::make_shared<jobs::WakeSignal>()) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
  try {
    // The oldest key of the ring: stored hashes (signers, evidence, unsubscriptions) must
    // still match their address after a key rotation.
    recipient_key_ = keys_.DeriveStable("notify.recipient", 32);
  } catch (const Error& e) {
    throw Panic(fmt::format("notify: derive recipient key: {}", e.what()));
  }
  LoadTemplates();
}

// The token stands after the #, and browsers do not send that part of an address to the server, so
// it stays out of request logs.
std::string Service::ResetLink(std::string_view token) const {
  return base_url_ + "/admin/reset-password#token=" + QueryEscape(token);
}

// The extra parameter joins the token in the fragment: "...#token=T&invite=1".
std::string Service::InvitationLink(std::string_view token) const {
  return ResetLink(token) + "&invite=1";
}

std::string Service::RecipientHash(std::string_view address) const {
  size_t b = address.find_first_not_of(" \t\r\n\v\f");
  size_t e = address.find_last_not_of(" \t\r\n\v\f");
  std::string norm = b == std::string_view::npos ? std::string() : std::string(address.substr(b, e - b + 1));
  for (char& c : norm) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view key(reinterpret_cast<const char*>(recipient_key_.data()), recipient_key_.size());
  auto mac = crypto::HmacSHA256(key, norm);
  return HexEncode(mac);
}

// Raises the same signal that the queueing methods raise after a commit.
void Service::Kick() { wake_->Raise(); }

void Service::SetAttachmentLoader(std::shared_ptr<AttachmentLoader> loader) {
  std::unique_lock lock(attach_mu_);
  attach_ = std::move(loader);
}

// Hands out a shared pointer copied under the lock, so a delivery in progress keeps its loader
// alive even if SetAttachmentLoader replaces it meanwhile.
std::shared_ptr<AttachmentLoader> Service::Loader() const {
  std::shared_lock lock(attach_mu_);
  return attach_;
}

// Builds the complete row without touching the database. The address and the payload are stored
// encrypted; the hash is what remains for matching. The next attempt is set to now, so the row is
// due at once.
store::Message Service::Seal(std::string_view template_name, std::string_view marina_id,
                             std::string_view user_id, std::string_view to,
                             std::string_view locale, std::string_view dedupe_key,
                             const RenderData& payload, Time now) {
  store::Message row;
  // The id has to exist before the encryption, since it is part of the context string of both
  // fields. Prepare must pass exactly the same strings, or the row can no longer be decrypted.
  row.id = store::NewID();
  try {
    row.recipient_enc = keys_.EncryptString(to, "notify.recipient:" + row.id);
  } catch (const Error& e) {
    throw errors::Wrap("notify: encrypt recipient", e);
  }
  try {
    row.payload_enc = keys_.EncryptString(EncodeRenderData(payload), "notify.payload:" + row.id);
  } catch (const Error& e) {
    throw errors::Wrap("notify: encrypt payload", e);
  }
  row.marina_id = marina_id;
  row.user_id = user_id;
  row.template_name = template_name;
  row.locale = NormalizeLocale(locale);
  row.recipient_hash = RecipientHash(to);
  row.dedupe_key = dedupe_key;
  row.next_attempt_at = now;
  row.created_at = now;
  row.updated_at = now;
  return row;
}

std::pair<std::string, bool> Service::Insert(const Context& ctx, store::Runner& runner,
                                             std::string_view template_name,
                                             std::string_view marina_id, std::string_view user_id,
                                             std::string_view to, std::string_view locale,
                                             std::string_view dedupe_key,
                                             const RenderData& payload) {
  store::Message row = Seal(template_name, marina_id, user_id, to, locale, dedupe_key, payload,
                            store::UTC(clock_.Now()));
  bool inserted = false;
  try {
    inserted = store::InsertMessage(ctx, runner, row);
  } catch (const Error& e) {
    throw errors::Wrap(fmt::format("notify: queue {}", template_name), e);
  }
  // When the row was a duplicate, this id belongs to the row that was not stored; the caller has
  // to look up the existing one.
  return {row.id, inserted};
}

void Service::CheckMail(const Mail& mail) {
  if (mail.to.empty()) throw Error(kErrRecipientRequired);
  if (mail.dedupe_key.empty()) throw Error(kErrDedupeKeyRequired);
  // The queue checks the default locale's set; both locales hold the same names (a test
  // of the shipped tree keeps it so), so delivery finds the template in either.
  if (!HasTemplate(kDefaultLocale, mail.template_name)) {
    throw Error(fmt::format("notify: unknown template {}", Quote(mail.template_name)));
  }
}

// The name, link and expiry stay empty here: the reset and invitation mails fill them directly.
// The marina's name is copied from the values into its own field, where those mails carry it too.
RenderData Service::PayloadOf(const Mail& mail) {
  RenderData payload;
  payload.values = mail.values;
  payload.body_text = mail.body_text;
  payload.body_html = mail.body_html;
  payload.attachments = mail.attachments;
  payload.headers = mail.headers;
  if (auto it = mail.values.find("marina_name"); it != mail.values.end()) {
    payload.marina_name = it->second;
  }
  return payload;
}

// Records the mail in the customer's history. A mail without a customer or a marina has no such
// history and is skipped without an error.
void Service::Register(const Context& ctx, store::Runner& runner, const Mail& mail,
                       const std::string& message_id, Time now) {
  if (mail.customer_id.empty() || mail.marina_id.empty()) return;
  store::CustomerMessage cm;
  cm.id = store::NewID();
  cm.marina_id = mail.marina_id;
  cm.customer_id = mail.customer_id;
  cm.message_id = message_id;
  cm.category = mail.category.empty() ? "transactional" : mail.category;
  cm.source_type = mail.source_type;
  cm.source_id = mail.source_id;
  cm.template_name = mail.template_name;
  cm.created_at = now;
  try {
    store::InsertCustomerMessage(ctx, runner, cm);
  } catch (const Error& e) {
    throw errors::Wrap("notify: customer registry", e);
  }
}

std::vector<std::string> Service::QueueMailsTx(const Context& ctx, store::Runner& runner,
                                               const std::vector<Mail>& mails) {
  // The whole batch is checked before anything is written, so one bad mail stops the call with no
  // row inserted.
  for (const Mail& mail : mails) CheckMail(mail);
  std::vector<std::string> ids;
  if (mails.empty()) return ids;
  Time now = store::UTC(clock_.Now());
  std::vector<store::Message> rows;
  rows.reserve(mails.size());
  ids.reserve(mails.size());
  for (const Mail& mail : mails) {
    rows.push_back(Seal(mail.template_name, mail.marina_id, mail.user_id, mail.to, mail.locale,
                        mail.dedupe_key, PayloadOf(mail), now));
    // The ids keep the order of the mails; the registry loop below and the caller pair them by
    // position.
    ids.push_back(rows.back().id);
  }
  int64_t inserted = 0;
  try {
    inserted = store::InsertMessages(ctx, runner, rows);
  } catch (const Error& e) {
    throw errors::Wrap(fmt::format("notify: queue {}", mails.front().template_name), e);
  }
  // Fewer rows than asked for means that a dedupe key was already taken. Unlike QueueMailTx, the
  // batch treats this as an error, and undoing the rows that did go in is left to the caller's
  // transaction.
  if (inserted != static_cast<int64_t>(rows.size())) throw Error(kErrAlreadyQueued);
  store::BatchedInserts registry(runner, {"customer_messages"});
  // Register writes into the batching runner here, so the entries depend on the Flush that
  // follows.
  for (size_t i = 0; i < mails.size(); ++i) Register(ctx, registry, mails[i], ids[i], now);
  try {
    registry.Flush(ctx);
  } catch (const Error& e) {
    throw errors::Wrap("notify: customer registry", e);
  }
  // Raised after the commit, because a worker woken earlier would not yet see the rows. The lambda
  // holds the signal itself and not the service, so it stays valid if the service is gone by then.
  store::AfterCommit(ctx, [wake = wake_] { wake->Raise(); });
  return ids;
}

std::pair<std::string, bool> Service::QueueMailTx(const Context& ctx, store::Runner& runner,
                                                  const Mail& mail) {
  CheckMail(mail);
  auto [id, inserted] = Insert(ctx, runner, mail.template_name, mail.marina_id, mail.user_id,
                               mail.to, mail.locale, mail.dedupe_key, PayloadOf(mail));
  // A repeated dedupe key is not an error: the caller gets the id of the mail already queued and
  // false. No second registry entry is made and no wake-up is requested.
  if (!inserted) {
    try {
      return {store::MessageIDByDedupe(ctx, runner, mail.marina_id, mail.dedupe_key), false};
    } catch (const Error& e) {
      throw errors::Wrap(fmt::format("notify: dedupe {}", mail.template_name), e);
    }
  }
  Register(ctx, runner, mail, id, store::UTC(clock_.Now()));
  store::AfterCommit(ctx, [wake = wake_] { wake->Raise(); });
  return {id, true};
}

void Service::EnqueuePasswordReset(const Context& ctx, store::Runner& runner,
                                   const auth::PasswordResetMail& mail) {
  if (mail.email.empty()) throw Error(kErrRecipientRequired);
  RenderData payload;
  payload.name = mail.name;
  payload.link = ResetLink(mail.token);
  payload.expires_at = FormatInstant(mail.expires_at, mail.locale);
  // The marina is empty because a reset belongs to the user alone. The dedupe key holds a hash of
  // the token, so the column does not reveal the token, and the same token is queued once however
  // often this is called.
  Insert(ctx, runner, "password_reset", "", mail.user_id, mail.email, mail.locale,
         "password_reset:" + crypto::SHA256Hex(mail.token), payload);
  store::AfterCommit(ctx, [wake = wake_] { wake->Raise(); });
}

// Works like the password reset, but the row belongs to a marina and the payload also names the
// marina and the inviter. A repeated token is passed over silently, since the result of Insert is
// not used.
void Service::EnqueueInvitation(const Context& ctx, store::Runner& runner,
                                const auth::InvitationMail& mail) {
  if (mail.email.empty()) throw Error(kErrRecipientRequired);
  RenderData payload;
  payload.name = mail.name;
  payload.link = InvitationLink(mail.token);
  payload.expires_at = FormatInstant(mail.expires_at, mail.locale);
  payload.marina_name = mail.marina_name;
  payload.inviter_name = mail.inviter_name;
  Insert(ctx, runner, "invitation", mail.marina_id, mail.user_id, mail.email, mail.locale,
         "invitation:" + crypto::SHA256Hex(mail.token), payload);
  store::AfterCommit(ctx, [wake = wake_] { wake->Raise(); });
}

std::vector<Attachment> Service::LoadAttachments(const Context& ctx, std::string_view marina_id,
                                                 const std::vector<AttachmentRef>& refs) {
  std::vector<Attachment> out;
  // Leaving before the loader is asked for lets mails without attachments go out when no loader
  // has been set.
  if (refs.empty()) return out;
  std::shared_ptr<AttachmentLoader> loader = Loader();
  if (!loader) throw Error(kErrNoAttachmentLoader);
  size_t total = 0;
  for (const AttachmentRef& ref : refs) {
    try {
      out.push_back(loader->LoadAttachment(ctx, marina_id, ref));
    } catch (const Error& e) {
      throw errors::Wrap("notify: attachment", e);
    }
    total += out.back().content.size();
    // The total is checked after each file, so an oversized set stops at the file that passes the
    // limit and the rest are not loaded. A total exactly at the limit is accepted.
    if (total > kMaxAttachmentBytes) throw Error(kErrAttachmentsTooLarge);
  }
  return out;
}

// Turns a stored row back into a message ready to send, the reverse of Seal followed by rendering.
// Any step may throw, and DeliverDue counts that as one failed attempt. Attachments are loaded
// after rendering, so a template error costs no file access.
Message Service::Prepare(const Context& ctx, const store::Message& row) {
  std::string to;
  try {
    to = keys_.DecryptString(row.recipient_enc, "notify.recipient:" + row.id);
  } catch (const Error& e) {
    throw errors::Wrap("notify: decrypt recipient", e);
  }
  std::string payload_json;
  try {
    payload_json = keys_.DecryptString(row.payload_enc, "notify.payload:" + row.id);
  } catch (const Error& e) {
    throw errors::Wrap("notify: decrypt payload", e);
  }
  RenderData data;
  try {
    data = DecodeRenderData(payload_json);
  } catch (const Error& e) {
    throw errors::Wrap("notify: payload", e);
  }
  Rendered r = Render(row.template_name, row.locale, data);
  Message m;
  m.attachments = LoadAttachments(ctx, row.marina_id, data.attachments);
  m.id = row.id;
  m.template_name = row.template_name;
  m.locale = row.locale;
  m.to = std::move(to);
  m.recipient_hash = row.recipient_hash;
  m.subject = std::move(r.subject);
  m.text = std::move(r.text);
  m.html = std::move(r.html);
  // The date is that of this attempt, not of queueing. A retry thus carries a new date but the
  // same id.
  m.date = store::UTC(clock_.Now());
  m.headers = std::move(data.headers);
  return m;
}

// Handles up to n due rows and returns how many were sent. A mail that cannot be prepared or sent
// is recorded on its own row and the loop goes on; a database error while claiming or marking ends
// the run.
int Service::DeliverDue(const Context& ctx, int n) {
  std::vector<store::Message> rows;
  try {
    rows = store::ClaimMessages(ctx, db_, store::UTC(clock_.Now()), kLease, n);
  } catch (const Error& e) {
    throw errors::Wrap("notify: claim", e);
  }
  int sent = 0;
  for (const store::Message& row : rows) {
    std::string provider_id;
    std::optional<std::string> failure;
    try {
      Message m = Prepare(ctx, row);
      provider_id = transport_->Send(ctx, m);
    } catch (const Error& e) {
      failure = e.what();
    } catch (const Panic&) {
      // Must be caught before std::exception, so that a Panic passes through and is not recorded
      // as a failed delivery.
      throw;
    } catch (const std::exception& e) {
      // Whatever a transport or loader throws is one failed attempt, not the end of the run.
      failure = e.what();
    }
    if (!failure) {
      try {
        // Marked straight after the send, row by row, so that an error further on does not affect
        // mails already recorded as sent.
        store::MarkMessageSent(ctx, db_, row.id, provider_id, store::UTC(clock_.Now()));
      } catch (const Error& e) {
        throw errors::Wrap("notify: mark sent", e);
      }
      // A transport that reports it does not really deliver gets no "email sent" line, yet its row
      // is marked and counted like the others.
      if (transport_->Delivers()) {
        log_.Info("email sent", {{"message_id", row.id},
                                 {"template", row.template_name},
                                 {"recipient_hash", row.recipient_hash}});
      }
      ++sent;
      continue;
    }
    // The row holds the number of earlier failures, so this one is added before the delay is
    // chosen: a first failure waits 60 seconds.
    int64_t attempt = row.attempts + 1;
    std::optional<std::chrono::seconds> delay = RetryDelay(attempt);
    Time now = store::UTC(clock_.Now());
    // Without a delay the mail is given up, and an empty time is passed on in place of a next
    // attempt.
    Time next = delay ? store::UTC(now + *delay) : Time{};
    log_.Warn("email delivery failed", {{"message_id", row.id},
                                        {"template", row.template_name},
                                        {"recipient_hash", row.recipient_hash},
                                        {"attempts", attempt},
                                        {"gave_up", !delay.has_value()}});
    try {
      store::MarkMessageRetry(ctx, db_, row.id, *failure, next, now);
    } catch (const Error& e) {
      throw errors::Wrap("notify: mark retry", e);
    }
  }
  return sent;
}

}  // namespace vorlo::notify
