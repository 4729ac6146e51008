/*
 * Runs the price-list service against a database, taking lists from draft to active to archived
 * and quoting, renewing and publishing them on the way. A shared fixture supplies a marina, an
 * owner and one nightly item at 22 % VAT; its helpers create a draft, turn a document back into a
 * save request and activate it. Versions tie the calls together: creation gives 1 and a later
 * write must pass the current number, so the literal versions in a test depend on the writes
 * before it. Refusals are checked by error kind and payload, and often by row counts that must not
 * move. One test reads rule bodies without a database, and two race activations on separate
 * threads.
 */
#include "domain/pricelist/service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <thread>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "pricing/errors.h"
#include "pricing/quote.h"
#include "store/db/errors.h"

namespace vorlo::pricelist {
namespace {

calendar::Date PLD(std::string_view s) { return calendar::Parse(s); }

// Fixture for the database tests. The base class provides the database, clock, context, marina and
// organisation; this one adds the service under test, an owner and the item that the rules price.
class PriceListServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // Must come first: the inserts below use the marina, the organisation and the timestamp that
    // the base fixture prepares.
    DBTest::SetUp();
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    user_id_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                    "(?, 'o@porto.it', 'Owner', ?, ?)",
              {user_id_, now_, now_});
    // The grant names both the organisation and the marina, which gives this principal the read
    // and configure rights the tests rely on. The same user row backs the audit entries written in
    // its name.
    owner_ = auth::Principal{.kind = "user", .user_id = user_id_,
                             .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
    // The revenue class goes in before the item, because the item row refers to it by id.
    std::string rc = store::NewID();
    db().Exec(ctx_, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, "
                    "updated_at) VALUES (?, ?, 'transit', '{\"it\":\"Transiti\"}', ?, ?)",
              {rc, marina_.ID(), now_, now_});
    item_ = store::NewID();
    // The rate is in basis points: 2200 is 22 %, so a net price of 5000 cents becomes 6100 gross.
    // The expected totals further down rest on this value.
    db().Exec(ctx_, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
                    "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'MOORING', "
                    "'{\"it\":\"Ormeggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
              {item_, marina_.ID(), rc, now_, now_});
  }

  // Reads the first column of the first row and dereferences the row unchecked, so the query must
  // return one. COUNT(*) does on an empty table; a plain column, such as activation_seq, needs its
  // row to exist already.
  int64_t PLCount(std::string_view sql, std::initializer_list<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }

  // Runs the call and flattens its outcome into strings, so that one comparison covers which
  // fields failed, with which codes and in which order. A validation error gives "field:code" per
  // entry, another Error gives its text, and a call that succeeds gives "<no error>", which cannot
  // pass for an empty list of errors.
  template <class F>
  std::vector<std::string> PLFields(F&& fn) {
    std::vector<std::string> out;
    try {
      fn();
      out.push_back("<no error>");
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        for (const auth::FieldError& f : v->fields) out.push_back(f.field + ":" + f.code);
      } else {
        out.push_back(e.what());
      }
    }
    return out;
  }

  // Matches with errors::Is instead of comparing text, so an error that carries details, such as
  // the conflicts of an overlap, still counts as its sentinel. A call that returns normally is
  // reported as a failure without ending the test.
  template <class F>
  void PLExpectErr(F&& fn, const Sentinel& want) {
    try {
      fn();
      ADD_FAILURE() << "no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << e.what() << ", want " << want.text();
    }
  }

  // Creates a draft without rules, at version 1. Tests that save it straight away pass that 1
  // literally; the first save makes it 2.
  Document NewList(std::string code, std::string_view from, std::string_view to,
                   std::vector<std::string> types = {"transit"}) {
    return svc_->Create(ctx_, owner_, marina_.ID(),
                        {code, {"Listino", std::nullopt}, PLD(from), PLD(to), types});
  }

  // A new flat base rule: it has a client key and no id, so Save treats it as a row to insert. The
  // amount is net cents per night. Passing 0 still sets an amount; tests that want a rule without
  // one reset the field afterwards.
  DocRule NightRule(std::string key, int64_t cents) {
    pricing::Rule r;
    r.stage = "base";
    r.name = "Notte";
    r.item_id = item_;
    r.basis = "flat";
    r.unit = "night";
    r.amount_cents = money::Cents(cents);
    return {r, std::nullopt, std::move(key)};
  }

  // Copies the whole document, ids included, so that Save recognises the existing rows and does
  // not insert them again. Save takes a complete draft, which is why tests start from this copy
  // and then edit it.
  SaveRequest RequestOf(const Document& d) {
    SaveRequest r{d.code, d.name, d.valid_from, d.valid_to, d.contract_types, d.settings,
                  d.periods, d.bands, d.rules};
    // Quotes in these tests name no item. They find the mooring item through this entry for
    // transit, so without it the service would have no item to fall back on.
    r.settings.primary_items["transit"] = item_;
    return r;
  }

  // A transit draft with one nightly rule, saved and activated.
  Document ActiveList(std::string code, std::string_view from, std::string_view to,
                      int64_t cents = 5000) {
    // The rule cannot be given at creation, so the list goes through create, save and activate.
    // Activation takes the version that the save returned, not the draft's, which is one behind by
    // then. The empty date keeps the list's own valid_from.
    Document d = NewList(code, from, to);
    SaveRequest r = RequestOf(d);
    r.rules.push_back(NightRule("night", cents));
    SaveResult s = svc_->Save(ctx_, owner_, marina_.ID(), d.id, d.version, r);
    return svc_->Activate(ctx_, &owner_, marina_.ID(), d.id, s.document.version, {}).document;
  }

  // Declared before the service, which keeps pointers to both. Members are destroyed in reverse
  // order, so the service goes first and its pointers stay valid for its whole life.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
  std::string user_id_, item_;
};
// The suite is parameterised by the kind of database; the racing test near the end reads that kind
// through GetParam() to decide whether it can run.
VORLO_DB_SUITE(PriceListServiceTest);

