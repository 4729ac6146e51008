// The rights' lens on the harbour map: each berth drawn by who holds it on the night — the marina,
// a right holder, or a holder's mandate to the marina — with unpaid fees marked. The route lays
// it over the harbour's map; this file gives the switch, its legend and each berth's look. With a
// holder picked, the lens marks that holder's berths (held or mandated to the marina) and draws
// every other berth plain.
import { Button, Group, Switch, Text } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { CustomerPicker } from "@vorlo/shared/ui/CustomerPicker";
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

/**
 * Each berth's look with one holder picked: the berths of the rights in `rightIds` in the right
 * holder's colour, named for the holder; the others plain, keeping what the lens says of them.
 */
export function holderLooks(t: TFunction, items: readonly Item[], rightIds: ReadonlySet<string>, name: string): Map<string, RightLook> {
  const out = new Map<string, RightLook>();
  for (const i of items) {
    const held = i.right_id !== undefined && rightIds.has(i.right_id) && i.status !== "marina";
    const parts = held ? [t("rights.lens.ofHolder", { name })] : [t(`rights.lens.states.${i.status}`)];
    if (held && i.status === "mandate") parts.push(t("rights.lens.mandated"));
    if (i.unpaid_fees) parts.push(t("rights.lens.unpaid"));
    out.set(i.berth_id, { state: held ? "owner" : "free", unpaid: i.unpaid_fees, text: parts.join(", ") });
  }
  return out;
}

export interface HolderPick {
  api: Api;
  marinaId: string;
  id: string | undefined;
  name: string | undefined;
  onChange: (id: string | undefined, name: string | undefined) => void;
  /** The berths of the map the holder holds, once known. */
  berths?: readonly { id: string; code: string }[];
  /** Opens a berth of the holder on the map. */
  onBerth?: (berthId: string) => void;
}

export function RightsLensControl(props: {
  on: boolean;
  onChange: (on: boolean) => void;
  counts?: Partial<Record<Status, number>>;
  holder?: HolderPick;
}) {
  const { t } = useTranslation();
  const h = props.holder;
  const picked = props.on && h?.id !== undefined;
  return (
    <Group gap="md" wrap="wrap" align="flex-end" data-testid="rights-lens">
      <Switch label={t("rights.lens.toggle")} checked={props.on} onChange={(e) => props.onChange(e.currentTarget.checked)} mb={8} />
      {props.on && h && (
        <CustomerPicker api={h.api} marinaId={h.marinaId} label={t("rights.lens.holder")} value={h.id} valueName={h.name} onChange={h.onChange} w={260} />
      )}
      {picked && (
        <Button variant="default" size="sm" onClick={() => h.onChange(undefined, undefined)}>
          {t("rights.lens.allHolders")}
        </Button>
      )}
      {picked && (
        <Group gap="sm" wrap="wrap" role="list" aria-label={t("rights.lens.legend")} mb={8}>
          <Group gap={6} role="listitem" wrap="nowrap">
            <span aria-hidden style={{ width: 18, height: 12, borderRadius: 2, background: stateBackground("owner"), border: `1.5px solid ${STATE_LOOK.owner.stroke}` }} />
            <Text size="sm">
              {t("rights.lens.ofHolder", { name: h.name ?? "…" })}
              {h.berths !== undefined ? ` (${h.berths.length})` : ""}
            </Text>
          </Group>
          {h.berths !== undefined && h.berths.length > 0 && (
            <Group gap={4} role="listitem" wrap="wrap" aria-label={t("rights.lens.holderBerths")}>
              {h.berths.slice(0, 24).map((b) => (
                <Button key={b.id} size="compact-xs" variant="default" onClick={() => h.onBerth?.(b.id)}>
                  {b.code}
                </Button>
              ))}
              {h.berths.length > 24 && <Text size="sm">{t("rights.lens.more", { n: h.berths.length - 24 })}</Text>}
            </Group>
          )}
          <Group gap={6} role="listitem" wrap="nowrap">
            <span aria-hidden style={{ width: 18, height: 12, borderRadius: 2, background: stateBackground("free"), border: `1.5px solid ${STATE_LOOK.free.stroke}` }} />
            <Text size="sm">{t("rights.lens.others")}</Text>
          </Group>
          {h.berths?.length === 0 && (
            <Text size="sm" c="gray.7" role="status">
              {t("rights.lens.noBerths", { name: h.name ?? "" })}
            </Text>
          )}
        </Group>
      )}
      {props.on && !picked && (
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
        holder: "Posti di un titolare",
        ofHolder: "Di {{name}}",
        mandated: "in mandato al porto",
        others: "Altri posti",
        allHolders: "Tutti i titolari",
        holderBerths: "I suoi posti",
        more: "e altri {{n}}",
        noBerths: "{{name}} non ha posti su questa mappa in questo giorno.",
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
        holder: "A holder's berths",
        ofHolder: "Held by {{name}}",
        mandated: "mandated to the marina",
        others: "Other berths",
        allHolders: "All holders",
        holderBerths: "Their berths",
        more: "and {{n}} more",
        noBerths: "{{name}} holds no berth on this map on this day.",
      },
    },
  },
};
