// Work types, qualifications and the yard settings of catalogue items. A qualification and its
// labour item point at each other (the qualification's labour item, the item settings'
// qualification); the writes here keep both sides in step inside one transaction.
#include "domain/yardquote/catalog.h"

#include <algorithm>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/yardquote/catalog_env.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/variables.h"
#include "store/db/errors.h"

namespace vorlo::yardquote {

// PutItemSettings refuses items of other types by this test, and ListItems passes the same list to
// its query, so the two agree on what a yard item is.
bool IsYardItemType(std::string_view type) {
  return std::find(std::begin(kYardItemTypes), std::end(kYardItemTypes), type) !=
         std::end(kYardItemTypes);
}

namespace {

// The change text handed to CatalogChanged. Creation leaves `active` out and an update writes it.
std::string WorkTypeDiff(const store::WorkType& t, bool with_active) {
  json::Writer w;
  w.BeginObject().Key("code").String(t.code);
  if (with_active) w.Key("active").Bool(t.active);
  w.EndObject();
  return w.Take();
}

// Holds the code, the labour item and the cost. A change to the name, the sort order or
// lift_operator alone does not show in this text.
std::string QualificationDiff(const store::YardQualification& q, bool with_active) {
  json::Writer w;
  w.BeginObject()
      .Key("code").String(q.code)
      .Key("labour_item_id").String(q.labour_item_id)
      .Key("default_cost_cents").Int(q.default_cost_cents);
  if (with_active) w.Key("active").Bool(q.active);
  w.EndObject();
  return w.Take();
}

// Written from the merged settings about to be recorded, not from the caller's input, so fields
// the caller left alone appear too. The category and the test case are not in it.
std::string ItemSettingsDiff(const store::YardItemSettings& s) {
  json::Writer w;
  w.BeginObject()
      .Key("yard_enabled").Bool(s.yard_enabled)
      .Key("cost_cents").Int(s.cost_cents)
      .Key("qualification_id").String(s.qualification_id)
      .Key("qty_formula").String(s.qty_formula)
      .Key("price_formula").String(s.price_formula)
      .EndObject();
  return w.Take();
}

// An empty id means no revenue class and passes. A failed read becomes a field issue instead of
// ending the call, so it is reported together with the other fields.
void CheckRevenueClass(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       auth::ValidationError& ve, std::string_view id) {
  if (id.empty()) return;
  try {
    store::GetRevenueClass(ctx, r, scope, id);
  } catch (const Error&) {
    ve.Add("revenue_class_id", "not_found");
  }
}

void CheckLabourItem(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     auth::ValidationError& ve, std::string_view id) {
  store::Item item;
  try {
    item = store::GetItem(ctx, r, scope, id);
  } catch (const Error&) {
    ve.Add("labour_item_id", "not_found");
    // Without the item there is no type or unit to test, so one bad id gives one issue.
    return;
  }
  // Both must hold, because the default cost of a qualification is applied per hour: a labour item
  // sold by the piece is refused.
  if (item.item_type != "labour" || item.unit != "hour") {
    ve.Add("labour_item_id", "not_labour_hour");
  }
}

// Points the labour item's settings at `q`, creating them when the item has none.
void LinkLabourItem(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                    const store::YardQualification& q, Time now) {
  // Expects the row of `q` to be written already in this transaction. Errors leave this function
  // unmapped; both callers turn them into write errors.
  store::YardItemSettings s;
  try {
    s = store::GetYardItemSettings(ctx, tx, scope, q.labour_item_id);
  } catch (const Error& e) {
    // Only a missing row leads to a new one. Another failure taken for a missing row would start a
    // fresh row over settings that may exist.
    if (!errors::Is(e, store::kErrNotFound)) throw;
    store::YardItemSettings fresh;
    fresh.item_id = q.labour_item_id;
    fresh.marina_id = scope.ID();
    fresh.yard_enabled = true;
    fresh.qualification_id = q.id;
    // Version 0 says that no row exists yet, the same convention that PutItemSettings uses.
    store::SaveYardItemSettings(ctx, tx, scope, fresh, 0, now);
    return;
  }
  // Nothing is written when the link already stands, so an update that keeps the labour item
  // leaves the settings and their version untouched.
  if (s.qualification_id == q.id) return;
  s.qualification_id = q.id;
  store::SaveYardItemSettings(ctx, tx, scope, s, s.version, now);
}

// The test case is decoded here for single reads and lists alike, so both return the same form. An
// item without settings has none.
YardItem YardItemOf(store::Item item, std::optional<store::YardItemSettings> settings) {
  YardItem out{.item = std::move(item), .settings = std::move(settings)};
  // `settings` has been moved from by now, so the text is read through `out`.
  if (out.settings) out.test_case = DecodeTestCase(out.settings->test_case);
  return out;
}

// A missing item is an error, but missing settings are a normal state and come back as an empty
// optional.
YardItem GetYardItem(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     std::string_view id) {
  store::Item item;
  try {
    item = store::GetItem(ctx, r, scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  std::optional<store::YardItemSettings> settings;
  try {
    settings = store::GetYardItemSettings(ctx, r, scope, id);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  return YardItemOf(std::move(item), std::move(settings));
}

}  // namespace

// ---- Work types ----

std::vector<store::WorkType> Service::ListWorkTypes(const Context& ctx, const Principal& p,
                                                    std::string_view marina_id,
                                                    std::optional<bool> active) const {
  // Reads take their scope from ReadScope; the writes below ask for kYardManage instead.
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  return store::ListWorkTypes(ctx, *d_.db, scope, active);
}

// Checks every field before opening the transaction and throws the issues together, so a refused
// input writes nothing.
store::WorkType Service::CreateWorkType(const Context& ctx, const Principal& p,
                                        std::string_view marina_id,
                                        const WorkTypeInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  auth::ValidationError ve;
  if (!ValidUpperCode(in.code)) ve.Add("code", "invalid");
  const I18nText name = CheckI18n(ve, "name", in.name, 100);
  CheckRevenueClass(ctx, *d_.db, scope, ve, in.revenue_class_id);
  if (auto err = ve.Err()) throw *err;
  store::WorkType row;
  row.id = store::NewID();
  row.code = in.code;
  row.name = I18nJSON(name);
  row.revenue_class_id = in.revenue_class_id;
  row.active = in.active.value_or(true);
  row.sort_order = in.sort_order.value_or(0);
  row.created_at = row.updated_at = Now();
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    try {
      store::InsertWorkType(cx, tx, scope, row);
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    // Recorded in the same transaction as the insert, so a failure here also undoes the new row.
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "work_type.create", "work_type", row.id,
                   WorkTypeDiff(row, false));
  });
  return row;
}

// Lays the patch over the row read inside the transaction. A field missing from the patch keeps
// its stored value.
store::WorkType Service::UpdateWorkType(const Context& ctx, const Principal& p,
                                        std::string_view marina_id, std::string_view id,
                                        int64_t version, const WorkTypePatch& patch) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  store::WorkType row;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    try {
      row = store::GetWorkType(cx, tx, scope, id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // Tested before the fields, so a caller with an old copy hears of the mismatch and not of
    // issues in a patch made against other data.
    if (row.version != version) throw Error(kErrVersionMismatch);
    auth::ValidationError ve;
    if (patch.code) {
      if (!ValidUpperCode(*patch.code)) ve.Add("code", "invalid");
      // An invalid code reaches the row too, but the throw below stops it before the write.
      row.code = *patch.code;
    }
    if (patch.name) row.name = I18nJSON(CheckI18n(ve, "name", *patch.name, 100));
    // An empty id that is present clears the revenue class, since CheckRevenueClass accepts it; an
    // absent one leaves the class as it is.
    if (patch.revenue_class_id) {
      CheckRevenueClass(cx, tx, scope, ve, *patch.revenue_class_id);
      row.revenue_class_id = *patch.revenue_class_id;
    }
    if (patch.active) row.active = *patch.active;
    if (patch.sort_order) row.sort_order = *patch.sort_order;
    if (auto err = ve.Err()) throw *err;
    try {
      store::UpdateWorkType(cx, tx, scope, row, version, Now());
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "work_type.update", "work_type", row.id,
                   WorkTypeDiff(row, true));
  });
  return row;
}

// ---- Qualifications ----

std::vector<store::YardQualification> Service::ListQualifications(
    const Context& ctx, const Principal& p, std::string_view marina_id,
    std::optional<bool> active) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  return store::ListYardQualifications(ctx, *d_.db, scope, active);
}