// Follows one draft through its versions: 1 on creation, then 2, 3 and 4 after three saves. The
// refused saves and the dry run in between must leave it at 4, the version the final delete
// passes.
TEST_P(PriceListServiceTest, DraftsSaveValidateAndDelete) {
  // Three faults in one request: a code with a space, an end one day before the start, and no
  // contract types. They come back together and in field order, so validation gathers errors
  // instead of stopping at the first.
  EXPECT_EQ(PLFields([&] { NewList("bad code", "2025-01-01", "2024-12-31", {}); }),
            (std::vector<std::string>{"code:invalid", "valid_to:before_valid_from",
                                      "contract_types:required"}));
  Document d = NewList("T25", "2025-01-01", "2025-12-31");
  EXPECT_EQ(d.status, "draft");
  EXPECT_EQ(d.settings.dimension_source, "vessel");
  EXPECT_EQ(PLCount("SELECT COUNT(*) FROM audit_log WHERE action = 'price_list.create'"), 1);

  SaveRequest r = RequestOf(d);
  // The sixth value, the colour, is left empty on purpose: the saved period must come back with
  // "chart-1".
  r.periods.push_back({"", "hi", "HIGH", {"Alta", std::nullopt}, "season", "",
                       {{PLD("2025-07-01"), PLD("2025-08-31")}}});
  r.bands.push_back({"", "b1", "S", 1000, ""});
  r.rules.push_back(NightRule("night", 5000));
  // Turns the nightly rule into a promotion: the item and the amount are removed, leaving a 10 %
  // reduction (1000 basis points) tied to a code. The padded lower-case code checks normalisation,
  // as "  estate " must be stored as "ESTATE".
  DocRule promo = NightRule("promo", 0);
  promo.rule.stage = "discount";
  promo.rule.item_id.clear();
  promo.rule.amount_cents.reset();
  promo.rule.discount_kind = "promo";
  promo.rule.promo_code = "  estate ";
  promo.rule.effect.percent_bp = 1000;
  r.rules.push_back(promo);
  SaveResult s = svc_->Save(ctx_, owner_, marina_.ID(), d.id, d.version, r);
  // One entry per new row that carried a client key: one period, one band and two rules.
  ASSERT_EQ(s.id_map.size(), 4u);
  ASSERT_EQ(s.document.rules.size(), 2u);
  EXPECT_EQ(s.document.periods[0].color, "chart-1");
  EXPECT_EQ(s.document.rules[1].rule.promo_code, "ESTATE");
  EXPECT_EQ(s.document.version, 2);

  // Saving the same document again keeps every rule's recency; a renamed rule becomes newest.
  SaveRequest again = RequestOf(s.document);
  // An unchanged document still counts as a write: the version goes from 2 to 3, which is why the
  // next save passes 3.
  SaveResult s2 = svc_->Save(ctx_, owner_, marina_.ID(), d.id, 2, again);
  EXPECT_EQ(s2.document.rules[0].rule.seq, s.document.rules[0].rule.seq);
  EXPECT_EQ(s2.document.rules[1].rule.seq, s.document.rules[1].rule.seq);
  again = RequestOf(s2.document);
  again.rules[0].rule.name = "Notte transito";
  SaveResult s3 = svc_->Save(ctx_, owner_, marina_.ID(), d.id, 3, again);
  EXPECT_EQ(s3.document.rules[0].rule.seq, 3);

  // Three faults, found in two rounds. The unknown period id and the repeated key are reported
  // first, while the unknown item of rules[2] stays unreported. Once those two are repaired the
  // item error appears, so item ids are looked up after the request has passed its own checks.
  SaveRequest bad = RequestOf(s3.document);
  bad.rules.push_back(NightRule("night2", 1));
  bad.rules.back().rule.item_id = store::NewID();
  // Fourth in the list after the two saved rules and the first "night2", hence index 3 in the
  // expected error.
  bad.rules.push_back(NightRule("night2", 1));
  bad.periods[0].id = store::NewID();
  EXPECT_EQ(PLFields([&] { svc_->Save(ctx_, owner_, marina_.ID(), d.id, 4, bad); }),
            (std::vector<std::string>{"periods[0].id:unknown", "rules[3].key:duplicate"}));
  bad.rules.pop_back();
  bad.periods[0].id = s3.document.periods[0].id;
  EXPECT_EQ(PLFields([&] { svc_->Save(ctx_, owner_, marina_.ID(), d.id, 4, bad); }),
            (std::vector<std::string>{"rules[2].item_id:unknown"}));
  // The body is valid here and the version is stale, 3 against a stored 4, so the refusal can come
  // only from the version check.
  PLExpectErr([&] { svc_->Save(ctx_, owner_, marina_.ID(), d.id, 3, RequestOf(s3.document)); },
              kErrVersionMismatch);

  // A dry run reports the issues of the body without writing.
  SaveRequest dry = RequestOf(s3.document);
  // A flat rule without an amount cannot give a price, which is enough to produce an issue.
  dry.rules[0].rule.amount_cents.reset();
  EXPECT_FALSE(svc_->Validate(ctx_, owner_, marina_.ID(), d.id, dry).empty());
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), d.id).version, 4);

  PLExpectErr([&] { svc_->Delete(ctx_, owner_, marina_.ID(), d.id, 3); }, kErrVersionMismatch);
  svc_->Delete(ctx_, owner_, marina_.ID(), d.id, 4);
  EXPECT_EQ(PLCount("SELECT COUNT(*) FROM price_lists"), 0);
  // One event each for the creation, the three accepted saves and the deletion. Refused calls and
  // the dry run add none; one that leaked an event would raise the count above 5.
  EXPECT_EQ(PLCount("SELECT COUNT(*) FROM outbox_events WHERE type = 'config.pricing_changed'"), 5);
}

