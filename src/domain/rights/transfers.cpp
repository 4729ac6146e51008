// Transfers of a right to new holders: drafting with the requirement check and the takeover
// fee, the signature request and its outcome, completion (the old right closes the day before
// the effective date and a new right starts on it, the owner nights and scheduled fee
// instalments follow), cancellation.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "domain/rights/service.h"
#include "domain/signature/service.h"
#include "pricing/accrual.h"
#include "pricing/allot.h"
#include "store/catalog.h"
#include "store/contract_settings.h"
#include "store/db/errors.h"
#include "store/holder_installments.h"
#include "store/management_fees.h"
#include "store/organizations.h"

namespace vorlo::rights {
namespace {

// Upper limit on the incoming holders of one transfer: a list of 20 passes the check in
// CreateTransfer, one of 21 is refused as "too_many" before a transaction is opened.
constexpr size_t kMaxIncomingHolders = 20;
// The same subject type has to be used when the document is composed, when the signature request
// is opened or cancelled, and in TransferSubject::Kind, because it ties the request to the
// transfer and not to some other kind of subject.
constexpr std::string_view kTransferSubject = "right_transfer";

// The transition table of a transfer: (from, action) → to.
struct TransferStep {
  std::string_view from, action, to;
};
// No row starts from "completed" or "cancelled", so both are final. A draft can be completed
// without any signature, and a failed signature leads back to "draft", from where a new request
// can be made.
constexpr TransferStep kTransferSteps[] = {
    {"", "create", "draft"},
    {"draft", "request_signature", "awaiting_signature"},
    {"draft", "complete", "completed"},
    {"awaiting_signature", "sign", "completed"},
    {"awaiting_signature", "complete", "completed"},
    {"awaiting_signature", "signature_failed", "draft"},
    {"draft", "cancel", "cancelled"},
    {"awaiting_signature", "cancel", "cancelled"},
};

// Returns nullopt when the pair has no row, which callers treat as a forbidden transition:
// ("draft", "cancel") gives "cancelled", while ("completed", "cancel") gives nothing. The returned
// view points at a string literal in the table, so it stays valid for the life of the program.
std::optional<std::string_view> TransferNext(std::string_view from, std::string_view action) {
  for (const TransferStep& s : kTransferSteps) {
    if (s.from == from && s.action == action) return s.to;
  }
  return std::nullopt;
}

// Stores the incoming holders in the order given. The key names must stay the same as those
// TransferShares reads, since drafts already stored are read back when they are signed or
// completed.
store::JSON TransferHoldersJSON(const std::vector<Share>& shares) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const Share& s : shares) {
    // The nested braces build one JSON object per holder, because nlohmann takes a list of pairs
    // that start with a string as an object.
    a.push_back({{"customer_id", s.CustomerID}, {"share_millis", s.Millis}});
  }
  return store::JSON(json::Encode(a));
}

// Reads leniently: an empty, unparseable or non-array value gives no shares, entries that are not
// objects are skipped, and a missing or mistyped field leaves that member at its default. Callers
// therefore get no exception from malformed JSON.
std::vector<Share> TransferShares(const store::JSON& j) {
  std::vector<Share> out;
  if (j.empty()) return out;
  try {
    nlohmann::ordered_json a = json::Parse(j.bytes());
    if (!a.is_array()) return out;
    for (const auto& o : a) {
      if (!o.is_object()) continue;
      Share s;
      if (o.contains("customer_id") && o["customer_id"].is_string()) {
        s.CustomerID = o["customer_id"].get<std::string>();
      }
      if (o.contains("share_millis") && o["share_millis"].is_number_integer()) {
        s.Millis = o["share_millis"].get<int64_t>();
      }
      out.push_back(std::move(s));
    }
  } catch (const std::exception&) {
  }
  return out;
}

// Optional keys are left out when empty, while the amount is written even when it is zero.
// TransferIssues restores a missing key as an empty member, so both forms mean the same.
store::JSON TransferIssuesJSON(const std::vector<RequirementIssue>& issues) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const RequirementIssue& i : issues) {
    nlohmann::ordered_json o;
    o["code"] = i.Code;
    if (!i.CustomerID.empty()) o["customer_id"] = i.CustomerID;
    if (!i.HolderInstallmentIDs.empty()) o["holder_installment_ids"] = i.HolderInstallmentIDs;
    o["amount_cents"] = i.AmountCents;
    a.push_back(std::move(o));
  }
  return store::JSON(json::Encode(a));
}

