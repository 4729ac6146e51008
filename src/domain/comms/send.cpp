// The send job: fixes the recipients of a due communication, queues one mail per recipient
// (and hands an SMS to the installed SMS notifiers) and marks the communication sent when no
// recipient is left pending.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/json.h"
#include "domain/comms/service.h"
#include "store/db/errors.h"
#include "store/organizations.h"
#include "store/vessels.h"

namespace vorlo::comms {
namespace {

// Turns a due row into recipient rows and those into mails, in several transactions, so that a
// later run can go on where an earlier one stopped. RunSend hands the due rows to Process, which
// stores the recipients, pages through the pending ones and closes the row. A page goes through
// QueuePage, which tries QueueTogether first and falls back to QueueOneByOne; both build mails
// with Prepare and share the PageData loaded by ReadPage. The recipient's status is the record of
// progress, written in the same transaction as its mail. SendSMS runs only after that transaction
// has ended.
bool Has(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

// Holds errors back until the whole batch has been tried, so one failing communication does not
// stop those after it. With rows A, B and C where A and C fail, B is still processed and A's error
// is the one thrown.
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

// Goes by the stored status: a scheduled row first gets its recipients and becomes "sending", a
// row already past that goes straight to its pending recipients. Leaving before the last step
// keeps the row in "sending".
void Service::Process(const Context& ctx, const store::CommCampaign& row) const {
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, row.marina_id);
  if (row.status == "scheduled") {
    try {
      // Recipients, status change and announcement share one transaction, so the list of
      // recipients is fixed exactly once: a second attempt finds either none of it or all of it.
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
        // Inserts in slices of at most kInsertChunk rows, the last one shorter: if the chunk were
        // 500, 1200 rows would go in as 500, 500 and 200. An empty list inserts nothing, and the
        // row still moves on to "sending".
        for (size_t i = 0; i < rows.size(); i += kInsertChunk) {
          size_t end = std::min(rows.size(), i + kInsertChunk);
          store::InsertCommRecipients(
              c, tx, std::vector<store::CommRecipient>(rows.begin() + static_cast<ptrdiff_t>(i),
                                                       rows.begin() + static_cast<ptrdiff_t>(end)));
        }
        store::CommCampaign next = row;
        next.status = "sending";
        next.updated_at = now;
        // Matches on the version that RunSend read and on "scheduled". If either has changed, the
        // error also rolls back the recipients inserted above.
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

  // At most kQueueBatch recipients are queued per run, each page of them in one transaction
  // with a savepoint per recipient. A recipient whose queueing fails is rolled back to its
  // savepoint, stays pending and is passed over for the rest of the run, so recipients that
  // keep failing never hold back the ones after them; each is tried again once per run.
  std::set<std::string> failed;
  int64_t done = 0;
  bool more = false;
  for (;;) {
    // Asks for enough rows to get past the failed ones, which are still pending and may come
    // first. If kQueueBatch were 200, with 150 done and 3 failed, the limit would be 53, leaving
    // at least 50 recipients not yet tried. A full batch thus always holds something new, and the
    // loop ends because done or failed grows on each pass.
    int64_t limit = static_cast<int64_t>(failed.size()) + (kQueueBatch - done);
    std::vector<store::CommRecipient> batch =
        store::PendingRecipients(ctx, *d_.db, scope, limit, row.id);
    // Pointers into batch, which must stay unchanged until QueuePage has returned.
    std::vector<const store::CommRecipient*> todo;
    todo.reserve(batch.size());
    for (const store::CommRecipient& r : batch) {
      if (!failed.contains(r.id)) todo.push_back(&r);
    }
    if (!todo.empty()) {
      QueuedPage page = QueuePage(ctx, scope, row, todo);
      done += page.done;
      for (const auto& [id, message] : page.failed) {
        d_.log.Warn("communication recipient not queued",
                    {{"campaign_id", row.id}, {"recipient_id", id}, {"error", message}});
        failed.insert(id);
      }
      // QueuePage has committed by now. Its SMS go out before the next page is read, so an error
      // in a later page does not hold them back.
      SendSMS(ctx, page.sms);
    }
    // Fewer rows than asked for means no pending recipient lies beyond this batch.
    if (static_cast<int64_t>(batch.size()) < limit) break;
    if (done >= kQueueBatch) {
      more = true;
      break;
    }
  }
  // The run's share is used up: the row stays "sending" and the closing step is left to a later
  // run.
  if (more) return;

  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Read again because the update to "sending" may have made row stale, its version included.
      // A status other than "sending" means there is nothing left to close.
      store::CommCampaign cur = store::GetCommCampaign(c, tx, scope, row.id);
      if (cur.status != "sending") return;
      // Recipients that failed in this run are still pending, so even one of them keeps the
      // communication open.
      if (!store::PendingRecipients(c, tx, scope, 1, row.id).empty()) return;
      std::map<std::string, int64_t> counts = store::RecipientCounts(c, tx, scope, row.id);
      json::Writer cw;
      cw.BeginObject();
      for (const auto& [status, n] : counts) cw.Key(status).Int(n);
      cw.EndObject();
      std::string counts_json = cw.Take();
      // Taken before cur is changed: the update must match the version that was read.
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
    // The row changed between the read and the update. The closing is rolled back and the row left
    // as the other writer put it.
    if (errors::Is(e, store::kErrVersionMismatch)) return;
    throw;
  }
}

// Reports failures in its result instead of throwing store errors, so Process can note the failed
// recipients and carry on with the next page.
Service::QueuedPage Service::QueuePage(
    const Context& ctx, const store::MarinaScope& scope, const store::CommCampaign& row,
    const std::vector<const store::CommRecipient*>& recipients) const {
  QueuedPage out;
  try {
    out = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      PageData data = ReadPage(c, tx, scope, recipients);
      if (std::optional<QueuedPage> page = QueueTogether(c, tx, scope, row, recipients, data)) {
        return std::move(*page);
      }
      return QueueOneByOne(c, tx, scope, row, recipients, data);
    });
  } catch (const Error& e) {
    // The page's transaction itself failed: none of it was queued.
    out = QueuedPage{};
    for (const store::CommRecipient* r : recipients) out.failed.emplace_back(r->id, e.message());
  }
  return out;
}

// The quick path: one batch call each for links, mails and statuses instead of a set per
// recipient. It is all or nothing; nullopt means its writes are undone and the caller has to take
// the recipients singly.
std::optional<Service::QueuedPage> Service::QueueTogether(
    const Context& c, store::Tx& tx, const store::MarinaScope& scope,
    const store::CommCampaign& row, const std::vector<const store::CommRecipient*>& recipients,
    PageData& data) const {
  tx.Exec(c, "SAVEPOINT comm_page");
  QueuedPage page;
  try {
    Time now = Now();
    std::vector<PreparedMail> prepared;
    prepared.reserve(recipients.size());
    for (const store::CommRecipient* r : recipients) {
      prepared.push_back(Prepare(c, tx, scope, row, *r, data));
    }
    std::vector<notify::Mail> mails;
    std::vector<store::QueuedRecipient> queued;
    std::vector<std::string> linked;  // the customers of the mails with a link
    std::vector<size_t> linked_mails;
    mails.reserve(prepared.size());
    for (size_t i = 0; i < prepared.size(); ++i) {
      PreparedMail& m = prepared[i];
      if (!m.mail) {
        store::SetRecipientStatus(c, tx, scope, recipients[i]->id, "skipped_no_email", "", now);
        continue;
      }
      if (m.link) {
        linked.push_back(m.mail->customer_id);
        // The index the mail is about to get, which differs from i once a recipient has been
        // skipped. If the first of three has no email, the other two have i = 1 and 2 but sit at
        // mails[0] and mails[1].
        linked_mails.push_back(mails.size());
      }
      // queued and mails grow in step, so the id returned for mails[i] belongs to queued[i]. The
      // customer id above has to be read before the mail is moved away here.
      queued.push_back({.recipient_id = recipients[i]->id, .message_id = {}});
      mails.push_back(std::move(*m.mail));
    }
    if (!linked.empty()) {
      auto links = d_.links->CreateForCustomersTx(
          c, tx, scope, magiclink::kPurposeUnsubscribe, linked,
          now + std::chrono::hours(24 * kUnsubscribeLinkDays));
      for (size_t k = 0; k < links.size(); ++k) {
        AddLink(c, tx, scope, links[k].first, data, mails[linked_mails[k]]);
      }
    }
    std::vector<std::string> ids = d_.notify->QueueMailsTx(c, tx, mails);
    for (size_t i = 0; i < ids.size(); ++i) queued[i].message_id = std::move(ids[i]);
    // A smaller count means some recipient could not be set to queued. The error is caught just
    // below and undoes the page's mails, including those of the other recipients.
    if (store::SetRecipientsQueued(c, tx, scope, queued, now) !=
        static_cast<int64_t>(queued.size())) {
      throw Error(kErrRecipientAlreadyQueued);
    }
    for (PreparedMail& m : prepared) {
      if (m.sms) page.sms.push_back(std::move(*m.sms));
    }
  } catch (const Error&) {
    // A recipient of the page fails, or was queued by an earlier attempt: the page is done again
    // one recipient at a time, which tells them apart.
    tx.Exec(c, "ROLLBACK TO SAVEPOINT comm_page");
    tx.Exec(c, "RELEASE SAVEPOINT comm_page");
    return std::nullopt;
  }
  tx.Exec(c, "RELEASE SAVEPOINT comm_page");
  // Skipped recipients count as done too, as they are no longer pending.
  page.done = static_cast<int64_t>(recipients.size());
  return page;
}

// Gives each recipient its own savepoint, so a failure undoes that recipient's link, mail and
// status while the earlier ones stay. A failed statement may leave the transaction unusable until
// it is rolled back to a savepoint, hence the rollback before the loop goes on.
Service::QueuedPage Service::QueueOneByOne(
    const Context& c, store::Tx& tx, const store::MarinaScope& scope,
    const store::CommCampaign& row, const std::vector<const store::CommRecipient*>& recipients,
    PageData& data) const {
  QueuedPage page;
  for (const store::CommRecipient* r : recipients) {
    tx.Exec(c, "SAVEPOINT comm_recipient");
    std::optional<Sms> sms;
    try {
      sms = QueueTx(c, tx, scope, row, *r, data);
    } catch (const Error& e) {
      tx.Exec(c, "ROLLBACK TO SAVEPOINT comm_recipient");
      tx.Exec(c, "RELEASE SAVEPOINT comm_recipient");
      // Queued by an earlier attempt: nothing of this one remains, and nothing more is due.
      if (errors::Is(e, kErrRecipientAlreadyQueued)) {
        ++page.done;
      } else {
        page.failed.emplace_back(r->id, e.message());
      }
      continue;
    }
    tx.Exec(c, "RELEASE SAVEPOINT comm_recipient");
    ++page.done;
    if (sms) page.sms.push_back(std::move(*sms));
  }
  return page;
}

// Loads customers and boats in bulk, so Prepare looks them up in memory. A customer that is not
// found is merely absent from the map; Prepare turns that into an error for its recipient.
Service::PageData Service::ReadPage(
    const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
    const std::vector<const store::CommRecipient*>& recipients) const {
  PageData out;
  std::vector<std::string> ids;
  ids.reserve(recipients.size());
  for (const store::CommRecipient* r : recipients) ids.push_back(r->customer_id);
  for (store::Customer& c : store::CustomersByIDs(ctx, tx, scope, ids)) {
    std::string id = c.id;
    out.customers.emplace(std::move(id), std::move(c));
  }
  // Parties come by customer, then vessel: each customer's vessels in id order, once each.
  std::set<std::string> all;
  for (const store::VesselParty& vp : store::PartiesOfCustomers(ctx, tx, scope, ids)) {
    std::vector<std::string>& list = out.vessels_of[vp.customer_id];
    if (list.empty() || list.back() != vp.vessel_id) list.push_back(vp.vessel_id);
    // A set, because customers can share a boat: it is then loaded once and reached through
    // several lists.
    all.insert(vp.vessel_id);
  }
  if (!all.empty()) {
    // Under a savepoint of its own: the messages go out without the boats rather than not at
    // all.
    tx.Exec(ctx, "SAVEPOINT comm_vessels");
    try {
      for (store::Vessel& v : store::VesselsByIDs(ctx, tx, scope, {all.begin(), all.end()})) {
        std::string id = v.id;
        out.vessels.emplace(std::move(id), std::move(v));
      }
    } catch (const Error&) {
      tx.Exec(ctx, "ROLLBACK TO SAVEPOINT comm_vessels");
      // The failure may come after some boats were stored. Clearing them gives the whole page the
      // same view, without boats.
      out.vessels.clear();
    }
    // Serves both outcomes: rolling back to a savepoint does not remove it.
    tx.Exec(ctx, "RELEASE SAVEPOINT comm_vessels");
  }
  return out;
}

// Builds the mail without queueing it. A result with no mail means the customer has no email
// address, and then link and sms stay unset as well. The letterhead and the marina's values are
// filled in by the first recipient that needs them and reused through page, also when
// QueueOneByOne repeats the page.
Service::PreparedMail Service::Prepare(const Context& c, store::Tx& tx,
                                       const store::MarinaScope& scope,
                                       const store::CommCampaign& row,
                                       const store::CommRecipient& recipient,
                                       PageData& page) const {
  PreparedMail out;
  auto found = page.customers.find(recipient.customer_id);
  if (found == page.customers.end()) throw Error(store::kErrNotFound);
  const store::Customer& customer = found->second;
  std::string email = docs::FirstContact(customer.emails.bytes());
  if (email.empty()) return out;
  std::string locale = MessageLocale(customer.locale);
  std::optional<docs::Marina>& letterhead = page.letterhead;
  if (!letterhead) letterhead = docs::MarinaHeader(c, tx, scope, d_.keys ? &*d_.keys : nullptr);
  if (!page.marina_value) page.marina_value = docs::MarinaValue(*letterhead);
  std::vector<const store::Vessel*> vessels;
  if (auto it = page.vessels_of.find(customer.id); it != page.vessels_of.end()) {
    for (const std::string& id : it->second) {
      // A boat that was not loaded is left out of the message instead of failing it. The pointers
      // refer to page.vessels, which is not changed while the message is rendered.
      if (auto v = page.vessels.find(id); v != page.vessels.end()) vessels.push_back(&v->second);
    }
  }
  Rendered msg = Render(c, tx, scope, row, ViewFrom(*page.marina_value, customer, vessels),
                        locale);
  notify::Mail& mail = out.mail.emplace();
  mail.template_name = "communication";
  mail.marina_id = scope.ID();
  mail.customer_id = customer.id;
  mail.to = email;
  mail.locale = locale;
  // The same on each attempt for this communication and customer: campaign "c1" and customer "k7"
  // give "comm:c1:k7".
  mail.dedupe_key = "comm:" + row.id + ":" + customer.id;
  mail.category = row.category == "promotional" ? "promotional" : "service";
  mail.source_type = "communication";
  mail.source_id = row.id;
  mail.values["subject"] = msg.subject;
  mail.values["marina_name"] = letterhead->name;
  mail.body_html = std::move(msg.html);
  mail.body_text = std::move(msg.text);
  for (const Attachment& a : DecodeAttachments(row.attachments.bytes())) {
    // The document goes first when an attachment carries both ids; the file id is then ignored.
    if (!a.document_id.empty()) {
      mail.attachments.push_back({.document_id = a.document_id, .file_id = {}});
    } else {
      mail.attachments.push_back({.document_id = {}, .file_id = a.file_id});
    }
  }
  out.link = row.category == "promotional" && d_.links != nullptr;
  if (Has(std::vector<std::string>(row.channels.begin(), row.channels.end()), "sms")) {
    std::string phone = docs::FirstContact(customer.phones.bytes());
    if (!phone.empty()) out.sms = Sms{std::move(phone), msg.subject};
  }
  return out;
}

// Runs after Prepare because the token exists only once the link is created. The slug is read for
// the first link and kept in page for the rest.
void Service::AddLink(const Context& c, store::Tx& tx, const store::MarinaScope& scope,
                      const std::string& token, PageData& page, notify::Mail& mail) const {
  std::optional<std::string>& slug = page.slug;
  if (!slug) slug = store::GetMarina(c, tx, scope).slug;
  mail.values["link"] = d_.links->URL(*slug, magiclink::kPurposeUnsubscribe, token);
  // Together with the header below, lets mail programs offer one-click unsubscribing by a POST to
  // this address, without opening the page behind values["link"].
  mail.headers["List-Unsubscribe"] =
      "<" + d_.links->BaseURL() + "/api/public/v1/" + *slug + "/links/" + token + "/unsubscribe>";
  mail.headers["List-Unsubscribe-Post"] = "List-Unsubscribe=One-Click";
}

// The single counterpart of QueueTogether, run inside the caller's savepoint. It throws instead of
// cleaning up, and hands the SMS back so that it is sent only after the commit.
std::optional<Service::Sms> Service::QueueTx(const Context& c, store::Tx& tx,
                                             const store::MarinaScope& scope,
                                             const store::CommCampaign& row,
                                             const store::CommRecipient& recipient,
                                             PageData& page) const {
  Time now = Now();
  PreparedMail m = Prepare(c, tx, scope, row, recipient, page);
  if (!m.mail) {
    store::SetRecipientStatus(c, tx, scope, recipient.id, "skipped_no_email", "", now);
    return std::nullopt;
  }
  notify::Mail& mail = *m.mail;
  if (m.link) {
    auto [token, link_id] = d_.links->CreateTx(
        c, tx, scope, magiclink::kPurposeUnsubscribe, "customer", mail.customer_id,
        mail.customer_id, now + std::chrono::hours(24 * kUnsubscribeLinkDays));
    AddLink(c, tx, scope, token, page, mail);
  }
  std::string message_id = d_.notify->QueueMailTx(c, tx, mail).first;
  // The mail is already queued here, so a refused status change has to throw: the caller's
  // rollback then removes the mail and its link again.
  if (!store::SetRecipientStatus(c, tx, scope, recipient.id, "queued", message_id, now)) {
    throw Error(kErrRecipientAlreadyQueued);
  }
  return std::move(m.sms);
}

void Service::SendSMS(const Context& ctx, const std::vector<Sms>& messages) const {
  if (messages.empty()) return;
  // After the commit, on a context that outlives the job's: a notifier's failure is its own.
  Context detached = ctx.WithoutCancel();
  for (const Sms& m : messages) {
    ext::Notification sms{.channel = "sms",
                          .template_name = "communication",
                          .locale = {},
                          .to = m.phone,
                          .data = {{"subject", m.subject}}};
    for (const std::shared_ptr<ext::Notifier>& n : d_.notifiers) {
      // Every notifier on the "sms" channel gets the message. The try block sits inside both
      // loops, so one failure stops neither the other notifiers nor the next message.
      if (n == nullptr || n->Channel() != "sms") continue;
      try {
        n->Notify(detached, sms);
      } catch (const std::exception&) {
        // Ignored: nothing records an SMS.
      }
    }
  }
}

}  // namespace vorlo::comms
