// The terms a storage contract may set apart from the marina's defaults, as the new-contract form
// holds them: each choice "" keeps the marina's default, so only what was changed is sent.
import type { Schemas } from "@vorlo/shared/api/client";

export type Choice = "" | "yes" | "no";

export interface PolicyValues {
  release_policy: "" | "never" | "with_consent";
  reprice_on_move: Choice;
  allow_segments: Choice;
  /** Days of notice a cancellation needs, as typed. */
  cancel_notice_days: number | string;
  /** The cancellation penalty in percent of the price, as typed (two decimals at most). */
  cancel_penalty_pct: number | string;
  cancel_refund: "" | "pro_rata" | "none";
  renewal_tacit: Choice;
  renewal_notice_days: number | string;
  sepa: Choice;
}

export const NO_POLICY: PolicyValues = {
  release_policy: "",
  reprice_on_move: "",
  allow_segments: "",
  cancel_notice_days: "",
  cancel_penalty_pct: "",
  cancel_refund: "",
  renewal_tacit: "",
  renewal_notice_days: "",
  sepa: "",
};

const flag = (c: Choice) => (c === "" ? undefined : c === "yes");
const whole = (v: number | string) => (v === "" || !Number.isFinite(Number(v)) ? undefined : Math.round(Number(v)));

/** The policy a filled form sends, or none when every term keeps the marina's default. */
export function policyOf(v: PolicyValues): Schemas["ContractPolicy"] | undefined {
  const out: Schemas["ContractPolicy"] = {};
  if (v.release_policy !== "") out.release_policy = v.release_policy;
  if (flag(v.reprice_on_move) !== undefined) out.reprice_on_move = flag(v.reprice_on_move);
  if (flag(v.allow_segments) !== undefined) out.allow_segments = flag(v.allow_segments);
  const notice = whole(v.cancel_notice_days);
  // Percent with two decimals to basis points, in integers: 12,5 % is 1250.
  const penalty = v.cancel_penalty_pct === "" || !Number.isFinite(Number(v.cancel_penalty_pct)) ? undefined : Math.round(Number(v.cancel_penalty_pct) * 100);
  const refund = v.cancel_refund === "" ? undefined : v.cancel_refund;
  if (notice !== undefined || penalty !== undefined || refund !== undefined)
    out.cancellation = { ...(notice !== undefined ? { notice_days: notice } : {}), ...(penalty !== undefined ? { penalty_bp: penalty } : {}), ...(refund !== undefined ? { refund } : {}) };
  const tacit = flag(v.renewal_tacit);
  const renewalNotice = whole(v.renewal_notice_days);
  if (tacit !== undefined || renewalNotice !== undefined) out.renewal = { ...(tacit !== undefined ? { tacit } : {}), ...(renewalNotice !== undefined ? { notice_days: renewalNotice } : {}) };
  if (flag(v.sepa) !== undefined) out.payment = { sepa: flag(v.sepa) };
  return Object.keys(out).length === 0 ? undefined : out;
}

/** The form field a server's policy field error belongs to. */
export const POLICY_FIELDS: Record<string, keyof PolicyValues> = {
  "policy.release_policy": "release_policy",
  "policy.reprice_on_move": "reprice_on_move",
  "policy.allow_segments": "allow_segments",
  "policy.cancellation.notice_days": "cancel_notice_days",
  "policy.cancellation.penalty_bp": "cancel_penalty_pct",
  "policy.cancellation.refund": "cancel_refund",
  "policy.cancellation": "cancel_notice_days",
  "policy.renewal.tacit": "renewal_tacit",
  "policy.renewal.notice_days": "renewal_notice_days",
  "policy.renewal": "renewal_notice_days",
  "policy.payment.sepa": "sepa",
  "policy.payment": "sepa",
  policy: "release_policy",
};

/** The form's own checks: whole days from 0, a penalty from 0 to 100 %. */
export function policyErrors(v: PolicyValues): Partial<Record<keyof PolicyValues, "days" | "percent">> {
  const out: Partial<Record<keyof PolicyValues, "days" | "percent">> = {};
  for (const k of ["cancel_notice_days", "renewal_notice_days"] as const) {
    const x = v[k];
    if (x !== "" && !(Number.isInteger(Number(x)) && Number(x) >= 0)) out[k] = "days";
  }
  const p = v.cancel_penalty_pct;
  if (p !== "" && !(Number(p) >= 0 && Number(p) <= 100)) out.cancel_penalty_pct = "percent";
  return out;
}
