// The registry's closed lists that the routes' search parameters check too, apart from the
// registry's operations: the routes travel in the console's first download.
import type { Schemas } from "@vorlo/shared/api/client";

type CustomerCategory = Schemas["CustomerCategory"];
type HullType = Schemas["HullType"];
type DeadlineUrgency = Schemas["DeadlineUrgency"];

export const CATEGORIES: readonly CustomerCategory[] = ["member", "resident", "affiliated", "charter", "yard"];
export const HULL_TYPES: readonly HullType[] = [
  "monohull_motor",
  "monohull_sail",
  "catamaran",
  "trimaran",
  "rib",
  "gozzo",
  "other",
];
export const URGENCIES: readonly DeadlineUrgency[] = ["overdue", "due_soon", "later"];
