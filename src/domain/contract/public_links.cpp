// The personal links of quotes and renewal proposals: the picture a customer sees, the current
// document, the customer's own uploads, the acceptance of a quote option and the answer to a
// renewal proposal. The token is the only credential: every refusal reads "magiclink: invalid
// link", whichever check failed, and nothing here takes a principal.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/public_links.h"
#include "domain/contract/renewal.h"
#include "domain/contract/service.h"
#include "domain/docs/errors.h"
#include "domain/docs/service.h"
#include "domain/document/service.h"
#include "domain/magiclink/errors.h"
#include "domain/schedule/schedule.h"
#include "store/db/errors.h"
#include "store/generated_documents.h"
#include "store/organizations.h"
#include "store/renewals.h"
#include "store/signatures.h"

namespace vorlo::contract {
namespace {

// A missing row comes up under two errors: the store has its own, and LockQuote turns that one
// into the auth error. Testing for both lets the callers here answer either with an invalid link.
bool NotFound(const Error& e) {
  return errors::Is(e, store::kErrNotFound) || errors::Is(e, auth::kErrNotFound);
}

// The name is a detail of the page, so a vessel that is not set or cannot be read gives an empty
// text and the rest of the view still shows.
std::string VesselName(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                       std::string_view vessel_id) {
  if (vessel_id.empty()) return "";
  try {
    return store::GetVessel(ctx, runner, scope, vessel_id).name;
  } catch (const Error&) {
    return "";
  }
}

// The codes of the found resources among `ids`, in the order of `ids`.
std::vector<std::string> CodesOf(const std::vector<std::string>& ids,
                                 const std::map<std::string, store::ResourceRef>& refs) {
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    // An id without a ref is skipped, so the result can be shorter than `ids`; an id given twice
    // yields its code twice.
    if (auto it = refs.find(id); it != refs.end()) out.push_back(it->second.code);
  }
  return out;
}

// The plan settings of a stored policy against the marina's settings.
schedule::PaymentPolicy PlannerOf(const store::JSON& policy,
                                  const store::ContractSettings& settings) {
  Policy decoded;
  try {
    decoded = DecodePolicy(policy.bytes());
  } catch (const Error&) {
    // Stored text that does not decode counts as a default policy, so the marina's settings still
    // give a plan and one bad record does not break the customer's page.
    decoded = Policy{};
  }
  return Planner(Effective(decoded, &settings).payment);
}

// Gives no value both when the planner offers no early payment and when it throws, so callers can
// treat the figure as optional.
std::optional<int64_t> EarlyTotal(int64_t total, calendar::Date start, calendar::Date end,
                                  calendar::Date today, const schedule::PaymentPolicy& planner) {
  try {
    auto alt = schedule::EarlyPaymentPlan(money::Cents(total), start, end, today, planner);
    if (alt) return alt->total.value();
  } catch (const Error&) {
  }
  return std::nullopt;
}

// Acts for the customer on the link's marina and can only write customer data.
auth::Principal UploadPrincipal(const store::MarinaScope& scope) {
  auth::Principal p;
  p.kind = std::string(auth::kKindAPIKey);
  p.grants = {{scope.OrgID(), scope.ID(), auth::Role::kNone}};
  p.scopes = {auth::Permission::kCustomersWrite};
  return p;
}

}  // namespace

