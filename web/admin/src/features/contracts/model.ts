// Pure reckonings of the contracts pages: the termination charge the server will compute, the
// instalments' sum checked against the contract's total, and who is on a charter's berths.

/** a × num ÷ den rounded half to even, in integers (den > 0). */
export function mulRat(a: number, num: number, den: number): number {
  const p = BigInt(a) * BigInt(num);
  const d = BigInt(den);
  let q = p / d;
  const r = p - q * d;
  const twice = (r < 0n ? -r : r) * 2n;
  if (twice > d || (twice === d && q % 2n !== 0n)) q += p < 0n ? -1n : 1n;
  return Number(q);
}

/** Nights from one civil date to another (exclusive end). */
export function nightsBetween(from: string, to: string): number {
  return Math.round((Date.parse(`${to}T00:00:00Z`) - Date.parse(`${from}T00:00:00Z`)) / 86_400_000);
}

export interface TerminationInput {
  totalCents: number;
  paidCents: number;
  startsOn: string;
  endsOn: string;
  effectiveOn: string;
  penaltyBp?: number;
  refund?: "pro_rata" | "none";
}

/**
 * What terminating on a day charges (positive) or gives back (negative): the penalty on the
 * share of the total for the nights left, less the paid share of those nights when the clause
 * refunds pro rata. Zero when there are no nights left.
 */
export function terminationAmount(i: TerminationInput): number {
  const nights = nightsBetween(i.startsOn, i.endsOn);
  const remaining = Math.min(nightsBetween(i.effectiveOn, i.endsOn), nights);
  if (nights <= 0 || remaining <= 0) return 0;
  const refund = i.refund === "pro_rata" && i.paidCents > 0 ? mulRat(i.paidCents, remaining, nights) : 0;
  const bp = i.penaltyBp ?? 0;
  const penalty = bp > 0 && i.totalCents > 0 ? mulRat(mulRat(i.totalCents, remaining, nights), bp, 10_000) : 0;
  return penalty - refund;
}

export interface LineAllocation {
  status: string;
  contract_line_id?: string;
  vessel_id?: string;
  first_night: string;
  last_night: string;
}

/** The boat a berth line carries on a night, or on the first night after it that it is held. */
export function boatOnLine(allocations: readonly LineAllocation[], lineId: string, night: string): string | undefined {
  return allocations
    .filter((a) => a.status === "active" && a.contract_line_id === lineId && a.last_night >= night)
    .sort((a, b) => a.first_night.localeCompare(b.first_night))[0]?.vessel_id;
}

/** A charter rotation's assignments: only the lines whose chosen boat differs from the one they carry from that night. */
export function rotationAssignments(
  lineIds: readonly string[],
  allocations: readonly LineAllocation[],
  night: string,
  chosen: Readonly<Record<string, string | undefined>>,
): { line_id: string; vessel_id: string }[] {
  return lineIds.flatMap((id) => {
    const v = chosen[id];
    return v !== undefined && v !== boatOnLine(allocations, id, night) ? [{ line_id: id, vessel_id: v }] : [];
  });
}

export interface CategorySolution {
  key: string;
  score: number;
  segments: readonly { resource_id: string; resource_type: string }[];
}

/**
 * The search's places grouped by the berth category of their berth, in the order of the categories
 * given, each group's places best first as the search ranked them. Only single-berth places count:
 * a quote by category promises one berth of that category, not a stay split across two.
 */
export function byCategory<S extends CategorySolution>(
  solutions: readonly S[],
  classOf: ReadonlyMap<string, string>,
  categories: readonly string[],
): { category: string; solutions: S[] }[] {
  const groups = new Map<string, S[]>(categories.map((c) => [c, []]));
  for (const s of solutions) {
    if (s.segments.length !== 1 || s.segments[0]!.resource_type !== "berth") continue;
    const c = classOf.get(s.segments[0]!.resource_id);
    if (c !== undefined) groups.get(c)?.push(s);
  }
  return [...groups].filter(([, list]) => list.length > 0).map(([category, list]) => ({ category, solutions: list }));
}

export interface OutNight {
  from: string;
  to: string;
  berthId?: string;
}

/** Why a stretch cannot be sent, or undefined: nights in order and inside the contract's stay. */
export function outNightProblem(o: OutNight, startsOn: string, endsOn: string): "order" | "outside" | undefined {
  if (!o.from || !o.to || o.to < o.from) return "order";
  if (o.from < startsOn || o.to >= endsOn) return "outside";
  return undefined;
}