// The counterpart of TransferIssuesJSON, as lenient as TransferShares: a bad field or id is
// dropped and the rest of the issue is kept, so a view of an old transfer can still be built.
std::vector<RequirementIssue> TransferIssues(const store::JSON& j) {
  std::vector<RequirementIssue> out;
  if (j.empty()) return out;
  try {
    nlohmann::ordered_json a = json::Parse(j.bytes());
    if (!a.is_array()) return out;
    for (const auto& o : a) {
      if (!o.is_object()) continue;
      RequirementIssue i;
      if (o.contains("code") && o["code"].is_string()) i.Code = o["code"].get<std::string>();
      if (o.contains("customer_id") && o["customer_id"].is_string()) {
        i.CustomerID = o["customer_id"].get<std::string>();
      }
      if (o.contains("holder_installment_ids") && o["holder_installment_ids"].is_array()) {
        for (const auto& id : o["holder_installment_ids"]) {
          if (id.is_string()) i.HolderInstallmentIDs.push_back(id.get<std::string>());
        }
      }
      if (o.contains("amount_cents") && o["amount_cents"].is_number_integer()) {
        i.AmountCents = o["amount_cents"].get<int64_t>();
      }
      out.push_back(std::move(i));
    }
  } catch (const std::exception&) {
  }
  return out;
}

// Builds the "rights.changed" payload for drafting, signature request, failed signature and
// cancellation. Completion does not use it; CompleteTx emits "right.transferred" with both right
// ids instead.
std::shared_ptr<const event::Payload> TransferChanged(std::string_view id, std::string_view change) {
  auto d = std::make_shared<event::RightsChangedData>();
  d->entity = "transfer";
  d->entity_id = std::string(id);
  d->change = std::string(change);
  return d;
}

// The expected argument is the version the caller read. When the row has moved on since then, the
// store's mismatch error is turned into this domain's own kErrVersionMismatch; other errors pass
// through unchanged.
void TransferSave(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  store::RightTransfer& t, int64_t expected) {
  try {
    store::UpdateRightTransfer(ctx, tx, scope, t, expected);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }
}

// Gives the next seq of each (source, customer) of management-fee instalments: the stored
// highest the first time, then one more than the last given.
class TransferSeqs {
 public:
  TransferSeqs(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope)
      : ctx_(ctx), tx_(tx), scope_(scope) {}
  int64_t Next(const std::string& source, const std::string& customer) {
    auto key = std::make_pair(source, customer);
    auto it = last_.find(key);
    if (it == last_.end()) {
      it = last_.emplace(key, store::MaxHolderSeq(ctx_, tx_, scope_, "management_fee", source,
                                                  customer)).first;
    }
    // Increments the remembered value in place. With a stored highest of 4, the first call returns
    // 5 and the next one for the same pair returns 6 without another query.
    return ++it->second;
  }

 private:
  const Context& ctx_;
  store::Runner& tx_;
  const store::MarinaScope& scope_;
  std::map<std::pair<std::string, std::string>, int64_t> last_;
};

}  // namespace

// The "from" side comes from the holders of the old right and the "to" side from the JSON on the
// transfer row. Completion keeps right_id on the old right, so the view still shows who handed it
// over.
Transfer Service::TransferView(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, const Principal* p,
                               const store::RightTransfer& t) const {
  store::BerthRight right = store::GetBerthRight(ctx, r, scope, t.right_id);
  auto holders = store::HoldersOfRights(ctx, r, scope, {right.id});
  std::vector<Share> to = TransferShares(t.to_holders);
  std::vector<std::string> ids;
  for (const auto& h : holders) ids.push_back(h.customer_id);
  for (const Share& s : to) ids.push_back(s.CustomerID);
  // A null principal counts as having no permission to read customers. The flag is handed to
  // Names, and an id without a name in its result is shown with an empty name rather than failing
  // the view.
  const bool may_read =
      p != nullptr && p->Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  auto names = Names(ctx, r, scope, may_read, ids);
  auto name_of = [&](const std::string& id) {
    auto it = names.find(id);
    return it == names.end() ? std::string() : it->second;
  };
  Transfer out;
  out.Row = t;
  out.BerthID = right.berth_id;
  for (const auto& h : holders) {
    out.From.push_back(Holder{h.customer_id, name_of(h.customer_id), h.share_millis});
  }
  for (const Share& s : to) out.To.push_back(Holder{s.CustomerID, name_of(s.CustomerID), s.Millis});
  out.RequirementIssues = TransferIssues(t.requirement_issues);
  return out;
}