// Three lists compete for 2025. The first reaches version 4 on the way: created 1, saved 2,
// activated 3, shortened 4. The archive call at the end depends on that count.
TEST_P(PriceListServiceTest, ActivationTruncatesRefusesAndFreezes) {
  Document first = ActiveList("T25", "2025-01-01", "2025-12-31");
  EXPECT_EQ(first.status, "active");
  // The stored hash must equal one computed afresh from the stored rows, loaded in a separate read
  // transaction after the activation has committed.
  EXPECT_EQ(first.content_sha256,
            pricing::CatalogHash(db().ReadTx(ctx_, [&](const Context& c, store::Tx& tx) {
              return LoadCatalog(c, tx, marina_, first.id, {});
            })));
  EXPECT_EQ(PLCount("SELECT COUNT(*) FROM price_list_items WHERE price_list_id = ?", {first.id}),
            1);
  // Each successful activation raises this counter by one, so it also tells whether a failed one
  // was undone.
  EXPECT_EQ(PLCount("SELECT activation_seq FROM pricing_settings"), 1);

  // A later list from 1 July shortens the first to 30 June.
  Document second = NewList("T25B", "2025-03-01", "2025-12-31");
  SaveRequest r = RequestOf(second);
  r.rules.push_back(NightRule("n", 6000));
  SaveResult s = svc_->Save(ctx_, owner_, marina_.ID(), second.id, 1, r);
  // The list ends on 2025-12-31, so a start of 2026-01-01 falls one day outside it. The refusal
  // leaves version 2 in place, and the next call passes it again.
  EXPECT_EQ(PLFields([&] {
              svc_->Activate(ctx_, &owner_, marina_.ID(), second.id, 2, PLD("2026-01-01"));
            }),
            (std::vector<std::string>{"effective_from:outside_validity"}));
  // The draft was valid from 1 March, but the effective date moves its start to 1 July. The first
  // list began earlier, in January, so it can give way: it now ends the day before, and both
  // remain active without sharing a day.
  ActivateResult a =
      svc_->Activate(ctx_, &owner_, marina_.ID(), second.id, 2, PLD("2025-07-01"));
  ASSERT_EQ(a.truncated.size(), 1u);
  EXPECT_EQ(a.truncated[0].valid_to, PLD("2025-06-30"));
  EXPECT_EQ(a.document.valid_from, PLD("2025-07-01"));
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), first.id).valid_to, PLD("2025-06-30"));
  EXPECT_EQ(PLCount("SELECT COUNT(*) FROM audit_log WHERE action = 'price_list.truncate'"), 1);

  // One starting on the second's first day overlaps it and is refused whole.
  Document third = NewList("T25C", "2025-07-01", "2025-12-31");
  // This list starts on the same day as the second. Shortening the second would put its end, 30
  // June, before its start, 1 July, so no valid range is left and the activation must fail.
  SaveRequest r3 = RequestOf(third);
  r3.rules.push_back(NightRule("n", 7000));
  svc_->Save(ctx_, owner_, marina_.ID(), third.id, 1, r3);
  // Caught by hand because the payload matters too: the error has to name the conflicting list,
  // which is the second one and not the already shortened first.
  try {
    svc_->Activate(ctx_, &owner_, marina_.ID(), third.id, 2, {});
    ADD_FAILURE() << "activated over an active list";
  } catch (const Error& e) {
    ASSERT_TRUE(errors::Is(e, kErrPriceListOverlap)) << e.what();
    ASSERT_EQ(errors::As<OverlapError>(e)->conflicts.size(), 1u);
    EXPECT_EQ(errors::As<OverlapError>(e)->conflicts[0].id, second.id);
  }
  EXPECT_EQ(PLCount("SELECT activation_seq FROM pricing_settings"), 2);  // rolled back

  // A draft with a blocking issue is refused with the issue.
  Document broken = NewList("BROKEN", "2026-01-01", "2026-12-31");
  // Dated 2026, clear of the active lists, so an overlap cannot be what refuses it. Saving accepts
  // the rule without an amount, since issues do not block a draft; activation does refuse it.
  SaveRequest rb = RequestOf(broken);
  DocRule nothing = NightRule("n", 0);
  nothing.rule.amount_cents.reset();
  rb.rules.push_back(nothing);
  svc_->Save(ctx_, owner_, marina_.ID(), broken.id, 1, rb);
  try {
    svc_->Activate(ctx_, &owner_, marina_.ID(), broken.id, 2, {});
    ADD_FAILURE() << "activated a broken list";
  } catch (const Error& e) {
    ASSERT_TRUE(errors::Is(e, kErrPriceListInvalid)) << e.what();
    // The refusal carries the blocking issues, so an entry of a lower severity here would be
    // wrong.
    for (const pricing::Issue& i : errors::As<InvalidError>(e)->issues) {
      EXPECT_EQ(i.severity, "error");
    }
  }

  // Published lists are frozen for the service too.
  PLExpectErr([&] { svc_->Save(ctx_, owner_, marina_.ID(), first.id, 2, RequestOf(first)); },
              kErrPriceListImmutable);
  // The first list is at version 4 by now, yet passing 2 gives the immutable error and not a
  // version mismatch: the status is checked before the version.
  PLExpectErr([&] { svc_->Delete(ctx_, owner_, marina_.ID(), first.id, 2); },
              kErrPriceListImmutable);
  // The third list is still a draft at version 2, so the version is right and the refusal comes
  // from the status. Archiving is for active lists.
  PLExpectErr([&] { svc_->Archive(ctx_, owner_, marina_.ID(), third.id, 2); }, store::kErrConflict);
  // Activation and the truncation each raised the first list's version.
  Document archived = svc_->Archive(ctx_, owner_, marina_.ID(), first.id, 4);
  EXPECT_EQ(archived.status, "archived");
  EXPECT_EQ(archived.valid_to, PLD("2025-06-30"));
  // Archiving raised the version to 5, so this call passes the current number and fails on the
  // status alone.
  PLExpectErr([&] { svc_->Archive(ctx_, owner_, marina_.ID(), first.id, 5); },
              kErrPriceListImmutable);
}