// Writes the qualification and the labour item's link to it together, so neither side is stored
// without the other.
store::YardQualification Service::CreateQualification(const Context& ctx, const Principal& p,
                                                      std::string_view marina_id,
                                                      const QualificationInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  auth::ValidationError ve;
  // Qualifications take lower-case codes, while work types take upper-case ones.
  if (!ValidLowerCode(in.code)) ve.Add("code", "invalid");
  const I18nText name = CheckI18n(ve, "name", in.name, 100);
  CheckLabourItem(ctx, *d_.db, scope, ve, in.labour_item_id);
  // Zero is a valid cost, and it is also what a missing cost becomes.
  if (in.default_cost_cents && *in.default_cost_cents < 0) ve.Add("default_cost_cents", "invalid");
  if (auto err = ve.Err()) throw *err;
  store::YardQualification row;
  row.id = store::NewID();
  row.code = in.code;
  row.name = I18nJSON(name);
  row.labour_item_id = in.labour_item_id;
  row.default_cost_cents = in.default_cost_cents.value_or(0);
  row.lift_operator = in.lift_operator.value_or(false);
  row.active = in.active.value_or(true);
  row.sort_order = in.sort_order.value_or(0);
  row.created_at = row.updated_at = Now();
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    try {
      // The insert comes first because the settings written by LinkLabourItem refer to this row's
      // id.
      store::InsertYardQualification(cx, tx, scope, row);
      LinkLabourItem(cx, tx, scope, row, row.created_at);
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "yard_qualification.create",
                   "qualification", row.id, QualificationDiff(row, false));
  });
  return row;
}