// Groups the unpaid overdue instalments by customer and kind of debt. A customer with common
// charges of 5000 and 3000 cents and a management fee of 2000 gets two issues: 8000 with two ids
// and 2000 with one. The linear search keeps the issues in the order first met.
std::vector<RequirementIssue> Service::RequirementIssues(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
    const std::vector<std::string>& customer_ids, calendar::Date today) const {
  std::vector<RequirementIssue> out;
  if (customer_ids.empty()) return out;
  for (const store::HolderInstallment& h :
       store::UnpaidOverdueHolderInstallments(ctx, r, scope, customer_ids, today)) {
    const std::string code =
        h.source_type == "common_advance" || h.source_type == "common_balance"
            ? "unsettled_common_charges"
            : "unsettled_fees";
    auto it = std::find_if(out.begin(), out.end(), [&](const RequirementIssue& i) {
      return i.Code == code && i.CustomerID == h.customer_id;
    });
    if (it == out.end()) {
      out.push_back(RequirementIssue{code, h.customer_id, {}, 0});
      // The push_back may move the vector's storage, so the iterator is taken again before it is
      // used.
      it = out.end() - 1;
    }
    it->HolderInstallmentIDs.push_back(h.id);
    it->AmountCents += h.amount_cents;
  }
  return out;
}

// Only an explicit "block" under rights.transfer_requirements blocks. Absent settings, another
// value, a wrong type or unparseable JSON all give "warn", under which a transfer is drafted with
// its issues recorded.
std::string Service::RequirementPolicy(const Context& ctx, store::Runner& r,
                                       const store::MarinaScope& scope) const {
  try {
    store::Marina m = store::GetMarina(ctx, r, scope);
    if (m.settings.empty()) return "warn";
    nlohmann::ordered_json o = json::Parse(m.settings.bytes());
    if (o.is_object() && o.contains("rights") && o["rights"].is_object()) {
      const auto& rights = o["rights"];
      if (rights.contains("transfer_requirements") &&
          rights["transfer_requirements"].is_string() &&
          rights["transfer_requirements"].get<std::string>() == "block") {
        return "block";
      }
    }
  } catch (const std::exception&) {
  }
  return "warn";
}

// The fee is the first integer amount found in the item's base rules for the given day, in the
// order the store returns them. Within one rule amount_cents wins over unit_cents; a rule with
// neither, or one that does not parse, is passed over. No item, or no usable rule, means a fee of
// 0.
int64_t Service::TakeoverFee(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, std::string_view item_id,
                             calendar::Date on) const {
  if (item_id.empty()) return 0;
  store::GetItem(ctx, r, scope, item_id);
  for (const store::JSON& body : store::ItemBaseRuleBodies(ctx, r, scope, item_id, on)) {
    try {
      nlohmann::ordered_json o = json::Parse(body.bytes());
      if (!o.is_object()) continue;
      if (o.contains("amount_cents") && o["amount_cents"].is_number_integer()) {
        return o["amount_cents"].get<int64_t>();
      }
      if (o.contains("unit_cents") && o["unit_cents"].is_number_integer()) {
        return o["unit_cents"].get<int64_t>();
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}

TransferPage Service::ListTransfers(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view cursor,
                                    int64_t limit, std::string_view right_id,
                                    std::string_view status) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  // The page and the holders and names of its transfers are read in the same transaction.
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::TransferFilter f{std::string(right_id), std::string(status)};
    auto page = store::ListRightTransfers(c, tx, scope, f, limit, cursor);
    TransferPage out;
    for (const auto& t : page.items) out.Items.push_back(TransferView(c, tx, scope, &p, t));
    out.NextCursor = page.next_cursor;
    return out;
  });
}

Transfer Service::GetTransfer(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view transfer_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return TransferView(c, tx, scope, &p, store::GetRightTransfer(c, tx, scope, transfer_id));
  });
}

