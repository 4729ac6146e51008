// The search a quote and a contract start from: the customer and the boat, the term and the stay,
// then the solver's free places with the server's prices. Any change of the stay clears the places
// found, so what is chosen always belongs to the dates on screen.
import { Alert, Button, Checkbox, Group, Radio, Select, Stack, Text, TextInput } from "@mantine/core";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useSearch, type OccupancySearchRequest, type OccupancySolution } from "./api";
import { Refusal } from "./ContractDialogs";
import { PartyPicker, addDays, today, useFormat, type Party } from "./common";
import { TERMS } from "./search";

export type Term = (typeof TERMS)[number];

export interface StayPrefill {
  party?: Party;
  arrival?: string;
  departure?: string;
  term?: Term;
}

export function placementsOf(s: OccupancySolution): Schemas["SegmentInput"][] {
  return s.segments.map((g) => ({
    resource_id: g.resource_id,
    resource_type: g.resource_type,
    first_night: g.first_night,
    last_night: g.last_night,
    ...(g.rotation_dd !== undefined ? { rotation_dd: g.rotation_dd } : {}),
    ...(g.x_cm !== undefined ? { x_cm: g.x_cm } : {}),
    ...(g.y_cm !== undefined ? { y_cm: g.y_cm } : {}),
  }));
}

export const codesOf = (s: OccupancySolution) => s.segments.map((g) => g.code).join(" → ");

/** The state of one contract search: who, for which term and nights, and the places chosen. */
export function useStaySearch(api: Api, marinaId: string, pre: StayPrefill = {}) {
  const [party, setParty] = useState<Party>(pre.party ?? {});
  const [term, setTerm] = useState<Term>(pre.term ?? "seasonal");
  const [startsOn, setStartsOn] = useState(pre.arrival ?? today());
  const [endsOn, setEndsOn] = useState(pre.departure ?? addDays(today(), 180));
  const [chosen, setChosen] = useState<string[]>([]);
  const search = useSearch(api, marinaId);
  const badDates = endsOn <= startsOn;
  const ready = party.customerId !== undefined && party.vesselId !== undefined && !badDates;
  const reset = () => (search.reset(), setChosen([]));
  const changing =
    <T,>(set: (v: T) => void) =>
    (v: T) => (set(v), reset());
  return {
    party,
    setParty: changing(setParty),
    term,
    setTerm: changing(setTerm),
    startsOn,
    setStartsOn: changing(setStartsOn),
    endsOn,
    setEndsOn: changing(setEndsOn),
    badDates,
    ready,
    search,
    solutions: search.data?.solutions ?? [],
    chosen,
    setChosen,
    reset,
    /** Asks the solver again for the stay on screen; `limit` widens the answer. */
    run: (limit = 12) => {
      if (!ready) return;
      setChosen([]);
      const body: OccupancySearchRequest = {
        purpose: "contract",
        term,
        arrival: startsOn,
        departure: endsOn,
        vessel_id: party.vesselId,
        customer_id: party.customerId,
        resource_types: ["berth"],
        limit,
      };
      search.mutate(body);
    },
  };
}

export type StaySearch = ReturnType<typeof useStaySearch>;

/**
 * The search's fields and its button; `extra` adds fields beside the dates, `children` is what the
 * answer is chosen with, shown once the solver has answered.
 */
export function StaySearchFields(props: { api: Api; marinaId: string; s: StaySearch; onSearch: () => void; extra?: ReactNode; children?: ReactNode }) {
  const { t } = useTranslation();
  const s = props.s;
  return (
    <>
      <PartyPicker api={props.api} marinaId={props.marinaId} value={s.party} onChange={s.setParty} />
      <Group grow align="flex-start" wrap="wrap">
        <Select
          label={t("contracts.common.term")}
          required
          data={TERMS.map((x) => ({ value: x, label: t(`contracts.terms.${x}`) }))}
          value={s.term}
          onChange={(v) => v && s.setTerm(v as Term)}
          allowDeselect={false}
          comboboxProps={{ withinPortal: true }}
          miw={140}
        />
        <TextInput type="date" label={t("contracts.common.startsOn")} required value={s.startsOn} onChange={(e) => s.setStartsOn(e.currentTarget.value)} miw={140} />
        <TextInput
          type="date"
          label={t("contracts.common.endsOn")}
          required
          value={s.endsOn}
          onChange={(e) => s.setEndsOn(e.currentTarget.value)}
          error={s.badDates ? t("contracts.transit.departureBeforeArrival") : undefined}
          miw={140}
        />
        {props.extra}
      </Group>
      <Group>
        <Button variant={s.solutions.length > 0 ? "default" : "filled"} disabled={!s.ready} loading={s.search.isPending} onClick={props.onSearch}>
          {t("contracts.search.submit")}
        </Button>
      </Group>
      <Refusal error={s.search.error} />
      {s.search.data && props.children}
    </>
  );
}

/** The solver's answers as a list to choose from: one (radio) or up to `max` (checkboxes). */
export function Solutions(props: { solutions: readonly OccupancySolution[]; chosen: string[]; onChange: (keys: string[]) => void; max: number }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  if (props.solutions.length === 0) return <Alert color="yellow">{t("contracts.search.none")}</Alert>;
  const label = (s: OccupancySolution) => (
    <Text span size="sm">
      <Text span fw={600}>
        {codesOf(s)}
      </Text>
      {s.pricing ? ` · ${fmt.money(s.pricing.total_cents)}` : s.pricing_error ? ` · ${t("contracts.search.noPrice")}` : ""}
      {s.fit.warnings.length > 0 && (
        <Text span size="xs" c="gray.8">
          {" "}
          · ⚠ {s.fit.warnings.map((w) => t(`contracts.fit.${w.code}`, { defaultValue: w.code })).join(", ")}
        </Text>
      )}
    </Text>
  );
  if (props.max === 1)
    return (
      <Radio.Group value={props.chosen[0] ?? null} onChange={(v) => props.onChange([v])} label={t("contracts.search.pickOne")} data-testid="solutions">
        <Stack gap={6} mt={4} style={{ maxHeight: 260, overflowY: "auto" }}>
          {props.solutions.map((s) => (
            <Radio key={s.key} value={s.key} label={label(s)} aria-label={codesOf(s)} />
          ))}
        </Stack>
      </Radio.Group>
    );
  return (
    <Checkbox.Group value={props.chosen} onChange={(v) => props.onChange(v.slice(-props.max))} label={t("contracts.search.pickOptions", { max: props.max })} data-testid="solutions">
      <Stack gap={6} mt={4} style={{ maxHeight: 260, overflowY: "auto" }}>
        {props.solutions.map((s) => (
          <Checkbox key={s.key} value={s.key} label={label(s)} aria-label={codesOf(s)} />
        ))}
      </Stack>
    </Checkbox.Group>
  );
}
