// Where a sensor device is placed, as its form holds it and as the device operations take it: a
// berth, a stretch of a linear dynamic area (metres from the area's start, the server's segment in
// centimetres, end excluded), or a pedestal, whole or one socket of it.
import type { Schemas } from "@vorlo/shared/api/client";

export const PLACE_TYPES = ["berth", "dynamic_area", "pedestal"] as const;
export type PlaceType = (typeof PLACE_TYPES)[number];

export interface PlaceValues {
  resource_type: PlaceType;
  resource_id: string;
  /** Metres from the start of the area, as typed; only for a dynamic area. */
  from_m: number | string;
  to_m: number | string;
  /** A socket code of the pedestal, empty for the whole pedestal. */
  socket: string;
}

type Placement = Pick<Schemas["SensorDeviceInput"], "resource_type" | "resource_id" | "from_cm" | "to_cm" | "pedestal_socket">;

const cm = (m: number | string) => Math.round(Number(m) * 100);

/** The form's values of a device's placement; a new device starts on a berth. */
export function placeValuesOf(d: Schemas["SensorDevice"] | undefined): PlaceValues {
  const type = (PLACE_TYPES as readonly string[]).includes(d?.resource_type ?? "") ? (d!.resource_type as PlaceType) : "berth";
  return {
    resource_type: type,
    resource_id: d?.resource_id ?? "",
    from_m: d?.from_cm === undefined ? "" : d.from_cm / 100,
    to_m: d?.to_cm === undefined ? "" : d.to_cm / 100,
    socket: d?.pedestal_socket ?? "",
  };
}

/** The placement members a create sends: the segment only for an area, the socket only for a pedestal. */
export function placementOf(v: PlaceValues): Placement {
  const base = { resource_type: v.resource_type, resource_id: v.resource_id };
  if (v.resource_type === "dynamic_area") return { ...base, from_cm: cm(v.from_m), to_cm: cm(v.to_m) };
  if (v.resource_type === "pedestal") return v.socket === "" ? base : { ...base, pedestal_socket: v.socket };
  return base;
}

/**
 * The placement members an update sends: nothing when the place is the one the device has (so
 * the device keeps what it knew about it), else the whole new place, a pedestal's socket sent
 * empty to mean the whole pedestal.
 */
export function placementChange(v: PlaceValues, d: Schemas["SensorDevice"]): Partial<Placement> {
  const now = placeValuesOf(d);
  const next = placementOf(v);
  const was = placementOf(now);
  const same =
    next.resource_type === was.resource_type &&
    next.resource_id === was.resource_id &&
    next.from_cm === was.from_cm &&
    next.to_cm === was.to_cm &&
    (next.pedestal_socket ?? "") === (was.pedestal_socket ?? "");
  if (same) return {};
  return v.resource_type === "pedestal" ? { ...next, pedestal_socket: v.socket } : next;
}

/** The form's own check of a segment, before the server's: both ends, start before end, at least a metre. */
export function segmentError(v: PlaceValues): "required" | "order" | "short" | null {
  if (v.resource_type !== "dynamic_area") return null;
  if (v.from_m === "" || v.to_m === "") return "required";
  const from = cm(v.from_m);
  const to = cm(v.to_m);
  if (from < 0 || to <= from) return "order";
  if (to - from < 100) return "short";
  return null;
}

/** A device's own point on the map, in metres as typed; empty means "where its place is drawn". */
export interface PointValues {
  x_m: number | string;
  y_m: number | string;
}

export function pointValuesOf(d: Schemas["SensorDevice"] | undefined): PointValues {
  return d === undefined ? { x_m: "", y_m: "" } : { x_m: d.x_cm / 100, y_m: d.y_cm / 100 };
}

/**
 * The map point a save sends: both coordinates in centimetres when both are typed and differ from
 * the device's, nothing otherwise (the server then puts a new device, or one moved to another
 * place, where its place is drawn, and leaves a device that stays put where it was).
 */
export function pointChange(v: PointValues, d: Schemas["SensorDevice"] | undefined): { x_cm?: number; y_cm?: number } {
  if (v.x_m === "" || v.y_m === "") return {};
  const x = cm(v.x_m);
  const y = cm(v.y_m);
  if (d !== undefined && x === d.x_cm && y === d.y_cm) return {};
  return { x_cm: x, y_cm: y };
}

/** The form's own check of the point: both coordinates or neither, never below zero. */
export function pointError(v: PointValues): "both" | "negative" | null {
  if ((v.x_m === "") !== (v.y_m === "")) return "both";
  if (v.x_m !== "" && (Number(v.x_m) < 0 || Number(v.y_m) < 0)) return "negative";
  return null;
}
