// Sending a quote to its customer (the printed document, the personal link and the e-mail) and
// handing out its PDF.
#include <fmt/format.h>

#include "base/json.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/docs/errors.h"
#include "domain/docs/service.h"
#include "domain/magiclink/magiclink.h"
#include "domain/notify/service.h"
#include "domain/yardquote/quotes.h"
#include "domain/yardquote/service.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/generated_documents.h"
#include "store/organizations.h"
#include "store/vessels.h"

namespace vorlo::yardquote {

// `r` may be the open transaction, as in Send, or the plain database, as in PDF, so the customer
// is read in whichever view the caller already works in.
CustomerContact Service::CustomerEmail(const Context& ctx, store::Runner& r,
                                       const store::MarinaScope& scope,
                                       std::string_view customer_id) const {
  store::Customer c;
  try {
    c = store::GetCustomer(ctx, r, scope, customer_id);
  } catch (const Error& e) {
    // A customer that is not found surfaces as the auth not-found error, the same one callers get
    // for a missing quote.
    throw VersionErr(e);
  }
  // An empty address is returned as such, not thrown: Send refuses it only when a mail is wanted,
  // and PDF uses just the locale.
  return CustomerContact{.email = docs::FirstContact(c.emails.bytes()),
                         .locale = c.locale,
                         .display_name = docs::PartyOf(c).display_name};
}

// All refusals come first (version and status, expiry, blocking issues, missing address), then the
// writes. Document, link, mail, status, audit entry and event share one transaction, so an error
// in any of them leaves the quote unsent.
SendResult Service::Send(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view id, int64_t version, bool manual,
                         std::string_view locale) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  SendResult out;
  std::string quote_id;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // Starts from an empty result on each run of the callback, so ids from an earlier run could
    // not leak into the answer.
    out = SendResult{};
    store::YardQuote q = LockOpen(cx, tx, scope, id, version);
    quote_id = q.id;
    const Time now = Now();
    // The deadline is exclusive: with an expiry of 22:00:00, a send at 21:59:59 passes and one at
    // exactly 22:00:00 is refused.
    if (!(now < q.expires_at)) throw Error(kErrQuoteExpired);
    // Called only for its throw; the returned line rows are not needed here.
    Blocking(cx, tx, scope, q);
    const CustomerContact contact = CustomerEmail(cx, tx, scope, q.customer_id);
    // A manual send goes through without an address, since the caller passes the link on by other
    // means.
    if (!manual && contact.email.empty()) throw Error(kErrCustomerEmailMissing);
    // One language serves both the document and the mail, so the attachment matches the text
    // around it.
    const std::string lang = locale.empty() ? contact.locale : std::string(locale);
    if (d_.docs != nullptr) {
      out.document_id = d_.docs->ComposeTx(cx, tx, scope,
                                           docs::ComposeRequest{.kind = "yard_quote",
                                                                .subject_type = "yard_quote",
                                                                .subject_id = q.id,
                                                                .locale = lang,
                                                                .created_by = p.user_id,
                                                                .at = now});
      // The render runs once the send is committed, whatever becomes of the request; the
      // render job picks the document up when it fails.
      store::AfterCommit(cx, [this, bg = ctx.WithoutCancel(), doc = out.document_id] {
        try {
          // The quote is already sent when this runs, so a failure is logged and not passed on.
          // The captured context is detached from the request's cancellation, and the id is copied
          // because `out` may be gone.
          d_.docs->RenderPending(bg, doc);
        } catch (const std::exception& e) {
          d_.log.Warn("document render deferred to the job",
                      {{"document_id", doc}, {"err", e.what()}});
        }
      });
    }
    if (d_.links != nullptr) {
      // The link gets the quote's own deadline as its expiry, so the two end together.
      const std::string token =
          d_.links->CreateTx(cx, tx, scope, "quote", "yard_quote", q.id, q.customer_id, q.expires_at)
              .first;
      const store::Marina marina = store::GetMarina(cx, tx, scope);
      out.link_url = d_.links->URL(marina.slug, "quote", token);
      // The mail sits inside the link branch because its text needs the URL: without a link
      // service nothing is mailed, even when a notifier is set.
      if (!manual && d_.notify != nullptr) {
        std::string vessel_name;
        try {
          // The name is only a value in the mail, so an Error here leaves it empty and does not
          // end the send.
          vessel_name = store::GetVessel(cx, tx, scope, q.vessel_id).name;
        } catch (const Error&) {
        }
        // The dedupe key uses the version as locked, before the update below: quote Q at version 3
        // gives "yard_quote:Q:sent:3", so a send at another version has a key of its own.
        notify::Mail mail{.template_name = "yard_quote",
                          .marina_id = scope.ID(),
                          .customer_id = q.customer_id,
                          .to = contact.email,
                          .locale = lang,
                          .dedupe_key = fmt::format("yard_quote:{}:sent:{}", q.id, q.version),
                          .source_type = "yard_quote",
                          .source_id = q.id,
                          .values = {{"marina_name", marina.name},
                                     {"customer_name", contact.display_name},
                                     {"quote_code", DisplayNumber(q.year, q.number)},
                                     {"amount", money::Cents(q.gross_cents).String()},
                                     {"valid_until", q.valid_until.String()},
                                     {"link", out.link_url},
                                     {"vessel_name", vessel_name}}};
        if (!out.document_id.empty()) mail.attachments.push_back({.document_id = out.document_id});
        out.message_id = d_.notify->QueueMailTx(cx, tx, mail).first;
      }
    }
    const std::string from = q.status;
    q.status = "sent";
    // Sending an already sent quote again keeps the first time: sent on Monday and again on
    // Wednesday, it still says Monday. A draft takes the current time even if it carries an older
    // one.
    if (IsZero(q.sent_at) || from == "draft") q.sent_at = now;
    try {
      store::UpdateYardQuote(cx, tx, scope, q, q.version, now);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    json::Writer w;
    w.BeginObject()
        .Key("from_status").String(from)
        .Key("status").String("sent")
        .Key("manual").Bool(manual)
        .Key("document_id").String(out.document_id)
        .Key("message_id").String(out.message_id)
        .EndObject();
    // Written through `tx`, so the audit entry and the event exist only if the status change is
    // committed.
    Audit(cx, tx, scope, auth::ActorOf(&p), "yard_quote.send", "yard_quote", q.id, w.Take());
    EmitQuote(cx, tx, scope, "yard_quote.sent", q);
  });
  // Read again after the commit, so the view shows the stored row. An error thrown here no longer
  // undoes the send.
  out.quote = View(ctx, *d_.db, scope, store::GetYardQuote(ctx, *d_.db, scope, false, quote_id));
  return out;
}

std::string Service::PDF(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view id) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  store::YardQuote q;
  try {
    q = store::GetYardQuote(ctx, *d_.db, scope, false, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  // Checked after the quote is read, so a missing quote is reported as not found even without a
  // document service.
  if (d_.docs == nullptr) throw Error(docs::kErrDocumentNotReady);
  try {
    const store::GeneratedDocument doc =
        store::LatestDocumentOf(ctx, *d_.db, scope, "yard_quote", q.id, "yard_quote", false);
    return d_.docs->DocumentPDF(ctx, *d_.db, scope, doc.id).first;
  } catch (const Error&) {
    // Not composed, not rendered yet or unreadable: the current view is printed afresh.
  }
  const CustomerContact contact = CustomerEmail(ctx, *d_.db, scope, q.customer_id);
  const docs::View view = QuoteDocView(ctx, *d_.db, scope, q, contact.locale);
  // A fresh print uses the customer's locale, not one that was chosen for an earlier send, and is
  // returned without being stored by this method.
  return d_.docs->RenderView(ctx, scope, "yard_quote", contact.locale, view);
}

}  // namespace vorlo::yardquote
