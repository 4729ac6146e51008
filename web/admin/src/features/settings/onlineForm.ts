// The online booking settings as the form edits them: shares in percent rather than basis
// points, the approval length in metres rather than centimetres, weekdays as the checkbox
// group's strings. The field names are the server's, so its field errors land on their fields.
import type { OnlineSettings, OnlineSettingsInput } from "./api";

type Num = number | "";

export interface OnlineValues {
  rules: {
    min_nights: Num;
    max_nights: Num;
    min_advance_hours: Num;
    max_advance_days: Num;
    arrival_from: string;
    arrival_to: string;
    closed_weekdays: string[];
  };
  payment_mode: OnlineSettings["payment_mode"];
  /** Percent of the stay total. */
  deposit_bp: Num;
  refund_as: OnlineSettings["refund_as"];
  late_payment_recovery: boolean;
  allow_without_provider: boolean;
  max_live_holds: Num;
  /** Refund shares in percent. */
  cancellation_tiers: { min_days_before: Num; refund_bp: Num }[];
  /** The length limit in metres; empty for none. */
  approval: { always: boolean; loa_over_cm: Num; group_ids: string[]; hold_hours: Num };
  required_fields: { documents: string[]; documents_later: boolean; people_on_board: boolean; phone: boolean };
  reveal_berth: OnlineSettings["reveal_berth"];
  theme_preset: string;
  hide_header_in_embed: boolean;
  show_feet: boolean;
  arrival_info: { vhf_channel: string; phone: string; rules_url: string; text: { it: string; en: string } };
}

export const DOCUMENT_KINDS = [
  "boating_licence",
  "navigation_licence",
  "insurance_policy",
  "registration_certificate",
  "identity_card",
] as const;

/** Basis points as percent, exactly: 3333 bp is 33.33 %. */
export const percentOf = (bp: number): number => bp / 100;

/** Percent as whole basis points; a share typed with more than two decimals is rounded. */
export const bpOf = (percent: number): number => Math.round(percent * 100);

export function onlineValues(s: OnlineSettings): OnlineValues {
  const loa = s.approval.loa_over_cm;
  return {
    rules: {
      ...s.rules,
      closed_weekdays: s.rules.closed_weekdays.map(String),
    },
    payment_mode: s.payment_mode,
    deposit_bp: percentOf(s.deposit_bp),
    refund_as: s.refund_as,
    late_payment_recovery: s.late_payment_recovery,
    allow_without_provider: s.allow_without_provider,
    max_live_holds: s.max_live_holds,
    cancellation_tiers: s.cancellation_tiers.map((x) => ({ min_days_before: x.min_days_before, refund_bp: percentOf(x.refund_bp) })),
    approval: {
      always: s.approval.always,
      loa_over_cm: loa === undefined ? "" : loa / 100,
      group_ids: [...s.approval.group_ids],
      hold_hours: s.approval.hold_hours,
    },
    required_fields: { ...s.required_fields, documents: [...s.required_fields.documents] },
    reveal_berth: s.reveal_berth,
    theme_preset: s.theme_preset,
    hide_header_in_embed: s.hide_header_in_embed,
    show_feet: s.show_feet,
    arrival_info: {
      vhf_channel: s.arrival_info?.vhf_channel ?? "",
      phone: s.arrival_info?.phone ?? "",
      rules_url: s.arrival_info?.rules_url ?? "",
      text: { it: s.arrival_info?.text?.it ?? "", en: s.arrival_info?.text?.en ?? "" },
    },
  };
}

/** The fields a number is required in; the form marks an empty one before anything is sent. */
export const REQUIRED_NUMBERS = [
  "rules.min_nights",
  "rules.max_nights",
  "rules.min_advance_hours",
  "rules.max_advance_days",
  "deposit_bp",
  "max_live_holds",
  "approval.hold_hours",
] as const;

const int = (n: Num): number => (n === "" ? 0 : Math.round(n));

/** The settings to send: the whole record, since the server replaces it in one go. */
export function onlineInputOf(v: OnlineValues): OnlineSettingsInput {
  const text = { it: v.arrival_info.text.it.trim(), en: v.arrival_info.text.en.trim() };
  const info: NonNullable<OnlineSettingsInput["arrival_info"]> = {};
  if (v.arrival_info.vhf_channel.trim() !== "") info.vhf_channel = v.arrival_info.vhf_channel.trim();
  if (v.arrival_info.phone.trim() !== "") info.phone = v.arrival_info.phone.trim();
  if (v.arrival_info.rules_url.trim() !== "") info.rules_url = v.arrival_info.rules_url.trim();
  if (text.it !== "" || text.en !== "") info.text = text.en === "" ? { it: text.it } : text;
  return {
    rules: {
      min_nights: int(v.rules.min_nights),
      max_nights: int(v.rules.max_nights),
      min_advance_hours: int(v.rules.min_advance_hours),
      max_advance_days: int(v.rules.max_advance_days),
      arrival_from: v.rules.arrival_from.trim(),
      arrival_to: v.rules.arrival_to.trim(),
      closed_weekdays: v.rules.closed_weekdays.map(Number).sort((a, b) => a - b),
    },
    payment_mode: v.payment_mode,
    deposit_bp: v.deposit_bp === "" ? 0 : bpOf(v.deposit_bp),
    refund_as: v.refund_as,
    late_payment_recovery: v.late_payment_recovery,
    allow_without_provider: v.allow_without_provider,
    max_live_holds: int(v.max_live_holds),
    cancellation_tiers: v.cancellation_tiers.map((x) => ({
      min_days_before: int(x.min_days_before),
      refund_bp: x.refund_bp === "" ? 0 : bpOf(x.refund_bp),
    })),
    approval: {
      always: v.approval.always,
      group_ids: v.approval.group_ids,
      hold_hours: int(v.approval.hold_hours),
      ...(v.approval.loa_over_cm === "" ? {} : { loa_over_cm: Math.round(v.approval.loa_over_cm * 100) }),
    },
    required_fields: v.required_fields,
    reveal_berth: v.reveal_berth,
    theme_preset: v.theme_preset.trim(),
    hide_header_in_embed: v.hide_header_in_embed,
    show_feet: v.show_feet,
    arrival_info: info,
  };
}
