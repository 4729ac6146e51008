// The public side of the unsubscribe links of promotional mails, and the data source through
// which the document service composes letters of the kind "communication".
#include <utility>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/comms/service.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"

namespace vorlo::comms {
namespace {

// The link's marina, archived ones included; every failure reads as an invalid link.
store::MarinaScope LinkScope(const Context& ctx, store::DB& db, const magiclink::Link& link) {
  // PublicView passes in a link it has not resolved itself, so purpose and customer are checked
  // here; Unsubscribe runs the same check again after ResolvePurpose.
  if (link.purpose != magiclink::kPurposeUnsubscribe || link.customer_id.empty()) {
    throw Error(magiclink::kErrInvalidLink);
  }
  try {
    return store::SystemMarinaScope(ctx, db, link.marina_id);
  } catch (const Error&) {
    throw Error(magiclink::kErrInvalidLink);
  }
}

// Keeps "no decision recorded" (nullopt) apart from a recorded refusal (false), because
// Unsubscribe treats the two differently. Taking a Runner lets the same lookup run on the plain
// database or inside a transaction.
std::optional<bool> LatestMarketing(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope, const std::string& customer) {
  std::map<std::string, bool> latest =
      store::LatestConsents(ctx, r, scope, "marketing", {customer});
  auto it = latest.find(customer);
  if (it == latest.end()) return std::nullopt;
  return it->second;
}

class CommSource final : public docs::DataSource {
 public:
  explicit CommSource(const Service* svc) : svc_(svc) {}

  docs::View DemoView(std::string_view, std::string_view) const override {
    std::optional<docs::View> v = docs::DemoView("communication");
    return v ? *v : docs::View{};
  }

  std::vector<std::string> Kinds() const override { return {"communication"}; }

  // Only the subject id matters here, and it is read as a customer id. A missing customer is
  // rethrown as the auth not-found error, while other errors pass through unchanged.
  docs::View GetView(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                     std::string_view, std::string_view, std::string_view subject_id,
                     std::string_view) const override {
    store::Customer c;
    try {
      c = store::GetCustomer(ctx, runner, scope, subject_id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    return svc_->ViewOf(ctx, runner, scope, c);
  }

 private:
  // Not owned: the Service must outlive any CommSource handed out by DataSource().
  const Service* svc_;
};

}  // namespace

// A customer without any marketing consent on record reads as false, just like one who refused.
bool Service::PublicView(const Context& ctx, const magiclink::Link& link) const {
  store::MarinaScope scope = LinkScope(ctx, *d_.db, link);
  return LatestMarketing(ctx, *d_.db, scope, link.customer_id).value_or(false);
}

// With no link service configured, the caller gets the same error as for a bad link.
void Service::Unsubscribe(const Context& ctx, std::string_view slug,
                          std::string_view token) const {
  if (d_.links == nullptr) throw Error(magiclink::kErrInvalidLink);
  magiclink::Link link =
      d_.links->ResolvePurpose(ctx, slug, token, magiclink::kPurposeUnsubscribe);
  store::MarinaScope scope = LinkScope(ctx, *d_.db, link);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Read inside the transaction that writes. If the latest decision is already a refusal, a
    // repeated click adds no consent row, audit entry or event. With no decision at all, the
    // refusal is still recorded.
    std::optional<bool> latest = LatestMarketing(c, tx, scope, link.customer_id);
    if (latest && !*latest) return;
    Time now = Now();
    // The refusal is inserted as a new consent row; earlier rows are not touched here.
    store::Consent consent;
    consent.id = store::NewID();
    consent.marina_id = scope.ID();
    consent.customer_id = link.customer_id;
    consent.kind = "marketing";
    consent.policy_version = "unsubscribe-link";
    consent.granted = false;
    consent.source = "online";
    consent.recorded_at = now;
    consent.created_at = now;
    store::InsertConsent(c, tx, consent);
    // Audit entry and outbox event use the same transaction as the consent, so they commit or roll
    // back together. The actor is the system, since a link carries no signed-in principal.
    audit::Entry e;
    e.organization_id = scope.OrgID();
    e.marina_id = scope.ID();
    e.actor = audit::SystemActor();
    e.action = "consent.unsubscribe";
    e.entity_type = "customer";
    e.entity_id = link.customer_id;
    json::Writer w;
    w.BeginObject().Key("kind").String("marketing").Key("granted").Bool(false).EndObject();
    e.diff = w.Take();
    d_.audit->Write(c, tx, e);
    event::CustomerUpdatedData data;
    data.customer_id = link.customer_id;
    data.change = "consent";
    d_.outbox->Write(c, tx, scope, "customer.updated", data);
  });
}

std::shared_ptr<const docs::DataSource> Service::DataSource() const {
  return std::make_shared<CommSource>(this);
}

}  // namespace vorlo::comms
