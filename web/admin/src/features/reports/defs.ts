// The reports the server offers, in the order the list shows them, each with the parameters its
// page sets in the URL (beside the period) and the figure its chart draws.

export type ParamDef =
  | { name: string; kind: "enum"; values: readonly string[] }
  | { name: string; kind: "list"; values: readonly string[] }
  | { name: string; kind: "bool" }
  | { name: string; kind: "date" }
  | { name: string; kind: "int" }
  | { name: string; kind: "text" };

export type ReportGroup = "harbour" | "money" | "customers" | "operations";

export interface ReportDef {
  key: string;
  group: ReportGroup;
  params: readonly ParamDef[];
  /** The totals' member the chart draws per group, when the report has one worth a chart. */
  chart?: string;
}

const MAP_KIND = ["water", "yard", "shed", "parking", "boxes", "other"] as const;
const ORIGIN = [
  "installment",
  "holder_installment",
  "transit",
  "contract_trueup",
  "counter_sale",
  "termination",
  "deposit_retention",
  "manual",
  "adjustment",
  "opening_balance",
  "utility",
  "work_order",
  "rental",
] as const;
const e = (name: string, values: readonly string[]): ParamDef => ({ name, kind: "enum", values });
const b = (name: string): ParamDef => ({ name, kind: "bool" });
const dims: readonly ParamDef[] = [e("map_kind", MAP_KIND)];

