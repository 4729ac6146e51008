// The watch's reading of one sensor against the occupancy: what the mismatch is, when there is
// one, and the box the lens draws the sensors in.

export type Verdict = "seen_unbooked" | "booked_empty" | "unknown" | "agrees";

export interface Watched {
  physical: "occupied" | "free" | "unknown";
  expectation: "occupied" | "free" | "either" | "none";
  discrepancy: boolean;
}

/**
 * A boat seen where none is booked, a booked place seen empty, a sensor that cannot tell, or
 * agreement. The server's discrepancy flag decides whether they disagree (it knows the grace
 * periods); the states say which way.
 */
export function verdict(e: Watched): Verdict {
  if (!e.discrepancy) return e.physical === "unknown" ? "unknown" : "agrees";
  if (e.physical === "occupied") return "seen_unbooked";
  if (e.physical === "free") return "booked_empty";
  return "unknown";
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The box around the points, with a margin, never empty. */
export function boxOf(points: readonly { x_cm: number; y_cm: number }[], margin = 800): Box {
  if (points.length === 0) return { x: 0, y: 0, w: 1, h: 1 };
  const xs = points.map((p) => p.x_cm);
  const ys = points.map((p) => p.y_cm);
  const x0 = Math.min(...xs) - margin;
  const y0 = Math.min(...ys) - margin;
  return { x: x0, y: y0, w: Math.max(1, Math.max(...xs) + margin - x0), h: Math.max(1, Math.max(...ys) + margin - y0) };
}

/**
 * The side of a sensor's mark: nine tenths of the distance to its nearest neighbour, so marks of
 * neighbouring berths do not cover each other, within `min` and `max`.
 */
export function markSize(points: readonly { x_cm: number; y_cm: number }[], min: number, max: number): number {
  let nearest = Infinity;
  for (let i = 0; i < points.length; i++) {
    for (let j = i + 1; j < points.length; j++) {
      const a = points[i]!;
      const b = points[j]!;
      const d = Math.max(Math.abs(a.x_cm - b.x_cm), Math.abs(a.y_cm - b.y_cm));
      if (d > 0 && d < nearest) nearest = d;
    }
  }
  if (!Number.isFinite(nearest)) return max;
  return Math.min(max, Math.max(min, nearest * 0.9));
}
