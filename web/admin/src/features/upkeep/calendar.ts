// The month of the task calendar: its days in order, and the tasks that fall on each (the day a
// task is due, or the nights it is scheduled for).

export interface Dated {
  id: string;
  due_on?: string;
  scheduled_from?: string;
  scheduled_to?: string;
}

/** The month after or before "YYYY-MM". */
export function shiftMonth(month: string, by: number): string {
  const [y, m] = month.split("-").map(Number) as [number, number];
  const total = y * 12 + (m - 1) + by;
  return `${Math.floor(total / 12)}-${String((total % 12) + 1).padStart(2, "0")}`;
}

export function daysOf(month: string): string[] {
  const [y, m] = month.split("-").map(Number) as [number, number];
  const n = new Date(Date.UTC(y, m, 0)).getUTCDate();
  return Array.from({ length: n }, (_, i) => `${month}-${String(i + 1).padStart(2, "0")}`);
}

/** The days of the month that have tasks, each with its tasks; a task scheduled over several nights is on each. */
export function tasksByDay<T extends Dated>(month: string, tasks: readonly T[]): [string, T[]][] {
  const out = new Map<string, T[]>();
  for (const day of daysOf(month)) {
    for (const t of tasks) {
      const scheduled = t.scheduled_from !== undefined && t.scheduled_from <= day && day <= (t.scheduled_to ?? t.scheduled_from);
      const due = t.scheduled_from === undefined && t.due_on === day;
      if (scheduled || due) out.set(day, [...(out.get(day) ?? []), t]);
    }
  }
  return [...out.entries()];
}
