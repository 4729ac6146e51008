// Berth groups and the office's berth list.
#include <algorithm>

#include "base/json.h"
#include "base/utf8.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/harbor/errors.h"
#include "domain/harbor/groups_internal.h"
#include "domain/harbor/maps.h"
#include "domain/harbor/prepare.h"
#include "geo/generate.h"
#include "store/db/errors.h"

namespace vorlo::harbor {
namespace {

// The closed set of kinds, matched exactly and in lower case. Creation and update both go through
// this check, so a new kind has to be added here to be accepted by either.
bool ValidGroupKind(std::string_view k) {
  return k == "structure" || k == "transit" || k == "area" || k == "custom";
}

// A 36-character identifier in the canonical form.
bool LooksLikeUUID(std::string_view s) {
  // The length is checked first so the fixed hyphen positions below are meaningful: groups of 8,
  // 4, 4, 4 and 12 digits make 32, and 4 hyphens bring it to 36. Digits may be in either case, and
  // the version and variant digits are not examined.
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// Maps the store's version conflict to the domain's own error, so callers of the service see the
// harbor error. It returns the error instead of throwing it; UpdateGroup and DeleteGroup throw the
// result.
Error VersionError(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  return e;
}

}  // namespace

namespace groups {

// Adds its findings to the caller's error list and returns true if this call added none. Comparing
// sizes keeps earlier errors out of the answer: a list that arrives with 2 entries and leaves with
// 2 still gives true.
bool CheckGroup(auth::ValidationError& ve, std::string_view code, const I18nText& name,
                std::string_view kind) {
  size_t before = ve.fields.size();
  if (!geo::ValidCode(code)) ve.Add("code", "invalid");
  CheckName(ve, "name", name);
  if (!ValidGroupKind(kind)) ve.Add("kind", "invalid");
  return ve.fields.size() == before;
}

// Stores a new group placed after the existing ones: sort orders 0, 4 and 2 give the new group 5,
// and the first group in a marina gets 0. It does not check its input, so CheckGroup has to come
// first. It writes through the caller's runner and so belongs to the caller's transaction.
store::BerthGroup InsertGroup(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope, std::string_view code,
                              const I18nText& name, std::string_view kind, Time now) {
  int64_t next = 0;
  bool any = false;
  for (const store::BerthGroup& g : store::ListBerthGroups(ctx, r, scope)) {
    // The flag lets the first row set the value whatever its sign; later rows can only raise it.
    if (!any || g.sort_order + 1 > next) next = g.sort_order + 1;
    any = true;
  }
  store::BerthGroup g;
  g.id = store::NewID();
  g.code = std::string(code);
  g.name = store::JSON(column::TextJSON(name));
  g.kind = std::string(kind);
  g.sort_order = next;
  g.version = 1;
  g.created_at = now;
  g.updated_at = now;
  store::InsertBerthGroup(ctx, r, scope, g);
  return g;
}

// Builds the API form of a row. The three member kinds are set to 0 first and then overwritten by
// the given counts, so a reader finds all three keys even when counts is null or lists just one
// kind.
Group GroupOf(const store::BerthGroup& row, const std::map<std::string, int64_t>* counts) {
  Group g;
  g.id = row.id;
  g.code = row.code;
  g.name = column::Text(row.name.bytes());
  g.kind = row.kind;
  g.sort_order = row.sort_order;
  g.version = row.version;
  g.member_counts = {{"berth", 0}, {"dynamic_area", 0}, {"land_resource", 0}};
  if (counts != nullptr) {
    for (const auto& [k, v] : *counts) g.member_counts[k] = v;
  }
  return g;
}

}  // namespace groups

// Records a group change twice, as an audit entry and as an outbox event. Both go through the
// runner r, so callers pass their open transaction and the records commit or roll back together
// with the change itself.
void MapService::GroupEvent(const Context& ctx, store::Runner& r, const auth::Principal& p,
                            const store::MarinaScope& scope, std::string_view action,
                            std::string_view group_id, std::string diff) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = p.Actor();
  e.action = action;
  e.entity_type = "berth_group";
  e.entity_id = group_id;
  e.diff = std::move(diff);
  d_.audit->Write(ctx, r, e);
  event::MapChangedData data;
  // The event says that groups changed but not which one; the group's id is found only in the
  // audit entry.
  data.change = "groups";
  d_.outbox->Write(ctx, r, scope, "config.map_changed", data);
}

std::vector<Group> MapService::ListGroups(const Context& ctx, const auth::Principal& p,
                                          std::string_view marina_id) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<store::BerthGroup> rows = store::ListBerthGroups(c, tx, scope);
    // Counts for all groups are fetched in one call and matched by id below, which avoids a query
    // per group. A group without an entry gets a null pointer, which GroupOf shows as zeros.
    store::GroupMemberCountMap counts = store::GroupMemberCounts(c, tx, scope);
    std::vector<Group> out;
    out.reserve(rows.size());
    for (const store::BerthGroup& g : rows) {
      auto it = counts.find(g.id);
      out.push_back(groups::GroupOf(g, it == counts.end() ? nullptr : &it->second));
    }
    return out;
  });
}