TEST_P(PriceListServiceTest, QuotesMatricesAndRenewal) {
  Document list = ActiveList("T25", "2025-01-01", "2025-12-31", 5000);
  // Leaves out the list, item, channel and quotation date. The service finds the list by contract
  // type and arrival, the item through the list's primary items, and the channel as "desk"; the
  // resolved part of the result shows these choices. The dimensions come from the request, hence
  // the origin "input".
  QuoteRequest q;
  q.contract_type = "transit";
  q.arrival = PLD("2025-07-10");
  q.departure = PLD("2025-07-13");
  q.vessel = pricing::Vessel{1000, 350, "monohull_sail"};
  QuoteResult res = svc_->Quote(ctx_, owner_, marina_.ID(), q);
  EXPECT_EQ(res.breakdown.total.value(), 18300);  // three nights of 50.00 plus 22 % VAT
  EXPECT_EQ(res.resolved.price_list_id, list.id);
  EXPECT_EQ(res.resolved.item_id, item_);
  EXPECT_EQ(res.resolved.dimension_origin, "input");
  EXPECT_EQ(res.resolved.channel, "desk");

  // The arrival is ten days past the list's last day, so no active list serves it.
  q.arrival = PLD("2026-01-10");
  q.departure = PLD("2026-01-11");
  PLExpectErr([&] { svc_->Quote(ctx_, owner_, marina_.ID(), q); }, kErrNoActivePriceList);
  // Both dates are left at zero and the quantity is below zero. As with creation, the errors are
  // collected, and the one inside a list carries its index.
  QuoteRequest bad;
  bad.contract_type = "boat";
  bad.channel = "fax";
  bad.services = {{item_, qty::Milli(-1)}};
  EXPECT_EQ(PLFields([&] { svc_->Quote(ctx_, owner_, marina_.ID(), bad); }),
            (std::vector<std::string>{"contract_type:invalid", "arrival:required",
                                      "departure:required", "channel:invalid",
                                      "services[0].qty_milli:out_of_range"}));

  // An empty request is enough: the contract type falls back to transit, the one type the list
  // serves, and the zero quotation date becomes today.
  PriceMatrix pm = svc_->Matrix(ctx_, owner_, marina_.ID(), list.id, {});
  EXPECT_EQ(pm.price_list_id, list.id);
  EXPECT_FALSE(pm.quoted_on.IsZero());
  const pricing::MatrixResult& m = pm.matrix;
  EXPECT_EQ(m.contract_type, "transit");
  // The grid is complete: a row and column pair has its cell whether or not it could be priced.
  EXPECT_EQ(m.cells.size(), m.rows.size() * m.columns.size());
  EXPECT_EQ(PLFields([&] { svc_->Matrix(ctx_, owner_, marina_.ID(), list.id, {.rows = "x"}); }),
            (std::vector<std::string>{"rows:invalid"}));
  CoverageResult cov = svc_->Coverage(ctx_, owner_, marina_.ID(), list.id);
  EXPECT_GE(cov.probes, 0);
  EXPECT_TRUE(cov.unknown_categories.empty());

  RenewRequest rr;
  rr.dry_run = true;
  rr.code = "T26";
  rr.name = {"Listino 2026", std::nullopt};
  // Moves the dates one year ahead and raises amounts by 10 %: 5000 becomes 5500. That is already
  // a whole number of euros, so the rounding to "euro" changes nothing.
  rr.options.shift_years = 1;
  rr.options.istat_bp = 1000;
  rr.options.amount_rounding = "euro";
  RenewResult preview = svc_->Renew(ctx_, owner_, marina_.ID(), list.id, rr);
  EXPECT_FALSE(preview.created);
  EXPECT_EQ(preview.document.valid_from, PLD("2026-01-01"));
  EXPECT_EQ(preview.summary.amounts_changed, 1);
  // One comparison, because the source serves a single contract type.
  ASSERT_EQ(preview.diffs.size(), 1u);
  EXPECT_EQ(preview.source_id, list.id);
  ASSERT_EQ(preview.document.rules.size(), 1u);
  // The renewed rule will be a new row, so it carries a generated client key in place of the
  // source's id.
  EXPECT_EQ(preview.document.rules[0].key, "r1");
  // A type that the list does not serve is left out of the comparison, not refused.
  rr.has_matrix = true;
  rr.matrix_contract_types = {"charter"};
  EXPECT_TRUE(svc_->Renew(ctx_, owner_, marina_.ID(), list.id, rr).diffs.empty());
  rr.has_matrix = false;
  rr.matrix_contract_types.clear();
  // Two dry runs have happened by now, and the source is still the one list in the table.
  EXPECT_EQ(PLCount("SELECT COUNT(*) FROM price_lists"), 1);
  rr.dry_run = false;
  RenewResult made = svc_->Renew(ctx_, owner_, marina_.ID(), list.id, rr);
  ASSERT_TRUE(made.created);
  EXPECT_EQ(made.created->status, "draft");
  EXPECT_EQ(made.created->source_price_list_id, list.id);
  ASSERT_EQ(made.created->rules.size(), 1u);
  EXPECT_EQ(made.created->rules[0].rule.amount_cents->value(), 5500);
  // An adjustment scoped to an item but naming none, and giving neither a percentage nor an
  // amount, breaks two rules. The second error names the entry as a whole, as no single field is
  // at fault.
  rr.options.adjustments = {{.scope = "item"}};
  EXPECT_EQ(PLFields([&] { svc_->Renew(ctx_, owner_, marina_.ID(), list.id, rr); }),
            (std::vector<std::string>{"adjustments[0].item_id:required",
                                      "adjustments[0]:one_of_percent_or_amount"}));
}

