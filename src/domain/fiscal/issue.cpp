/*
 * Takes recorded documents through the rest of their life: sending them to a driver, listing,
 * retrying and voiding. RunIssue picks up pending documents in batches and hands each to IssueOne,
 * which calls the driver first and then stores the outcome. Retry turns a failed document back to
 * pending and wakes the worker, and Void undoes an issued one at the device before it changes the
 * record. Outcome, audit entry and event are written in one transaction, so they appear together
 * or not at all.
 */
#include <algorithm>

#include "base/json.h"
#include "domain/audit/actor.h"
#include "domain/fiscal/service.h"
#include "jobs/wake.h"
#include "store/db/errors.h"
#include "store/payments.h"

namespace vorlo::fiscal {
namespace {

// Outcomes stored by the background run have no user behind them, so the audit log names this
// system actor.
const audit::Actor kIssueActor{.type = "system", .id = "system:fiscal.issue"};

}  // namespace

// The lock keeps runs of one Service from overlapping and guards issue_after_. Bridge documents
// are left out because the desktop claims them. An error on one document is collected and the
// batch goes on; the joined error is thrown after the last one.
void Service::RunIssue(const Context& ctx) {
  std::lock_guard lock(issue_mu_);
  std::vector<store::FiscalDocument> docs =
      store::PendingFiscalDocumentsExcept(ctx, *d_.db, "bridge", 50, issue_after_);
  std::vector<Error> failures;
  for (const store::FiscalDocument& doc : docs) {
    try {
      IssueOne(ctx, doc);
    } catch (const Error& e) {
      failures.push_back(errors::Wrap("fiscal: issue " + doc.id, e));
    }
  }
  // Moves past this batch even if some of it failed or was deferred, so documents that stay
  // pending cannot block later ones. With 60 that all stay pending, runs take 50, then 10, then
  // none; the empty run clears the cursor and the next starts over.
  issue_after_ = docs.empty() ? std::string() : docs.back().id;
  if (!failures.empty()) throw errors::Join("fiscal: issue run", std::move(failures));
}

void Service::IssueOne(const Context& ctx, const store::FiscalDocument& doc) const {
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, doc.marina_id);
  if (doc.driver == "bridge") return;
  std::shared_ptr<ext::FiscalDriver> driver = DriverOf(doc.driver);
  // With no driver registered under this code the document stays pending, rather than being marked
  // failed.
  if (!driver) return;

  ext::FiscalDocumentRequest req;
  req.marina_id = doc.marina_id;
  req.document_id = doc.id;
  req.number = doc.number;
  req.business_date = doc.business_date.String();
  for (const Line& l : DecodeLines(doc.lines.bytes())) {
    req.lines.push_back({l.description, l.qty_milli, l.gross_cents, l.vat_rate_bp, l.vat_nature});
  }
  req.total_cents = doc.total_cents;
  // The payment method is extra information for the driver: if it cannot be read, the document is
  // still sent, with an empty method.
  try {
    req.method = store::GetPayment(ctx, *d_.db, scope, doc.payment_id).method;
  } catch (const Error&) {
    req.method.clear();
  }

  store::FiscalDocument out = doc;
  try {
    // The driver is called before the transaction opens, so a slow device does not hold one open.
    ext::FiscalDocumentResult res = driver->Issue(ctx, req);
    out.status = "issued";
    out.error_code.clear();
    out.external_ref = res.external_ref;
    // A driver that reports no time leaves it at zero, and the service's clock is used instead.
    out.issued_at = res.issued_at == Time{} ? Now() : store::UTC(res.issued_at);
  } catch (const std::exception& e) {
    // A deferral is not a failure: nothing is written and the document stays pending for a later
    // run.
    if (ext::IsDeferred(e)) return;
    out.status = "failed";
    out.error_code = "driver_error";
    out.external_ref.clear();
    out.issued_at = Time{};
  }
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // False means the outcome was not stored, so no audit entry or event is written for it either.
    if (!store::SetFiscalOutcome(c, tx, scope, out, Now())) return;
    json::Writer w;
    w.BeginObject();
    w.Key("status").String(out.status);
    w.Key("error_code").String(out.error_code);
    w.EndObject();
    Audit(c, tx, scope, kIssueActor,
          out.status == "issued" ? "fiscal_document.issue" : "fiscal_document.fail", out.id,
          w.Take());
    Emit(c, tx, scope, out);
  });
}

