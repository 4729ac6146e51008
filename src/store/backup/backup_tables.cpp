/*
 * Holds the fixed knowledge of the schema that backup and restore rely on: which tables take part,
 * by which columns their rows are sorted, and which columns hold booleans or JSON. The data sits
 * in arrays of string literals; the lookups build hash containers over them on first use and keep
 * these until the process ends. DumpTable puts the sort key into its SELECT, and the column
 * lookups settle the kind of a SQLite column before its declared type is considered. The lists are
 * not checked against each other or against the database, so a schema change has to be carried
 * into each one it touches.
 */
#include "store/backup/backup_tables.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vorlo::store {
namespace {

// BackupTables() returns the names in exactly this sequence and IsBackupTable() tests membership,
// so moving an entry changes the order callers receive, and a table left out is not a backup
// table. A new table can need entries further down as well: a sort key when it has no `id` column,
// and its boolean and JSON columns. For example, yard_item_settings is named here, sorts by
// item_id, has yard_enabled among the booleans and test_case among the JSON columns.
constexpr std::string_view kTables[] = {
    "organizations", "marinas", "users", "user_totp", "recovery_codes", "memberships",
    "password_reset_tokens", "api_keys", "devices", "pairing_codes", "audit_log", "outbox_events",
    "webhook_endpoints", "webhook_deliveries", "message_log", "stored_files", "harbor_settings",
    "maps", "harbor_structures", "pedestals", "berths", "dynamic_areas", "land_resources",
    "map_decorations", "berth_groups", "berth_group_members", "customers", "consents", "vessels",
    "vessel_parties", "documents", "deadlines", "deadline_policies", "pricing_settings",
    "revenue_classes", "items", "berth_categories", "price_lists", "rate_periods",
    "price_list_bands", "price_rules", "price_list_items", "occupancy_settings",
    "number_sequences", "inquiries", "quotes", "quote_options", "contracts", "contract_lines",
    "allocations", "quote_option_placements", "berth_occupancies", "cell_occupancies",
    "land_occupancies", "releases", "presences", "vessel_presence", "closures",
    "contract_settings", "charter_fleets", "charter_fleet_vessels", "charter_contracts",
    "installments", "renewal_campaigns", "renewal_proposals", "contract_addenda",
    "waitlist_entries", "concessions", "concession_obligations", "berth_rights",
    "berth_right_holders", "berth_right_vessels", "berth_right_allocations", "right_transfers",
    "management_mandates", "mandate_revenues", "management_fee_tables",
    "management_fee_table_rows", "management_fee_runs", "management_fee_lines",
    "millesimal_tables", "millesimal_entries", "common_charge_budgets", "common_charge_items",
    "common_charge_runs", "common_charge_allocations", "holder_installments", "templates",
    "template_versions", "generated_documents", "signature_requests", "signature_signers",
    "access_links", "comm_campaigns", "comm_recipients", "customer_messages",
    "signature_settings", "import_runs", "import_run_items", "billing_settings",
    "charge_origin_items", "billing_sequences", "charges", "charge_lines", "charge_offsets",
    "charge_exports", "charge_export_items", "invoice_reconciliations", "charge_imports",
    "cash_registers", "cash_sessions", "cash_movements", "fiscal_sequences", "payments",
    "payment_matches", "refunds", "fiscal_documents", "payment_provider_settings",
    "payment_intents", "payment_intent_charges", "sepa_mandates", "payment_requests",
    "payment_request_charges", "reminder_runs", "reminder_items", "dunning_exclusions",
    "work_item_states", "online_booking_settings", "booking_texts", "online_bookings",
    "online_booking_documents", "online_quota_usage", "online_quota_claims",
    "channel_connections", "channel_reservations", "storage_contract_details",
    "storage_scenarios", "scenario_items", "scenario_moves", "storage_movements", "equipment",
    "utility_meters", "maintenance_plans", "maintenance_plan_targets", "maintenance_tasks",
    "maintenance_task_files", "utility_settings", "meter_readings", "utility_billings",
    "utility_consumptions", "yard_settings", "work_types", "yard_qualifications",
    "yard_item_settings", "formula_variables", "formula_tables", "work_packages",
    "work_package_versions", "yard_quotes", "yard_quote_lines", "work_orders",
    "work_order_variations", "work_order_lines", "work_tasks", "work_task_deps",
    "work_task_files", "employees", "employee_qualifications", "employee_calendars",
    "employee_absences", "task_assignments", "timesheets", "stock_movements",
    "work_order_external_costs", "work_order_billings", "equipment_operators",
    "equipment_bookings", "equipment_slots", "operator_slots", "rental_settings", "rental_units",
    "rental_skippers", "rental_skipper_hours", "rental_formulas", "rental_extras",
    "rental_bookings", "rental_booking_extras", "rental_blocks", "rental_slots",
    "rental_skipper_slots", "rental_booking_charges", "rental_handovers", "rental_damages",
    "rental_handover_files", "sensor_settings", "sensor_gateways", "sensor_sources",
    "sensor_devices", "sensor_device_states", "sensor_state_changes", "sensor_alerts",
    "marina_profiles", "walk_positions",
};

// Ties a table to the sort key that DumpOrderKey() returns for it. A table that sorts by a plain
// `id` needs no entry, because that is the fallback.
struct OrderKey {
  std::string_view table;
  // One column or a comma-separated list, placed after ORDER BY as it stands, so it has to be
  // valid SQL on both engines. The columns together should identify a row: rows that are equal in
  // all of them come back in whatever order the engine picks, and two dumps of the same data could
  // then differ. With "equipment_id, date, slot" the rows are sorted by equipment, within it by
  // date, and within a date by slot.
  std::string_view key;
};

// sensor_readings is listed although it is not backed up: its dump order is still its own.
constexpr OrderKey kOrderKeys[] = {
    {"walk_positions", "marina_id, walk"},
    {"occupancy_settings", "marina_id"},
    {"number_sequences", "marina_id, series, year"},
    {"berth_occupancies", "berth_id, night"},
    {"cell_occupancies", "area_id, cell, night"},
    {"land_occupancies", "resource_id, night"},
    {"vessel_presence", "vessel_id"},
    {"contract_settings", "marina_id"},
    {"charter_contracts", "contract_id"},
    {"berth_right_allocations", "allocation_id"},
    {"signature_settings", "marina_id"},
    {"billing_settings", "marina_id"},
    {"billing_sequences", "marina_id, series, period"},
    {"fiscal_sequences", "marina_id, day"},
    {"online_booking_settings", "marina_id"},
    {"online_quota_usage", "group_id, night"},
    {"online_quota_claims", "contract_id, group_id, night"},
    {"storage_contract_details", "contract_id"},
    {"scenario_items", "scenario_id, allocation_id"},
    {"scenario_moves", "scenario_id, seq"},
    {"maintenance_plan_targets", "plan_id, element_type, element_id"},
    {"utility_settings", "marina_id"},
    {"yard_settings", "marina_id"},
    {"yard_item_settings", "item_id"},
    {"work_task_deps", "task_id, depends_on_task_id"},
    {"employee_qualifications", "employee_id, qualification_id"},
    {"employee_calendars", "employee_id, weekday"},
    {"equipment_operators", "equipment_id, employee_id"},
    {"equipment_slots", "equipment_id, date, slot"},
    {"operator_slots", "employee_id, date, slot"},
    {"rental_settings", "marina_id"},
    {"rental_skipper_hours", "skipper_id, weekday, from_slot"},
    {"rental_slots", "unit_id, date, slot"},
    {"rental_skipper_slots", "skipper_id, date, slot"},
    {"rental_booking_charges", "booking_id, charge_id"},
    {"sensor_settings", "marina_id"},
    {"sensor_device_states", "device_id"},
    {"sensor_readings", "device_id, observed_at"},
    {"marina_profiles", "marina_id"},
};

// Columns to be treated as booleans on SQLite, written "table.column"; PostgreSQL reports the type
// itself and does not use this list. An entry overrides the declared type. Without one, a column
// declared INTEGER is exported as a number, and one declared BOOLEAN falls through to text, since
// SQLiteKind knows no such type name. The list is wider than the backup: sessions.totp_verified is
// here although sessions is not in kTables.
constexpr std::string_view kBoolColumns[] = {
    "marinas.booking_enabled", "users.active", "sessions.totp_verified",
    "webhook_endpoints.active", "berths.overhang_allowed", "berths.water", "berths.wifi",
    "berths.online_sellable", "berths.active", "dynamic_areas.active",
    "dynamic_areas.online_sellable", "land_resources.active", "consents.granted",
    "pricing_settings.default_price_includes_vat", "items.price_includes_vat", "items.active",
    "items.online_visible", "price_rules.stackable", "price_rules.active",
    "price_list_items.price_includes_vat", "price_list_items.active",
    "occupancy_settings.reprice_on_move", "quote_options.hold", "contracts.hold_lost",
    "contracts.signed_on_paper", "contracts.pay_at_departure", "contracts.charter",
    "contract_settings.marina_countersign", "contract_settings.require_paper_scan",
    "charter_fleet_vessels.active", "berth_right_vessels.is_primary",
    "management_fee_lines.excluded", "templates.is_default", "generated_documents.pdfa",
    "generated_documents.signed", "billing_settings.auto_payment_request",
    "charge_lines.price_includes_vat", "charge_export_items.is_first",
    "invoice_reconciliations.dry_run", "cash_registers.active", "cash_registers.is_default",
    "payment_provider_settings.enabled", "payment_provider_settings.sepa_enabled",
    "payment_intent_charges.open_flag", "online_booking_settings.late_payment_recovery",
    "online_booking_settings.allow_without_provider",
    "online_booking_settings.hide_header_in_embed", "online_booking_settings.show_feet",
    "channel_connections.enabled", "channel_connections.push_enabled",
    "channel_connections.push_dirty", "scenario_items.pinned",
    "storage_movements.temporary_position", "equipment.active", "equipment.bookable",
    "utility_meters.active", "maintenance_plans.requires_free", "maintenance_plans.active",
    "maintenance_tasks.out_of_service", "yard_settings.advance_on_accept",
    "yard_settings.fixed_includes_external", "yard_settings.workers_issue_materials",
    "yard_settings.lift_request_on_move", "work_types.active",
    "yard_qualifications.lift_operator", "yard_qualifications.active",
    "yard_item_settings.yard_enabled", "work_packages.active", "yard_quote_lines.qty_overridden",
    "yard_quote_lines.price_overridden", "yard_quote_lines.price_includes_vat",
    "work_order_lines.price_includes_vat", "employees.active",
    "task_assignments.forced_qualification", "task_assignments.overload", "timesheets.late",
    "stock_movements.price_overridden", "stock_movements.late",
    "work_order_external_costs.billable", "work_order_external_costs.late",
    "rental_skippers.active", "rental_formulas.active", "rental_extras.active",
    "rental_bookings.invoice_requested", "rental_bookings.allow_outside_hours",
    "sensor_settings.presence_effect_enabled", "sensor_gateways.active", "sensor_sources.enabled",
    "sensor_devices.active", "marina_profiles.published", "marina_profiles.show_map",
    "marina_profiles.show_prices", "marina_profiles.show_occupancy",
};

// Columns whose text is a JSON document, in the same "table.column" form and again consulted for
// SQLite only. An entry makes the value go into the archive as an embedded document; without it a
// TEXT column would be archived as one string holding the JSON. Only columns that really contain
// JSON belong here, because exporting other text as kJSON fails with "invalid JSON" and stops the
// dump. Entries are per column, not per name: maps.name is listed because it holds a document,
// which says nothing about a `name` column elsewhere.
constexpr std::string_view kJSONColumns[] = {
    "organizations.billing_address", "marinas.locales", "marinas.contacts", "marinas.address",
    "marinas.geo", "marinas.settings", "marinas.theme", "marinas.allowed_embed_origins",
    "api_keys.scopes", "audit_log.diff", "outbox_events.payload", "webhook_endpoints.events",
    "harbor_settings.price_class_rule", "maps.name", "maps.background", "maps.georef",
    "maps.concession_outline", "maps.water_polygons", "maps.land_polygons",
    "harbor_structures.geometry", "harbor_structures.attributes", "pedestals.sockets",
    "pedestals.meters", "berths.attributes", "dynamic_areas.outline", "dynamic_areas.supports",
    "dynamic_areas.depth_profile", "dynamic_areas.blocked_cells", "dynamic_areas.exits",
    "land_resources.attributes", "map_decorations.geometry", "map_decorations.label",
    "berth_groups.name", "customers.billing_address", "customers.emails", "customers.phones",
    "customers.tags", "customers.payment_terms", "vessels.engines", "deadlines.notified_at",
    "deadline_policies.lead_days", "deadline_policies.channels", "revenue_classes.name",
    "items.name", "items.description", "berth_categories.name", "berth_categories.applies_to",
    "price_lists.name", "price_lists.contract_types", "price_lists.settings", "rate_periods.name",
    "rate_periods.ranges", "price_rules.body", "quotes.policy", "quote_options.price_snapshot",
    "quote_options.fit_override", "contracts.price_snapshot", "contracts.policy",
    "allocations.fit_override", "move_undo_log.payload", "contract_settings.default_policy",
    "contract_settings.required_fields", "renewal_campaigns.filter", "renewal_campaigns.counts",
    "contract_addenda.payload", "charter_contracts.out_nights", "waitlist_entries.group_ids",
    "concessions.surfaces", "berth_rights.title", "berth_right_vessels.fit",
    "berth_right_vessels.fit_override", "right_transfers.to_holders",
    "right_transfers.requirement_issues", "management_mandates.channels",
    "management_fee_runs.plan", "management_fee_runs.totals", "management_fee_lines.holders",
    "common_charge_runs.totals", "common_charge_runs.plan", "template_versions.page",
    "comm_campaigns.audience", "comm_campaigns.channels", "comm_campaigns.attachments",
    "comm_campaigns.counts", "import_runs.mapping", "import_runs.report",
    "billing_settings.reminder_policy", "billing_settings.arrears_policy",
    "charge_exports.filters", "charge_exports.totals", "invoice_reconciliations.report",
    "charge_imports.mapping", "charge_imports.report", "cash_sessions.expected",
    "cash_sessions.counted", "payments.vat_split", "fiscal_documents.lines",
    "fiscal_documents.vat", "payment_provider_settings.methods", "reminder_runs.counts",
    "online_booking_settings.closed_weekdays", "online_booking_settings.cancellation_tiers",
    "online_booking_settings.approval", "online_booking_settings.required_fields",
    "online_booking_settings.arrival_info", "booking_texts.texts",
    "channel_connections.category_map", "storage_scenarios.score", "storage_scenarios.base",
    "maintenance_plans.checklist", "maintenance_tasks.checklist",
    "maintenance_tasks.checklist_results", "maintenance_tasks.allocation_ids",
    "meter_readings.anomaly_codes", "yard_settings.test_vessel", "work_types.name",
    "yard_qualifications.name", "yard_item_settings.test_case", "formula_variables.enum_values",
    "formula_variables.label", "formula_tables.label", "formula_tables.band_rows",
    "work_packages.name", "work_package_versions.lines", "work_package_versions.job_vars",
    "yard_quotes.job_inputs", "yard_quotes.vessel_overrides", "yard_quotes.snapshot",
    "yard_quotes.estimated_hours", "yard_quote_lines.task", "yard_quote_lines.issues",
    "work_orders.rate_snapshot", "work_tasks.checklist", "work_order_billings.requested",
    "rental_settings.bands", "rental_settings.checklist", "rental_settings.deposit_modes",
    "rental_formulas.name", "rental_formulas.categories", "rental_extras.categories",
    "rental_bookings.price_snapshot", "rental_handovers.checklist", "sensor_alerts.refs",
    "marina_profiles.locales", "marina_profiles.address", "marina_profiles.vhf_channels",
    "marina_profiles.office_hours", "marina_profiles.dock_hours", "marina_profiles.hours_note",
    "marina_profiles.shelter", "marina_profiles.access_notes", "marina_profiles.access_images",
    "marina_profiles.lights", "marina_profiles.services", "marina_profiles.photos",
    "marina_profiles.occupancy_categories", "marina_profiles.poi", "marina_profiles.description",
};

// Takes the array by reference so that N is deduced and the whole list is covered without a
// separate count. The set stores views, not copies of the characters, so the array must refer to
// text that outlives the set; the string literals above last for the whole program. An entry
// written twice collapses into one.
template <size_t N>
std::unordered_set<std::string_view> SetOf(const std::string_view (&items)[N]) {
  return std::unordered_set<std::string_view>(std::begin(items), std::end(items));
}

const std::unordered_set<std::string_view>& TableSet() {
  // Built on the first call, and the language guarantees that concurrent first calls build it
  // once. The set is never deleted, so no destructor runs at exit and a lookup made during
  // shutdown still finds it intact.
  static const auto* set = new std::unordered_set<std::string_view>(SetOf(kTables));
  return *set;
}

// Joins the two names into the spelling the lists use and looks that up: "berths" and "water"
// become "berths.water". The comparison is exact, including case, so a column the database reports
// as "Water" would not be found.
bool InSet(const std::unordered_set<std::string_view>& set, std::string_view table,
           std::string_view column) {
  std::string key;
  // Room for both names and the dot, 6 + 1 + 5 = 12 characters for "berths.water", so that the
  // appends need at most one allocation.
  key.reserve(table.size() + 1 + column.size());
  key.append(table).append(".").append(column);
  // The set takes a view of `key` only for the duration of the lookup, so the local string may go
  // away on return.
  return set.contains(key);
}

}  // namespace

