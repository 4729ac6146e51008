// Yard quotes: creation of job and variation quotes, reading and listing, editing a draft with
// the rebuild from its frozen snapshot, the refresh from the current catalogue and the preview.
#include "domain/yardquote/quotes.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/json.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/yardquote/service.h"
#include "store/db/errors.h"
#include "store/numbering.h"
#include "store/yard_catalog.h"

namespace vorlo::yardquote {
namespace {

const calendar::Date kFirstQuoteDay = calendar::Date::FromCivil(2000, 1, 1);
const calendar::Date kLastQuoteDay = calendar::Date::FromCivil(9999, 12, 31);

// Throws the collected problems as one error and does nothing when there are none, so call it
// after the last check has been added.
void GateQuote(const auth::ValidationError& ve) {
  if (auto err = ve.Err()) throw *err;
}

store::JSON ValuesJSON(const price::Values& v) { return store::JSON(price::MarshalValues(v)); }

std::string DateText(calendar::Date d) { return d.IsZero() ? "" : d.String(); }

// Flattens one computed line into a table row under a fresh id. Since saving replaces all rows of
// a quote, line ids do not survive an edit; seq is what overrides refer to.
store::YardQuoteLine LineRow(const price::Line& l, Time now) {
  store::YardQuoteLine row;
  row.id = store::NewID();
  row.seq = l.spec.seq;
  row.source = l.spec.source;
  // Package columns are filled only for lines that come from a package; for other sources they
  // keep their defaults.
  if (l.spec.source == "package") {
    row.package_id = l.spec.package_id;
    row.package_version = l.spec.package_version;
    row.package_line_seq = l.spec.package_line_seq;
  }
  row.item_id = l.spec.item_id;
  row.work_type_id = l.spec.work_type_id;
  row.qualification_id = l.qualification_id;
  row.description = l.spec.description;
  row.qty_formula = l.spec.qty_formula;
  row.price_formula = l.spec.price_formula;
  // A negative computed quantity is stored as zero: -250 becomes 0. The amounts below are copied
  // as computed, without such a floor.
  row.qty_milli = std::max<int64_t>(0, l.qty.value());
  row.unit_cents = l.unit.value();
  row.discount_cents = l.discount.value();
  row.qty_overridden = l.qty_overridden;
  row.price_overridden = l.price_overridden;
  row.net_cents = l.net.value();
  row.vat_cents = l.vat.value();
  row.gross_cents = l.gross.value();
  row.vat_rate_bp = l.vat_data.rate_bp;
  row.vat_nature = l.vat_data.nature;
  row.price_includes_vat = l.vat_data.price_includes_vat;
  row.unit_cost_cents = l.unit_cost.value();
  row.estimated_hours_milli = l.estimated_hours.value();
  row.price_list_id = l.price_list_id;
  row.rule_id = l.rule_id;
  if (l.spec.task) row.task = store::JSON(price::MarshalTask(*l.spec.task));
  // The column holds a JSON list even for a line without issues, whereas task above stays unset
  // when the line has none.
  row.issues = store::JSON(l.issues.empty() ? "[]" : price::MarshalLineIssues(l.issues));
  row.created_at = row.updated_at = now;
  return row;
}

// The overrides of a snapshot without those of its manual lines, which carry their discount in
// the manual line itself.
std::vector<price::Override> NonManualOverrides(const price::Snapshot& snap) {
  std::set<int64_t> manual;
  for (const price::LineSpec& l : snap.lines) {
    if (l.source == "manual") manual.insert(l.seq);
  }
  std::vector<price::Override> out;
  for (const price::Override& o : snap.overrides) {
    if (!manual.contains(o.seq)) out.push_back(o);
  }
  return out;
}

}  // namespace

// Pads the number to six digits, so year 2025 and number 42 give PC2025-000042. A longer number is
// printed in full, not cut.
std::string DisplayNumber(int64_t year, int64_t number) {
  return fmt::format("PC{}-{:06d}", year, number);
}

// Nothing stored and unreadable content both give an empty snapshot, so reading does not fail but
// yields a quote without lines. Callers cannot tell the two cases apart.
price::Snapshot SnapshotOf(const store::JSON& stored) {
  if (stored.empty()) return {};
  try {
    return price::UnmarshalSnapshot(stored.bytes());
  } catch (const Error&) {
    return {};
  }
}

// Follows the same rule as SnapshotOf: empty or unreadable content becomes an empty set of values.
price::Values ValuesOf(const store::JSON& stored) {
  if (stored.empty()) return {};
  try {
    return price::UnmarshalValues(stored.bytes());
  } catch (const Error&) {
    return {};
  }
}

// Collects every problem instead of stopping at the first, and also changes q: conditions and
// notes are replaced by their cleaned text even when they are reported as invalid. Callers must
// therefore pass ve to GateQuote before storing the row.
void CheckTerms(auth::ValidationError& ve, store::YardQuote& q) {
  const std::string& mode = q.billing_mode;
  if (mode != "actual" && mode != "fixed" && mode != "progress") ve.Add("billing_mode", "invalid");
  // A deposit is either a share or an amount. The test is for presence, so an explicit zero in one
  // field still conflicts with the other.
  if (q.deposit_bp && q.deposit_cents) ve.Add("deposit_cents", "deposit_one_of");
  // The share is in basis points: 3000 is 30 percent, and the upper limit 10000 is the whole
  // price.
  if (q.deposit_bp && (*q.deposit_bp < 0 || *q.deposit_bp > 10000)) ve.Add("deposit_bp", "invalid");
  if (q.deposit_cents && *q.deposit_cents < 0) ve.Add("deposit_cents", "invalid");
  // The year of the pricing date numbers the quote, and the table holds years 2000 to 9999.
  if (q.quoted_on < kFirstQuoteDay || q.quoted_on > kLastQuoteDay) ve.Add("quoted_on", "invalid");
  // At most one problem is reported for valid_until. A quote that ends on its pricing date is
  // allowed.
  if (q.valid_until > kLastQuoteDay) {
    ve.Add("valid_until", "invalid");
  } else if (q.valid_until < q.quoted_on) {
    ve.Add("valid_until", "before_quoted_on");
  }
  // Both dates are optional, so their order is checked only when both are set; delivery on the
  // starting day passes.
  if (!q.planned_start_on.IsZero() && !q.planned_delivery_on.IsZero() &&
      q.planned_delivery_on < q.planned_start_on) {
    ve.Add("planned_delivery_on", "before_start");
  }
  auto [conditions, conditions_ok] = CleanText(q.conditions, 4000);
  if (!conditions_ok) ve.Add("conditions", "invalid");
  q.conditions = std::move(conditions);
  auto [notes, notes_ok] = CleanText(q.notes, 2000);
  if (!notes_ok) ve.Add("notes", "invalid");
  q.notes = std::move(notes);
}

// Puts the new snapshot and totals on q in memory and returns the matching line rows, but saves
// nothing. Snapshot, totals and rows all come from the same Built, so the caller must store the
// quote and its lines together, or they will disagree.
std::vector<store::YardQuoteLine> ApplyBuilt(store::YardQuote& q, const Built& b, Time now) {
  q.snapshot = store::JSON(price::MarshalSnapshot(b.snap));
  q.net_cents = b.totals.net.value();
  q.vat_cents = b.totals.vat.value();
  q.gross_cents = b.totals.gross.value();
  q.deposit_amount_cents = b.totals.deposit.value();
  json::Writer w;
  w.BeginObject();
  // Hours are written as one JSON object keyed by qualification; a quote without any gives an
  // empty object.
  for (const auto& [qual, hours] : b.totals.estimated_hours) w.Key(qual).Int(hours.value());
  w.EndObject();
  q.estimated_hours = store::JSON(w.Take());
  std::vector<store::YardQuoteLine> rows;
  rows.reserve(b.lines.size());
  for (const price::Line& l : b.lines) rows.push_back(LineRow(l, now));
  return rows;
}

// ---- Service ----

QuoteView Service::View(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        store::YardQuote row) const {
  // Prices are computed again from the frozen snapshot on each read, so neither later catalogue
  // changes nor the stored line rows affect what is shown. Only the qualifications are read live.
  QuoteView v;
  v.snapshot = SnapshotOf(row.snapshot);
  const price::Priced priced = price::Compute(v.snapshot);
  // Assigns just the Preview base of the view. The type needs its namespace here because inside
  // Service the plain name Preview finds the member function.
  static_cast<yardquote::Preview&>(v) =
      PreviewOf(priced.lines, QualMap(ctx, r, scope), v.snapshot, priced.totals);
  v.number = DisplayNumber(row.year, row.number);
  // The row is moved last, since the snapshot and the number above are still read from it.
  v.row = std::move(row);
  return v;
}

// Writes the event through the caller's runner, so inside a transaction it belongs to the same
// unit of work as the quote. The data is taken from q, so call it after ApplyBuilt has set the
// gross amount. Without an outbox it does nothing.
void Service::EmitQuote(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        std::string_view type, const store::YardQuote& q) const {
  if (d_.outbox == nullptr) return;
  event::YardQuoteData data;
  data.quote_id = q.id;
  data.kind = q.kind;
  data.status = q.status;
  data.customer_id = q.customer_id;
  data.vessel_id = q.vessel_id;
  data.work_order_id = q.work_order_id;
  data.gross_cents = q.gross_cents;
  d_.outbox->Write(ctx, r, scope, type, data);
}

// Fills a draft in memory from the input and the marina's settings. Number, snapshot and totals
// are still missing; InsertQuote adds them. The kind starts as "job", and CreateVariationTx
// changes it before inserting.
store::YardQuote Service::NewQuoteRow(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope, const Principal& p,
                                      const QuoteInput& in) const {
  const store::YardSettings settings = SettingsTx(ctx, r, scope);
  const Time now = Now();
  const calendar::Date today = Today(ctx, r, scope);
  store::YardQuote q;
  q.quoted_on = in.quoted_on.value_or(today);
  // Validity runs from the pricing date, not from today: a quote dated 10 March with 30 days of
  // validity ends on 9 April, whenever it is entered.
  q.valid_until = in.valid_until ? *in.valid_until : q.quoted_on.AddDays(settings.quote_validity_days);
  q.deposit_bp = in.deposit_bp;
  q.deposit_cents = in.deposit_cents;
  // The marina's default applies only when the input has neither form of deposit. An explicit zero
  // counts as given, so it yields no deposit instead of the default.
  if (!q.deposit_bp && !q.deposit_cents) q.deposit_bp = settings.deposit_bp;
  q.billing_mode = in.billing_mode.empty() ? "actual" : in.billing_mode;
  q.job_inputs = ValuesJSON(in.job_inputs);
  q.vessel_overrides = ValuesJSON(in.vessel_overrides);
  q.id = store::NewID();
  q.kind = "job";
  q.status = "draft";
  q.customer_id = in.customer_id;
  q.vessel_id = in.vessel_id;
  q.conditions = in.conditions;
  q.notes = in.notes;
  q.planned_start_on = in.planned_start_on.value_or(calendar::Date());
  q.planned_delivery_on = in.planned_delivery_on.value_or(calendar::Date());
  q.created_by_user_id = p.user_id;
  q.created_at = q.updated_at = now;
  auth::ValidationError ve;
  CheckTerms(ve, q);
  GateQuote(ve);
  // Computed after the gate, so it works from a date already known to be in range. It must be set
  // again whenever valid_until changes, as Update and Recompute do.
  q.expires_at = EndOfDay(ctx, r, scope, q.valid_until);
  return q;
}

void Service::InsertQuote(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          const audit::Actor& actor, store::YardQuote& row,
                          const QuoteInput& in) const {
  // Pricing comes before numbering, so input that Build rejects never reaches the number sequence.
  const Built b = Build(ctx, r, scope,
                        BuildInput{.customer_id = row.customer_id,
                                   .vessel_id = row.vessel_id,
                                   .selections = in.selections,
                                   .job_inputs = in.job_inputs,
                                   .vessel_overrides = in.vessel_overrides,
                                   .overrides = in.overrides,
                                   .manual_lines = in.manual_lines,
                                   .quoted_on = row.quoted_on,
                                   .deposit_bp = row.deposit_bp,
                                   .deposit_cents = row.deposit_cents});
  // The year is that of the pricing date: a quote dated 30 December 2025 but entered in January
  // 2026 is numbered in 2025. Job and variation quotes draw on the same "yard_quote" sequence.
  row.year = row.quoted_on.Year();
  row.number = store::NextNumber(ctx, r, scope, static_cast<int>(row.year), "yard_quote");
  // Must run before the insert, the audit entry and the event, which all use the totals it puts on
  // the row.
  std::vector<store::YardQuoteLine> lines = ApplyBuilt(row, b, row.created_at);
  // The quote goes in before its lines, which are stored under its id.
  store::InsertYardQuote(ctx, r, scope, row);
  store::ReplaceYardQuoteLines(ctx, r, scope, row.id, lines);
  json::Writer w;
  w.BeginObject()
      .Key("number").String(DisplayNumber(row.year, row.number))
      .Key("kind").String(row.kind)
      .Key("work_order_id").String(row.work_order_id)
      .Key("lines").Int(static_cast<int64_t>(lines.size()))
      .Key("gross_cents").Int(row.gross_cents)
      .Key("blocking").Bool(b.totals.blocking)
      .EndObject();
  Audit(ctx, r, scope, actor, "yard_quote.create", "yard_quote", row.id, w.Take());
  EmitQuote(ctx, r, scope, "yard_quote.changed", row);
}

QuoteView Service::Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                          const QuoteInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  // Number, quote, lines, audit entry and event are written in one transaction.
  const store::YardQuote row = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::YardQuote q = NewQuoteRow(cx, tx, scope, p, in);
    InsertQuote(cx, tx, scope, auth::ActorOf(&p), q, in);
    return q;
  });
  // The quote is read back after the transaction, so the caller gets the row as stored, including
  // the version needed for the next edit.
  return View(ctx, *d_.db, scope, store::GetYardQuote(ctx, *d_.db, scope, false, row.id));
}

