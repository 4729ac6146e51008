// The one date check the planner's address needs, kept apart so that the route's validator does not
// pull the planner's geometry into the console's first chunk.

/** Whether a value is a real civil date written YYYY-MM-DD. */
export function isCivilDate(s: unknown): s is string {
  if (typeof s !== "string" || !/^\d{4}-\d{2}-\d{2}$/.test(s)) return false;
  const [y, m, d] = s.split("-").map(Number);
  return new Date(Date.UTC(y!, m! - 1, d!)).toISOString().slice(0, 10) === s;
}