// Besides patching the row, this moves the link when the labour item changes: the old item's
// settings are released, the row is saved, and then the new item's settings take the link.
store::YardQualification Service::UpdateQualification(const Context& ctx, const Principal& p,
                                                      std::string_view marina_id,
                                                      std::string_view id, int64_t version,
                                                      const QualificationPatch& patch) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  store::YardQualification row;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    try {
      row = store::GetYardQualification(cx, tx, scope, id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    if (row.version != version) throw Error(kErrVersionMismatch);
    // Kept because the patch below overwrites the field, and the release of the old item needs its
    // id.
    const std::string old_item = row.labour_item_id;
    auth::ValidationError ve;
    if (patch.code) {
      if (!ValidLowerCode(*patch.code)) ve.Add("code", "invalid");
      row.code = *patch.code;
    }
    if (patch.name) row.name = I18nJSON(CheckI18n(ve, "name", *patch.name, 100));
    // Only a changed item is checked, so sending the same id again does not fail if that item has
    // since stopped being an hourly labour item.
    if (patch.labour_item_id && *patch.labour_item_id != old_item) {
      CheckLabourItem(cx, tx, scope, ve, *patch.labour_item_id);
      row.labour_item_id = *patch.labour_item_id;
    }
    if (patch.default_cost_cents) {
      if (*patch.default_cost_cents < 0) ve.Add("default_cost_cents", "invalid");
      row.default_cost_cents = *patch.default_cost_cents;
    }
    if (patch.lift_operator) row.lift_operator = *patch.lift_operator;
    if (patch.active) row.active = *patch.active;
    if (patch.sort_order) row.sort_order = *patch.sort_order;
    if (auto err = ve.Err()) throw *err;
    // One time for all the writes of this update, which can be three rows.
    const Time now = Now();
    try {
      if (row.labour_item_id != old_item) {
        // The old item gives the qualification up before the new one takes it; an old item
        // whose settings cannot be read has nothing to give up.
        std::optional<store::YardItemSettings> old;
        try {
          old = store::GetYardItemSettings(cx, tx, scope, old_item);
        } catch (const Error&) {
        }
        // The old item may have been linked to another qualification in the meantime. Its settings
        // are cleared only while they still name this one.
        if (old && old->qualification_id == row.id) {
          old->qualification_id.clear();
          store::SaveYardItemSettings(cx, tx, scope, *old, old->version, now);
        }
      }
      store::UpdateYardQualification(cx, tx, scope, row, version, now);
      // Runs even when the labour item did not change, so a missing link is put back by any
      // update. When the link is in place it writes nothing.
      LinkLabourItem(cx, tx, scope, row, now);
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "yard_qualification.update",
                   "qualification", row.id, QualificationDiff(row, true));
  });
  return row;
}

// ---- Item settings ----

ItemPage Service::ListItems(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view cursor, int64_t limit,
                            const ItemFilter& filter) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  store::YardItemFilter f;
  f.search = std::string(TrimSpace(filter.query));
  f.category = filter.category;
  f.item_type = filter.item_type;
  f.yard_enabled = filter.yard_enabled;
  // Set for every listing, whatever the caller's filter says, so the query always carries the yard
  // types.
  f.item_types.assign(std::begin(kYardItemTypes), std::end(kYardItemTypes));
  f.cursor = std::string(cursor);
  store::Page<store::YardItemRow> page = store::ListYardItems(ctx, *d_.db, scope, limit, f);
  ItemPage out;
  out.next_cursor = std::move(page.next_cursor);
  for (store::YardItemRow& row : page.items) {
    out.items.push_back(YardItemOf(std::move(row.item), std::move(row.settings)));
  }
  return out;
}