// Renewal pairs rules by their sequence number: after the rules were reordered (and one got a
// new sequence number), each renewed rule keeps its own sequence and its own raised amount, the
// count of changed amounts covers base rules only, and the audit entry and event say "renewed".
TEST_P(PriceListServiceTest, RenewalPairsReorderedRulesBySequence) {
  Document d = NewList("SRC", "2025-01-01", "2025-12-31");
  SaveRequest r = RequestOf(d);
  // Two base rules on the same item and unit, told apart by the channel scope of B, and a modifier
  // that has a percentage instead of an amount.
  DocRule a = NightRule("a", 5000);
  a.rule.name = "A";
  DocRule b = NightRule("b", 7000);
  b.rule.name = "B";
  b.rule.scope.channels = {"online"};
  DocRule mod;
  mod.rule.stage = "modifier";
  mod.rule.name = "M";
  mod.rule.effect.percent_bp = 1000;
  mod.key = "m";
  r.rules = {a, b, mod};
  SaveResult first = svc_->Save(ctx_, owner_, marina_.ID(), d.id, 1, r);
  ASSERT_EQ(first.document.rules.size(), 3u);
  // Reordered, and A changed (so it takes a new sequence number, after B's).
  SaveRequest again = RequestOf(first.document);
  std::vector<DocRule> rules = first.document.rules;
  // Looks rules up by name, so the test does not depend on the order in which Save returns them.
  // It returns a copy, and the name must exist, as the result of the search is dereferenced
  // directly.
  auto named = [&](std::string_view name) {
    return *std::find_if(rules.begin(), rules.end(),
                         [&](const DocRule& x) { return x.rule.name == name; });
  };
  DocRule ra = named("A"), rb = named("B"), rm = named("M");
  // The new amount is what makes A a changed rule; B and the modifier are sent back as they were
  // and keep their numbers.
  ra.rule.amount_cents = money::Cents(6000);
  again.rules = {rm, rb, ra};
  SaveResult second =
      svc_->Save(ctx_, owner_, marina_.ID(), d.id, first.document.version, again);
  // The modifier has no amount, and -1 stands in for it so that the pair can still be stored.
  std::map<std::string, std::pair<int64_t, int64_t>> source;  // name -> (seq, amount)
  for (const DocRule& x : second.document.rules) {
    source[x.rule.name] = {x.rule.seq, x.rule.amount_cents.value_or(money::Cents(-1)).value()};
  }
  // The test proves something only if the order of A and B really flipped, so it stops here when
  // that did not happen.
  ASSERT_GT(source["A"].first, source["B"].first);

  RenewRequest rr;
  rr.code = "NEXT";
  rr.name = {"Rinnovo", std::nullopt};
  rr.options.shift_years = 1;
  rr.options.istat_bp = 1000;
  rr.options.amount_rounding = "none";
  // Aimed at category L, which neither base rule concerns. Their raised amounts must show the 10 %
  // index alone: A goes from 6000 to 6600, where the extra 5 % would make it 6930. The entry still
  // counts in the audit diff.
  rr.options.adjustments = {{.scope = "category", .category = "L", .percent_bp = 500}};
  rr.dry_run = true;
  RenewResult preview = svc_->Renew(ctx_, owner_, marina_.ID(), d.id, rr);
  EXPECT_EQ(preview.summary.rules, 3);
  EXPECT_EQ(preview.summary.amounts_changed, 2);  // A and B; the modifier is not counted

  rr.dry_run = false;
  RenewResult made = svc_->Renew(ctx_, owner_, marina_.ID(), d.id, rr);
  ASSERT_TRUE(made.created);
  std::map<std::string, std::pair<int64_t, int64_t>> renewed;
  for (const DocRule& x : made.created->rules) {
    renewed[x.rule.name] = {x.rule.seq, x.rule.amount_cents.value_or(money::Cents(-1)).value()};
  }
  // Numbers and amounts are checked as pairs: 6000 gives 6600 and 7000 gives 7700. Pairing by
  // position could attach a right amount to the wrong rule, which a check of the amounts alone
  // might miss.
  EXPECT_EQ(renewed["A"], std::make_pair(source["A"].first, int64_t{6600}));
  EXPECT_EQ(renewed["B"], std::make_pair(source["B"].first, int64_t{7700}));
  EXPECT_EQ(renewed["M"].first, source["M"].first);

  auto audit = db().QueryRow(ctx_, "SELECT diff FROM audit_log WHERE action = 'price_list.renew' "
                                   "AND entity_id = ?", {made.created->id});
  ASSERT_TRUE(audit);
  // Both sides are parsed before comparing, so key order and spacing in the stored text do not
  // matter. The doubled braces are the escapes that fmt needs for literal ones.
  EXPECT_EQ(nlohmann::json::parse(audit->Text(0)),
            nlohmann::json::parse(fmt::format(R"({{"source_id":"{}","shift_years":1,)"
                                              R"("istat_bp":1000,"adjustments":1,"rules":3}})",
                                              d.id)));
  // The source list raised events of its own, so they are filtered by the new list's id. Exactly
  // one must remain: a renewal announces itself once and does not add a separate creation event.
  int64_t renewed_events = 0;
  for (const store::Row& row : db().Query(ctx_, "SELECT payload FROM outbox_events WHERE type = "
                                                "'config.pricing_changed'")) {
    nlohmann::json j = nlohmann::json::parse(row.Text(0));
    if (j.value("price_list_id", "") != made.created->id) continue;
    EXPECT_EQ(j.value("change", ""), "renewed");
    ++renewed_events;
  }
  EXPECT_EQ(renewed_events, 1);
}

// A stored pricing column that does not read fails the request with an error naming its
// table, row and column; nothing prices with the defaults and nothing is written.
TEST_P(PriceListServiceTest, StoredPricingThatDoesNotReadFailsAndWritesNothing) {
  struct Case {
    std::string table;
    std::string column;
    std::string value;  // valid JSON, so that PostgreSQL stores it too
  };
  // Each value parses as JSON but has the wrong shape: a number where text belongs, an array for a
  // map, text for an amount, and an array for a whole body.
  const Case cases[] = {
      {"price_lists", "settings", R"({"length_rounding":3})"},
      {"price_lists", "settings", R"({"primary_items":["x"]})"},
      {"price_rules", "body", R"({"amount_cents":"5000"})"},
      {"price_rules", "body", "[]"},
  };
  // Moves on two years per case. A renewal shifts one year ahead, so with 2030, 2032 and so on
  // neither the codes nor the dates of one case can collide with those of the next.
  int year = 2030;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + "." + c.column + " = " + c.value);
    // A draft (published lists are frozen by the database itself): quoted, renewed, activated.
    Document draft = NewList(fmt::format("D{}", year), fmt::format("{}-01-01", year),
                             fmt::format("{}-12-31", year));
    SaveRequest r = RequestOf(draft);
    r.rules.push_back(NightRule("night", 4000));
    int64_t version = svc_->Save(ctx_, owner_, marina_.ID(), draft.id, 1, r).document.version;
    // The id that the error message must name: the list itself for its settings, or its one rule
    // for a body.
    std::string row = c.table == "price_lists"
                          ? draft.id
                          : db().QueryRow(ctx_, "SELECT id FROM price_rules WHERE "
                                                "price_list_id = ?", {draft.id})->Text(0);
    // Written straight to the table, past the service's own checks. The version column is
    // untouched, so the activation below still passes the right version and gets as far as reading
    // the damaged value.
    db().Exec(ctx_, fmt::format("UPDATE {} SET {} = '{}' WHERE id = ?", c.table, c.column,
                                c.value),
              {row});
    auto counts = [&] {
      return std::vector<int64_t>{PLCount("SELECT COUNT(*) FROM price_lists"),
                                  PLCount("SELECT COUNT(*) FROM price_lists WHERE status = "
                                          "'active'"),
                                  PLCount("SELECT COUNT(*) FROM audit_log"),
                                  PLCount("SELECT COUNT(*) FROM outbox_events"),
                                  PLCount("SELECT COUNT(*) FROM price_list_items")};
    };
    // Taken after the damage is done, so the comparison at the end covers just the three service
    // calls. It spans lists, active lists, audit entries, events and list items, the places where
    // a half-finished write would show.
    std::vector<int64_t> before = counts();

    QuoteRequest q;
    // Named explicitly because the list is a draft, which the search among active lists would not
    // find.
    q.price_list_id = draft.id;
    q.contract_type = "transit";
    q.arrival = PLD(fmt::format("{}-07-10", year));
    q.departure = PLD(fmt::format("{}-07-13", year));
    q.vessel = pricing::Vessel{1000, 350, "monohull_sail"};
    RenewRequest rr;
    rr.code = fmt::format("R{}", year);
    rr.name = {"Rinnovo", std::nullopt};
    rr.options.shift_years = 1;
    rr.options.amount_rounding = "none";
    // Safe to advance here, as the request fields above already hold their own copies of the year.
    year += 2;
    for (auto& [what, call] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"quote", [&] { svc_->Quote(ctx_, owner_, marina_.ID(), q); }},
             {"renew", [&] { svc_->Renew(ctx_, owner_, marina_.ID(), draft.id, rr); }},
             {"activate",
              [&] { svc_->Activate(ctx_, &owner_, marina_.ID(), draft.id, version, {}); }},
         }) {
      SCOPED_TRACE(what);
      try {
        call();
        ADD_FAILURE() << "priced a damaged row";
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, pricing::kErrStoredValue)) << e.what();
        // Kind and place are both checked, so that the message leads a reader to the exact row and
        // column to repair.
        std::string named = fmt::format("{} row {} column {}", c.table, row, c.column);
        EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(counts(), before);
  }
}

