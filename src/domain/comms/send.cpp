// The send job: fixes the recipients of a due communication, queues one mail per recipient
// (and hands an SMS to the installed SMS notifiers) and marks the communication sent when no
// recipient is left pending.
#include <algorithm>
#include <set>
#include <utility>

#include "base/json.h"
#include "domain/comms/service.h"
#include "store/db/errors.h"
#include "store/organizations.h"

namespace vorlo::comms {
namespace {

bool Has(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

void Service::RunSend(const Context& ctx) const {
  std::vector<store::CommCampaign> due = store::DueCommCampaigns(ctx, *d_.db, Now(), kDueBatch);
  std::optional<Error> first;
  for (const store::CommCampaign& row : due) {
    try {
      Process(ctx, row);
    } catch (const Error& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

void Service::Process(const Context& ctx, const store::CommCampaign& row) const {
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, row.marina_id);
  if (row.status == "scheduled") {
    try {
      d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        Time now = Now();
        std::vector<Classified> list = Classify(
            c, tx, scope, row.category,
            Resolve(c, tx, scope, DecodeAudience(row.audience.bytes()), now));
        std::vector<store::CommRecipient> rows;
        rows.reserve(list.size());
        for (const Classified& k : list) {
          rows.push_back(store::CommRecipient{.id = store::NewID(),
                                              .marina_id = scope.ID(),
                                              .campaign_id = row.id,
                                              .customer_id = k.customer_id,
                                              .status = k.status,
                                              .message_id = {},
                                              .created_at = now,
                                              .updated_at = now});
        }
        for (size_t i = 0; i < rows.size(); i += kInsertChunk) {
          size_t end = std::min(rows.size(), i + kInsertChunk);
          store::InsertCommRecipients(
              c, tx, std::vector<store::CommRecipient>(rows.begin() + static_cast<ptrdiff_t>(i),
                                                       rows.begin() + static_cast<ptrdiff_t>(end)));
        }
        store::CommCampaign next = row;
        next.status = "sending";
        next.updated_at = now;
        store::UpdateCommCampaign(c, tx, scope, row.version, {"scheduled"}, next);
        json::Writer w;
        w.BeginObject().Key("recipients").Int(static_cast<int64_t>(rows.size())).EndObject();
        Announce(c, tx, scope, audit::SystemActor(), "communication.send", row.id, w.Take(),
                 "sending");
      });
    } catch (const Error& e) {
      // Re-timed, sent again or cancelled since it was read: left alone this run.
      if (errors::Is(e, store::kErrVersionMismatch)) return;
      throw;
    }
  }

  // At most kQueueBatch recipients are queued per run. A recipient whose queueing fails stays
  // pending and is passed over for the rest of the run, so recipients that keep failing never
  // hold back the ones after them; each is tried again once per run.
  std::set<std::string> failed;
  int64_t done = 0;
  bool more = false;
  for (;;) {
    int64_t limit = static_cast<int64_t>(failed.size()) + (kQueueBatch - done);
    std::vector<store::CommRecipient> batch =
        store::PendingRecipients(ctx, *d_.db, scope, limit, row.id);
    for (const store::CommRecipient& r : batch) {
      if (failed.contains(r.id)) continue;
      try {
        Queue(ctx, scope, row, r);
        ++done;
      } catch (const Error& e) {
        d_.log.Warn("communication recipient not queued",
                    {{"campaign_id", row.id}, {"recipient_id", r.id}, {"error", e.message()}});
        failed.insert(r.id);
      }
    }
    if (static_cast<int64_t>(batch.size()) < limit) break;
    if (done >= kQueueBatch) {
      more = true;
      break;
    }
  }
  if (more) return;

  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::CommCampaign cur = store::GetCommCampaign(c, tx, scope, row.id);
      if (cur.status != "sending") return;
      if (!store::PendingRecipients(c, tx, scope, 1, row.id).empty()) return;
      std::map<std::string, int64_t> counts = store::RecipientCounts(c, tx, scope, row.id);
      json::Writer cw;
      cw.BeginObject();
      for (const auto& [status, n] : counts) cw.Key(status).Int(n);
      cw.EndObject();
      std::string counts_json = cw.Take();
      int64_t version = cur.version;
      Time now = Now();
      cur.status = "sent";
      cur.sent_at = now;
      cur.updated_at = now;
      cur.counts = store::JSON(counts_json);
      store::UpdateCommCampaign(c, tx, scope, version, {"sending"}, cur);
      json::Writer w;
      w.BeginObject().Key("status").String("sent").Key("counts").Raw(counts_json).EndObject();
      Announce(c, tx, scope, audit::SystemActor(), "communication.send", row.id, w.Take(),
               "sent");
    });
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrVersionMismatch)) return;
    throw;
  }
}