Transfer Service::CreateTransfer(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, TransferInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  // Checks that need no stored data come first, so bad input is refused before the right is
  // locked. The price is optional, and zero is accepted when it is given.
  if (in.FeesPolicy != "reassign" && in.FeesPolicy != "prorata") {
    throw auth::MakeValidationError("fees_policy", "invalid");
  }
  if (in.DeclaredPriceCents && *in.DeclaredPriceCents < 0) {
    throw auth::MakeValidationError("declared_price_cents", "out_of_range");
  }
  if (in.ToHolders.size() > kMaxIncomingHolders) {
    throw auth::MakeValidationError("to_holders", "too_many");
  }
  CheckShares(in.ToHolders);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The right is locked before its status, period and holders are read, so that the checks below
    // still hold when the draft is inserted.
    store::BerthRight right = store::LockBerthRight(c, tx, scope, in.RightID);
    if (right.status != "active") throw Error(kErrInvalidTransition);
    const calendar::Date today = Today(c, tx, scope);
    // The effective date must be after the first day of the right, since the old right will end
    // the day before and has to keep at least one day. For a right from 1 January to 31 December,
    // 1 January is refused, 2 January is the earliest date, and 31 December is allowed and leaves
    // the new right one day.
    if (in.EffectiveOn.IsZero() || !(right.from_on < in.EffectiveOn) ||
        right.to_on < in.EffectiveOn) {
      throw auth::MakeValidationError("effective_on", "out_of_period");
    }
    // Today itself is accepted; only earlier days are refused.
    if (in.EffectiveOn < today) throw auth::MakeValidationError("effective_on", "in_the_past");
    std::vector<std::string> incoming;
    for (const Share& s : in.ToHolders) incoming.push_back(s.CustomerID);
    CheckCustomers(c, tx, scope, incoming);
    std::vector<std::string> outgoing;
    for (const auto& h : store::HoldersOfRights(c, tx, scope, {right.id})) {
      outgoing.push_back(h.customer_id);
    }
    // It is the outgoing holders' debts that count; the incoming customers are only validated.
    std::vector<RequirementIssue> issues = RequirementIssues(c, tx, scope, outgoing, today);
    const std::string policy = RequirementPolicy(c, tx, scope);
    // Under "block" any issue stops the draft and nothing is written. Under "warn" the issues are
    // saved on the row instead.
    if (policy == "block" && !issues.empty()) throw MakeRequirementsError(issues);
    const int64_t fee = TakeoverFee(c, tx, scope, in.TakeoverItemID, in.EffectiveOn);

    const Time now = Now();
    store::RightTransfer t;
    t.id = store::NewID();
    t.right_id = right.id;
    t.effective_on = in.EffectiveOn;
    t.to_holders = TransferHoldersJSON(in.ToHolders);
    t.declared_price_cents = in.DeclaredPriceCents;
    t.takeover_item_id = in.TakeoverItemID;
    // The fee is priced for the effective date and, like the policy and the issues, fixed at
    // drafting. CompleteTx does not work them out again, so later changes to settings, prices or
    // debts leave this transfer as it was drafted.
    t.takeover_fee_cents = fee;
    t.requirement_policy = policy;
    t.requirement_issues = TransferIssuesJSON(issues);
    t.fees_policy = in.FeesPolicy;
    t.status = "draft";
    t.created_by_user_id = p.user_id;
    t.version = 1;
    t.created_at = t.updated_at = now;
    store::InsertRightTransfer(c, tx, scope, t);

    nlohmann::ordered_json data;
    data["right_id"] = right.id;
    data["effective_on"] = t.effective_on.String();
    data["fees_policy"] = t.fees_policy;
    // The audit entry gets just the number of issues; their details are on the transfer row.
    data["issues"] = issues.size();
    data["takeover_fee_cents"] = fee;
    Change ch{"transfer.create", "right_transfer", t.id, json::Encode(data), {}};
    ch.Events.emplace_back("rights.changed", TransferChanged(t.id, "created"));
    Write(c, tx, scope, p.Actor(), ch);
    return TransferView(c, tx, scope, &p, t);
  });
}

// Completes by hand, from a draft or while signatures are still awaited. The version is compared
// before the transition, so a stale client gets a version mismatch even when the status has also
// changed.
Transfer Service::CompleteTransfer(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view transfer_id,
                                   int64_t version) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::RightTransfer t = store::GetRightTransfer(c, tx, scope, transfer_id);
    if (t.version != version) throw Error(kErrVersionMismatch);
    if (!TransferNext(t.status, "complete")) throw Error(kErrInvalidTransition);
    // A request still open is withdrawn in the same transaction, so that its signers are not left
    // signing a transfer that is already complete.
    if (t.status == "awaiting_signature" && !t.signature_request_id.empty() &&
        d_.signatures != nullptr) {
      d_.signatures->CancelTx(c, tx, scope, kTransferSubject, t.id);
    }
    CompleteTx(c, tx, scope, p.Actor(), t, "complete", "");
    // CompleteTx takes the transfer by value, so the local copy still has the old status and no
    // new right; the row is read again for the answer.
    return TransferView(c, tx, scope, &p, store::GetRightTransfer(c, tx, scope, t.id));
  });
}

