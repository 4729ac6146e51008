// The price-list service: a marina's price lists from draft to archive, and the prices they
// give. Reads need pricing.read, writes pricing.configure; every write holds its change, one
// audit entry and the event "config.pricing_changed" in one transaction. Activations of one
// marina run one at a time: each raises the marina's activation counter before it reads the
// active lists. Missing lists, lists of another marina and malformed ids are
// store::kErrNotFound. The service holds no mutable state and is shared by every thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "domain/auth/principal.h"
#include "domain/pricelist/document.h"
#include "domain/pricelist/errors.h"
#include "pricing/breakdown.h"
#include "pricing/matrix.h"
#include "pricing/renew.h"
#include "pricing/unit_price.h"
#include "store/db/db.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event

namespace vorlo::pricelist {

using Principal = auth::Principal;

struct Summary {
  std::string id;
  std::string code;
  I18nText name;
  std::string status;
  calendar::Date valid_from;
  calendar::Date valid_to;
  std::vector<std::string> contract_types;
  int64_t rule_count = 0;
  int64_t version = 0;
  std::string source_price_list_id;
};

struct ListFilter {
  std::string status;
  std::string contract_type;
  calendar::Date on;  // zero: any
};

struct CreateInput {
  std::string code;
  I18nText name;
  calendar::Date valid_from;
  calendar::Date valid_to;
  std::vector<std::string> contract_types;
};

// A whole draft: saved rows carry their id, new ones a client key unique in the request.
struct SaveRequest {
  std::string code;
  I18nText name;
  calendar::Date valid_from;
  calendar::Date valid_to;
  std::vector<std::string> contract_types;
  pricing::ListSettings settings;
  std::vector<Period> periods;
  std::vector<Band> bands;
  std::vector<DocRule> rules;
};

struct SaveResult {
  Document document;
  std::map<std::string, std::string> id_map;  // client key → new id
  std::vector<pricing::Issue> issues;
};

struct Truncated {
  std::string id;
  std::string code;
  calendar::Date valid_from;
  calendar::Date valid_to;  // the new end
};

struct ActivateResult {
  Document document;
  std::vector<Truncated> truncated;
};

struct ResourceRef {
  std::string type;  // "berth", "dynamic_area" or "land_resource"
  std::string id;
};

// A stay to price. What the request leaves open is completed from the registry: the vessel's
// dimensions, the resource's class, size and groups, the customer's category.
struct QuoteRequest {
  std::string price_list_id;  // empty: the active list serving the type on the arrival
  std::string contract_type;
  calendar::Date arrival;
  calendar::Date departure;
  std::string item_id;
  std::string vessel_id;
  std::optional<pricing::Vessel> vessel;
  std::optional<ResourceRef> resource;
  std::string category;
  int64_t berth_length_cm = 0;
  int64_t berth_width_cm = 0;
  std::optional<std::vector<std::string>> group_ids;  // absent differs from empty
  std::string customer_id;
  std::string customer_category;
  std::string channel;
  std::string promo_code;
  calendar::Date quoted_on;
  std::vector<pricing::ServiceRequest> services;
  std::optional<pricing::DepositPolicy> deposit;
};

// What a quote actually used.
struct Resolved {
  std::string price_list_id;
  std::string price_list_code;
  std::string item_id;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  std::string hull_type;
  std::string category;
  int64_t berth_length_cm = 0;
  int64_t berth_width_cm = 0;
  std::vector<std::string> group_ids;
  std::string customer_category;
  std::string channel;
  calendar::Date quoted_on;
  std::string dimension_origin;  // "input", "declared", "measured" or "none"
};

struct QuoteResult {
  pricing::Breakdown breakdown;
  Resolved resolved;
};

struct MatrixRequest {
  std::string contract_type;
  std::string item_id;
  std::string rows;  // "bands" (or empty) or "categories"
  std::string channel;
  std::string customer_category;
  calendar::Date quoted_on;  // zero: today in the marina's zone
};

// A matrix as the engine priced it, with the list and the quotation date it used.
struct PriceMatrix {
  std::string price_list_id;
  calendar::Date quoted_on;
  pricing::MatrixResult matrix;
};

// A published transit matrix for the public profile: boat sizes by rate periods, totals VAT
// included; names picked in the visitor's language.
struct PublicRow {
  std::string key;
  std::string label;
  std::optional<int64_t> max_loa_cm;
  std::optional<int64_t> max_beam_cm;
};

struct PublicColumn {
  std::string key;
  std::string label;
  calendar::Date arrival;
  calendar::Date departure;
};

struct PublicCell {
  int row = 0;
  int col = 0;
  std::optional<int64_t> total_cents;  // absent when the cell has no price
  std::string unit;                    // the engine's time unit of the price; may be empty
};

struct PublicMatrix {
  std::string price_list_id;
  int64_t price_list_version = 0;
  calendar::Date quoted_on;
  std::string currency;
  bool price_includes_vat = true;
  std::vector<PublicRow> rows;
  std::vector<PublicColumn> columns;
  std::vector<PublicCell> cells;
};

struct ElementCounts {
  int64_t berths = 0;
  int64_t dynamic_areas = 0;
  int64_t land_resources = 0;
};

struct CoverageResult {
  std::vector<pricing::Gap> gaps;
  int probes = 0;
  // Active elements without a price class.
  ElementCounts elements_without_category;
  // Price classes in use (by active or deactivated elements) that no live category carries,
  // by code.
  std::vector<catalog::CodeCount> unknown_categories;
};

struct RenewRequest {
  bool dry_run = false;
  std::string code;
  I18nText name;
  pricing::RenewOptions options;  // its code is the request's
  bool has_matrix = false;
  std::vector<std::string> matrix_contract_types;  // empty: every type of the list
  std::string matrix_channel;
  std::string matrix_customer_category;
};

struct RenewalSummary {
  int64_t rules = 0;
  int64_t amounts_changed = 0;
};

struct RenewResult {
  SaveRequest document;                    // what the renewal creates
  std::vector<pricing::MatrixDiff> diffs;  // dry run only
  std::string source_id;
  calendar::Date quoted_on;  // of the diffs' matrices
  RenewalSummary summary;
  std::optional<Document> created;  // absent on a dry run
};

// One stay of a report, priced on the marina's active lists.
struct ReportQuote {
  std::string contract_type;
  calendar::Date arrival;
  calendar::Date departure;
  std::string category;
  int64_t berth_length_cm = 0;
  int64_t berth_width_cm = 0;
  std::vector<std::string> group_ids;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  calendar::Date quoted_on;
};

// Prices the stays of one report run inside the caller's transaction, building each list's
// catalogue once. A failed build is remembered, so later stays on that list fail at once
// with the same error. Lives no longer than the transaction; used by one thread.
class ReportQuoter {
 public:
  ReportQuoter(store::Runner& runner, store::MarinaScope scope,
               std::vector<store::PriceList> active);
  // The stay's total; kErrNoActivePriceList when no kept list serves its type on the arrival.
  money::Cents Total(const Context& ctx, const ReportQuote& q);