export const REPORTS: readonly ReportDef[] = [
  {
    key: "occupancy",
    group: "harbour",
    chart: "occupancy_bp",
    params: [
      e("group_by", ["resource", "structure", "group", "category", "map", "month", "week", "night"]),
      e("variant", ["physical", "contractual"]),
      e("family", ["berth", "land", "linear_area", "surface_area"]),
      e("resource_type", ["berth", "dynamic_area", "land_resource"]),
      ...dims,
    ],
  },
  {
    key: "efficiency",
    group: "harbour",
    chart: "efficiency_bp",
    params: [
      e("group_by", ["resource", "structure", "group", "category", "map", "month", "week", "night"]),
      e("family", ["berth", "land", "linear_area", "surface_area"]),
      e("resource_type", ["berth", "dynamic_area", "land_resource"]),
      ...dims,
    ],
  },
  {
    key: "allocation-waste",
    group: "harbour",
    params: [e("group_by", ["structure", "group", "category", "map", "kind"]), b("suggestions"), ...dims],
  },
  {
    key: "lost-demand",
    group: "harbour",
    chart: "count",
    params: [
      e("group_by", ["reason", "month", "week", "length_band", "channel", "source", "purpose"]),
      e("channel", ["desk", "online", "api", "external"]),
      e("purpose", ["transit", "contract"]),
    ],
  },
  {
    key: "vessels",
    group: "harbour",
    chart: "vessels",
    params: [e("group_by", ["hull_type", "length_band", "flag", "kind"]), ...dims],
  },
  {
    key: "berth-revenue",
    group: "harbour",
    chart: "revenue_cents",
    params: [e("group_by", ["structure", "group", "category", "map"]), ...dims],
  },
  {
    key: "presences",
    group: "harbour",
    params: [e("section", ["movements", "absences", "releases"]), e("group_by", ["day", "week", "month", "contract_kind"])],
  },
  {
    key: "sensors",
    group: "harbour",
    params: [e("group_by", ["resource", "map", "group", "kind", "night", "week", "month"]), e("kind", ["occupied_unexpected", "absent"])],
  },
  {
    key: "production",
    group: "money",
    chart: "competence_cents",
    params: [e("group_by", ["kind", "term", "month", "category", "channel", "customer"]), e("kind", ["mooring", "transit", "storage", "charter"])],
  },
  {
    key: "charges",
    group: "money",
    chart: "net_cents",
    params: [
      e("basis", ["issued", "competence"]),
      e("group_by", ["origin", "customer", "item", "revenue_class", "payment_status", "invoicing_status", "month", "vat_rate"]),
      e("payment_status", ["open", "partially_paid", "paid", "cancelled"]),
      e("invoicing_status", ["to_invoice", "exported", "invoiced"]),
      e("fiscal_mode", ["invoice", "receipt"]),
      { name: "origin", kind: "list", values: ORIGIN },
    ],
  },
  {
    key: "payments",
    group: "money",
    chart: "collected_cents",
    params: [
      e("section", ["main", "payouts"]),
      e("group_by", ["method", "provider", "source", "month", "customer"]),
      e("method", ["cash", "card_pos", "bank_transfer", "cheque", "other", "card_online", "wallet", "sepa_debit", "credit_note"]),
    ],
  },
  {
    key: "receivables",
    group: "money",
    chart: "open_cents",
    params: [
      e("section", ["open", "future", "reminders"]),
      e("group_by", ["bucket", "customer", "origin"]),
      { name: "as_of", kind: "date" },
      b("overdue"),
      { name: "origin", kind: "list", values: ORIGIN },
    ],
  },
  { key: "accruals", group: "money", params: [e("section", ["competence", "deferral", "accrual"]), e("group_by", ["section", "month", "customer", "origin"])] },
  { key: "revenue-classes", group: "money", params: [e("basis", ["issued", "competence"])] },
  { key: "cash", group: "money", params: [e("section", ["sessions", "fiscal"]), e("group_by", ["register", "day", "month", "vat_rate", "method"])] },
  { key: "rights", group: "money", params: [e("section", ["holders", "charges", "allotments", "mandates"]), e("group_by", ["item", "holder", "run_kind", "month"])] },
  {
    key: "customers",
    group: "customers",
    params: [e("section", ["customers", "renewals"]), e("group_by", ["category", "nationality", "seniority", "channel", "value_band"]), b("new")],
  },
  {
    key: "storage",
    group: "operations",
    params: [e("group_by", ["area", "map_kind", "contract_kind", "month"]), e("map_kind", MAP_KIND), b("exits_blocked_only")],
  },
  {
    key: "maintenance",
    group: "operations",
    params: [
      e("group_by", ["status", "priority", "element_type", "intervention", "month"]),
      e("status", ["open", "scheduled", "in_progress", "done", "cancelled"]),
      e("element_type", ["berth", "structure", "dynamic_area", "land_resource", "pedestal", "equipment"]),
      b("overdue_only"),
    ],
  },
  {
    key: "utilities",
    group: "operations",
    params: [
      e("group_by", ["kind", "meter", "status", "contract", "month"]),
      e("kind", ["power", "water", "hours", "cycles"]),
      e("status", ["pending", "anomaly", "unassigned", "charged", "excluded"]),
    ],
  },
  {
    key: "yard",
    group: "operations",
    params: [
      e("view", ["hours", "load", "margins", "margins_by_work_type", "lifting"]),
      e("group_by", ["employee", "order", "work_type", "department", "qualification", "bay", "week", "month", "equipment", "status"]),
      b("open_only"),
      b("invoiced_in_period"),
    ],
  },
  {
    key: "rental",
    group: "operations",
    params: [e("view", ["utilisation", "revenue", "damages", "deposits"]), e("group_by", ["unit", "category", "formula", "line_kind", "status", "mode", "day", "week", "month"])],
  },
];

export const REPORT_GROUPS: readonly ReportGroup[] = ["harbour", "money", "customers", "operations"];

export function reportDef(key: string): ReportDef | undefined {
  return REPORTS.find((r) => r.key === key);
}

/** Query names a report page keeps in the URL but does not offer as a field (drill filters). */
export const PASSTHROUGH = ["customer_id", "item_id", "map_id", "structure_id", "group_id", "category", "area_id", "meter_id", "contract_id", "employee_id", "work_order_id", "work_type_id", "equipment_id", "unit_id", "formula_id", "threshold_bp"] as const;
