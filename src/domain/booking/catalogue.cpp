// The online catalogue and the booking configuration of a marina, and the lost-demand set.
// The catalogue groups the resources sold online by price class: configured berth categories
// first in their order, then other classes by code, then "standard" for resources without one.
#include <algorithm>
#include <set>

#include "domain/booking/service.h"
#include "domain/collect/service.h"
#include "store/catalog.h"
#include "store/online_bookings.h"

namespace vorlo::booking {

namespace {

constexpr std::string_view kStandard = "standard";

}  // namespace

// A capacity of 0 becomes 1, because Seen would otherwise take the front of an empty list.
Dedupe::Dedupe(Duration ttl, size_t max) : ttl_(ttl), max_(max == 0 ? 1 : max) {}

// Tests and marks a key under one lock, so of two simultaneous calls with the same key only one
// gets false. Entries sit in order of first sighting, which lets expiry and eviction work from the
// front; this relies on callers passing times that do not run backwards.
bool Dedupe::Seen(std::string_view key, Time now) {
  std::lock_guard lock(mu_);
  while (!order_.empty() && now - order_.front().at >= ttl_) {
    // The map entry goes first, because its key is read from the list entry that pop_front
    // destroys.
    by_key_.erase(order_.front().key);
    order_.pop_front();
  }
  if (by_key_.count(key) > 0) return true;
  if (order_.size() >= max_) {
    by_key_.erase(order_.front().key);
    order_.pop_front();
  }
  order_.push_back(Entry{std::string(key), now});
  auto it = std::prev(order_.end());
  by_key_.emplace(it->key, it);
  return false;
}

// Expired entries still count until the next call of Seen removes them.
size_t Dedupe::size() const {
  std::lock_guard lock(mu_);
  return order_.size();
}

// Groups the online resources by price class and records the class of each in class_of, which
// ByCategory later uses. A configured category without online resources does not appear.
Catalogue Service::LoadCatalogue(const Context& ctx, store::Runner& runner,
                                 const store::MarinaScope& scope) const {
  Catalogue cat;
  cat.resources = store::OnlineResources(ctx, runner, scope);
  std::map<std::string, std::pair<size_t, Name>> configured;
  size_t pos = 0;
  for (const store::BerthCategory& bc : store::ListBerthCategories(ctx, runner, scope, false)) {
    // The position in the listing is kept as the sort key. If a code came twice, the first would
    // win.
    configured.emplace(bc.code, std::make_pair(pos++, NameOf(bc.name.bytes())));
  }
  struct Acc {
    Category c;
    bool has_area = false;
  };
  std::map<std::string, Acc> by_code;
  for (const store::OnlineResource& r : cat.resources) {
    std::string cls = r.price_class.empty() ? std::string(kStandard) : r.price_class;
    cat.class_of[r.id] = cls;
    auto [it, fresh] = by_code.try_emplace(cls);
    Acc& acc = it->second;
    // Code and name are settled by the first resource of a class; later ones only widen the
    // limits.
    if (fresh) {
      acc.c.code = cls;
      if (auto f = configured.find(cls); f != configured.end()) {
        acc.c.name = f->second.second;
      } else if (cls == kStandard) {
        acc.c.name = Name{"Posto barca", "Berth"};
      } else {
        acc.c.name = Name{cls, cls};
      }
    }
    if (r.type == "dynamic_area") {
      acc.has_area = true;
    } else {
      acc.c.max_loa_cm = std::max(acc.c.max_loa_cm, r.max_loa_cm);
      acc.c.max_beam_cm = std::max(acc.c.max_beam_cm, r.max_beam_cm);
    }
  }
  std::vector<Acc*> order;
  for (auto& [code, acc] : by_code) {
    // One dynamic area lifts the limits of its whole class, and 0 stands for no limit. This waits
    // until all resources are read, as a later berth would raise the maximum again.
    if (acc.has_area) acc.c.max_loa_cm = acc.c.max_beam_cm = 0;
    // Pointers to map elements stay valid here because nothing is added to or removed from by_code
    // any more.
    order.push_back(&acc);
  }
  // Configured first in their order; then the others by code, "standard" last among them.
  auto rank = [&](const Acc* a) {
    auto f = configured.find(a->c.code);
    // The first number decides the group: 0 configured, 1 other, 2 standard. A marina that
    // configures "standard" itself gets it at its configured place.
    if (f != configured.end()) return std::make_tuple(0, f->second.first, std::string());
    return std::make_tuple(a->c.code == kStandard ? 2 : 1, size_t{0}, a->c.code);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](const Acc* a, const Acc* b) { return rank(a) < rank(b); });
  for (const Acc* a : order) cat.categories.push_back(a->c);
  return cat;
}

// With booking switched off the answer stops at the currency and the default settings, before
// catalogue, services or texts are read.
Config Service::GetConfig(const Context& ctx, std::string_view slug) const {
  MarinaCtx mc = Resolve(ctx, slug, true);
  Config cfg;
  cfg.settings = onlineconf::Defaults();
  cfg.currency = mc.m.currency.empty() ? "EUR" : mc.m.currency;
  if (!mc.m.booking_enabled) return cfg;
  cfg.enabled = true;
  cfg.settings = mc.set;
  bool provider = false;
  if (d_.collect != nullptr) {
    try {
      // The result is not used; what counts is whether the call throws.
      d_.collect->OnlineCheckoutProvider(ctx, *d_.db, mc.scope);
      provider = true;
    } catch (const Error&) {
      // No usable provider: booking may still be allowed without one.
    }
  }
  cfg.payable = provider || mc.set.allow_without_provider;
  cfg.categories = LoadCatalogue(ctx, *d_.db, mc.scope).categories;
  for (const store::Item& item : store::OnlineServiceItems(ctx, *d_.db, mc.scope)) {
    ServiceOption o;
    o.item_id = item.id;
    o.name = NameOf(item.name.bytes());
    o.description = NameOf(item.description.bytes());
    o.unit = item.unit;
    cfg.services.push_back(std::move(o));
  }
  std::set<std::string> kinds;
  for (const onlineconf::Text& t :
       onlineconf::CurrentTexts(ctx, *d_.db, mc.scope.ID(), mc.scope.OrgID())) {
    kinds.insert(t.kind);
    cfg.texts.push_back(TextRef{t.kind, t.version, t.texts});
  }
  // Being able to pay is not enough: with a provider and terms but no privacy text, payable is
  // still false.
  cfg.payable = cfg.payable && kinds.count("terms") > 0 && kinds.count("privacy") > 0;
  return cfg;
}

}  // namespace vorlo::booking
