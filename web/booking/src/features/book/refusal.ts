// What the server's refusals of the booking flow mean for the guest: one sentence each, placed
// on the step it concerns.
import type { TFunction } from "i18next";
import type { ProblemDocument } from "@vorlo/shared/api/problem";

export type Step = "search" | "quote" | "details" | "pay";

export interface Refusal {
  /** The step whose inputs the guest has to change. */
  step: Step;
  /** The sentence that says what happened and what to do. */
  text: string;
  /** Field errors by form field name. */
  fields: Record<string, string>;
}

const FIELD_RULES: Record<string, Step> = {
  arrival: "search",
  loa_cm: "search",
  beam_cm: "search",
  draft_cm: "search",
  services: "quote",
  consents: "details",
  "consents.marketing_version": "details",
  details: "details",
  documents: "details",
  type: "details",
};

/** The refusal of a problem that arose on `at`. */
export function refusalOf(t: TFunction, p: ProblemDocument, at: Step): Refusal {
  const fields: Record<string, string> = {};
  const first = p.errors?.[0];
  switch (p.type) {
    case "booking_rules": {
      const key = first ? `book.rules.${first.field}.${first.code}` : "";
      const text = first ? t(key, { defaultValue: t("book.rules.generic") }) : t("book.rules.generic");
      const step = (first && FIELD_RULES[first.field]) ?? at;
      if (first) fields[first.field] = text;
      return { step, text, fields };
    }
    case "booking_unavailable":
      return { step: at === "search" ? "search" : "quote", text: t("book.refused.unavailable"), fields };
    case "hold_expired":
      return { step: "quote", text: t("book.refused.holdExpired"), fields };
    case "booking_busy":
      return { step: at, text: t("book.refused.busy"), fields };
    case "link_invalid":
      return { step: "search", text: t("book.refused.linkInvalid"), fields };
    case "consent_required":
      return { step: "details", text: t("book.refused.consent"), fields: { consents: t("book.refused.consent") } };
    case "text_outdated":
      return { step: "details", text: t("book.refused.textOutdated"), fields };
    case "provider_disabled":
      return { step: "pay", text: t("book.refused.noProvider"), fields };
    case "validation_failed": {
      for (const e of p.errors ?? []) fields[e.field] = t(`book.invalid.${e.code}`, { defaultValue: e.message || t("book.invalid.invalid") });
      return { step: at, text: t("book.refused.invalid"), fields };
    }
    default:
      return {
        step: at,
        text: t(`problems.${p.type}`, { defaultValue: p.title }) + (p.request_id ? ` (${t("common.requestId", { id: p.request_id })})` : ""),
        fields,
      };
  }
}
