// Catalogue items and price lists as the demo steps make them: an item found by its code when
// a stopped run left it, and a price list created, filled and activated, or completed when a
// stopped run left it as a draft.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "demo/seed.h"
#include "domain/auth/principal.h"
#include "domain/pricelist/service.h"
#include "store/db/types.h"

namespace vorlo::app {
class App;
}  // namespace vorlo::app

namespace vorlo::demo {

// Runs `f` and returns what it returns; its error is thrown wrapped with `what`.
template <class F>
auto seedWrapped(const std::string& what, F&& f) {
  try {
    return f();
  } catch (const Error& e) {
    throw errors::Wrap(what, e);
  }
}

// Runs `f`; true when it ran, false when a skippable refusal passed over the one item. Any
// other error is thrown wrapped with `what`.
template <class F>
bool seedTry(std::string_view what, F&& f) {
  try {
    f();
    return true;
  } catch (const Error& e) {
    if (seedSkippable(e)) return false;
    throw errors::Wrap(what, e);
  }
}

// The settings every demo list other than the harbour's shares: dimensions from the vessel,
// lengths rounded up to 10 cm, a beam of at least a third of the length, every contract type
// split pro rata by day and rounded by `rounding`.
pricing::ListSettings seedListSettings(std::string_view rounding);

// The document of list "<prefix>-<year>" named `name`, valid from 1 January of `year` to
// 31 December of the next year, with seedListSettings(`rounding`) and nothing else.
pricelist::SaveRequest seedTwoYearList(std::string_view prefix, int year, pricelist::I18nText name,
                                       std::string_view rounding);

// The identifier that `ids` holds for `code`; empty when it holds none.
std::string seedIDOf(const std::map<std::string, std::string>& ids, std::string_view code);

// The identifier of the marina's item `code`; when there is none, `make` creates it and
// `*created` is set. An error of `make` is wrapped with `wrap`.
std::string seedItemByCode(const Context& ctx, app::App& a, const store::MarinaScope& scope,
                           std::string_view code, std::string_view wrap,
                           const std::function<std::string()>& make, bool* created = nullptr);

// The list of `doc.code` created with `create_types`, saved with `doc` and activated from its
// first day; a draft of that code is saved and activated instead of a new one. Returns the
// active document, or nullopt when a list of that code was already past its draft. Errors are
// wrapped as "<wrap>", "<wrap> save" and "<wrap> activate".
std::optional<pricelist::Document> seedActiveList(const Context& ctx, app::App& a,
                                                  const auth::Principal& p, std::string_view m,
                                                  const pricelist::SaveRequest& doc,
                                                  const std::vector<std::string>& create_types,
                                                  std::string_view wrap);

}  // namespace vorlo::demo