// Shared by completion by hand and by signature. It must run in the caller's transaction, because
// the old right, the new right, the instalments and the transfer row have to change together or
// not at all.
void Service::CompleteTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const audit::Actor& actor, store::RightTransfer t,
                         std::string_view suffix, std::string_view signed_document_id) const {
  store::BerthRight old_right = store::LockBerthRight(ctx, tx, scope, t.right_id);
  // The caller read the transfer before the right was locked. Reading it again under the lock
  // catches a completion or cancellation that got in between, which would otherwise lead to a
  // second new right.
  store::RightTransfer fresh = store::GetRightTransfer(ctx, tx, scope, t.id);
  if (fresh.version != t.version || fresh.status != t.status) throw Error(kErrVersionMismatch);
  // The right may have ended or been shortened since the draft was made, so the effective date is
  // checked against it again.
  if (old_right.status != "active" || old_right.to_on < t.effective_on) {
    throw Error(kErrInvalidTransition);
  }
  const Time now = Now();
  const calendar::Date today = Today(ctx, tx, scope);
  std::vector<Share> outgoing;
  for (const auto& h : store::HoldersOfRights(ctx, tx, scope, {old_right.id})) {
    outgoing.push_back(Share{h.customer_id, h.share_millis});
  }
  // The owner nights and mandates of the old right are closed from the effective date before the
  // new right is created on the same berth. The released nights are kept for the events at the
  // end.
  auto released = TruncateOwner(ctx, tx, scope, old_right.id, t.effective_on, "truncate");
  CloseMandatesFrom(ctx, tx, scope, old_right.id, t.effective_on, now);
  // The end date must be saved before it is overwritten, as the new right inherits it. For a right
  // ending 31 December 2030 and a transfer effective 1 June 2025, the old one now ends 31 May 2025
  // and the new one runs from 1 June 2025 to 31 December 2030.
  const calendar::Date former_end = old_right.to_on;
  old_right.status = "transferred";
  old_right.to_on = t.effective_on.AddDays(-1);
  old_right.end_reason = "transfer";
  old_right.updated_at = now;
  try {
    // The shortened right is stored before the new one is created, so the two periods on the berth
    // do not overlap within the transaction.
    store::UpdateBerthRight(ctx, tx, scope, old_right, old_right.version);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }

  // The new right keeps the berth, kind and title of the old one; only its holders and start date
  // differ.
  RightInput in;
  in.BerthID = old_right.berth_id;
  in.Kind = old_right.kind;
  in.FromOn = t.effective_on;
  in.ToOn = former_end;
  in.Title = DecodeTitle(old_right.title);
  in.Holders = TransferShares(t.to_holders);
  store::BerthRight new_right = CreateRightTx(ctx, tx, scope, nullptr, std::move(in), t.id);
  // Needs both rights stored, and the outgoing holders collected above, since a prorata split can
  // charge part of the fees back to them.
  MoveFeeInstallments(ctx, tx, scope, old_right, new_right, t, outgoing, today, now);

  const std::string from_status = t.status;
  t.status = "completed";
  t.new_right_id = new_right.id;
  t.completed_at = now;
  t.updated_at = now;
  // Without a signed document, as in completion by hand, the transfer keeps the document id it
  // already had.
  if (!signed_document_id.empty()) t.document_id = std::string(signed_document_id);
  TransferSave(ctx, tx, scope, t, t.version);

  nlohmann::ordered_json data;
  data["from_status"] = from_status;
  data["status"] = t.status;
  data["right_id"] = old_right.id;
  data["new_right_id"] = new_right.id;
  data["effective_on"] = t.effective_on.String();
  Change ch{fmt::format("transfer.{}", suffix), "right_transfer", t.id, json::Encode(data), {}};
  for (auto& e : released) ch.Events.emplace_back("occupancy.released", std::move(e));
  auto moved = std::make_shared<event::RightData>();
  moved->right_id = old_right.id;
  moved->berth_id = old_right.berth_id;
  moved->kind = old_right.kind;
  moved->from = old_right.from_on;
  // The old right has already been shortened here, so the event reports its new last day, not the
  // former one.
  moved->to = old_right.to_on;
  moved->new_right_id = new_right.id;
  moved->transfer_id = t.id;
  ch.Events.emplace_back("right.transferred", moved);
  Write(ctx, tx, scope, actor, ch);
}

