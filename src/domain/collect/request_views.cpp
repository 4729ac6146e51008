// The mail that carries a pay link, the values it shares with the other collection mails, the
// office's views of requests, and sending again (optionally with a new link) or cancelling.
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/customer/codes.h"
#include "domain/docs/service.h"
#include "domain/notify/service.h"
#include "store/collections.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/deadlines.h"

namespace vorlo::collect {

namespace {

// Narrows a half-open range from both ends. A text of blanks alone leaves both ends at the same
// place and gives an empty string.
std::string Trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) {
    --e;
  }
  return std::string(s.substr(b, e - b));
}

}  // namespace

// A customer without an address is no error at this point: the email is left empty, and
// QueueLinkMailTx decides that it cannot send.
CustomerContact Service::ContactOf(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope,
                                   std::string_view customer_id) const {
  store::Customer c = store::GetCustomer(ctx, r, scope, customer_id);
  CustomerContact out;
  out.email = docs::FirstContact(c.emails.bytes());
  out.locale = c.locale;
  out.name = customer::DisplayName(c);
  return out;
}

// The amount is the caller's and is not summed from the charges, so a request without charges
// still shows one. In that case reference and charges are empty texts and due_on is left out of
// the map.
std::map<std::string, std::string> Service::MailValues(const Context& ctx, store::Runner& r,
                                                       const store::MarinaScope& scope,
                                                       std::string_view marina_name,
                                                       std::string_view customer_name,
                                                       const std::vector<store::Charge>& charges,
                                                       int64_t amount) const {
  std::map<std::string, std::string> v;
  v["marina_name"] = std::string(marina_name);
  v["customer_name"] = std::string(customer_name);
  v["amount"] = Euro(amount);
  std::string reference, lines;
  calendar::Date earliest;
  for (const store::Charge& c : charges) {
    if (!reference.empty()) reference += " ";
    reference += c.number;
    if (!lines.empty()) lines += "\n";
    std::string desc = Trimmed(c.description);
    // One line per charge: number, description, due date and what is still owed, parted by dots. A
    // blank description drops out together with its separator, leaving three parts and no gap.
    lines += c.number + " · ";
    if (!desc.empty()) lines += desc + " · ";
    lines += ItalianDate(c.due_on) + " · " + Euro(Residual(c));
    // Keeps the earliest due date whatever order the charges come in; a zero date means that none
    // has been seen yet.
    if (earliest.IsZero() || c.due_on < earliest) earliest = c.due_on;
  }
  if (!earliest.IsZero()) v["due_on"] = ItalianDate(earliest);
  v["reference"] = reference;
  v["charges"] = lines;
  try {
    docs::Marina header = docs::MarinaHeader(ctx, r, scope, d_.keys ? &*d_.keys : nullptr);
    // The four bank values go in together or not at all, decided by the IBAN, so a mail does not
    // show a bank without an account to pay to.
    if (!header.bank.iban.empty()) {
      v["iban"] = header.bank.iban;
      v["bank_holder"] = header.bank.holder;
      v["bank"] = header.bank.bank;
      v["bic"] = header.bank.bic;
    }
  } catch (const Error&) {
    // The mail goes without bank details.
  }
  return v;
}

std::string Service::RequestMailTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope,
                                   const store::PaymentRequest& r, std::string_view token,
                                   const std::vector<store::Charge>& charges,
                                   std::string_view key) const {
  // Without a mail service nothing is queued and the customer's address is not checked either.
  // Callers get an empty message id and carry on as if the mail had gone out.
  if (d_.mail == nullptr) return "";
  std::map<std::string, std::string> extra;
  if (!IsZero(r.expires_at)) {
    auto loc = store::MarinaLocation(ctx, tx, scope);
    extra["expires_at"] = ItalianDate(calendar::In(r.expires_at, loc.get()));
  }
  return QueueLinkMailTx(ctx, tx, scope, r, token, charges, key, extra);
}

