// The console's areas, in navigation order, and the permissions that open each (any one).
import {
  IconAnchor,
  IconBuildingWarehouse,
  IconCalendarStats,
  IconCash,
  IconChartBar,
  IconCurrencyEuro,
  IconFileText,
  IconGauge,
  IconKey,
  IconReceipt,
  IconSailboat,
  IconSettings,
  IconTool,
  IconUsers,
  IconCrane,
  type Icon,
} from "@tabler/icons-react";

export interface Area {
  id: string;
  icon: Icon;
  permissions: readonly string[];
}

export const AREAS: readonly Area[] = [
  { id: "harbour", icon: IconAnchor, permissions: ["map.view", "harbor.configure"] },
  { id: "occupancy", icon: IconCalendarStats, permissions: ["map.view", "occupancy.move", "transits.desk"] },
  { id: "registry", icon: IconUsers, permissions: ["customers.read"] },
  { id: "pricing", icon: IconCurrencyEuro, permissions: ["pricing.read", "pricing.configure"] },
  { id: "contracts", icon: IconFileText, permissions: ["contracts.read"] },
  { id: "billing", icon: IconReceipt, permissions: ["charges.manage", "charges.export"] },
  { id: "cash", icon: IconCash, permissions: ["payments.collect_cash"] },
  { id: "rights", icon: IconKey, permissions: ["rights.manage"] },
  { id: "yard", icon: IconCrane, permissions: ["yard.read", "yard.manage", "yard.timesheets"] },
  { id: "rental", icon: IconSailboat, permissions: ["rental.manage"] },
  { id: "storage", icon: IconBuildingWarehouse, permissions: ["storage.read", "storage.manage"] },
  { id: "upkeep", icon: IconTool, permissions: ["maintenance.manage", "maintenance.report"] },
  { id: "sensors", icon: IconGauge, permissions: ["map.view"] },
  {
    id: "reports",
    icon: IconChartBar,
    permissions: ["reports.all", "reports.operational", "reports.yard", "reports.rental"],
  },
  { id: "settings", icon: IconSettings, permissions: ["marina.configure", "users.manage", "templates.configure"] },
];

export function grantedAreas(permissions: readonly string[]): Area[] {
  const have = new Set(permissions);
  return AREAS.filter((a) => a.permissions.some((p) => have.has(p)));
}