std::vector<std::string> RequiredFieldsOf(std::string_view stored) {
  std::vector<std::string> out;
  if (stored.empty()) return out;
  try {
    nlohmann::ordered_json j = json::Parse(stored);
    if (!j.is_array()) return {};
    for (const auto& v : j) {
      // One entry that is not a text discards the whole list: ["fiscal_code", 3] returns empty,
      // not the first name alone.
      if (!v.is_string()) return {};
      out.push_back(v.get<std::string>());
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

// Turns slug and token into the link and the store scope of its marina. An empty `purpose` accepts
// a link of any kind and leaves the choice to the caller; a given one must match exactly.
std::pair<magiclink::Link, store::MarinaScope> Service::ResolveLink(
    const Context& ctx, std::string_view slug, std::string_view token,
    std::string_view purpose) const {
  if (d_.links == nullptr) throw Error(magiclink::kErrInvalidLink);
  magiclink::Link link;
  try {
    link = d_.links->Resolve(ctx, slug, token);
  } catch (const Error&) {
    // The original error is replaced, so an unknown token and a failed lookup look the same to the
    // caller.
    throw Error(magiclink::kErrInvalidLink);
  }
  if (!purpose.empty() && link.purpose != purpose) throw Error(magiclink::kErrInvalidLink);
  // The scope comes from the marina stored in the link, not from the slug, and is taken before the
  // link is moved into the result.
  store::MarinaScope scope = LinkScope(ctx, link);
  return {std::move(link), std::move(scope)};
}

// There is no principal to authorize, so the scope is built from the marina id alone. Callers must
// therefore pass a link that has already been resolved.
store::MarinaScope Service::LinkScope(const Context& ctx, const magiclink::Link& link) const {
  try {
    return store::SystemMarinaScope(ctx, *d_.db, link.marina_id);
  } catch (const Error&) {
    throw Error(magiclink::kErrInvalidLink);
  }
}

// Looks up one customer through the batch reader Parties; a missing entry and a failed read both
// give an empty name instead of an error.
std::string Service::CustomerName(const Context& ctx, store::Runner& runner,
                                  const store::MarinaScope& scope,
                                  std::string_view customer_id) const {
  try {
    auto parties = Parties(ctx, runner, scope, true, {std::string(customer_id)});
    auto it = parties.find(std::string(customer_id));
    return it == parties.end() ? "" : it->second.name;
  } catch (const Error&) {
    return "";
  }
}

// The scope from ResolveLink is dropped, since PublicLinkOf builds its own from the link and so
// also serves a caller that already holds a resolved one.
PublicLinkView Service::ResolvePublicLink(const Context& ctx, std::string_view slug,
                                          std::string_view token) const {
  return PublicLinkOf(ctx, ResolveLink(ctx, slug, token, "").first);
}

// Fills the marina, then the view that fits the link's purpose. A link for another purpose, such
// as a signature, is not refused here: it comes back with both views empty.
PublicLinkView Service::PublicLinkOf(const Context& ctx, magiclink::Link link) const {
  const store::MarinaScope scope = LinkScope(ctx, link);
  PublicLinkView out;
  try {
    store::Marina m = store::GetMarina(ctx, *d_.db, scope);
    out.marina = PublicMarina{m.name, m.default_locale,
                              std::vector<std::string>(m.locales.begin(), m.locales.end())};
  } catch (const Error&) {
    throw Error(magiclink::kErrInvalidLink);
  }
  try {
    if (link.purpose == magiclink::kPurposeQuote) {
      out.quote = PublicQuote(ctx, *d_.db, scope, link);
    } else if (link.purpose == magiclink::kPurposeRenewal) {
      out.renewal = PublicRenewal(ctx, *d_.db, scope, link);
    }
  } catch (const Error& e) {
    // The view builders report a missing subject and a customer mismatch alike as not found, which
    // becomes the common refusal here. Other errors pass on unchanged.
    if (NotFound(e)) throw Error(magiclink::kErrInvalidLink);
    throw;
  }
  // Moved last, because the view builders above read the link by reference.
  out.link = std::move(link);
  return out;
}

// Reads options, placements and resource refs in one batch call per kind, then assembles the
// options in memory instead of going back to the store for each of them.
PublicQuoteView Service::PublicQuote(const Context& ctx, store::Runner& runner,
                                     const store::MarinaScope& scope,
                                     const magiclink::Link& link) const {
  store::Quote q;
  try {
    q = store::GetQuote(ctx, runner, scope, link.subject_id);
  } catch (const Error&) {
    throw Error(store::kErrNotFound);
  }
  // The link names both a quote and a customer. If UpdateQuote has since given the quote to
  // another customer, the old link stops showing it.
  if (q.customer_id != link.customer_id) throw Error(store::kErrNotFound);
  std::vector<store::QuoteOption> options = store::OptionsOfQuotes(ctx, runner, scope, {q.id});
  std::vector<std::string> option_ids;
  for (const store::QuoteOption& o : options) option_ids.push_back(o.id);
  std::vector<store::QuoteOptionPlacement> placements =
      store::PlacementsOfOptions(ctx, runner, scope, option_ids);
  std::vector<std::string> resource_ids;
  for (const store::QuoteOptionPlacement& pl : placements) resource_ids.push_back(pl.resource_id);
  std::map<std::string, store::ResourceRef> refs =
      store::ResourceRefs(ctx, runner, scope, resource_ids);
  store::ContractSettings settings = SettingsTx(ctx, runner, scope);

  PublicQuoteView out;
  out.code = ContractCode("quote", q.year, q.number);
  out.status = q.status;
  out.valid_until = q.valid_until;
  out.customer_name = CustomerName(ctx, runner, scope, q.customer_id);
  out.vessel_name = VesselName(ctx, runner, scope, q.vessel_id);
  out.required_fields = RequiredFieldsOf(settings.required_fields.bytes());
  out.missing_fields = MissingFields(ctx, runner, scope, out.required_fields, q.customer_id,
                                     q.vessel_id, q.starts_on);
  // Planner and date are worked out once, so the options of a quote are shown on the same terms
  // and for the same day.
  const schedule::PaymentPolicy planner = PlannerOf(q.policy, settings);
  const calendar::Date today = Today(ctx, runner, scope);
  for (const store::QuoteOption& o : options) {
    PublicOption po;
    po.id = o.id;
    po.label = o.label;
    po.seq = o.seq;
    po.starts_on = q.starts_on;
    po.ends_on = q.ends_on;
    po.total_cents = o.total_cents;
    po.deposit_cents = o.deposit_cents;
    std::vector<std::string> ids;
    for (const store::QuoteOptionPlacement& pl : placements) {
      // The placements of all options come back in one list, so each option picks out its own and
      // keeps their order for the codes.
      if (pl.option_id == o.id) ids.push_back(pl.resource_id);
    }
    po.resource_codes = CodesOf(ids, refs);
    // A transit quote skips both steps below: it shows its stored deposit and has no early payment
    // total.
    if (q.kind == "mooring") {
      try {
        // The deposit shown is the first item of a payment plan worked out for today. With a
        // stored deposit of 20000 and a first item of 36000 the page shows 36000; an empty plan or
        // an error leaves 20000.
        auto items =
            schedule::Plan(money::Cents(o.total_cents), q.starts_on, q.ends_on, today, planner);
        if (!items.empty()) po.deposit_cents = items.front().amount.value();
      } catch (const Error&) {
      }
      po.early_payment_total_cents =
          EarlyTotal(o.total_cents, q.starts_on, q.ends_on, today, planner);
    }
    out.options.push_back(std::move(po));
  }
  return out;
}

// Ownership is checked through the source contract, the one being renewed: its customer must be
// the link's. A not-found error from the proposal itself passes up to PublicLinkOf, which turns it
// into the refusal.
PublicRenewalView Service::PublicRenewal(const Context& ctx, store::Runner& runner,
                                         const store::MarinaScope& scope,
                                         const magiclink::Link& link) const {
  store::RenewalProposal p = store::GetRenewalProposal(ctx, runner, scope, link.subject_id);
  store::Contract source;
  try {
    source = store::GetContract(ctx, runner, scope, p.source_contract_id);
  } catch (const Error&) {
    throw Error(store::kErrNotFound);
  }
  if (source.customer_id != link.customer_id) throw Error(store::kErrNotFound);
  PublicRenewalView out;
  out.status = p.status;
  out.deadline_on = p.deadline_on;
  out.old_total_cents = p.old_total_cents;
  out.new_total_cents = p.new_total_cents.value_or(0);
  out.customer_name = CustomerName(ctx, runner, scope, source.customer_id);
  out.vessel_name = VesselName(ctx, runner, scope, source.vessel_id);
  // Without a successor contract there are no dates, codes or early total to give, so the view
  // ends here with those fields at their defaults.
  if (p.new_contract_id.empty()) return out;
  store::Contract next = store::GetContract(ctx, runner, scope, p.new_contract_id);
  out.new_starts_on = next.starts_on;
  out.new_ends_on = next.ends_on;
  std::vector<std::string> ids;
  for (const store::ContractLine& l : store::LinesOfContracts(ctx, runner, scope, {next.id})) {
    // A line without a resource has no code to look up.
    if (!l.resource_id.empty()) ids.push_back(l.resource_id);
  }
  try {
    out.resource_codes = CodesOf(ids, store::ResourceRefs(ctx, runner, scope, ids));
  } catch (const Error&) {
    // Refs that cannot be read leave the codes empty, while the dates and totals still go out.
    out.resource_codes.clear();
  }
  out.early_payment_total_cents = EarlyPaymentTotal(ctx, runner, scope, next);
  return out;
}

// Works with the marina's current date and settings, so the same contract can give another answer
// on another day. A failing read of either is not caught here, unlike a failing plan.
std::optional<int64_t> Service::EarlyPaymentTotal(const Context& ctx, store::Runner& runner,
                                                  const store::MarinaScope& scope,
                                                  const store::Contract& c) const {
  store::ContractSettings settings = SettingsTx(ctx, runner, scope);
  return EarlyTotal(c.total_cents, c.starts_on, c.ends_on, Today(ctx, runner, scope),
                    PlannerOf(c.policy, settings));
}

std::string Service::PublicLinkDocument(const Context& ctx, std::string_view slug,
                                        std::string_view token) const {
  return PublicLinkDocumentOf(ctx, ResolveLink(ctx, slug, token, "").first);
}

// Picks the document kind from the link's purpose and returns the latest PDF. Other purposes have
// no document here and are refused; a document missing on a valid link gets its own error, so the
// caller can tell "not ready" from a bad link.
std::string Service::PublicLinkDocumentOf(const Context& ctx,
                                          const magiclink::Link& link) const {
  const store::MarinaScope scope = LinkScope(ctx, link);
  std::string_view kind;
  if (link.purpose == magiclink::kPurposeQuote) {
    kind = "quote";
  } else if (link.purpose == magiclink::kPurposeRenewal) {
    kind = "renewal_proposal";
  } else {
    throw Error(magiclink::kErrInvalidLink);
  }
  // With no document service wired the answer is the same as for a document not yet made.
  if (d_.docs == nullptr) throw Error(docs::kErrDocumentNotReady);
  store::GeneratedDocument doc;
  try {
    doc = store::LatestDocumentOf(ctx, *d_.db, scope, link.subject_type, link.subject_id, kind,
                                  false);
  } catch (const Error&) {
    throw Error(docs::kErrDocumentNotReady);
  }
  return d_.docs->DocumentPDF(ctx, *d_.db, scope, doc.id).first;
}

// Locks the quote, saves the customer's data and runs AcceptTx in one transaction, so a refused
// acceptance takes the saved data back with it. The contract and deposit for the answer are read
// after the commit.
PublicAcceptance Service::AcceptPublicQuote(const Context& ctx, std::string_view slug,
                                            std::string_view token, std::string_view option_id,
                                            std::string_view plan, const PublicData& data) const {
  auto [link, scope] = ResolveLink(ctx, slug, token, magiclink::kPurposeQuote);
  // A wiring fault is reported as such, but only after the link has resolved, so a bad link gets
  // the usual refusal either way.
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  try {
    // Runs before the transaction opens, and so before the quote is locked. A missing quote is
    // refused here like a bad link.
    QuoteInsurance(ctx, *d_.db, scope, link.subject_id);
  } catch (const Error& e) {
    if (NotFound(e)) throw Error(magiclink::kErrInvalidLink);
    throw;
  }
  AcceptResult accepted;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Quote q;
    try {
      // Expected version 0 skips the version check, since the customer's view carries no version.
      // The row lock makes two acceptances of one quote run in turn, so the second works on the
      // status the first left.
      q = LockQuote(cx, tx, scope, 0, link.subject_id);
    } catch (const Error&) {
      throw Error(magiclink::kErrInvalidLink);
    }
    // Tested on the locked row, so an edit that moves the quote to another customer cannot come in
    // between. Only mooring quotes can be accepted through a link.
    if (q.customer_id != link.customer_id || q.kind != "mooring") {
      throw Error(magiclink::kErrInvalidLink);
    }
    store::ContractSettings settings = SettingsTx(cx, tx, scope);
    // Has to stay above the move of `q`, whose ids and start date it reads. Saving first also
    // means that AcceptTx runs with the customer's data already in place.
    SavePublicDataTx(cx, tx, scope, RequiredFieldsOf(settings.required_fields.bytes()),
                     q.customer_id, q.vessel_id, q.starts_on, data);
    AcceptRequest r;
    r.quote = std::move(q);
    r.in.option_id = std::string(option_id);
    r.in.plan = std::string(plan);
    r.via = "link";
    accepted = AcceptTx(cx, tx, scope, std::move(r));
  });
  store::Contract c = store::GetContract(ctx, *d_.db, scope, accepted.contract.row.id);
  PublicAcceptance out;
  out.contract_code = Code(c);
  out.signature_request_id = accepted.signature_request_id;
  out.deposit = DepositOf(ctx, *d_.db, scope, c);
  return out;
}

// Takes the front row, so it relies on the store returning the instalments in payment order. A
// contract without instalments asks for no deposit.
std::optional<PublicDeposit> Service::DepositOf(const Context& ctx, store::Runner& runner,
                                                const store::MarinaScope& scope,
                                                const store::Contract& c) const {
  std::vector<store::Installment> rows =
      store::InstallmentsOfContracts(ctx, runner, scope, true, {c.id});
  if (rows.empty()) return std::nullopt;
  store::ContractSettings settings = SettingsTx(ctx, runner, scope);
  PublicDeposit d;
  d.amount_cents = rows.front().amount_cents;
  d.due_on = rows.front().due_on;
  d.bank = BankDetailsOf(d_.keys, settings);
  // The same code the answers carry as `contract_code`, so a payment can be matched to its
  // contract.
  d.reference = Code(c);
  return d;
}

// Goes from signer to signature request to contract. A null link, another purpose, a request about
// something else or an unreadable row give no deposit instead of an error; the scope lookup and
// DepositOf can still throw.
std::optional<PublicDeposit> Service::DepositOfSigner(const Context& ctx,
                                                      const magiclink::Link* link) const {
  if (link == nullptr || link->purpose != magiclink::kPurposeSignature) return std::nullopt;
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, link->marina_id);
  store::Contract c;
  try {
    store::SignatureSigner signer = store::GetSignatureSigner(ctx, *d_.db, scope, link->subject_id);
    store::SignatureRequest req = store::GetSignatureRequest(ctx, *d_.db, scope, signer.request_id);
    if (req.subject_type != "contract") return std::nullopt;
    c = store::GetContract(ctx, *d_.db, scope, req.subject_id);
  } catch (const Error&) {
    return std::nullopt;
  }
  // A signer need not be the contract's customer; for anyone else the amount and the bank details
  // are held back.
  if (c.customer_id != link->customer_id) return std::nullopt;
  return DepositOf(ctx, *d_.db, scope, c);
}