// Works inside the caller's transaction, so the variation stands or falls with whatever else the
// caller does there. The scope is already open, so the permission is checked against it directly
// instead of through Authorize.
QuoteView Service::CreateVariationTx(const Context& ctx, store::Tx& tx,
                                     const store::MarinaScope& scope, const Principal& p,
                                     const VariationOrder& order, const QuoteInput& in) const {
  if (!p.Can(scope.OrgID(), scope.ID(), auth::Permission::kYardManage)) {
    throw Error(auth::kErrForbidden);
  }
  // Customer and vessel are taken from the order whatever the input says, so a variation cannot be
  // priced for someone other than the order's customer.
  QuoteInput own = in;
  own.customer_id = order.customer_id;
  own.vessel_id = order.vessel_id;
  store::YardQuote q = NewQuoteRow(ctx, tx, scope, p, own);
  // Kind and work order must be set before InsertQuote, which copies them into the stored row, the
  // audit entry and the event.
  q.kind = "variation";
  q.work_order_id = order.work_order_id;
  InsertQuote(ctx, tx, scope, auth::ActorOf(&p), q, own);
  // Read through tx, because the new row is not yet visible outside the transaction.
  return View(ctx, tx, scope, store::GetYardQuote(ctx, tx, scope, false, q.id));
}