YardItem Service::GetItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view item_id) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  return GetYardItem(ctx, *d_.db, scope, item_id);
}

// Merges the input over the stored settings, or over a fresh row, then checks the merged result
// and saves it. The order matters: the qualification and formula checks need the values as they
// will be stored, including the ones the caller did not send.
YardItem Service::PutItemSettings(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view item_id,
                                  int64_t version, const ItemSettingsInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Item item;
    try {
      item = store::GetItem(cx, tx, scope, item_id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    store::YardItemSettings s;
    // 0 stands for no stored settings. A first save must therefore send version 0, and sending 0
    // when a row with version 3 exists is a mismatch.
    int64_t current = 0;
    try {
      s = store::GetYardItemSettings(cx, tx, scope, item_id);
      current = s.version;
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      s = store::YardItemSettings{};
      s.item_id = item.id;
      s.marina_id = scope.ID();
      s.yard_enabled = true;
    }
    if (version != current) throw Error(kErrVersionMismatch);
    auth::ValidationError ve;
    if (!IsYardItemType(item.item_type)) ve.Add("item_id", "not_yard_item");
    if (in.yard_enabled) s.yard_enabled = *in.yard_enabled;
    if (in.cost_cents) {
      if (*in.cost_cents < 0) ve.Add("cost_cents", "invalid");
      s.cost_cents = *in.cost_cents;
    }
    if (in.category) {
      auto [category, ok] = CleanText(*in.category, 40);
      if (!ok) ve.Add("category", "invalid");
      s.category = std::move(category);
    }
    // Taken over unchecked here. Both formulas are validated together further down, so a new
    // quantity formula is tried with the stored price formula.
    if (in.qty_formula) s.qty_formula = *in.qty_formula;
    if (in.price_formula) s.price_formula = *in.price_formula;
    // Clearing wins when the input carries a new test case as well.
    if (in.clear_test_case) {
      s.test_case = store::JSON();
    } else if (in.test_case) {
      s.test_case = store::JSON(TestCaseJSON(*in.test_case));
    }
    if (in.qualification_id) s.qualification_id = *in.qualification_id;
    // A labour item cannot be saved without a qualification. The rule looks at the merged value,
    // so the link stored by LinkLabourItem satisfies it when the caller sends none.
    if (item.item_type == "labour") {
      if (s.qualification_id.empty()) {
        ve.Add("qualification_id", "required");
      } else {
        try {
          store::YardQualification q = store::GetYardQualification(cx, tx, scope,
                                                                   s.qualification_id);
          // The qualification has to point back at this item. To move it to another item, change
          // its labour item through UpdateQualification, which updates both sides.
          if (q.labour_item_id != item.id) ve.Add("qualification_id", "labour_item_mismatch");
        } catch (const Error&) {
          ve.Add("qualification_id", "not_found");
        }
      }
    } else if (!s.qualification_id.empty()) {
      // An item that is not labour must have the field empty, so a qualification still stored on
      // it has to be cleared in the same call.
      ve.Add("qualification_id", "not_labour");
    }
    // Field issues end the call here, before the catalogue is loaded, so formula issues are
    // reported only once the fields are right.
    if (auto err = ve.Err()) throw *err;
    Validator v = NewValidator(cx, tx, scope, LoadCatalogEnv(cx, tx, scope));
    const auto prices = ListPrices(cx, tx, scope, {item.id});
    // Stays empty when the item has no list price, so the validator can tell that from a price of
    // zero.
    std::optional<money::Cents> list_price;
    if (auto it = prices.find(item.id); it != prices.end()) list_price = it->second;
    v.LineFormulas("", s.qty_formula, s.price_formula, DecodeTestCase(s.test_case), list_price);
    if (auto err = v.Err()) throw *err;
    try {
      // `current` equals the caller's version by now, and is 0 when the row is to be created.
      store::SaveYardItemSettings(cx, tx, scope, s, current, Now());
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "yard_item_settings.save", "item_settings",
                   item.id, ItemSettingsDiff(s));
  });
  // Read again after the transaction, so the caller gets the settings as stored, with the test
  // case decoded.
  return GetYardItem(ctx, *d_.db, scope, item_id);
}

}  // namespace vorlo::yardquote