// The frame shared by accepting and declining: resolve the link, lock the proposal, check its
// owner, run `action` in the transaction, then build the answer from the committed rows. `action`
// returns the id of a signature request, or an empty text when there is none.
PublicAcceptance Service::OnPublicProposal(const Context& ctx, std::string_view slug,
                                           std::string_view token,
                                           const ProposalAction& action) const {
  auto [link, scope] = ResolveLink(ctx, slug, token, magiclink::kPurposeRenewal);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  PublicAcceptance out;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RenewalProposal p;
    store::Contract source;
    try {
      // With the proposal locked first, an acceptance and a refusal sent at the same moment run
      // one after the other.
      p = store::LockRenewalProposal(cx, tx, scope, link.subject_id);
      source = store::GetContract(cx, tx, scope, p.source_contract_id);
    } catch (const Error&) {
      throw Error(magiclink::kErrInvalidLink);
    }
    if (source.customer_id != link.customer_id) throw Error(magiclink::kErrInvalidLink);
    out.signature_request_id = action(cx, tx, scope, p);
  });
  // Read again because the locked copy ended with the transaction, and the status to report is the
  // one that was committed.
  store::RenewalProposal p = store::GetRenewalProposal(ctx, *d_.db, scope, link.subject_id);
  out.proposal_status = p.status;
  // A declined proposal may still name the contract prepared for it; without the status test the
  // customer would get its code and be asked for a deposit.
  if (!p.new_contract_id.empty() && p.status != "declined") {
    std::optional<store::Contract> next;
    try {
      next = store::GetContract(ctx, *d_.db, scope, p.new_contract_id);
    } catch (const Error&) {
      // The action is already committed by now, so a contract that cannot be read only leaves out
      // the code and the deposit; throwing would report a failure for something done.
      next.reset();
    }
    if (next) {
      out.contract_code = Code(*next);
      out.deposit = DepositOf(ctx, *d_.db, scope, *next);
    }
  }
  return out;
}