void Service::Queue(const Context& ctx, const store::MarinaScope& scope,
                    const store::CommCampaign& row, const store::CommRecipient& recipient) const {
  std::string phone;
  std::string subject;
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Time now = Now();
      store::Customer customer = store::GetCustomer(c, tx, scope, recipient.customer_id);
      std::string email = docs::FirstContact(customer.emails.bytes());
      if (email.empty()) {
        store::SetRecipientStatus(c, tx, scope, recipient.id, "skipped_no_email", "", now);
        return;
      }
      std::string locale = MessageLocale(customer.locale);
      docs::Marina letterhead = docs::MarinaHeader(c, tx, scope, d_.keys ? &*d_.keys : nullptr);
      docs::View view = ViewWith(c, tx, scope, letterhead, customer);
      Rendered msg = Render(c, tx, scope, row, view, locale);
      notify::Mail mail;
      mail.template_name = "communication";
      mail.marina_id = scope.ID();
      mail.customer_id = customer.id;
      mail.to = email;
      mail.locale = locale;
      mail.dedupe_key = "comm:" + row.id + ":" + customer.id;
      mail.category = row.category == "promotional" ? "promotional" : "service";
      mail.source_type = "communication";
      mail.source_id = row.id;
      mail.values["subject"] = msg.subject;
      subject = msg.subject;
      mail.values["marina_name"] = letterhead.name;
      mail.body_html = std::move(msg.html);
      mail.body_text = std::move(msg.text);
      for (const Attachment& a : DecodeAttachments(row.attachments.bytes())) {
        if (!a.document_id.empty()) {
          mail.attachments.push_back({.document_id = a.document_id, .file_id = {}});
        } else {
          mail.attachments.push_back({.document_id = {}, .file_id = a.file_id});
        }
      }
      if (row.category == "promotional" && d_.links != nullptr) {
        auto [token, link_id] = d_.links->CreateTx(
            c, tx, scope, magiclink::kPurposeUnsubscribe, "customer", customer.id, customer.id,
            now + std::chrono::hours(24 * kUnsubscribeLinkDays));
        std::string slug = store::GetMarina(c, tx, scope).slug;
        mail.values["link"] = d_.links->URL(slug, magiclink::kPurposeUnsubscribe, token);
        mail.headers["List-Unsubscribe"] =
            "<" + d_.links->BaseURL() + "/api/public/v1/" + slug + "/links/" + token +
            "/unsubscribe>";
        mail.headers["List-Unsubscribe-Post"] = "List-Unsubscribe=One-Click";
      }
      std::string message_id = d_.notify->QueueMailTx(c, tx, mail).first;
      if (!store::SetRecipientStatus(c, tx, scope, recipient.id, "queued", message_id, now)) {
        throw Error(kErrRecipientAlreadyQueued);
      }
      std::vector<std::string> channels(row.channels.begin(), row.channels.end());
      if (Has(channels, "sms")) phone = docs::FirstContact(customer.phones.bytes());
    });
  } catch (const Error& e) {
    // Queued by an earlier attempt: nothing of this one remains, and nothing more is due.
    if (errors::Is(e, kErrRecipientAlreadyQueued)) return;
    throw;
  }
  if (phone.empty()) return;
  // After the commit, on a context that outlives the job's: a notifier's failure is its own.
  Context detached = ctx.WithoutCancel();
  ext::Notification sms{.channel = "sms",
                        .template_name = "communication",
                        .locale = {},
                        .to = phone,
                        .data = {{"subject", subject}}};
  for (const std::shared_ptr<ext::Notifier>& n : d_.notifiers) {
    if (n == nullptr || n->Channel() != "sms") continue;
    try {
      n->Notify(detached, sms);
    } catch (const std::exception&) {
      // Ignored: nothing records an SMS.
    }
  }
}

}  // namespace vorlo::comms