// Each call makes a new vector of owned strings, which the caller may reorder or filter without
// affecting the list or later calls.
std::vector<std::string> BackupTables() {
  return std::vector<std::string>(std::begin(kTables), std::end(kTables));
}

// An exact, case-sensitive match on the bare name; a schema prefix or quotes make it fail.
// sensor_readings gives false even though it has a sort key, so having a key does not imply being
// backed up.
bool IsBackupTable(std::string_view table) { return TableSet().contains(table); }

// Returns the text for ORDER BY: "berth_occupancies" gives "berth_id, night", while "berths",
// which has no entry, gives "id". The result points at a string literal and stays valid for the
// whole program.
std::string_view DumpOrderKey(std::string_view table) {
  static const auto* keys = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    // emplace keeps an existing entry, so if a table were listed twice the first key would count
    // and the second would be ignored without notice.
    for (const OrderKey& k : kOrderKeys) m->emplace(k.table, k.key);
    return m;
  }();
  auto it = keys->find(table);
  // An unknown table gets "id" as well, not an error. A table that has no such column and no entry
  // in kOrderKeys therefore fails only when the database runs the dump's SELECT.
  return it == keys->end() ? std::string_view("id") : it->second;
}

// SQLiteKind asks this before IsJSONColumn, so a column named in both lists would be treated as a
// boolean. False means only that the column is not listed; the caller then goes on to the other
// list and the declared type.
bool IsBoolColumn(std::string_view table, std::string_view column) {
  static const auto* set = new std::unordered_set<std::string_view>(SetOf(kBoolColumns));
  return InSet(*set, table, column);
}

// Keeps a set of its own, built on the first question about a JSON column and apart from the
// boolean one, so the same "table.column" can be looked up in each without one answer affecting
// the other.
bool IsJSONColumn(std::string_view table, std::string_view column) {
  static const auto* set = new std::unordered_set<std::string_view>(SetOf(kJSONColumns));
  return InSet(*set, table, column);
}

}  // namespace vorlo::store
