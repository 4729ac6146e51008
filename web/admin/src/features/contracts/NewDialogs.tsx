// A new quote, contract or transit from a placement search: the boat and the nights in, the solver's
// places with the server's prices out; the chosen ones become the quote's options, the contract or the transit.
import { Alert, Button, Checkbox, Group, Modal, NumberInput, SegmentedControl, Stack, Text, Textarea, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useBerthCategories, useBerthClasses, useCreateContract, useCreateQuote, useCreateTransit, useSearch, type OccupancySearchRequest } from "./api";
import { FitOverrideField, Refusal, fitOverridable } from "./ContractDialogs";
import { PartyPicker, addDays, today, useFormat, type Party } from "./common";
import { byCategory } from "./model";
import { Solutions, StaySearchFields, placementsOf, useStaySearch, type StayPrefill } from "./StaySearch";

export interface Prefill extends StayPrefill {
  inquiryId?: string;
  loaCm?: number;
  beamCm?: number;
}

type QuoteBy = "berth" | "category";

/**
 * A quote offers up to three places: berths the desk picks from the search, or berth categories,
 * each placed on the best free berth of its category that the search found for this boat.
 */
export function NewQuoteDialog(props: { api: Api; marinaId: string; slug: string; prefill?: Prefill; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const pre = props.prefill ?? {};
  const s = useStaySearch(props.api, props.marinaId, pre);
  const [by, setBy] = useState<QuoteBy>("berth");
  const [validUntil, setValidUntil] = useState(addDays(today(), 14));
  const key = useActionKey();
  const create = useCreateQuote(props.api, props.marinaId, key);
  const categories = useBerthCategories(props.api, props.marinaId, by === "category");
  const classes = useBerthClasses(props.api, props.marinaId, by === "category");
  const groups = byCategory(s.solutions, classes.data ?? new Map<string, string>(), (categories.data ?? []).map((c) => c.code));
  const nameOf = (code: string) => {
    const c = categories.data?.find((x) => x.code === code);
    const name = c?.name as Record<string, string | undefined> | undefined;
    return name?.[i18n.language] ?? name?.it ?? code;
  };
  const options = () =>
    by === "berth"
      ? s.solutions.filter((x) => s.chosen.includes(x.key)).map((x) => ({ label: x.segments.map((g) => g.code).join(" → "), placements: placementsOf(x) }))
      : groups.filter((g) => s.chosen.includes(g.category)).map((g) => ({ label: nameOf(g.category), placements: placementsOf(g.solutions[0]!) }));
  const runSearch = () => s.run(by === "category" ? 100 : 12);
  const submit = () => {
    const picked = options();
    if (!s.ready || picked.length === 0) return;
    create.mutate(
      {
        kind: "mooring",
        channel: "desk",
        customer_id: s.party.customerId,
        vessel_id: s.party.vesselId,
        term: s.term,
        starts_on: s.startsOn,
        ends_on: s.endsOn,
        valid_until: validUntil,
        inquiry_id: pre.inquiryId,
        options: picked,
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
  const lookups = by === "category" && (categories.isPending || classes.isPending);
  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={t("contracts.quote.new")} centered size="xl">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (s.chosen.length > 0) submit();
          else runSearch();
        }}
      >
        <Stack gap="sm">
          <SegmentedControl
            value={by}
            onChange={(v) => (setBy(v as QuoteBy), s.setChosen([]))}
            data={[
              { value: "berth", label: t("contracts.quote.byBerth") },
              { value: "category", label: t("contracts.quote.byCategory") },
            ]}
            aria-label={t("contracts.quote.by")}
          />
          <StaySearchFields
            api={props.api}
            marinaId={props.marinaId}
            s={s}
            onSearch={runSearch}
            extra={<TextInput type="date" label={t("contracts.quote.validUntil")} value={validUntil} onChange={(e) => setValidUntil(e.currentTarget.value)} miw={140} />}
          >
            {by === "berth" ? (
              <Solutions solutions={s.solutions} chosen={s.chosen} onChange={s.setChosen} max={3} />
            ) : lookups ? null : (
              <>
                <Refusal error={categories.error ?? classes.error} />
                {groups.length === 0 ? (
                  <Alert color="yellow">{t("contracts.search.noCategory")}</Alert>
                ) : (
                  <Checkbox.Group
                    value={s.chosen}
                    onChange={(v) => s.setChosen(v.slice(-3))}
                    label={t("contracts.search.pickCategories", { max: 3 })}
                    description={t("contracts.search.categoryHint")}
                    data-testid="categories"
                  >
                    <Stack gap={6} mt={4} style={{ maxHeight: 260, overflowY: "auto" }}>
                      {groups.map((g) => {
                        const best = g.solutions[0]!;
                        return (
                          <Checkbox
                            key={g.category}
                            value={g.category}
                            aria-label={nameOf(g.category)}
                            label={
                              <Text span size="sm">
                                <Text span fw={600}>
                                  {nameOf(g.category)}
                                </Text>
                                {` · ${t("contracts.search.freeBerths", { count: g.solutions.length })}`}
                                {best.pricing ? ` · ${fmt.money(best.pricing.total_cents)}` : ` · ${t("contracts.search.noPrice")}`}
                              </Text>
                            }
                          />
                        );
                      })}
                    </Stack>
                  </Checkbox.Group>
                )}
              </>
            )}
          </StaySearchFields>
          <Refusal error={create.error} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" disabled={s.chosen.length === 0} loading={create.isPending}>
              {t("contracts.quote.create", { count: s.chosen.length })}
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
  const s = useStaySearch(props.api, props.marinaId);
  const [notes, setNotes] = useState("");
  const [override, setOverride] = useState("");
  const key = useActionKey();
  const create = useCreateContract(props.api, props.marinaId, key);
  const offerOverride = fitOverridable(create.error);
  const submit = () => {
    const place = s.solutions.find((x) => x.key === s.chosen[0]);
    if (!s.ready || place === undefined) return;
    create.mutate(
      {
        customer_id: s.party.customerId,
        vessel_id: s.party.vesselId,
        term: s.term,
        starts_on: s.startsOn,
        ends_on: s.endsOn,
        placements: placementsOf(place),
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
          if (s.chosen.length > 0) submit();
          else s.run();
        }}
      >
        <Stack gap="sm">
          <StaySearchFields api={props.api} marinaId={props.marinaId} s={s} onSearch={() => s.run()}>
            <Solutions solutions={s.solutions} chosen={s.chosen} onChange={s.setChosen} max={1} />
          </StaySearchFields>
          <Textarea label={t("contracts.contract.notes")} value={notes} onChange={(e) => setNotes(e.currentTarget.value)} autosize minRows={1} />
          <Refusal error={create.error} />
          {offerOverride && <FitOverrideField value={override} onChange={setOverride} />}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" disabled={s.chosen.length === 0} loading={create.isPending}>
              {offerOverride && override.trim() ? t("contracts.fitOverride.create") : t("contracts.contract.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