std::string Service::QueueLinkMailTx(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope,
                                     const store::PaymentRequest& r, std::string_view token,
                                     const std::vector<store::Charge>& charges,
                                     std::string_view key,
                                     const std::map<std::string, std::string>& extra) const {
  CustomerContact contact = ContactOf(ctx, tx, scope, r.customer_id);
  // Thrown before anything is queued. RequestForChargeTx relies on this particular error to keep
  // its request open and unsent, so it has to stay distinct from other failures.
  if (contact.email.empty()) throw Error(contract::kErrCustomerEmailMissing);
  auto [slug, name] = MarinaSlug(ctx, tx, scope);
  notify::Mail mail;
  mail.template_name = "payment_request";
  mail.marina_id = scope.ID();
  mail.customer_id = r.customer_id;
  mail.to = contact.email;
  mail.locale = contact.locale;
  // The key comes from the caller, which decides what counts as the same mail. SendRequest puts
  // the number of the sending into it, so that a deliberate second sending is not taken for a
  // repeat.
  mail.dedupe_key = std::string(key);
  mail.source_type = "payment_request";
  mail.source_id = r.id;
  mail.values = MailValues(ctx, tx, scope, name, contact.name, charges, r.amount_cents);
  mail.values["link"] = PayURL(slug, token);
  // Written last, so a caller's extra value replaces a shared one of the same name.
  for (const auto& [k, v] : extra) mail.values[k] = v;
  // The first part of the result is the message id, which callers store on the request as
  // last_message_id.
  return d_.mail->QueueMailTx(ctx, tx, mail).first;
}

// Gives one view for each request passed in, in the same order. GetRequest and SendRequest count
// on this when they take the front of the result.
std::vector<RequestView> Service::RequestViews(const Context& ctx, store::Runner& r,
                                               const store::MarinaScope& scope,
                                               std::vector<store::PaymentRequest> requests) const {
  std::vector<std::string> request_ids;
  request_ids.reserve(requests.size());
  for (const store::PaymentRequest& req : requests) request_ids.push_back(req.id);
  // The links and their charges in one read, only the columns a request shows.
  std::vector<store::RequestChargeSummary> rows =
      store::RequestChargeSummaries(ctx, r, scope, request_ids);
  std::vector<RequestView> out(requests.size());
  // Each request's first place; a request given twice shares its charges.
  std::unordered_map<std::string_view, size_t> first;
  first.reserve(requests.size());
  std::vector<size_t> first_of(requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    // emplace keeps the entry that is already there, so the ids A, B, A give 0, 1, 0. The map's
    // keys are views into the requests' own ids, which is why the requests are moved out only in
    // the last loop, when the map is no longer read.
    first_of[i] = first.emplace(requests[i].id, i).first->second;
  }
  // Each request's list is sized first: a charge record is large, and growing the lists
  // would move every one of them again.
  std::vector<size_t> place(rows.size(), requests.size());
  {
    std::vector<size_t> counts(requests.size());
    for (size_t k = 0; k < rows.size(); ++k) {
      if (auto it = first.find(rows[k].request_id); it != first.end()) {
        place[k] = it->second;
        ++counts[it->second];
      }
    }
    for (size_t i = 0; i < out.size(); ++i) out[i].charges.reserve(counts[i]);
  }
  for (size_t k = 0; k < rows.size(); ++k) {
    // The number of requests serves as the mark for a row that matched none of them.
    if (place[k] == requests.size()) continue;
    // Worked out before the charge is moved away on the next line.
    int64_t residual = Residual(rows[k].charge);
    out[place[k]].charges.emplace_back(std::move(rows[k].charge), residual, residual);
  }
  for (size_t i = 0; i < requests.size(); ++i) {
    // The first place comes earlier in the list and its charges stay in out, so a repeated request
    // can copy them at this point.
    if (first_of[i] != i) out[i].charges = out[first_of[i]].charges;
    out[i].request = std::move(requests[i]);
  }
  return out;
}

RequestPage Service::ListRequests(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view cursor,
                                  int64_t limit, const store::PaymentRequestFilter& filter) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  // A limit of 0 or less means the default of 50, and 500 is cut to 200.
  if (limit <= 0) limit = 50;
  if (limit > 200) limit = 200;
  store::Page<store::PaymentRequest> page =
      store::ListPaymentRequests(ctx, *d_.db, scope, filter, cursor, limit);
  RequestPage out;
  out.items = RequestViews(ctx, *d_.db, scope, std::move(page.items));
  out.next_cursor = page.next_cursor;
  return out;
}