// Cancels the scheduled management fee instalments selected from the effective date on and writes
// replacements for the same total. Under "reassign" all of it goes to the incoming holders on the
// old dates; otherwise each fee line is divided between both sides by time. Instalments in other
// statuses are not selected and stay as they are.
void Service::MoveFeeInstallments(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope,
                                  const store::BerthRight& old_right,
                                  const store::BerthRight& new_right,
                                  const store::RightTransfer& t,
                                  const std::vector<Share>& outgoing, calendar::Date today,
                                  Time now) const {
  store::HolderInstallmentFilter f;
  f.right_id = old_right.id;
  f.status = "scheduled";
  f.source_type = "management_fee";
  f.from = t.effective_on;
  std::vector<store::HolderInstallment> rows = store::AllHolderInstallments(ctx, tx, scope, f);
  if (rows.empty()) return;
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  // A lower count means that an instalment changed after it was read. Throwing undoes the whole
  // transfer, where going on would charge that instalment twice.
  if (store::CancelHolderInstallments(ctx, tx, scope, ids, now) !=
      static_cast<int64_t>(ids.size())) {
    throw Error(kErrVersionMismatch);
  }
  const std::vector<Share> incoming = TransferShares(t.to_holders);
  TransferSeqs seqs(ctx, tx, scope);
  std::vector<store::HolderInstallment> fresh;
  // Divides one amount among holders by their shares and queues a scheduled instalment for each.
  // The new rows keep the fee line as source and its run, so they can be traced to the original
  // fee.
  auto split = [&](int64_t amount, const std::vector<Share>& holders, const std::string& right_id,
                   const std::string& source, const std::string& run, calendar::Date issue_on,
                   calendar::Date due_on) {
    if (amount == 0) return;
    std::vector<pricing::allot::Share> shares;
    for (const Share& s : holders) shares.push_back({s.CustomerID, s.Millis});
    std::vector<pricing::allot::HolderAmount> parts;
    try {
      parts = pricing::allot::Holders(money::Cents(amount), shares);
    } catch (const Error& err) {
      // A wrong sum of shares is passed on unwrapped, so callers can recognise it; other allotment
      // errors get a prefix saying where they arose.
      if (errors::Is(err, pricing::allot::kErrSharesSum)) throw;
      throw errors::Wrap("allot holders", err);
    }
    for (const auto& part : parts) {
      // A holder whose part rounds to nothing gets no row and uses up no seq.
      if (part.amount.value() == 0) continue;
      store::HolderInstallment h;
      h.id = store::NewID();
      h.source_type = "management_fee";
      h.source_id = source;
      h.run_id = run;
      h.right_id = right_id;
      h.customer_id = part.customer_id;
      h.seq = seqs.Next(source, part.customer_id);
      h.kind = "installment";
      h.issue_on = issue_on;
      h.due_on = due_on;
      h.amount_cents = part.amount.value();
      h.status = "scheduled";
      h.version = 1;
      h.created_at = h.updated_at = now;
      fresh.push_back(std::move(h));
    }
  };

  if (t.fees_policy == "reassign") {
    // Rows of the same fee line, run and dates are one instalment spread over the old holders.
    // Their amounts are added up before being split again, so rounding happens once on the full
    // sum: 6000 and 4000 cents become 10000 for the new holders.
    struct Group {
      std::string source, run;
      calendar::Date issue_on, due_on;
      int64_t sum = 0;
    };
    std::vector<Group> groups;
    for (const auto& r : rows) {
      auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
        return g.source == r.source_id && g.run == r.run_id && g.issue_on == r.issue_on &&
               g.due_on == r.due_on;
      });
      if (it == groups.end()) {
        groups.push_back(Group{r.source_id, r.run_id, r.issue_on, r.due_on, 0});
        it = groups.end() - 1;
      }
      it->sum += r.amount_cents;
    }
    for (const Group& g : groups) {
      split(g.sum, incoming, new_right.id, g.source, g.run, g.issue_on, g.due_on);
    }
  } else {
    // Here the rows are merged per fee line whatever their dates, because the division is by time
    // over the year. The earliest due date among them is kept for the incoming side.
    struct LineSum {
      std::string source, run;
      calendar::Date due;
      int64_t cancelled = 0;
    };
    std::vector<LineSum> lines;
    for (const auto& r : rows) {
      auto it = std::find_if(lines.begin(), lines.end(),
                             [&](const LineSum& l) { return l.source == r.source_id; });
      if (it == lines.end()) {
        lines.push_back(LineSum{r.source_id, r.run_id, r.due_on, 0});
        it = lines.end() - 1;
      }
      it->cancelled += r.amount_cents;
      if (r.due_on < it->due) it->due = r.due_on;
    }
    for (const LineSum& l : lines) {
      store::ManagementFeeLine line = store::GetFeeLine(ctx, tx, scope, l.source);
      store::ManagementFeeRun run = store::GetFeeRun(ctx, tx, scope, line.run_id);
      const calendar::Date jan1 = calendar::Date::FromCivil(static_cast<int>(run.year), 1, 1);
      const calendar::Date dec31 = calendar::Date::FromCivil(static_cast<int>(run.year), 12, 31);
      // Charging starts at the later of 1 January and the effective date, so a transfer effective
      // before the fee's year puts the whole year on the new holders.
      const calendar::Date start = jan1 < t.effective_on ? t.effective_on : jan1;
      const int64_t part =
          pricing::accrual::Within(
              pricing::accrual::Line{line.id, money::Cents(line.amount_cents), jan1, dec31},
              start, dec31)
              .value();
      // The new holders' part comes from the full yearly amount but is capped at what was
      // cancelled, as some of the fee may no longer be scheduled. With a part of 18400 and 25000
      // cancelled, they get 18400 and the old holders 6600; with 10000 cancelled, they get 10000
      // and the old holders nothing.
      const int64_t in_amount = std::min(part, l.cancelled);
      const int64_t out_amount = l.cancelled - in_amount;
      // Replacements are issued today and are not due in the past: the incoming side pays on the
      // line's earliest due date or today if that is later, the outgoing side on the effective
      // date or today.
      split(in_amount, incoming, new_right.id, l.source, l.run, today,
            today < l.due ? l.due : today);
      split(out_amount, outgoing, old_right.id, l.source, l.run, today,
            today < t.effective_on ? t.effective_on : today);
    }
  }
  if (!fresh.empty()) store::InsertHolderInstallments(ctx, tx, scope, fresh);
}