QuoteView Service::Get(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view id) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  store::YardQuote row;
  try {
    row = store::GetYardQuote(ctx, *d_.db, scope, false, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  return View(ctx, *d_.db, scope, std::move(row));
}

QuotePage Service::List(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view cursor, int64_t limit, const QuoteFilter& filter) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  store::YardQuoteFilter f{.status = filter.status,
                           .kind = filter.kind,
                           .customer_id = filter.customer_id,
                           .vessel_id = filter.vessel_id,
                           .work_order_id = filter.work_order_id,
                           .cursor = std::string(cursor)};
  store::Page<store::YardQuote> page = store::ListYardQuotes(ctx, *d_.db, scope, limit, f);
  QuotePage out;
  out.next_cursor = std::move(page.next_cursor);
  // An empty page returns early with its cursor and saves the read of the qualifications.
  if (page.items.empty()) return out;
  // The qualifications are read once for the whole page.
  const std::map<std::string, store::YardQualification> quals = QualMap(ctx, *d_.db, scope);
  out.items.reserve(page.items.size());
  // These are the same steps as in View, but with the shared qualifications. A change to one must
  // be made in the other, or a quote will look different in the list and on its own.
  for (store::YardQuote& row : page.items) {
    QuoteView v;
    v.snapshot = SnapshotOf(row.snapshot);
    const price::Priced priced = price::Compute(v.snapshot);
    static_cast<yardquote::Preview&>(v) = PreviewOf(priced.lines, quals, v.snapshot, priced.totals);
    v.number = DisplayNumber(row.year, row.number);
    v.row = std::move(row);
    out.items.push_back(std::move(v));
  }
  return out;
}