RequestView Service::GetRequest(const Context& ctx, const Principal& p,
                                std::string_view marina_id, std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  store::PaymentRequest r = store::GetPaymentRequest(ctx, *d_.db, scope, id);
  return RequestViews(ctx, *d_.db, scope, {r}).front();
}

RequestView Service::SendRequest(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, std::string_view id,
                                 int64_t expected, bool rotate) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  RequestView out;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The lock holds the request still between the checks below and the update, so two sendings at
    // once cannot both pass with the same version.
    store::PaymentRequest r = store::LockPaymentRequest(c, tx, scope, id);
    if (expected != r.version) throw Error(kErrVersionMismatch);
    if (r.status != "open") throw ConflictError(kErrPaymentRequestClosed);
    RequestView view = RequestViews(c, tx, scope, {r}).front();
    std::vector<store::Charge> open;
    int64_t sum = 0;
    for (const RequestCharge& rc : view.charges) {
      // Charges settled since the request was made are left out of the mail and of the sum, though
      // they stay in the returned view.
      if (rc.residual <= 0) continue;
      open.push_back(rc.charge);
      sum += rc.residual;
    }
    // The amount follows what is owed now: with charges of 12200 and 5000, the second paid
    // meanwhile, the request goes out for 12200. If nothing is owed the sending is refused. A
    // request without charges has no residuals to add up and keeps its own amount.
    if (!view.charges.empty()) {
      if (sum == 0) throw Error(kErrChargesNotOpen);
      r.amount_cents = sum;
    }
    auto [token, generation] = CurrentToken(r);
    // A new token is made on demand, and also when the current one cannot be recomputed from the
    // stored hash, since the link could not be written into the mail otherwise. Without rotation
    // the customer gets the same link again.
    if (rotate || token.empty()) {
      token = TokenFor(r.id, generation + 1);
      r.token_hash = crypto::SHA256Hex(token);
    }
    // After two sendings the key ends in ":3". The first mail of CreateRequestForTx uses ":1",
    // which fits a count of 0 in the same scheme.
    std::string key = "payment_request:" + r.id + ":" + std::to_string(r.sent_count + 1);
    r.last_message_id = RequestMailTx(c, tx, scope, r, token, open, key);
    try {
      store::UpdateRequestSent(c, tx, scope, r, expected, Now());
    } catch (const Error& e) {
      // The store's error is turned into this domain's own, so callers see one kind of version
      // mismatch whether it was found here or above.
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      throw;
    }
    nlohmann::ordered_json diff = {
        {"rotated", rotate}, {"amount_cents", r.amount_cents}, {"sent_count", r.sent_count}};
    Audit(c, tx, scope, p.Actor(), "payment_request.send", "payment_request", r.id, diff.dump());
    EmitRequest(c, tx, scope, r, "sent", static_cast<int64_t>(view.charges.size()));
    view.request = r;
    view.url = PayURL(MarinaSlug(c, tx, scope).first, token);
    out = std::move(view);
  });
  return out;
}

RequestView Service::CancelRequest(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view id,
                                   int64_t expected) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::PaymentRequest r = store::LockPaymentRequest(c, tx, scope, id);
    if (expected != r.version) throw Error(kErrVersionMismatch);
    Time now = Now();
    // The update itself carries the expected version. Since the version was just compared under
    // the lock, a failure here is reported as a request that is no longer open.
    if (!store::SetRequestStatus(c, tx, scope, r.id, "cancelled", expected, now)) {
      throw ConflictError(kErrPaymentRequestClosed);
    }
    // No provider call: a payment through a checkout opened earlier arrives as a late one.
    for (const store::PaymentIntent& in : store::LiveIntentsOf(c, tx, scope, r.id, "", "")) {
      // A processing intent may already have money held or on its way, so it is left to the
      // provider's events.
      if (in.status == "processing") continue;
      store::SetIntentStatus(c, tx, scope, in.id, {"created", "open"}, "cancelled", "", now);
    }
    Audit(c, tx, scope, p.Actor(), "payment_request.cancel", "payment_request", r.id,
          nlohmann::ordered_json{{"status", "cancelled"}}.dump());
    EmitRequest(c, tx, scope, r, "cancelled", 0);
  });
  // Read again after the commit, so the view shows the new status and version and not the copy
  // locked above.
  return GetRequest(ctx, p, marina_id, id);
}

}  // namespace vorlo::collect
