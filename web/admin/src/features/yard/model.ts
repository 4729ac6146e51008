// The work order's state machine as the board needs it: which action moves an order from one
// column to another. "invoice" is not here: an order is invoiced only by its final billing.
import type { WorkOrderAction, WorkOrderStatus } from "./api";

const MOVES: readonly (readonly [WorkOrderStatus, WorkOrderAction, WorkOrderStatus])[] = [
  ["planned", "start", "in_progress"],
  ["in_progress", "hold", "on_hold"],
  ["on_hold", "resume", "in_progress"],
  ["in_progress", "complete", "completed"],
  ["completed", "reopen", "in_progress"],
  ["completed", "deliver", "delivered"],
  ["planned", "cancel", "cancelled"],
  ["in_progress", "cancel", "cancelled"],
  ["on_hold", "cancel", "cancelled"],
];

/** The action that takes an order from `from` to `to`, or undefined when no move does. */
export function actionBetween(from: WorkOrderStatus, to: WorkOrderStatus): WorkOrderAction | undefined {
  return MOVES.find(([f, , t]) => f === from && t === to)?.[1];
}

/** The moves open to an order in `from`, in the table's order. */
export function movesFrom(from: WorkOrderStatus): { action: WorkOrderAction; to: WorkOrderStatus }[] {
  return MOVES.filter(([f]) => f === from).map(([, action, to]) => ({ action, to }));
}

/** The civil dates from `from` for `days` days. */
export function daysFrom(from: string, days: number): string[] {
  const out: string[] = [];
  const d = new Date(`${from}T12:00:00Z`);
  for (let i = 0; i < days; i++) {
    out.push(d.toISOString().slice(0, 10));
    d.setUTCDate(d.getUTCDate() + 1);
  }
  return out;
}

/** The Monday of the week of a civil date. */
export function mondayOf(date: string): string {
  const d = new Date(`${date}T12:00:00Z`);
  const back = (d.getUTCDay() + 6) % 7;
  d.setUTCDate(d.getUTCDate() - back);
  return d.toISOString().slice(0, 10);
}

/** A quarter-hour slot of the lifting grid (0 = 00:00) as "HH:MM". */
export function slotTime(slot: number): string {
  const m = slot * 15;
  return `${String(Math.floor(m / 60)).padStart(2, "0")}:${String(m % 60).padStart(2, "0")}`;
}

/** Hours typed by a person ("7,5", "7.5", "8") as thousandths of an hour, or undefined. */
export function parseHours(text: string): number | undefined {
  const s = text.trim().replace(",", ".");
  if (!/^\d{1,3}(\.\d{1,3})?$/.test(s)) return undefined;
  const [whole, frac = ""] = s.split(".");
  const milli = Number(whole) * 1000 + Number(frac.padEnd(3, "0"));
  return milli > 0 ? milli : undefined;
}

/** The index of the package line a formula issue's field names ("lines[2].qty_formula" → 2). */
export function issueLine(field: string | undefined): number | undefined {
  const m = /^lines\[(\d+)\]\./.exec(field ?? "");
  return m ? Number(m[1]) : undefined;
}