// Common entry for edits: it reads the quote under lock and lets only a draft through. Call it
// within a transaction, so that the lock lasts until the changes are written.
store::YardQuote Service::LockDraft(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope, int64_t version,
                                    std::string_view id) const {
  store::YardQuote q;
  try {
    q = store::GetYardQuote(ctx, r, scope, true, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  // The version is compared before the status, so a caller with an outdated copy gets the version
  // mismatch even if the quote has meanwhile left draft.
  if (q.version != version) throw Error(kErrVersionMismatch);
  if (q.status != "draft") throw Error(kErrInvalidTransition);
  return q;
}

namespace {

// The quote priced from its frozen snapshot with new job inputs, vessel corrections, line
// changes and manual lines: nothing of the catalogue or the price lists is read again, only the
// marina's work types for the manual lines.
Built RebuildSnapshot(const std::set<std::string>& work_types,
                      const std::string& default_work_type, const price::Values& job_inputs,
                      const price::Values& vessel_overrides,
                      const std::vector<price::Override>& overrides,
                      const std::vector<ManualLine>& manual_lines, price::Snapshot snap,
                      std::optional<int64_t> deposit_bp, std::optional<int64_t> deposit_cents) {
  // Problems with job inputs and vessel corrections are gathered first and thrown together, so the
  // user sees both kinds at once.
  std::vector<Issue> issues = JobInputIssues(snap.job_vars, job_inputs);
  for (Issue& i : VesselOverrideIssues(vessel_overrides)) issues.push_back(std::move(i));
  if (!issues.empty()) throw MakeFormulaError(std::move(issues));

  std::vector<price::LineSpec> lines;
  int64_t last = 0;
  for (const price::LineSpec& l : snap.lines) {
    if (l.source == "manual") continue;
    lines.push_back(l);
    last = std::max(last, l.seq);
  }
  // The caller's overrides stay at the front, and discounts of manual lines are appended behind
  // them. The checking loop below relies on this order.
  std::vector<price::Override> ovs = overrides;
  for (const ManualLine& m : manual_lines) {
    // Zero is accepted for quantity, price and discount; only negative figures are refused.
    if (m.qty.Sign() < 0 || m.unit.value() < 0 || m.discount.value() < 0) {
      throw auth::MakeValidationError("manual_lines", "invalid");
    }
    // A manual line may use only items already frozen in the snapshot, because no item data is
    // read from the catalogue here.
    if (!snap.items.contains(m.item_id)) {
      throw auth::MakeValidationError("manual_lines.item_id", "not_in_quote");
    }
    std::string work_type = m.work_type_id;
    // Without a work type of its own, a manual line takes that of the first line, or the marina's
    // default if there are no lines yet. Manual lines already added count too: in a quote made
    // only of manual lines, the second one without a type inherits that of the first.
    if (work_type.empty()) work_type = lines.empty() ? default_work_type : lines.front().work_type_id;
    // The line row names its work type by a required reference.
    if (work_type.empty() || !work_types.contains(work_type)) {
      throw auth::MakeValidationError("manual_lines.work_type_id", "required");
    }
    auto [description, ok] = CleanText(m.description, 500);
    if (!ok) throw auth::MakeValidationError("manual_lines.description", "invalid");
    price::LineSpec spec{.seq = ++last,
                         .source = "manual",
                         .item_id = m.item_id,
                         .work_type_id = std::move(work_type),
                         .description = std::move(description),
                         .manual_qty = m.qty,
                         .manual_unit = m.unit};
    // The discount of a manual line travels as an override on its new seq. A zero discount adds
    // none.
    if (m.discount.value() > 0) ovs.push_back(price::Override{.seq = spec.seq, .discount = m.discount});
    lines.push_back(std::move(spec));
  }

  // The same checks as a build: a line that exists, no negative figure, a description that fits.
  std::set<int64_t> seqs;
  // Includes the newly numbered manual lines, so an override from the caller may also point at one
  // of them.
  for (const price::LineSpec& l : lines) seqs.insert(l.seq);
  auth::ValidationError ve;
  // Runs over the caller's overrides only, which share their index with the front of ovs; the
  // appended discounts were checked above. Errors name the position in the input, while the
  // cleaned description is written to the copy that goes into the snapshot.
  for (size_t i = 0; i < overrides.size(); ++i) {
    price::Override& o = ovs[i];
    const std::string path = fmt::format("overrides[{}]", i);
    if (!seqs.contains(o.seq)) ve.Add(path + ".seq", "not_found");
    if ((o.qty && o.qty->Sign() < 0) || (o.unit && o.unit->value() < 0) ||
        (o.discount && o.discount->value() < 0)) {
      ve.Add(path, "invalid");
    }
    if (o.description) {
      auto [description, ok] = CleanText(*o.description, 500);
      if (!ok) ve.Add(path + ".description", "invalid");
      o.description = std::move(description);
    }
  }
  GateQuote(ve);

  snap.lines = std::move(lines);
  snap.overrides = std::move(ovs);
  snap.job_inputs.clear();
  // Inputs are rebuilt from the variables the snapshot declares: the given value first, then the
  // default. With a default of 2 and no input the value is 2; a variable with neither is left out.
  for (const price::JobVar& j : snap.job_vars) {
    if (auto given = job_inputs.find(j.name); given != job_inputs.end()) {
      snap.job_inputs[j.name] = given->second;
    } else if (j.def) {
      snap.job_inputs[j.name] = *j.def;
    }
  }
  snap.vessel_overrides = vessel_overrides;
  // Both forms are cleared first, so the snapshot ends up with at most one. If both were passed
  // in, the amount would win over the share.
  snap.deposit_bp.reset();
  snap.deposit_cents.reset();
  if (deposit_cents) {
    snap.deposit_cents = money::Cents(*deposit_cents);
  } else if (deposit_bp) {
    snap.deposit_bp = deposit_bp;
  }
  return ComputeBuilt(std::move(snap));
}

// Separates a field left out of the patch from one sent without a value: the first keeps what is
// stored, the second clears it.
void ApplyOpt(std::optional<int64_t>& field, const OptInt64& patch) {
  if (patch.set) field = patch.v;
}

// Works like ApplyOpt, except that a cleared date becomes the zero date, which CheckTerms treats
// as not set.
void ApplyOptDate(calendar::Date& field, const OptDate& patch) {
  if (patch.set) field = patch.v.value_or(calendar::Date());
}

}  // namespace

QuoteView Service::Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view id, int64_t version, const QuotePatch& patch) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const std::string quote_id = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::YardQuote q = LockDraft(cx, tx, scope, version, id);
    const price::Snapshot snap = SnapshotOf(q.snapshot);
    // Whatever the patch leaves out is taken from the stored quote, because the pricing below
    // always starts from a full set of inputs. Overrides and manual lines are recovered from the
    // snapshot, where they are kept.
    const price::Values job_inputs = patch.job_inputs.value_or(ValuesOf(q.job_inputs));
    const price::Values vessel_overrides =
        patch.vessel_overrides.value_or(ValuesOf(q.vessel_overrides));
    const std::vector<price::Override> overrides =
        patch.overrides.value_or(NonManualOverrides(snap));
    const std::vector<ManualLine> manual_lines = patch.manual_lines.value_or(ManualLinesOf(snap));

    if (patch.valid_until) q.valid_until = *patch.valid_until;
    if (patch.billing_mode) q.billing_mode = *patch.billing_mode;
    // Giving one form of deposit removes the other: a quote with 3000 basis points patched to an
    // amount of 50000 cents keeps only the amount. Sending a form without a value clears that form
    // alone.
    if (patch.deposit_bp.set) {
      ApplyOpt(q.deposit_bp, patch.deposit_bp);
      if (patch.deposit_bp.v) q.deposit_cents.reset();
    }
    // Applied second, so if the patch has values for both forms, the amount remains.
    if (patch.deposit_cents.set) {
      ApplyOpt(q.deposit_cents, patch.deposit_cents);
      if (patch.deposit_cents.v) q.deposit_bp.reset();
    }
    if (patch.conditions) q.conditions = *patch.conditions;
    if (patch.notes) q.notes = *patch.notes;
    ApplyOptDate(q.planned_start_on, patch.planned_start_on);
    ApplyOptDate(q.planned_delivery_on, patch.planned_delivery_on);
    auth::ValidationError ve;
    // Runs on the merged row, so a new valid_until is checked against the stored pricing date,
    // which a patch cannot change.
    CheckTerms(ve, q);
    GateQuote(ve);
    q.expires_at = EndOfDay(cx, tx, scope, q.valid_until);
    q.job_inputs = ValuesJSON(job_inputs);
    q.vessel_overrides = ValuesJSON(vessel_overrides);

    Built b;
    // The presence of selections decides how the quote is priced, not whether they differ: sending
    // the same list again still goes through a full Build. Without them the frozen snapshot is
    // repriced and catalogue prices stay as they were.
    if (patch.selections) {
      b = Build(cx, tx, scope,
                BuildInput{.customer_id = q.customer_id,
                           .vessel_id = q.vessel_id,
                           .selections = *patch.selections,
                           .job_inputs = job_inputs,
                           .vessel_overrides = vessel_overrides,
                           .overrides = overrides,
                           .manual_lines = manual_lines,
                           .quoted_on = q.quoted_on,
                           .deposit_bp = q.deposit_bp,
                           .deposit_cents = q.deposit_cents});
    } else {
      std::set<std::string> work_types;
      std::string default_work_type;
      // Every listed work type is accepted on a manual line, but the default is the first active
      // one. With none active it stays empty, and a manual line that needs it is refused.
      for (const store::WorkType& t : store::ListWorkTypes(cx, tx, scope, std::nullopt)) {
        work_types.insert(t.id);
        if (default_work_type.empty() && t.active) default_work_type = t.id;
      }
      b = RebuildSnapshot(work_types, default_work_type, job_inputs, vessel_overrides, overrides,
                          manual_lines, snap, q.deposit_bp, q.deposit_cents);
    }
    const Time now = Now();
    // Must come before the update, which stores the snapshot and totals set here.
    std::vector<store::YardQuoteLine> lines = ApplyBuilt(q, b, now);
    try {
      // The version the caller started from is passed to the write as well, and a store error is
      // translated as in LockDraft.
      store::UpdateYardQuote(cx, tx, scope, q, version, now);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    store::ReplaceYardQuoteLines(cx, tx, scope, q.id, lines);
    json::Writer w;
    w.BeginObject()
        .Key("gross_cents").Int(q.gross_cents)
        .Key("lines").Int(static_cast<int64_t>(lines.size()))
        .Key("selections_changed").Bool(patch.selections.has_value())
        .EndObject();
    Audit(cx, tx, scope, auth::ActorOf(&p), "yard_quote.update", "yard_quote", q.id, w.Take());
    EmitQuote(cx, tx, scope, "yard_quote.changed", q);
    return q.id;
  });
  return View(ctx, *d_.db, scope, store::GetYardQuote(ctx, *d_.db, scope, false, quote_id));
}

