// What the sensors page keeps in its URL: the tab, the alerts' state filter, the open device.
import { compact, oneOf, searchText } from "@vorlo/shared/format/searchParams";

export const SENSOR_TABS = ["watch", "devices", "gateways", "sources", "settings"] as const;
export type SensorTab = (typeof SENSOR_TABS)[number];
export const ALERT_STATUSES = ["open", "confirmed", "dismissed", "resolved", "all"] as const;

export interface SensorSearch {
  tab?: SensorTab;
  alerts?: (typeof ALERT_STATUSES)[number];
  device?: string;
  cursor?: string;
}

export function validateSensorSearch(raw: Record<string, unknown>): SensorSearch {
  return compact({
    tab: oneOf(SENSOR_TABS, raw.tab),
    alerts: oneOf(ALERT_STATUSES, raw.alerts),
    device: searchText(raw.device),
    cursor: searchText(raw.cursor),
  });
}