TEST(PriceRuleRead, EachBodyReadsAsItsOwnTextAsOftenAsItIsRead) {
  // Bodies read one after another, as quotes of several lists do: each reads as its own text,
  // a body seen before as it did then, the row's columns over it, and one that does not read
  // fails every time. What a caller does with the rule it got does not reach the next read.
  auto body = [](int64_t cents, std::string_view unit) {
    // Builds the stored text through BodyOf, the same conversion that the service's rules go
    // through, so the test does not fix a layout of its own.
    pricing::Rule r;
    r.stage = "base";
    r.basis = "length_band";
    r.unit = std::string(unit);
    r.amounts["S"] = money::Cents(cents);
    return BodyOf(r);
  };
  struct Case {
    store::JSON body;
    int64_t want_cents;  // -1: the body does not read
    std::string want_unit;
  };
  // The order matters. The first body returns after a different one, then the same amount comes
  // with another unit, so a result kept from an earlier read and handed out for the wrong text
  // would show. The unreadable body comes twice to prove that its failure repeats, and a good one
  // follows to prove that it does no lasting harm.
  const Case cases[] = {
      {body(100, "night"), 100, "night"},   {body(200, "night"), 200, "night"},
      {body(100, "night"), 100, "night"},   {body(100, "month"), 100, "month"},
      {store::JSON(R"({"amounts":{"S":"1"}})"), -1, ""},
      {store::JSON(R"({"amounts":{"S":"1"}})"), -1, ""},
      {body(100, "night"), 100, "night"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(++n);
    // The id and name differ on each pass even when the body repeats, so a rule carried over whole
    // from an earlier read would show the wrong row's values.
    store::PriceRule row;
    row.id = fmt::format("rule-{}", n);
    row.name = fmt::format("Rule {}", n);
    row.stage = "base";
    row.body = c.body;
    if (c.want_cents < 0) {
      try {
        RuleOf(row);
        ADD_FAILURE() << "read";
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, pricing::kErrStoredValue)) << e.what();
      }
      continue;
    }
    pricing::Rule r = RuleOf(row);
    EXPECT_EQ(r.id, row.id);
    EXPECT_EQ(r.name, row.name);
    EXPECT_EQ(r.unit, c.want_unit);
    ASSERT_EQ(r.amounts.size(), 1u);
    EXPECT_EQ(r.amounts["S"].value(), c.want_cents);
    // Spoils the returned rule on purpose. The third case reads the same body as the first; if the
    // two shared an object, it would see 1 cent, an extra "XL" and the unit "changed".
    r.amounts["S"] = money::Cents(1);
    r.amounts["XL"] = money::Cents(2);
    r.unit = "changed";
  }
}

}  // namespace
}  // namespace vorlo::pricelist

namespace vorlo::pricelist {
namespace {

// Two activations of overlapping lists at once: the activation counter makes the second wait
// and then see the first, so the marina never holds two overlapping active lists.
TEST_P(PriceListServiceTest, ConcurrentActivationsSerialise) {
  std::vector<std::pair<std::string, int64_t>> drafts;
  // Both drafts start on the same day, so neither can shorten the other. Whichever activates
  // second must be refused, and the result does not depend on which thread wins.
  for (std::string code : {"A25", "B25"}) {
    Document d = NewList(code, "2025-07-01", "2025-12-31");
    SaveRequest r = RequestOf(d);
    r.rules.push_back(NightRule("n", 5000));
    drafts.emplace_back(d.id, svc_->Save(ctx_, owner_, marina_.ID(), d.id, 1, r).document.version);
  }
  std::atomic<int> ok{0}, overlap{0};
  std::vector<std::thread> threads;
  for (const auto& [id, version] : drafts) {
    // The id and version are copied into the closure, since the loop variables are gone by the
    // time the thread may run. Each thread also gets a context of its own.
    threads.emplace_back([&, id = id, version = version] {
      Context c;
      try {
        svc_->Activate(c, &owner_, marina_.ID(), id, version, {});
        ok.fetch_add(1);
      } catch (const Error& e) {
        // Other errors are counted in neither total, so a lock timeout, say, would leave a sum
        // short and fail the checks below.
        if (errors::Is(e, kErrPriceListOverlap)) overlap.fetch_add(1);
      }
    });
  }
  // Joined before the counters and the table are read, so both activations have finished by then.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(overlap.load(), 1);
  EXPECT_EQ(PLCount("SELECT COUNT(*) FROM price_lists WHERE status = 'active'"), 1);
}

}  // namespace
}  // namespace vorlo::pricelist

