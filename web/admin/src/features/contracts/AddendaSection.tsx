// A contract's addenda: a change of boat, services, billing customer or price made as a draft,
// whose re-pricing the server shows before the desk confirms (activates) or drops it.
import { Button, Group, NumberInput, Select, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useMutation } from "@tanstack/react-query";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useAddenda, useAddendumAction, useContractSettings, useCreateAddendum, useCustomerVessels, useServiceItems, type Addendum, type Contract } from "./api";
import { ActionDialog, FitOverrideField, Refusal, ScanField, fitOverridable, scanTypeOk } from "./ContractDialogs";
import { PartyPicker, StateBadge, today, useFormat, type Party } from "./common";

const KINDS = ["vessel_change", "service_add", "service_remove", "billing_customer", "price_change"] as const;
type Kind = (typeof KINDS)[number];

export function AddendaSection(props: { api: Api; marinaId: string; contract: Contract; openNew: boolean; onClosed: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const list = useAddenda(props.api, props.marinaId, props.contract.id);
  const [creating, setCreating] = useState(props.openNew);
  /** A draft of the list being confirmed: its effect shown first, with the scan and override it may need. */
  const [confirming, setConfirming] = useState<Addendum | undefined>();
  const key = useActionKey();
  const act = useAddendumAction(props.api, props.marinaId, key);
  const open = props.contract.status === "active" || props.contract.status === "draft" || props.contract.status === "awaiting_signature";
  const items = list.data?.items ?? [];
  return (
    <Stack gap={4}>
      <Group justify="space-between">
        <Title order={2} size="h4">
          {t("contracts.addenda.title")}
        </Title>
        {open && (
          <Button size="xs" variant="default" onClick={() => setCreating(true)}>
            {t("contracts.addenda.new")}
          </Button>
        )}
      </Group>
      {list.isPending ? (
        <LoadingRows rows={2} />
      ) : list.isError ? (
        <ErrorState error={list.error} onRetry={() => void list.refetch()} />
      ) : items.length === 0 ? (
        <Text size="sm" c="gray.7">
          {t("contracts.addenda.empty")}
        </Text>
      ) : (
        <Table.ScrollContainer minWidth={340} type="native" tabIndex={0}>
        <Table aria-label={t("contracts.addenda.title")} verticalSpacing={4}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("contracts.addenda.kind")}</Table.Th>
              <Table.Th>{t("contracts.addenda.effectiveOn")}</Table.Th>
              <Table.Th>{t("contracts.common.state")}</Table.Th>
              <Table.Th ta="right">{t("contracts.addenda.delta")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {items.map((a) => (
              <Table.Tr key={a.id} data-testid="addendum-row">
                <Table.Td>{t(`contracts.addenda.kinds.${a.kind}`)}</Table.Td>
                <Table.Td>{fmt.date(a.effective_on)}</Table.Td>
                <Table.Td>
                  <StateBadge state={a.status} label={t(`contracts.addenda.states.${a.status}`)} />
                </Table.Td>
                <Table.Td ta="right">{fmt.money(a.amount_delta_cents)}</Table.Td>
                <Table.Td>
                  {(a.status === "draft" || a.status === "awaiting_signature") && (
                    <Group gap={4} justify="flex-end" wrap="nowrap">
                      <Button size="compact-xs" loading={act.isPending && act.variables?.addendum.id === a.id && act.variables.op === "activate"} onClick={() => setConfirming(a)}>
                        {t("contracts.addenda.activate")}
                      </Button>
                      <Button size="compact-xs" variant="default" onClick={() => confirmAddendum(a, "cancel")}>
                        {t("contracts.addenda.drop")}
                      </Button>
                    </Group>
                  )}
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
        </Table.ScrollContainer>
      )}
      <Refusal error={act.error} />
      {confirming && <AddendumDialog api={props.api} marinaId={props.marinaId} contract={props.contract} draft={confirming} onClose={() => setConfirming(undefined)} />}
      {creating && (
        <AddendumDialog
          api={props.api}
          marinaId={props.marinaId}
          contract={props.contract}
          onClose={() => {
            setCreating(false);
            props.onClosed();
          }}
        />
      )}
    </Stack>
  );

  function confirmAddendum(a: Addendum, op: "activate" | "cancel") {
    act.mutate(
      { addendum: a, op },
      { onSuccess: () => notifications.show({ color: "green", message: t(op === "activate" ? "contracts.addenda.activated" : "contracts.addenda.dropped") }) },
    );
  }
}

/** Two steps: the change as a draft (the server prices it), then its effect shown to confirm. */
function AddendumDialog(props: { api: Api; marinaId: string; contract: Contract; draft?: Addendum; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const c = props.contract;
  const createKey = useActionKey();
  const create = useCreateAddendum(props.api, props.marinaId, createKey);
  const actKey = useActionKey();
  const act = useAddendumAction(props.api, props.marinaId, actKey);
  const [kind, setKind] = useState<Kind>("vessel_change");
  const [effectiveOn, setEffectiveOn] = useState(today() < c.starts_on ? c.starts_on : today());
  const [vesselId, setVesselId] = useState<string | undefined>();
  const [billing, setBilling] = useState<Party>({});
  const [itemId, setItemId] = useState<string | undefined>();
  const [qty, setQty] = useState<number | string>(1);
  const [lineId, setLineId] = useState<string | undefined>();
  const [newTotal, setNewTotal] = useState("");
  const [reason, setReason] = useState("");
  const [draft, setDraft] = useState<Addendum | undefined>(props.draft);
  const vessels = useCustomerVessels(props.api, props.marinaId, c.customer?.id);
  const services = useServiceItems(props.api, props.marinaId);
  const [override, setOverride] = useState("");
  const settings = useContractSettings(props.api, props.marinaId);
  const needsScan = settings.data?.require_paper_scan === true;
  const [scan, setScan] = useState<File | null>(null);
  const [scanMissing, setScanMissing] = useState(false);
  const dropKey = useActionKey();
  const drop = useAddendumAction(props.api, props.marinaId, dropKey);
  // The override is part of the addendum as made: the refused draft is dropped and the same
  // change made again with the reason, then confirmed. A refusal on the way leaves the new draft
  // shown, so nothing is left half done out of sight.
  const redo = useMutation({
    mutationFn: async (v: { draft: Addendum; reason: string; scan: File | null }) => {
      if (v.draft.status === "draft" || v.draft.status === "awaiting_signature") await drop.mutateAsync({ addendum: v.draft, op: "cancel" });
      const again = await create.mutateAsync({
        contractId: c.id,
        body: { kind: v.draft.kind, effective_on: v.draft.effective_on, payload: v.draft.payload, fit_override: { reason: v.reason } },
      });
      setDraft(again);
      return act.mutateAsync({ addendum: again, op: "activate", scan: v.scan ?? undefined });
    },
  });

  const payload = (): Schemas["AddendumPayload"] | undefined => {
    switch (kind) {
      case "vessel_change":
        return vesselId ? { vessel_id: vesselId } : undefined;
      case "service_add":
        return itemId ? { item_id: itemId, qty_milli: Math.round(Number(qty) * 1000) || 1000 } : undefined;
      case "service_remove":
        return lineId ? { line_id: lineId } : undefined;
      case "billing_customer":
        return billing.customerId ? { customer_id: billing.customerId } : undefined;
      case "price_change": {
        const cents = parseMoney(newTotal, fmt.locale);
        return cents !== undefined && reason.trim() ? { new_total_cents: cents, reason: reason.trim() } : undefined;
      }
    }
  };

  if (draft) {
    const effect = draft.price_effect;
    const offerOverride = fitOverridable(act.error) || fitOverridable(redo.error);
    const overriding = offerOverride && override.trim() !== "";
    const activated = () => {
      notifications.show({ color: "green", message: t("contracts.addenda.activated") });
      props.onClose();
    };
    return (
      <ActionDialog
        title={t("contracts.addenda.confirmTitle")}
        onClose={props.onClose}
        confirm={overriding ? t("contracts.fitOverride.confirm") : t("contracts.addenda.activate")}
        busy={act.isPending || redo.isPending}
        error={redo.error ?? act.error}
        disabled={!scanTypeOk(scan)}
        onConfirm={() => {
          if (needsScan && scan === null) return setScanMissing(true);
          if (overriding) redo.mutate({ draft, reason: override.trim(), scan }, { onSuccess: activated });
          else act.mutate({ addendum: draft, op: "activate", scan: scan ?? undefined }, { onSuccess: activated });
        }}
      >
        <Stack gap={2} data-testid="addendum-preview">
          <Text size="sm">{t("contracts.addenda.previewBody", { kind: t(`contracts.addenda.kinds.${draft.kind}`), on: fmt.date(draft.effective_on) })}</Text>
          <Text size="sm" fw={600}>
            {t("contracts.addenda.delta")}: {fmt.money(draft.amount_delta_cents)}
          </Text>
          {effect && (
            <Text size="sm">
              {t("contracts.addenda.remaining", {
                before: fmt.money(effect.old_remaining_cents),
                after: fmt.money(effect.new_remaining_cents),
                count: effect.replanned_installments ?? 0,
              })}
            </Text>
          )}
          <Text size="xs" c="gray.7">
            {t("contracts.addenda.draftKept")}
          </Text>
        </Stack>
        <ScanField
          label={t("contracts.addenda.scan")}
          value={scan}
          onChange={(f) => (setScan(f), setScanMissing(false))}
          required={needsScan}
          missing={scanMissing}
        />
        {offerOverride && <FitOverrideField value={override} onChange={setOverride} />}
      </ActionDialog>
    );
  }

  const p = payload();
  return (
    <ActionDialog
      title={t("contracts.addenda.newTitle", { code: c.code })}
      onClose={props.onClose}
      confirm={t("contracts.addenda.preview")}
      disabled={p === undefined}
      busy={create.isPending}
      error={create.error}
      onConfirm={() => {
        if (p === undefined) return;
        create.mutate({ contractId: c.id, body: { kind, effective_on: effectiveOn, payload: p } }, { onSuccess: setDraft });
      }}
    >
      <Select
        label={t("contracts.addenda.kind")}
        required
        data={KINDS.map((k) => ({ value: k, label: t(`contracts.addenda.kinds.${k}`) }))}
        value={kind}
        onChange={(v) => v && setKind(v as Kind)}
        allowDeselect={false}
        comboboxProps={{ withinPortal: true }}
      />
      <TextInput type="date" label={t("contracts.addenda.effectiveOn")} required value={effectiveOn} onChange={(e) => setEffectiveOn(e.currentTarget.value)} />
      {kind === "vessel_change" && (
        <Select
          label={t("contracts.addenda.newVessel")}
          required
          data={(vessels.data?.items ?? []).filter((v) => v.id !== c.vessel.id).map((v) => ({ value: v.id, label: `${v.name} · ${fmt.metres(v.loa_cm)}` }))}
          value={vesselId ?? null}
          onChange={(v) => setVesselId(v ?? undefined)}
          nothingFoundMessage={t("contracts.addenda.noOtherVessel")}
          comboboxProps={{ withinPortal: true }}
        />
      )}
      {kind === "service_add" && (
        <Group grow align="flex-start">
          <Select
            label={t("contracts.addenda.service")}
            required
            searchable
            data={(services.data?.items ?? []).map((i) => ({ value: i.id, label: `${i.code} · ${i.name}` }))}
            value={itemId ?? null}
            onChange={(v) => setItemId(v ?? undefined)}
            comboboxProps={{ withinPortal: true }}
          />
          <NumberInput label={t("contracts.contract.qty")} min={0.001} decimalScale={3} value={qty} onChange={setQty} />
        </Group>
      )}
      {kind === "service_remove" && (
        <Select
          label={t("contracts.addenda.line")}
          required
          data={c.lines.filter((l) => l.line_kind === "service").map((l) => ({ value: l.id, label: `${l.item_id ?? l.id} · ${fmt.money(l.amount_cents)}` }))}
          value={lineId ?? null}
          onChange={(v) => setLineId(v ?? undefined)}
          nothingFoundMessage={t("contracts.addenda.noServiceLine")}
          comboboxProps={{ withinPortal: true }}
        />
      )}
      {kind === "billing_customer" && <PartyPicker api={props.api} marinaId={props.marinaId} value={billing} onChange={setBilling} customerOnly />}
      {kind === "price_change" && (
        <>
          <TextInput label={t("contracts.addenda.newTotal")} required value={newTotal} onChange={(e) => setNewTotal(e.currentTarget.value)} inputMode="decimal" />
          <TextInput label={t("contracts.common.reason")} required value={reason} onChange={(e) => setReason(e.currentTarget.value)} />
        </>
      )}
    </ActionDialog>
  );
}
