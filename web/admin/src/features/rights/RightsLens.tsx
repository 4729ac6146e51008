// The rights' lens on the harbour map: each berth drawn by who holds it on the night — the marina,
// a right holder, or a holder's mandate to the marina — with unpaid fees marked. The route lays
// it over the harbour's map; this file gives the switch, its legend and each berth's look.
import { Group, Switch, Text } from "@mantine/core";
import { stateBackground, STATE_LOOK, type OccupancyState } from "@vorlo/shared/ui/occupancy";
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";
import type { Schemas } from "@vorlo/shared/api/client";

type Item = Schemas["MapRightsItem"];
type Status = Item["status"];

/** The legend's state each holding is drawn with: a holder's berth in the right holder's colour. */
export const RIGHT_STATE: Record<Status, OccupancyState> = { marina: "free", holder: "owner", mandate: "released" };

export interface RightLook {
  state: OccupancyState;
  unpaid: boolean;
  /** What the berth's accessible name says after its code. */
  text: string;
}

/** Each berth's look under the lens, by berth id; berths the answer does not name are the marina's. */
export function rightLooks(t: TFunction, items: readonly Item[]): Map<string, RightLook> {
  const out = new Map<string, RightLook>();
  for (const i of items) {
    const parts = [t(`rights.lens.states.${i.status}`)];
    if (i.unpaid_fees) parts.push(t("rights.lens.unpaid"));
    out.set(i.berth_id, { state: RIGHT_STATE[i.status], unpaid: i.unpaid_fees, text: parts.join(", ") });
  }
  return out;
}

export function RightsLensControl(props: { on: boolean; onChange: (on: boolean) => void; counts?: Partial<Record<Status, number>> }) {
  const { t } = useTranslation();
  return (
    <Group gap="md" wrap="wrap" data-testid="rights-lens">
      <Switch label={t("rights.lens.toggle")} checked={props.on} onChange={(e) => props.onChange(e.currentTarget.checked)} />
      {props.on && (
        <Group gap="sm" wrap="wrap" role="list" aria-label={t("rights.lens.legend")}>
          {(["holder", "mandate", "marina"] as const).map((s) => (
            <Group key={s} gap={6} role="listitem" wrap="nowrap">
              <span aria-hidden style={{ width: 18, height: 12, borderRadius: 2, background: stateBackground(RIGHT_STATE[s]), border: `1.5px solid ${STATE_LOOK[RIGHT_STATE[s]].stroke}` }} />
              <Text size="sm">
                {t(`rights.lens.states.${s}`)}
                {props.counts?.[s] !== undefined ? ` (${props.counts[s]})` : ""}
              </Text>
            </Group>
          ))}
          <Text size="sm" c="gray.7">
            {t("rights.lens.unpaidHint")}
          </Text>
        </Group>
      )}
    </Group>
  );
}

/** The lens's texts, added by the harbour's route (the rights pages' own texts stay in their chunk). */
export const rightsLensTexts = {
  it: {
    rights: {
      lens: {
        toggle: "Lente dei diritti d'ormeggio",
        legend: "Legenda dei diritti",
        states: { holder: "Di un titolare", mandate: "In mandato al porto", marina: "Del porto" },
        unpaid: "canoni non pagati",
        unpaidHint: "Il segno rosso indica canoni non pagati.",
      },
    },
  },
  en: {
    rights: {
      lens: {
        toggle: "Berth rights lens",
        legend: "Rights legend",
        states: { holder: "A right holder's", mandate: "Mandated to the marina", marina: "The marina's" },
        unpaid: "unpaid fees",
        unpaidHint: "The red mark means unpaid fees.",
      },
    },
  },
};