namespace vorlo::pricelist {
namespace {

// The report quoter prices a stay as a desk quote of the same stay on the list serving its
// arrival; unit prices come from the lists valid on the day, one lookup per distinct item.
TEST_P(PriceListServiceTest, ReportQuoterAndUnitPrices) {
  // Two active lists that meet without a gap or an overlap, at 50.00 and 70.00 a night, so a price
  // shows which list it came from.
  Document a = ActiveList("A25", "2025-01-01", "2025-06-30", 5000);
  Document b = ActiveList("B25", "2025-07-01", "2025-12-31", 7000);
  // The quotation date is fixed to the one the report stays use, or the two prices could differ
  // for reasons of date. The hull type is left empty because a report stay has no field for it.
  auto desk = [&](std::string_view arrival, std::string_view departure) {
    QuoteRequest q;
    q.contract_type = "transit";
    q.arrival = PLD(arrival);
    q.departure = PLD(departure);
    q.vessel = pricing::Vessel{1000, 350, ""};
    q.quoted_on = PLD("2025-06-01");
    return svc_->Quote(ctx_, owner_, marina_.ID(), q).breakdown;
  };
  // This stay has one night in each list's range, yet the June list prices both: 2 × 50.00 plus
  // VAT is 122.00. The July stay costs 170.80.
  pricing::Breakdown june = desk("2025-06-30", "2025-07-02");
  pricing::Breakdown july = desk("2025-07-01", "2025-07-03");
  ASSERT_EQ(june.price_list_id, a.id);
  ASSERT_EQ(july.price_list_id, b.id);
  std::string org = db().QueryRow(ctx_, "SELECT organization_id FROM marinas WHERE id = ?",
                                  {marina_.ID()})->Text(0);
  db().ReadTx(ctx_, [&](const Context& c, store::Tx& tx) {
    // The quoter keeps a pointer to this transaction, so it is created and used inside the
    // callback and must not outlive it.
    ReportQuoter quoter = svc_->NewReportQuoter(c, tx, marina_.ID(), org);
    ReportQuote stay{.contract_type = "transit",
                     .arrival = PLD("2025-06-30"),
                     .departure = PLD("2025-07-02"),
                     .loa_cm = 1000,
                     .beam_cm = 350,
                     .quoted_on = PLD("2025-06-01")};
    // A stay across both lists is priced on the one serving its arrival.
    EXPECT_EQ(quoter.Total(c, stay), june.total);
    // The same quoter now needs the other list, so it has to keep one catalogue per list and
    // choose anew for each stay.
    stay.arrival = PLD("2025-07-01");
    stay.departure = PLD("2025-07-03");
    EXPECT_EQ(quoter.Total(c, stay), july.total);
    stay.contract_type = "annual";
    PLExpectErr([&] { quoter.Total(c, stay); }, kErrNoActivePriceList);

    EXPECT_TRUE(svc_->UnitPricesTx(c, tx, marina_.ID(), org, {}, PLD("2025-03-01"), "").empty());
    std::string unknown = store::NewID();
    // Three ids with one repeated give two entries. The unknown id still gets an entry, marked as
    // not found, so a caller can tell an unpriced item from one it did not ask about.
    auto march = svc_->UnitPricesTx(c, tx, marina_.ID(), org, {item_, unknown, item_},
                                    PLD("2025-03-01"), "");
    // On failure this leaves the callback, not the test, which is enough to keep the lookups below
    // from running on a wrong result.
    ASSERT_EQ(march.size(), 2u);
    EXPECT_TRUE(march[item_].found);
    // The unit price is net: 5000 cents, without the 22 % that the quotes include.
    EXPECT_EQ(march[item_].price.unit_cents.value(), 5000);
    EXPECT_EQ(march[item_].price.price_list_id, a.id);
    EXPECT_FALSE(march[unknown].found);
    auto august = svc_->UnitPricesTx(c, tx, marina_.ID(), org, {item_}, PLD("2025-08-01"), "");
    EXPECT_EQ(august[item_].price.unit_cents.value(), 7000);
  });
}

}  // namespace
}  // namespace vorlo::pricelist

