// What the planner keeps in its address. The route validates with it, so the planner stays out
// of the console's first chunk.
import { isCivilDate } from "./dates";

export const NIGHT_CHOICES = [14, 30, 90, 365] as const;

export interface PlannerSearch {
  map?: string;
  from?: string;
  nights?: number;
  alloc?: string;
  day?: string;
}

/** The planner's URL state from whatever the address holds: bad values are dropped. */
export function parsePlannerSearch(s: Record<string, unknown>): PlannerSearch {
  const nights = Number(s.nights);
  return {
    map: typeof s.map === "string" && s.map !== "" ? s.map : undefined,
    from: isCivilDate(s.from) ? s.from : undefined,
    nights: Number.isInteger(nights) && nights >= 1 && nights <= 400 ? nights : undefined,
    alloc: typeof s.alloc === "string" && s.alloc !== "" ? s.alloc : undefined,
    day: isCivilDate(s.day) ? s.day : undefined,
  };
}