Group MapService::CreateGroup(const Context& ctx, const auth::Principal& p,
                              std::string_view marina_id, GroupInput in) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  // Trimming comes before the check, so " A1 " is both judged and stored as "A1".
  in.code = std::string(TrimSpace(in.code));
  // The default has to be filled in before CheckGroup, which rejects an empty kind.
  if (in.kind.empty()) in.kind = "custom";
  auth::ValidationError ve;
  groups::CheckGroup(ve, in.code, in.name, in.kind);
  ve.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::BerthGroup row = groups::InsertGroup(c, tx, scope, in.code, in.name, in.kind,
                                                store::UTC(d_.clock->Now()));
    json::Writer diff;
    diff.BeginObject().Key("kind").String(row.kind).EndObject();
    GroupEvent(c, tx, p, scope, "berth_group.create", row.id, diff.Take());
    // A group created a moment ago has no members, so null counts give the right zeros without a
    // query.
    return groups::GroupOf(row, nullptr);
  });
}

// Applies just the fields present in the patch. The checks collect their errors and run before the
// transaction opens, so the caller learns of all bad fields at once and nothing is read for an
// invalid patch.
Group MapService::UpdateGroup(const Context& ctx, const auth::Principal& p,
                              std::string_view marina_id, std::string_view group_id,
                              int64_t expected_version, GroupPatch patch) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  auth::ValidationError ve;
  if (patch.code) {
    patch.code = std::string(TrimSpace(*patch.code));
    if (!geo::ValidCode(*patch.code)) ve.Add("code", "invalid");
  }
  if (patch.name) CheckName(ve, "name", *patch.name);
  if (patch.kind && !ValidGroupKind(*patch.kind)) ve.Add("kind", "invalid");
  // Both ends are allowed: 0 and 100000 pass, -1 and 100001 fail.
  if (patch.sort_order && (*patch.sort_order < 0 || *patch.sort_order > 100000)) {
    ve.Add("sort_order", "out_of_range");
  }
  ve.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The stored row is the starting point, so fields missing from the patch keep their values
    // when the row is written back. The expected version passed with the update guards against
    // overwriting someone else's change.
    store::BerthGroup row = store::GetBerthGroup(c, tx, scope, group_id);
    std::vector<std::string> fields;
    if (patch.code) {
      row.code = *patch.code;
      fields.push_back("code");
    }
    if (patch.name) {
      row.name = store::JSON(column::TextJSON(*patch.name));
      fields.push_back("name");
    }
    if (patch.kind) {
      row.kind = *patch.kind;
      fields.push_back("kind");
    }
    if (patch.sort_order) {
      row.sort_order = *patch.sort_order;
      fields.push_back("sort_order");
    }
    row.updated_at = store::UTC(d_.clock->Now());
    try {
      store::UpdateBerthGroup(c, tx, scope, row, expected_version);
    } catch (const Error& e) {
      throw VersionError(e);
    }
    store::GroupMemberCountMap counts = store::GroupMemberCounts(c, tx, scope);
    auto it = counts.find(row.id);
    Group out = groups::GroupOf(row, it == counts.end() ? nullptr : &it->second);
    json::Writer diff;
    diff.BeginObject().Key("fields");
    // A patch that names no field is audited with null fields.
    if (fields.empty()) {
      diff.Null();
    } else {
      diff.BeginArray();
      for (const auto& f : fields) diff.String(f);
      diff.EndArray();
    }
    diff.Key("version").Int(row.version).EndObject();
    GroupEvent(c, tx, p, scope, "berth_group.update", row.id, diff.Take());
    return out;
  });
}

void MapService::DeleteGroup(const Context& ctx, const auth::Principal& p,
                             std::string_view marina_id, std::string_view group_id,
                             int64_t expected_version) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    try {
      store::DeleteBerthGroup(c, tx, scope, expected_version, group_id);
    } catch (const Error& e) {
      throw VersionError(e);
    }
    // Written after the delete succeeds, so a version conflict leaves no audit entry or event. The
    // id comes from the argument, and the diff is empty.
    GroupEvent(c, tx, p, scope, "berth_group.delete", group_id, "");
  });
}

BerthPage MapService::ListBerths(const Context& ctx, const auth::Principal& p,
                                 std::string_view marina_id, std::string_view cursor,
                                 int64_t limit, BerthFilter filter) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  BerthPage out;
  // A malformed id can't match any row, so the answer is an empty page rather than an error, and
  // the store is not queried. An empty filter means no restriction and passes. Authorization has
  // already run, so a caller without the permission is still refused.
  if ((!filter.map_id.empty() && !LooksLikeUUID(filter.map_id)) ||
      (!filter.group_id.empty() && !LooksLikeUUID(filter.group_id))) {
    return out;
  }
  std::string q(TrimSpace(filter.q));
  store::Page<store::BerthListRow> page = d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return store::ListBerths(c, tx, scope, limit, filter.map_id, filter.group_id, q, cursor);
  });
  out.items.reserve(page.items.size());
  for (const store::BerthListRow& r : page.items) {
    const store::Berth& b = r.berth;
    out.items.push_back(BerthSummary{b.id, b.map_id, b.code, r.structure_code, b.mooring_type,
                                     b.price_class, b.width_cm, b.length_cm, b.max_loa_cm,
                                     b.max_beam_cm, b.depth_cm, b.active});
  }
  out.next_cursor = page.next_cursor;
  return out;
}

}  // namespace vorlo::harbor
