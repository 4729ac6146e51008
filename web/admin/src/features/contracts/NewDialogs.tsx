// A new quote, contract or transit from a placement search: the boat and the nights in, the solver's
// places with the server's prices out; the chosen ones become the quote's options, the contract or the transit.
import { Alert, Button, Checkbox, Group, Modal, NumberInput, Radio, SegmentedControl, Select, Stack, Text, Textarea, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCreateContract, useCreateQuote, useCreateTransit, useSearch, type OccupancySearchRequest, type OccupancySolution } from "./api";
import { FitOverrideField, Refusal, fitOverridable } from "./ContractDialogs";
import { PartyPicker, addDays, today, useFormat, type Party } from "./common";
import { TERMS } from "./search";

export interface Prefill {
  party?: Party;
  arrival?: string;
  departure?: string;
  term?: (typeof TERMS)[number];
  inquiryId?: string;
  loaCm?: number;
  beamCm?: number;
}

function placementsOf(s: OccupancySolution): Schemas["SegmentInput"][] {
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

const codesOf = (s: OccupancySolution) => s.segments.map((g) => g.code).join(" → ");

/** The solver's answers as a list to choose from: one (radio) or up to `max` (checkboxes). */
function Solutions(props: { solutions: readonly OccupancySolution[]; chosen: string[]; onChange: (keys: string[]) => void; max: number }) {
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

export function NewQuoteDialog(props: { api: Api; marinaId: string; slug: string; prefill?: Prefill; onClose: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const pre = props.prefill ?? {};
  const [party, setParty] = useState<Party>(pre.party ?? {});
  const [term, setTerm] = useState<(typeof TERMS)[number]>(pre.term ?? "seasonal");
  const [startsOn, setStartsOn] = useState(pre.arrival ?? today());
  const [endsOn, setEndsOn] = useState(pre.departure ?? addDays(today(), 180));
  const [validUntil, setValidUntil] = useState(addDays(today(), 14));
  const [chosen, setChosen] = useState<string[]>([]);
  const search = useSearch(props.api, props.marinaId);
  const key = useActionKey();
  const create = useCreateQuote(props.api, props.marinaId, key);
  const badDates = endsOn <= startsOn;
  const ready = party.customerId !== undefined && party.vesselId !== undefined && !badDates;
  const solutions = search.data?.solutions ?? [];
  const request = (): OccupancySearchRequest => ({
    purpose: "contract",
    term,
    arrival: startsOn,
    departure: endsOn,
    vessel_id: party.vesselId,
    customer_id: party.customerId,
    resource_types: ["berth"],
    limit: 12,
  });
  const submit = () => {
    const picked = solutions.filter((s) => chosen.includes(s.key));
    if (!ready || picked.length === 0) return;
    create.mutate(
      {
        kind: "mooring",
        channel: "desk",
        customer_id: party.customerId,
        vessel_id: party.vesselId,
        term,
        starts_on: startsOn,
        ends_on: endsOn,
        valid_until: validUntil,
        inquiry_id: pre.inquiryId,
        options: picked.map((s) => ({ label: codesOf(s), placements: placementsOf(s) })),
      },
      {
        onSuccess: (q) => {
          notifications.show({ color: "green", message: t("contracts.quote.created", { code: q.code }) });
          props.onClose();
          void navigate({ to: "/$marina/contracts/quotes/$quoteId", params: { marina: props.slug, quoteId: q.id } });
        },
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={t("contracts.quote.new")} centered size="xl">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (solutions.length > 0 && chosen.length > 0) submit();
          else if (ready) {
            setChosen([]);
            search.mutate(request());
          }
        }}
      >
        <Stack gap="sm">
          <PartyPicker api={props.api} marinaId={props.marinaId} value={party} onChange={(p) => (setParty(p), search.reset(), setChosen([]))} />
          <Group grow align="flex-start" wrap="wrap">
            <Select
              label={t("contracts.common.term")}
              required
              data={TERMS.map((x) => ({ value: x, label: t(`contracts.terms.${x}`) }))}
              value={term}
              onChange={(v) => v && setTerm(v as (typeof TERMS)[number])}
              allowDeselect={false}
              comboboxProps={{ withinPortal: true }}
              miw={140}
            />
            <TextInput type="date" label={t("contracts.common.startsOn")} required value={startsOn} onChange={(e) => setStartsOn(e.currentTarget.value)} miw={140} />
            <TextInput
              type="date"
              label={t("contracts.common.endsOn")}
              required
              value={endsOn}
              onChange={(e) => setEndsOn(e.currentTarget.value)}
              error={badDates ? t("contracts.transit.departureBeforeArrival") : undefined}
              miw={140}
            />
            <TextInput type="date" label={t("contracts.quote.validUntil")} value={validUntil} onChange={(e) => setValidUntil(e.currentTarget.value)} miw={140} />
          </Group>
          <Group>
            <Button variant={solutions.length > 0 ? "default" : "filled"} disabled={!ready} loading={search.isPending} onClick={() => (setChosen([]), search.mutate(request()))}>
              {t("contracts.search.submit")}
            </Button>
          </Group>
          <Refusal error={search.error} />
          {search.data && <Solutions solutions={solutions} chosen={chosen} onChange={setChosen} max={3} />}
          <Refusal error={create.error} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" disabled={chosen.length === 0} loading={create.isPending}>
              {t("contracts.quote.create", { count: chosen.length })}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function cmOf(m: number | string): number | undefined {
  const n = typeof m === "number" ? m : Number(String(m).replace(",", "."));
  return Number.isFinite(n) && n > 0 ? Math.round(n * 100) : undefined;
}

export function NewTransitDialog(props: { api: Api; marinaId: string; slug: string; prefill?: Prefill; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const pre = props.prefill ?? {};
  const [mode, setMode] = useState<"known" | "new">(pre.party?.vesselId || pre.loaCm === undefined ? "known" : "new");
  const [party, setParty] = useState<Party>(pre.party ?? {});
  const [name, setName] = useState("");
  const [loa, setLoa] = useState<number | string>(pre.loaCm ? pre.loaCm / 100 : "");
  const [beam, setBeam] = useState<number | string>(pre.beamCm ? pre.beamCm / 100 : "");
  const [arrival, setArrival] = useState(pre.arrival ?? today());
  const [departure, setDeparture] = useState(pre.departure ?? addDays(pre.arrival ?? today(), 2));
  const [chosen, setChosen] = useState<string[]>([]);
  const search = useSearch(props.api, props.marinaId);
  const key = useActionKey();
  const create = useCreateTransit(props.api, props.marinaId, key);
  const sep = i18n.language === "it" ? "," : ".";
  const badDates = departure <= arrival;
  const loaCm = cmOf(loa);
  const beamCm = cmOf(beam);
  const ready = !badDates && (mode === "known" ? party.vesselId !== undefined : name.trim() !== "" && loaCm !== undefined && beamCm !== undefined);
  const solutions = search.data?.solutions ?? [];
  const request = (): OccupancySearchRequest => ({
    purpose: "transit",
    arrival,
    departure,
    resource_types: ["berth"],
    limit: 12,
    ...(mode === "known" ? { vessel_id: party.vesselId, customer_id: party.customerId } : { vessel: { loa_cm: loaCm!, beam_cm: beamCm! } }),
  });
  const reset = () => (search.reset(), setChosen([]));
  const submit = () => {
    const s = solutions.find((x) => x.key === chosen[0]);
    if (!ready || s === undefined) return;
    create.mutate(
      {
        channel: "desk",
        arrival,
        departure,
        inquiry_id: pre.inquiryId,
        placements: placementsOf(s),
        ...(mode === "known"
          ? { vessel_id: party.vesselId, customer_id: party.customerId }
          : { new_vessel: { name: name.trim(), loa_cm: loaCm, beam_cm: beamCm } }),
      },
      {
        onSuccess: (c) => {
          notifications.show({ color: "green", message: t("contracts.transit.created", { code: c.code }) });
          props.onClose();
          void navigate({ to: "/$marina/contracts/$contractId", params: { marina: props.slug, contractId: c.id } });
        },
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={t("contracts.transit.new")} centered size="xl">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (chosen.length > 0) submit();
          else if (ready) search.mutate(request());
        }}
      >
        <Stack gap="sm">
          <SegmentedControl
            value={mode}
            onChange={(v) => (setMode(v as "known" | "new"), reset())}
            data={[
              { value: "known", label: t("contracts.transit.knownBoat") },
              { value: "new", label: t("contracts.transit.newBoat") },
            ]}
            aria-label={t("contracts.transit.boatKind")}
          />
          {mode === "known" ? (
            <PartyPicker api={props.api} marinaId={props.marinaId} value={party} onChange={(p) => (setParty(p), reset())} />
          ) : (
            <Group grow align="flex-start" wrap="wrap">
              <TextInput label={t("contracts.transit.boatName")} required value={name} onChange={(e) => setName(e.currentTarget.value)} miw={160} />
              <NumberInput label={t("contracts.transit.loa")} required min={1} decimalScale={2} decimalSeparator={sep} value={loa} onChange={(v) => (setLoa(v), reset())} miw={90} />
              <NumberInput label={t("contracts.transit.beam")} required min={0.5} decimalScale={2} decimalSeparator={sep} value={beam} onChange={(v) => (setBeam(v), reset())} miw={90} />
            </Group>
          )}
          <Group grow align="flex-start" wrap="wrap">
            <TextInput type="date" label={t("contracts.transit.arrival")} required value={arrival} onChange={(e) => (setArrival(e.currentTarget.value), reset())} miw={140} />
            <TextInput
              type="date"
              label={t("contracts.transit.departure")}
              required
              value={departure}
              onChange={(e) => (setDeparture(e.currentTarget.value), reset())}
              error={badDates ? t("contracts.transit.departureBeforeArrival") : undefined}
              miw={140}
            />
          </Group>
          <Group>
            <Button variant={solutions.length > 0 ? "default" : "filled"} disabled={!ready} loading={search.isPending} onClick={() => (setChosen([]), search.mutate(request()))}>
              {t("contracts.search.submit")}
            </Button>
          </Group>
          <Refusal error={search.error} />
          {search.data && <Solutions solutions={solutions} chosen={chosen} onChange={setChosen} max={1} />}
          <Refusal error={create.error} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" disabled={chosen.length === 0} loading={create.isPending}>
              {t("contracts.transit.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

/** A contract made at the desk without a quote: the customer, the boat, the term, one place from the search. */
export function NewContractDialog(props: { api: Api; marinaId: string; slug: string; onClose: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [party, setParty] = useState<Party>({});
  const [term, setTerm] = useState<(typeof TERMS)[number]>("seasonal");
  const [startsOn, setStartsOn] = useState(today());
  const [endsOn, setEndsOn] = useState(addDays(today(), 180));
  const [notes, setNotes] = useState("");
  const [chosen, setChosen] = useState<string[]>([]);
  const [override, setOverride] = useState("");
  const search = useSearch(props.api, props.marinaId);
  const key = useActionKey();
  const create = useCreateContract(props.api, props.marinaId, key);
  const badDates = endsOn <= startsOn;
  const ready = party.customerId !== undefined && party.vesselId !== undefined && !badDates;
  const solutions = search.data?.solutions ?? [];
  const offerOverride = fitOverridable(create.error);
  const request = (): OccupancySearchRequest => ({
    purpose: "contract",
    term,
    arrival: startsOn,
    departure: endsOn,
    vessel_id: party.vesselId,
    customer_id: party.customerId,
    resource_types: ["berth"],
    limit: 12,
  });
  const reset = () => (search.reset(), setChosen([]));
  const submit = () => {
    const s = solutions.find((x) => x.key === chosen[0]);
    if (!ready || s === undefined) return;
    create.mutate(
      {
        customer_id: party.customerId,
        vessel_id: party.vesselId,
        term,
        starts_on: startsOn,
        ends_on: endsOn,
        placements: placementsOf(s),
        ...(notes.trim() ? { notes: notes.trim() } : {}),
        ...(offerOverride && override.trim() ? { fit_override: { reason: override.trim() } } : {}),
      },
      {
        onSuccess: (c) => {
          notifications.show({ color: "green", message: t("contracts.contract.created", { code: c.code }) });
          props.onClose();
          void navigate({ to: "/$marina/contracts/$contractId", params: { marina: props.slug, contractId: c.id } });
        },
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={t("contracts.contract.new")} centered size="xl">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (solutions.length > 0 && chosen.length > 0) submit();
          else if (ready) {
            setChosen([]);
            search.mutate(request());
          }
        }}
      >
        <Stack gap="sm">
          <PartyPicker api={props.api} marinaId={props.marinaId} value={party} onChange={(p) => (setParty(p), reset())} />
          <Group grow align="flex-start" wrap="wrap">
            <Select
              label={t("contracts.common.term")}
              required
              data={TERMS.map((x) => ({ value: x, label: t(`contracts.terms.${x}`) }))}
              value={term}
              onChange={(v) => v && (setTerm(v as (typeof TERMS)[number]), reset())}
              allowDeselect={false}
              comboboxProps={{ withinPortal: true }}
              miw={140}
            />
            <TextInput type="date" label={t("contracts.common.startsOn")} required value={startsOn} onChange={(e) => (setStartsOn(e.currentTarget.value), reset())} miw={140} />
            <TextInput
              type="date"
              label={t("contracts.common.endsOn")}
              required
              value={endsOn}
              onChange={(e) => (setEndsOn(e.currentTarget.value), reset())}
              error={badDates ? t("contracts.transit.departureBeforeArrival") : undefined}
              miw={140}
            />
          </Group>
          <Group>
            <Button variant={solutions.length > 0 ? "default" : "filled"} disabled={!ready} loading={search.isPending} onClick={() => (setChosen([]), search.mutate(request()))}>
              {t("contracts.search.submit")}
            </Button>
          </Group>
          <Refusal error={search.error} />
          {search.data && <Solutions solutions={solutions} chosen={chosen} onChange={setChosen} max={1} />}
          <Textarea label={t("contracts.contract.notes")} value={notes} onChange={(e) => setNotes(e.currentTarget.value)} autosize minRows={1} />
          <Refusal error={create.error} />
          {offerOverride && <FitOverrideField value={override} onChange={setOverride} />}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" disabled={chosen.length === 0} loading={create.isPending}>
              {offerOverride && override.trim() ? t("contracts.fitOverride.create") : t("contracts.contract.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