 private:
  store::Runner* runner_;
  store::MarinaScope scope_;
  std::vector<store::PriceList> active_;
  std::map<std::string, pricing::Catalog> catalogs_;
  std::map<std::string, Error> failed_;
};

// What one unit of an item costs; `found` false when no rule prices it.
struct UnitPriceLookup {
  pricing::UnitPriceResult price;
  bool found = false;
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;
};

class Service {
 public:
  explicit Service(Deps deps);

  std::vector<Summary> List(const Context& ctx, const Principal& p, std::string_view marina_id,
                            const ListFilter& filter) const;
  Document Get(const Context& ctx, const Principal& p, std::string_view marina_id,
               std::string_view list_id) const;
  Document Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                  CreateInput in) const;
  SaveResult Save(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view list_id, int64_t expected_version, SaveRequest req) const;
  // Without a request: the stored list. Writes nothing, whatever the status.
  std::vector<pricing::Issue> Validate(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view list_id,
                                       std::optional<SaveRequest> req) const;
  void Delete(const Context& ctx, const Principal& p, std::string_view marina_id,
              std::string_view list_id, int64_t expected_version) const;

  // `effective_from` zero: the list's valid_from.
  ActivateResult Activate(const Context& ctx, const Principal* p, std::string_view marina_id,
                          std::string_view list_id, int64_t expected_version,
                          calendar::Date effective_from) const;
  Document Archive(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view list_id, int64_t expected_version) const;