// The empty Who stands for an action without a signed-in user, and "link" tells how it came in.
// The lambda may hold `plan` by reference because OnPublicProposal runs it before returning.
PublicAcceptance Service::AcceptPublicRenewal(const Context& ctx, std::string_view slug,
                                              std::string_view token,
                                              std::string_view plan) const {
  return OnPublicProposal(
      ctx, slug, token,
      [&](const Context& cx, store::Runner& tx, const store::MarinaScope& scope,
          store::RenewalProposal& p) {
        return AcceptProposalTx(cx, tx, scope, Who{}, p, plan, "link");
      });
}

PublicAcceptance Service::DeclinePublicRenewal(const Context& ctx, std::string_view slug,
                                               std::string_view token,
                                               std::string_view reason) const {
  std::string trimmed(TrimSpace(reason));
  // Counted in characters, not bytes, and after trimming, so blanks at the ends do not use up the
  // limit; a reason of exactly the limit passes.
  if (CountRunes(trimmed) > kMaxProposalReason) {
    throw auth::MakeValidationError("reason", "too_long");
  }
  return OnPublicProposal(
      ctx, slug, token,
      [&](const Context& cx, store::Runner& tx, const store::MarinaScope& scope,
          store::RenewalProposal& p) {
        DeclineProposalTx(cx, tx, scope, Who{}, p, trimmed, "link");
        return std::string();
      });
}

