// What the office can do on a renewal proposal in each of its states, as the server's proposal
// state table allows: send while it waits for an answer (again once sent), accept once the
// customer has it, decline before an answer, and take back one the preview excluded.
import type { ProposalStep } from "./api";

/** Why a preview leaves a contract out, in the order the board lists them. */
export const EXCLUSION_REASONS = ["arrears", "insurance_expired", "already_renewed", "no_price", "berth_unavailable", "manual"] as const;

export function stepsOf(p: { status: string }): ProposalStep[] {
  switch (p.status) {
    case "proposed":
      return ["send", "decline"];
    case "sent":
      return ["send", "accept", "decline"];
    case "excluded":
      return ["include"];
    default:
      return [];
  }
}