namespace vorlo::pricelist {
namespace {

// The public transit matrix takes the published transit list valid on the day and labels its
// rows and columns in the visitor's language.
TEST_P(PriceListServiceTest, PublicTransitMatrix) {
  // Created before the list, because a band below refers to it by code. It has an Italian name
  // only, which sets up the language fallback checked further down.
  store::BerthCategory big;
  big.id = store::NewID();
  big.code = "BIG";
  big.name = store::JSON(R"({"it":"Grandi"})");
  big.created_at = big.updated_at = now_;
  store::InsertBerthCategory(ctx_, db(), marina_, big);

  Document d = NewList("T25", "2025-01-01", "2025-12-31");
  SaveRequest r = RequestOf(d);
  // Set while the list is still a draft, since its settings can no longer be changed once it is
  // active.
  r.settings.publish_matrix = true;
  r.periods.push_back({"", "hi", "HIGH", {"Alta", "High"}, "season", "",
                       {{PLD("2025-07-01"), PLD("2025-08-31")}}});
  // Two kinds of band: S ends at 10 metres and has no category, so its code serves as its label; L
  // has no upper length and takes its label from the category BIG.
  r.bands.push_back({"", "s", "S", 1000, ""});
  r.bands.push_back({"", "l", "L", std::nullopt, "BIG"});
  r.rules.push_back(NightRule("night", 5000));
  SaveResult s = svc_->Save(ctx_, owner_, marina_.ID(), d.id, d.version, r);
  Document list = svc_->Activate(ctx_, &owner_, marina_.ID(), d.id, s.document.version, {}).document;

  // The last day of validity still counts. It also lies outside the high season, yet the matrix
  // shows that period's column: the day picks the list, not the columns.
  PublicMatrix en = svc_->PublicTransitMatrix(ctx_, marina_.ID(), org_id_, "en", PLD("2025-12-31"));
  EXPECT_EQ(en.price_list_id, list.id);
  EXPECT_EQ(en.price_list_version, list.version);
  EXPECT_EQ(en.quoted_on, PLD("2025-12-31"));
  EXPECT_EQ(en.currency, "EUR");
  EXPECT_TRUE(en.price_includes_vat);
  ASSERT_EQ(en.rows.size(), 2u);
  EXPECT_EQ(en.rows[0].key, "S");
  EXPECT_EQ(en.rows[0].label, "S");
  EXPECT_EQ(en.rows[0].max_loa_cm, 1000);
  EXPECT_FALSE(en.rows[0].max_beam_cm);
  EXPECT_EQ(en.rows[1].label, "Grandi");  // no English name: the Italian one
  EXPECT_FALSE(en.rows[1].max_loa_cm);
  // Just the defined period gets a column. The rest of the year, though covered by the list, adds
  // none.
  ASSERT_EQ(en.columns.size(), 1u);
  EXPECT_EQ(en.columns[0].key, "HIGH");
  EXPECT_EQ(en.columns[0].label, "High");
  EXPECT_EQ(en.columns[0].arrival, PLD("2025-07-01"));
  ASSERT_EQ(en.cells.size(), 2u);
  for (const PublicCell& c : en.cells) {
    EXPECT_EQ(c.total_cents, 6100) << c.row;  // one night of 50.00 plus 22 % VAT
    EXPECT_EQ(c.unit, "night");
  }
  EXPECT_EQ(svc_->PublicTransitMatrix(ctx_, marina_.ID(), org_id_, "it", PLD("2025-03-01"))
                .columns[0]
                .label,
            "Alta");

  // Not valid the day after; a list that is not published is never chosen.
  PLExpectErr([&] { svc_->PublicTransitMatrix(ctx_, marina_.ID(), org_id_, "en", PLD("2026-01-01")); },
              kErrNoPublicTransitMatrix);
  // Active and valid on the day asked for, but saved with its settings at their defaults, so
  // nothing except the missing publication can exclude it.
  ActiveList("T26", "2026-01-01", "2026-12-31");
  PLExpectErr([&] { svc_->PublicTransitMatrix(ctx_, marina_.ID(), org_id_, "en", PLD("2026-02-01")); },
              kErrNoPublicTransitMatrix);

  // Without periods and bands: one column "all" and a row per price class in use (none here).
  Document plain = NewList("T27", "2027-01-01", "2027-12-31");
  SaveRequest rp = RequestOf(plain);
  rp.settings.publish_matrix = true;
  rp.rules.push_back(NightRule("night", 5000));
  SaveResult sp = svc_->Save(ctx_, owner_, marina_.ID(), plain.id, plain.version, rp);
  svc_->Activate(ctx_, &owner_, marina_.ID(), plain.id, sp.document.version, {});
  // German has no label of its own and falls back to the Italian one.
  for (auto [lang, label] : {std::pair{"en", "Rate"}, std::pair{"de", "Tariffa"}}) {
    PublicMatrix m = svc_->PublicTransitMatrix(ctx_, marina_.ID(), org_id_, lang, PLD("2027-05-01"));
    ASSERT_EQ(m.columns.size(), 1u);
    EXPECT_EQ(m.columns[0].key, "all");
    EXPECT_EQ(m.columns[0].label, label);
    EXPECT_TRUE(m.rows.empty());
    EXPECT_TRUE(m.cells.empty());
  }
}

// Activations racing on PostgreSQL, where they truly run at once: A from 1 July and B from
// 1 September. Whichever commits first, the outcome is one of the two sequential ones (A first:
// B shortens A to 31 August; B first: A overlaps B's start and is refused), never two
// overlapping active lists.
TEST_P(PriceListServiceTest, RacingActivationsOnPostgres) {
  if (GetParam() != store::Kind::kPostgres) GTEST_SKIP() << "needs concurrent writers";
  // Repeats the race because the winner may differ from round to round. Each round has its own
  // year, so lists left active by earlier rounds cannot conflict with it.
  for (int year = 2030; year < 2036; ++year) {
    std::string y = std::to_string(year);
    struct Draft {
      std::string id;
      int64_t version = 0;
    };
    std::vector<Draft> drafts;
    for (auto [code, from] : {std::pair{"A", "-07-01"}, std::pair{"B", "-09-01"}}) {
      Document d = NewList(code + y, y + from, y + "-12-31");
      SaveRequest req = RequestOf(d);
      req.rules.push_back(NightRule("n", 5000));
      drafts.push_back({d.id, svc_->Save(ctx_, owner_, marina_.ID(), d.id, 1, req).document.version});
    }
    // A starting gate: each thread reports in and then spins until both have, which brings the two
    // activations as close together as possible. Without it the first could finish before the
    // second thread had even started.
    std::atomic<int> ready{0};
    // Sized in advance, one slot per draft. Each thread writes its own slot and the vector does
    // not grow, so no lock is needed; the slots are read after the joins.
    std::vector<std::string> outcome(2);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < drafts.size(); ++i) {
      threads.emplace_back([&, i] {
        Context c;
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        try {
          ActivateResult res =
              svc_->Activate(c, &owner_, marina_.ID(), drafts[i].id, drafts[i].version, {});
          // Records success with the number of lists shortened, so a single string tells whether
          // this activation came first or second.
          outcome[i] = "active/" + std::to_string(res.truncated.size());
        } catch (const Error& e) {
          outcome[i] = errors::Is(e, kErrPriceListOverlap) ? "overlap" : e.what();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    // With A first, B finds A active from July and cuts it short, hence "active/1". With B first,
    // A would run past B's start in September without being able to move it, since B begins later,
    // and is refused.
    const bool a_first = outcome == std::vector<std::string>{"active/0", "active/1"};
    const bool b_first = outcome == std::vector<std::string>{"overlap", "active/0"};
    EXPECT_TRUE(a_first || b_first) << year << ": " << outcome[0] << ", " << outcome[1];
    Document a = svc_->Get(ctx_, owner_, marina_.ID(), drafts[0].id);
    if (a_first) {
      EXPECT_EQ(a.valid_to, PLD(y + "-08-31"));
    }
    if (b_first) {
      // The refused activation must leave A as it was, not half published.
      EXPECT_EQ(a.status, "draft");
    }
    // A self-join that counts overlapping pairs. Comparing ids with < takes each pair once and
    // keeps a list from matching itself. Both ends are inclusive, so two lists that share a single
    // day would count.
    EXPECT_EQ(PLCount("SELECT COUNT(*) FROM price_lists a JOIN price_lists b ON a.id < b.id "
                      "WHERE a.status = 'active' AND b.status = 'active' "
                      "AND a.valid_from <= b.valid_to AND b.valid_from <= a.valid_to"),
              0);
  }
}

}  // namespace
}  // namespace vorlo::pricelist