// Owner ids come from the link's subject and not from the upload, which has no field for them, so
// a customer cannot file a document under someone else.
std::string Service::UploadPublicDocument(const Context& ctx, std::string_view slug,
                                          std::string_view token, const PublicUpload& up) const {
  if (d_.documents == nullptr || up.body == nullptr) throw Error(magiclink::kErrInvalidLink);
  auto [link, scope] = ResolveLink(ctx, slug, token, "");
  std::string customer_id;
  std::string vessel_id;
  try {
    if (link.purpose == magiclink::kPurposeQuote) {
      store::Quote q = store::GetQuote(ctx, *d_.db, scope, link.subject_id);
      customer_id = q.customer_id;
      vessel_id = q.vessel_id;
    } else if (link.purpose == magiclink::kPurposeRenewal) {
      store::RenewalProposal p = store::GetRenewalProposal(ctx, *d_.db, scope, link.subject_id);
      // A renewal takes both ids from the source contract, which exists even while there is no
      // successor.
      store::Contract c = store::GetContract(ctx, *d_.db, scope, p.source_contract_id);
      customer_id = c.customer_id;
      vessel_id = c.vessel_id;
    }
  } catch (const Error&) {
    throw Error(magiclink::kErrInvalidLink);
  }
  // Also stops links of other purposes, for which neither branch above has set a customer.
  if (customer_id.empty() || customer_id != link.customer_id) {
    throw Error(magiclink::kErrInvalidLink);
  }
  document::Input in;
  in.owner_type = "customer";
  in.customer_id = customer_id;
  in.type = up.type;
  in.expires_on = up.expires_on;
  // An insurance policy goes to the vessel when the subject names one, and the customer id is
  // cleared so the document has a single owner. Without a vessel it stays with the customer, as
  // other types do.
  if (up.type == "insurance_policy" && !vessel_id.empty()) {
    in.owner_type = "vessel";
    in.customer_id.clear();
    in.vessel_id = vessel_id;
  }
  const auth::Principal p = UploadPrincipal(scope);
  // The document and its file commit together: a refused file leaves no document behind, and
  // the stored blob goes unless the transaction commits.
  document::StagedFile staged =
      d_.documents->StageFile(ctx, scope, up.content_type, up.file_name, *up.body);
  std::string id = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    document::Document doc = d_.documents->CreateTx(cx, tx, scope, p, in);
    d_.documents->UploadFileTx(cx, tx, scope, p, doc.row.id, staged);
    return doc.row.id;
  });
  // Has to follow RunInTx: called inside the transaction it would keep the blob even if the commit
  // then failed.
  staged.Keep();
  return id;
}

}  // namespace vorlo::contract