QuoteView Service::Recompute(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view id, int64_t version) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const std::string quote_id = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::YardQuote q = LockDraft(cx, tx, scope, version, id);
    const price::Snapshot old = SnapshotOf(q.snapshot);
    const calendar::Date today = Today(cx, tx, scope);
    // Only a past pricing date moves, and the length of validity is kept. A quote dated 1 March
    // and valid to 31 March spans 30 days; recomputed on 10 April, it is valid to 10 May. Year and
    // number are left alone, so the quote keeps its printed number even when the new date falls in
    // another year.
    if (q.quoted_on < today) {
      const int64_t days = q.quoted_on.DaysUntil(q.valid_until);
      q.quoted_on = today;
      q.valid_until = today.AddDays(days);
      q.expires_at = EndOfDay(cx, tx, scope, q.valid_until);
    }
    // The old overrides are left out on purpose, since they refer to old line numbers and the
    // fresh build may number its lines differently. Manual lines are passed in, so their discounts
    // come back with the build.
    Built b = Build(cx, tx, scope,
                    BuildInput{.customer_id = q.customer_id,
                               .vessel_id = q.vessel_id,
                               .selections = old.selections,
                               .job_inputs = ValuesOf(q.job_inputs),
                               .vessel_overrides = ValuesOf(q.vessel_overrides),
                               .manual_lines = ManualLinesOf(old),
                               .quoted_on = q.quoted_on,
                               .deposit_bp = q.deposit_bp,
                               .deposit_cents = q.deposit_cents,
                               .allow_inactive = true});
    // Both line lists are passed so that each override can be moved from its old line to the
    // corresponding new one.
    std::vector<price::Override> carried =
        RemapOverrides(NonManualOverrides(old), old.lines, b.snap.lines);
    if (!carried.empty()) {
      // The build's own overrides are added back before the list is replaced; otherwise the
      // discounts of manual lines would be lost.
      for (const price::Override& o : b.snap.overrides) carried.push_back(o);
      price::Snapshot snap = std::move(b.snap);
      snap.overrides = std::move(carried);
      // Totals and lines of the first build do not yet reflect the carried overrides, so
      // everything is computed again. The snapshot was moved out of b above, so b must not be read
      // until this assignment.
      b = ComputeBuilt(std::move(snap));
    }
    const Time now = Now();
    std::vector<store::YardQuoteLine> lines = ApplyBuilt(q, b, now);
    try {
      store::UpdateYardQuote(cx, tx, scope, q, version, now);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    store::ReplaceYardQuoteLines(cx, tx, scope, q.id, lines);
    json::Writer w;
    w.BeginObject()
        .Key("quoted_on").String(DateText(q.quoted_on))
        .Key("gross_cents").Int(q.gross_cents)
        .Key("lines").Int(static_cast<int64_t>(lines.size()))
        .EndObject();
    Audit(cx, tx, scope, auth::ActorOf(&p), "yard_quote.recompute", "yard_quote", q.id, w.Take());
    EmitQuote(cx, tx, scope, "yard_quote.changed", q);
    return q.id;
  });
  return View(ctx, *d_.db, scope, store::GetYardQuote(ctx, *d_.db, scope, false, quote_id));
}