store::Page<store::FiscalDocument> Service::List(const Context& ctx, const auth::Principal& p,
                                                 std::string_view marina_id,
                                                 std::string_view cursor, int64_t limit,
                                                 calendar::Date from, calendar::Date to,
                                                 std::string_view status,
                                                 std::string_view session_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  store::FiscalDocumentFilter f{.from = from, .to = to, .status = std::string(status),
                                .session_id = std::string(session_id)};
  // Zero or a negative limit becomes 50, and anything above 200 is cut: 500 gives 200.
  if (limit <= 0) limit = 50;
  return store::ListFiscalDocuments(ctx, *d_.db, scope, f, cursor, std::min<int64_t>(limit, 200));
}

std::vector<store::FiscalDocument> Service::DocumentsOfPayment(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
    std::string_view payment_id) const {
  std::vector<store::FiscalDocument> docs =
      store::FiscalDocumentsOfPayment(ctx, r, scope, payment_id);
  // Sorting by id gives callers a fixed order, whatever order the store returns.
  std::sort(docs.begin(), docs.end(),
            [](const store::FiscalDocument& a, const store::FiscalDocument& b) {
              return a.id < b.id;
            });
  return docs;
}

store::FiscalDocument Service::Retry(const Context& ctx, const auth::Principal& p,
                                     std::string_view marina_id, std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Locked before the status is checked, so a concurrent change cannot slip in between check and
    // update.
    store::FiscalDocument doc = store::LockFiscalDocument(c, tx, scope, id);
    if (doc.status == "failed") {
      const Time now = Now();
      if (!store::RetryFiscalDocument(c, tx, scope, doc.id, now)) throw MakeNotRetryable();
      // The row was updated in the store; these lines bring the copy in memory into step, so the
      // event and the returned document show the new state without another read.
      doc.status = "pending";
      doc.error_code.clear();
      doc.version++;
      doc.updated_at = now;
      Audit(c, tx, scope, p.Actor(), "fiscal_document.retry", doc.id,
            R"({"status":"pending"})");
      Emit(c, tx, scope, doc);
    } else if (doc.status != "pending") {
      throw MakeNotRetryable();
    }
    // Reached for an already pending document too, which changes no row but still prompts the
    // worker. The signal waits for the commit, as a worker woken earlier would not yet see the
    // pending row.
    auto wake = wake_;
    store::AfterCommit(c, [wake] { wake->Raise(); });
    return doc;
  });
}

store::FiscalDocument Service::Void(const Context& ctx, const auth::Principal& p,
                                    std::string_view marina_id, std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kRefundsIssue);
  store::FiscalDocument doc = store::GetFiscalDocument(ctx, *d_.db, scope, id);
  // Checked before the device is touched, so a pending, failed or already void document causes no
  // device call.
  if (doc.status != "issued") throw MakeNotVoidable();
  // Documents of "none" and "export" have no device behind them, so voiding them changes the
  // record alone.
  if (doc.driver != "none" && doc.driver != "export") {
    if (std::shared_ptr<ext::FiscalDriver> driver = DriverOf(doc.driver)) {
      try {
        driver->Void(ctx, doc.external_ref);
      } catch (const std::exception&) {
        // The transaction has not started, so the record stays issued and the void can be tried
        // again.
        throw MakeDriverFailed();
      }
    }
  }
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    if (!store::VoidFiscalDocument(c, tx, scope, doc.id, Now())) {
      // The device voided the document while its record moved on (voided by a concurrent
      // call): the record is the one to trust, so the caller learns it is no longer voidable.
      d_.log.Warn("fiscal void: record changed after the device void",
                  {{"fiscal_document_id", doc.id}, {"driver", doc.driver}});
      throw MakeNotVoidable();
    }
    // Read again inside the transaction, so the event and the caller get the row as the void left
    // it.
    store::FiscalDocument out = store::GetFiscalDocument(c, tx, scope, doc.id);
    json::Writer w;
    w.BeginObject();
    w.Key("number").String(out.number);
    w.EndObject();
    Audit(c, tx, scope, p.Actor(), "fiscal_document.void", out.id, w.Take());
    Emit(c, tx, scope, out);
    return out;
  });
}

}  // namespace vorlo::fiscal