Transfer Service::CancelTransfer(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, std::string_view transfer_id,
                                 int64_t version, std::string_view reason_in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  const std::string reason(TrimSpace(reason_in));
  // The limit applies after trimming and counts bytes, so an accented letter takes more than one.
  if (reason.size() > 500) throw auth::MakeValidationError("reason", "too_long");
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::RightTransfer t = store::GetRightTransfer(c, tx, scope, transfer_id);
    store::LockBerthRight(c, tx, scope, t.right_id);
    // The status is checked before the version, so cancelling a transfer that is already final
    // reports an invalid transition even when the version is stale too.
    auto next = TransferNext(t.status, "cancel");
    if (!next) throw Error(kErrInvalidTransition);
    if (t.version != version) throw Error(kErrVersionMismatch);
    // The status is tested as well as the id, because a failed signature sends the transfer back
    // to draft with the old request id still on the row.
    if (t.status == "awaiting_signature" && !t.signature_request_id.empty() &&
        d_.signatures != nullptr) {
      d_.signatures->CancelTx(c, tx, scope, kTransferSubject, t.id);
    }
    const Time now = Now();
    t.status = std::string(*next);
    t.cancelled_at = now;
    t.updated_at = now;
    TransferSave(c, tx, scope, t, version);
    nlohmann::ordered_json data;
    data["status"] = t.status;
    // The transfer row has no place for the reason; the audit entry keeps it.
    if (!reason.empty()) data["reason"] = reason;
    Change ch{"transfer.cancel", "right_transfer", t.id, json::Encode(data), {}};
    ch.Events.emplace_back("rights.changed", TransferChanged(t.id, "cancelled"));
    Write(c, tx, scope, p.Actor(), ch);
    return TransferView(c, tx, scope, &p, t);
  });
}

Transfer Service::RequestTransferSignature(const Context& ctx, const Principal& p,
                                           std::string_view marina_id,
                                           std::string_view transfer_id, int64_t version,
                                           std::string_view driver_in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  if (d_.signatures == nullptr || d_.docs == nullptr) {
    throw Error("rights: signature service not wired");
  }
  // Only a user is recorded as creator and as the marina's signer; for another kind of principal
  // both stay empty.
  const std::string creator = p.kind == "user" ? p.user_id : "";
  // Declared outside the transaction because the rendering after the commit needs it.
  std::string document_id;
  Transfer out = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::RightTransfer t = store::GetRightTransfer(c, tx, scope, transfer_id);
    store::LockBerthRight(c, tx, scope, t.right_id);
    auto next = TransferNext(t.status, "request_signature");
    if (!next) throw Error(kErrInvalidTransition);
    if (t.version != version) throw Error(kErrVersionMismatch);
    const Time now = Now();
    const store::ContractSettings settings = store::GetContractSettings(c, tx, scope, now);
    const std::string driver =
        driver_in.empty() ? settings.signature_driver : std::string(driver_in);
    // The check comes after the default is applied, so an unknown driver in the contract settings
    // is refused just like one in the call.
    if (driver != "paper" && driver != "otp" && driver != "provider") {
      throw auth::MakeValidationError("driver", "invalid");
    }
    docs::ComposeRequest doc;
    doc.kind = "transfer";
    doc.subject_type = std::string(kTransferSubject);
    doc.subject_id = t.id;
    doc.pdfa = true;
    doc.created_by = creator;
    doc.at = now;
    // The document has to be composed first, since the signature request refers to it by id.
    document_id = d_.docs->ComposeTx(c, tx, scope, doc);

    signature::OpenRequest req;
    req.subject_type = std::string(kTransferSubject);
    req.subject_id = t.id;
    req.document_id = document_id;
    req.driver = driver;
    req.provider_code = settings.provider_code;
    // The order of this list matters because signing is sequential: outgoing holders, then
    // incoming ones, then the marina. Two outgoing and three incoming holders make six signers.
    for (const auto& h : store::HoldersOfRights(c, tx, scope, {t.right_id})) {
      req.signers.push_back({"outgoing_holder", h.customer_id, ""});
    }
    for (const Share& s : TransferShares(t.to_holders)) {
      req.signers.push_back({"incoming_holder", s.CustomerID, ""});
    }
    req.signers.push_back({"marina", "", creator});
    req.sequential = true;
    // A setting below 1 falls back to 14 days. The term is counted in hours from now, so 14 days
    // are exactly 336 hours.
    const int64_t days = settings.signature_days < 1 ? 14 : settings.signature_days;
    req.expires_at = now + std::chrono::hours(24 * days);
    req.created_by = creator;
    const std::string request_id = d_.signatures->OpenTx(c, tx, scope, req);

    t.status = std::string(*next);
    t.document_id = document_id;
    t.signature_request_id = request_id;
    t.updated_at = now;
    TransferSave(c, tx, scope, t, version);
    nlohmann::ordered_json data;
    data["driver"] = driver;
    data["signers"] = req.signers.size();
    data["document_id"] = document_id;
    data["signature_request_id"] = request_id;
    Change ch{"transfer.request_signature", "right_transfer", t.id, json::Encode(data), {}};
    ch.Events.emplace_back("rights.changed", TransferChanged(t.id, "signature_requested"));
    Write(c, tx, scope, p.Actor(), ch);
    return TransferView(c, tx, scope, &p, t);
  });
  // The document is rendered at once; a failure leaves it to the render job and the request
  // stands.
  try {
    // Rendering runs after the commit and without the caller's cancellation, so a client that
    // disconnects does not interrupt it.
    d_.docs->RenderPending(ctx.WithoutCancel(), document_id);
  } catch (const std::exception& e) {
    d_.log.Warn("transfer document render deferred to the job",
                {{"document_id", document_id}, {"err", e.what()}});
  }
  return out;
}