  QuoteResult Quote(const Context& ctx, const Principal& p, std::string_view marina_id,
                    QuoteRequest req) const;
  // Quote inside the caller's transaction or handle `runner`: a caller that holds a write
  // transaction prices through it (on SQLite a read of its own would wait for that very
  // transaction).
  QuoteResult QuoteTx(const Context& ctx, store::Runner& runner, const Principal& p,
                      std::string_view marina_id, QuoteRequest req) const;

  PriceMatrix Matrix(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view list_id, const MatrixRequest& req) const;
  // `quoted_on` zero: today in the marina's zone.
  CoverageResult Coverage(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view list_id, calendar::Date quoted_on = {}) const;
  RenewResult Renew(const Context& ctx, const Principal& p, std::string_view marina_id,
                    std::string_view list_id, RenewRequest req) const;

  // The matrix of the published transit list valid on `day`, in one read-only transaction;
  // kErrNoPublicTransitMatrix when no list is published for that day. No permission check:
  // the public profile decides whether prices are shown.
  PublicMatrix PublicTransitMatrix(const Context& ctx, std::string_view marina_id,
                                   std::string_view org_id, std::string_view lang,
                                   calendar::Date day) const;

  // For the report service, inside its transaction; no permission check. Reads the marina's
  // active lists once.
  ReportQuoter NewReportQuoter(const Context& ctx, store::Runner& r, std::string_view marina_id,
                               std::string_view org_id) const;
  // Unit prices of the items on `day` over every active list valid on it, whatever its
  // contract types; each distinct id once. No permission check; the caller's transaction.
  std::map<std::string, UnitPriceLookup> UnitPricesTx(const Context& ctx, store::Runner& r,
                                                      std::string_view marina_id,
                                                      std::string_view org_id,
                                                      const std::vector<std::string>& item_ids,
                                                      calendar::Date day,
                                                      std::string_view customer_category) const;

 private:
  Time Now() const;
  calendar::Date Today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  Document LoadDocument(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        std::string_view list_id) const;
  void Write(const Context& ctx, store::Runner& r, const Principal* p, std::string_view action,
             const store::MarinaScope& scope, std::string_view list_id, std::string diff,
             std::string_view change, int64_t version,
             std::vector<std::string> truncated_ids = {}) const;

  Deps d_;
};

// The first active list, by valid_from then id, serving the contract type on the date;
// kErrNoActivePriceList when none does.
store::PriceList ActiveListFor(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view contract_type,
                               calendar::Date on);

// The active list with `publish_matrix` set among its settings that serves transit on `day`,
// the latest valid_from winning (on a tie the later in the order of the active lists);
// kErrNoPublicTransitMatrix when none. Runs in the caller's transaction.
store::PriceList PublicTransitList(const Context& ctx, store::Runner& r, std::string_view marina_id,
                                   std::string_view org_id, calendar::Date day);

// The text of a stored bilingual name for a language: English for "en" when it has one, else
// Italian; empty for an empty or unreadable name.
std::string PickName(std::string_view name_json, std::string_view lang);

}  // namespace vorlo::pricelist
