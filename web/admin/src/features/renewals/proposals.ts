// What the office can do on a renewal proposal in each of its states, as the server's proposal
// state table allows: send while it waits for an answer (again once sent), accept once the
// customer has it, decline before an answer, and take back one the preview excluded.
import type { ProposalStep } from "./api";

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