// Runs in the signature service's transaction with the system as actor. A transfer that is already
// completed is left alone, so a repeated notice does not create a second right, while a draft or
// cancelled one throws.
void Service::OnTransferSignedTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, std::string_view transfer_id,
                                 std::string_view signed_document_id) const {
  store::RightTransfer t = store::GetRightTransfer(ctx, tx, scope, transfer_id);
  if (t.status == "completed") return;
  if (!TransferNext(t.status, "sign")) throw Error(kErrInvalidTransition);
  CompleteTx(ctx, tx, scope, audit::SystemActor(), t, "complete", signed_document_id);
}

// Unlike the signed case, this one ignores what it cannot apply: a transfer that no longer exists
// or is not awaiting signature is left as it is, so a late failure does not reopen a completed or
// cancelled transfer.
void Service::OnTransferSignatureFailedTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope,
                                          std::string_view transfer_id,
                                          std::string_view request_status) const {
  store::RightTransfer t;
  try {
    t = store::GetRightTransfer(ctx, tx, scope, transfer_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) return;
    throw;
  }
  auto next = TransferNext(t.status, "signature_failed");
  if (!next) return;
  const int64_t version = t.version;
  // Only the status goes back. The document and request ids stay on the row until the next
  // signature request replaces them.
  t.status = std::string(*next);
  t.updated_at = Now();
  TransferSave(ctx, tx, scope, t, version);
  nlohmann::ordered_json data;
  data["request_status"] = std::string(request_status);
  Change ch{"transfer.signature_failed", "right_transfer", t.id, json::Encode(data), {}};
  ch.Events.emplace_back("rights.changed", TransferChanged(t.id, "signature_failed"));
  Write(ctx, tx, scope, audit::SystemActor(), ch);
}

namespace {

// The transfer as the signature service's subject "right_transfer": a signed request completes
// it with the signed document, a failed one sends it back to draft.
class TransferSubject final : public signature::Subject {
 public:
  // Keeps a plain pointer, so the service must outlive this subject wherever the shared pointer is
  // held.
  explicit TransferSubject(const Service* svc) : svc_(svc) {}
  std::string Kind() const override { return std::string(kTransferSubject); }
  void OnFailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view subject_id, std::string_view status) override {
    svc_->OnTransferSignatureFailedTx(ctx, tx, scope, subject_id, status);
  }
  void OnSignedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view subject_id, std::string_view signed_document_id,
                  Time) override {
    svc_->OnTransferSignedTx(ctx, tx, scope, subject_id, signed_document_id);
  }

 private:
  const Service* svc_;
};

}  // namespace

// The caller shares ownership of the subject but not of the service behind it. Both signature
// outcomes reach the transfer through this object.
std::shared_ptr<signature::Subject> Service::SignatureSubject() const {
  return std::make_shared<TransferSubject>(this);
}

}  // namespace vorlo::rights
