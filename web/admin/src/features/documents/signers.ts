// Whom the office can confirm as signed on paper: every signer not yet signed on a paper request;
// on a request signed through its own channel (a code by e-mail, a provider, the screen) only the
// marina's own signer, since the others sign there.
import type { SignatureRequest, Signer } from "./api";

export function paperSigners(r: Pick<SignatureRequest, "driver" | "status" | "signers">): Signer[] {
  if (r.status !== "sent" && r.status !== "partially_signed") return [];
  return r.signers.filter((s) => s.status !== "signed" && s.status !== "declined" && (r.driver === "paper" || s.role === "marina"));
}