// Prices the input through the same Build as Create, but in a read transaction: no number is
// drawn, and no quote, audit entry or event is written. CheckTerms is not run, so a successful
// preview does not mean that the terms will pass on creation.
yardquote::Preview Service::Preview(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, const QuoteInput& in) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  return d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    const calendar::Date day = in.quoted_on.value_or(Today(cx, tx, scope));
    const store::YardSettings settings = SettingsTx(cx, tx, scope);
    std::optional<int64_t> deposit_bp = in.deposit_bp;
    // Uses the same default rule as NewQuoteRow. Keep the two alike, or the previewed deposit will
    // differ from that of the created quote.
    if (!in.deposit_bp && !in.deposit_cents) deposit_bp = settings.deposit_bp;
    const Built b = Build(cx, tx, scope,
                          BuildInput{.customer_id = in.customer_id,
                                     .vessel_id = in.vessel_id,
                                     .selections = in.selections,
                                     .job_inputs = in.job_inputs,
                                     .vessel_overrides = in.vessel_overrides,
                                     .overrides = in.overrides,
                                     .manual_lines = in.manual_lines,
                                     .quoted_on = day,
                                     .deposit_bp = deposit_bp,
                                     .deposit_cents = in.deposit_cents});
    return PreviewOf(b.lines, QualMap(cx, tx, scope), b.snap, b.totals);
  });
}

}  // namespace vorlo::yardquote
