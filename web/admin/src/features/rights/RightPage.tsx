// One berth right: its berth, holders and shares, vessels, the berth's history of rights, its
// mandates and transfers; the office transfers it, mandates it, changes its holders, ends or cancels it.
import { Breadcrumbs, Button, Checkbox, Group, Modal, Paper, Select, SimpleGrid, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  useCloseRight,
  useCreateMandate,
  useCreateTransfer,
  useMandates,
  useRight,
  useHoldersVessels,
  useRightHistory,
  useSetRightVessels,
  useTransfers,
  useUpdateRight,
  type Right,
  type Transfer,
} from "./api";
import { AnchorLink, Figure, StateBadge, useFormat } from "./common";
import { ConfirmDialog, HoldersEditor, holderShares, newHolderRow, type HolderRow } from "./parts";

export function RightPage(props: { api: Api; marinaId: string; marinaName: string; slug: string; rightId: string }) {
  const { t } = useTranslation();
  const q = useRight(props.api, props.marinaId, props.rightId);
  const [dialog, setDialog] = useState<"transfer" | "mandate" | "holders" | "vessels" | "end" | "cancel" | undefined>();
  const action = useActionKey();
  const close = useCloseRight(props.api, props.marinaId, action);
  const r = q.data;
  const title = r ? t("rights.right.titleOf", { berth: r.berth_code ?? r.berth.resource_id }) : t("rights.right.title");
  const active = r?.status === "active";
  const actions =
    r && active ? (
      <>
        <Button onClick={() => setDialog("transfer")}>{t("rights.right.transfer")}</Button>
        {!r.active_mandate_id && (
          <Button variant="default" onClick={() => setDialog("mandate")}>
            {t("rights.right.newMandate")}
          </Button>
        )}
        <Button variant="default" onClick={() => setDialog("holders")}>
          {t("rights.right.editHolders")}
        </Button>
        <Button variant="default" onClick={() => setDialog("vessels")}>
          {t("rights.right.editVessels")}
        </Button>
        <Button variant="light" color="red" onClick={() => setDialog("end")}>
          {t("rights.right.end")}
        </Button>
        <Button variant="subtle" color="red" onClick={() => setDialog("cancel")}>
          {t("rights.right.cancel")}
        </Button>
      </>
    ) : undefined;
  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <AnchorLink to="/$marina/rights" params={{ marina: props.slug }} size="sm">
          {t("areas.rights.title")}
        </AnchorLink>
        <Text size="sm">{r?.berth_code ?? "…"}</Text>
      </Breadcrumbs>
      <PageFrame title={title} intro={r ? t(`rights.kinds.${r.kind}`) : undefined} marina={props.marinaName} actions={actions}>
        {q.isPending ? <LoadingRows rows={8} /> : q.isError ? <ErrorState error={q.error} onRetry={() => void q.refetch()} /> : r && <RightBody {...props} right={r} />}
      </PageFrame>
      {r && dialog === "transfer" && <TransferDialog {...props} right={r} onClose={() => setDialog(undefined)} />}
      {r && dialog === "mandate" && <MandateDialog {...props} right={r} onClose={() => setDialog(undefined)} />}
      {r && dialog === "holders" && <HoldersDialog {...props} right={r} onClose={() => setDialog(undefined)} />}
      {r && dialog === "vessels" && <VesselsDialog {...props} right={r} onClose={() => setDialog(undefined)} />}
      {r && (dialog === "end" || dialog === "cancel") && (
        <ConfirmDialog
          title={t(dialog === "end" ? "rights.right.endTitle" : "rights.right.cancelTitle", { berth: r.berth_code ?? "" })}
          explain={t(dialog === "end" ? "rights.right.endExplain" : "rights.right.cancelExplain")}
          confirm={t(dialog === "end" ? "rights.right.endConfirm" : "rights.right.cancelConfirm")}
          danger
          withReason
          reasonRequired={dialog === "cancel"}
          withDate={dialog === "end" ? { label: t("rights.right.endOn"), initial: r.to_on } : undefined}
          busy={close.isPending}
          onClose={() => setDialog(undefined)}
          onConfirm={(v) =>
            close.mutate(
              { right: r, how: dialog, on: v.on, reason: v.reason },
              {
                onSuccess: () => {
                  notifications.show({ color: "green", message: t(dialog === "end" ? "rights.right.ended" : "rights.right.cancelled") });
                  setDialog(undefined);
                },
                onError: (err) => handleProblem(t, err, { onReload: () => void q.refetch() }),
              },
            )
          }
        />
      )}
    </Stack>
  );
}

function RightBody(props: { api: Api; marinaId: string; slug: string; right: Right }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const r = props.right;
  const history = useRightHistory(props.api, props.marinaId, r.berth.resource_id);
  const mandates = useMandates(props.api, props.marinaId, { rightId: r.id }, undefined);
  const transfers = useTransfers(props.api, props.marinaId, { rightId: r.id }, undefined);
  return (
    <Stack gap="md">
      <Paper withBorder p="sm">
        <SimpleGrid cols={{ base: 2, sm: 3, lg: 5 }} spacing="sm">
          <Figure label={t("rights.right.status")} value={<StateBadge state={r.status} label={t(`rights.rightStates.${r.status}`)} testId="right-status" />} />
          <Figure label={t("rights.right.berth")} value={r.berth_code ?? "—"} />
          <Figure label={t("rights.right.from")} value={fmt.date(r.from_on)} />
          <Figure label={t("rights.right.to")} value={fmt.date(r.to_on)} />
          <Figure label={t("rights.right.fees")} value={r.unpaid_fees ? t("rights.right.unpaid") : t("rights.right.feesPaid")} />
        </SimpleGrid>
        {(r.title.deed || r.title.notary || r.title.number) && (
          <Text size="sm" mt="xs">
            {t("rights.right.deed")}: {[r.title.deed, r.title.notary, r.title.number, fmt.date(r.title.date ?? null)].filter((x) => x && x !== "—").join(" · ")}
          </Text>
        )}
        {r.end_reason && (
          <Text size="sm" mt="xs">
            {t("rights.common.reason")}: {r.end_reason}
          </Text>
        )}
      </Paper>
      <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
        <Stack gap={4}>
          <Title order={2} size="h4">
            {t("rights.right.holders")}
          </Title>
          <Table aria-label={t("rights.right.holders")} verticalSpacing={4} data-testid="right-holders">
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("rights.right.holder")}</Table.Th>
                <Table.Th ta="right">{t("rights.right.share")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {r.holders.map((h) => (
                <Table.Tr key={h.customer.id}>
                  <Table.Td>
                    <AnchorLink to="/$marina/registry/customers/$customerId" params={{ marina: props.slug, customerId: h.customer.id }}>
                      {h.customer.display_name ?? h.customer.id}
                    </AnchorLink>
                  </Table.Td>
                  <Table.Td ta="right">{`${h.share_millis}‰`}</Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Stack>
        <Stack gap={4}>
          <Title order={2} size="h4">
            {t("rights.right.vessels")}
          </Title>
          {r.vessels.length === 0 ? (
            <Text size="sm" c="gray.7">
              {t("rights.right.noVessels")}
            </Text>
          ) : (
            <Table aria-label={t("rights.right.vessels")} verticalSpacing={4}>
              <Table.Tbody>
                {r.vessels.map((v) => (
                  <Table.Tr key={v.vessel.id}>
                    <Table.Td>
                      <AnchorLink to="/$marina/registry/vessels/$vesselId" params={{ marina: props.slug, vesselId: v.vessel.id }}>
                        {v.vessel.name}
                      </AnchorLink>
                      {v.primary && ` · ${t("rights.right.primary")}`}
                    </Table.Td>
                    <Table.Td ta="right">{`${(v.vessel.loa_cm / 100).toLocaleString(fmt.locale)} m`}</Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          )}
        </Stack>
      </SimpleGrid>
      <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
        <Stack gap={4}>
          <Title order={2} size="h4">
            {t("rights.right.transfers")}
          </Title>
          {(transfers.data?.items ?? []).length === 0 ? (
            <Text size="sm" c="gray.7">
              {t("rights.right.noTransfers")}
            </Text>
          ) : (
            <Stack gap={2}>
              {(transfers.data?.items ?? []).map((x: Transfer) => (
                <Group key={x.id} gap="xs">
                  <AnchorLink to="/$marina/rights/transfers/$transferId" params={{ marina: props.slug, transferId: x.id }} size="sm">
                    {t("rights.transfer.titleOf", { date: fmt.date(x.effective_on) })}
                  </AnchorLink>
                  <StateBadge state={x.status} label={t(`rights.transferStates.${x.status}`)} />
                </Group>
              ))}
            </Stack>
          )}
          {r.status === "transferred" &&
            (history.data?.items ?? [])
              .filter((h) => h.right_id !== r.id && h.from_on > r.from_on)
              .slice(0, 1)
              .map((h) => (
                <AnchorLink key={h.right_id} to="/$marina/rights/$rightId" params={{ marina: props.slug, rightId: h.right_id }} size="sm">
                  {t("rights.right.successor")}
                </AnchorLink>
              ))}
        </Stack>
        <Stack gap={4}>
          <Title order={2} size="h4">
            {t("rights.right.mandates")}
          </Title>
          {(mandates.data?.items ?? []).length === 0 ? (
            <Text size="sm" c="gray.7">
              {t("rights.right.noMandates")}
            </Text>
          ) : (
            <Stack gap={2}>
              {(mandates.data?.items ?? []).map((m) => (
                <Group key={m.id} gap="xs">
                  <AnchorLink to="/$marina/rights/mandates/$mandateId" params={{ marina: props.slug, mandateId: m.id }} size="sm">
                    {t("rights.mandate.titleOf", { from: fmt.date(m.from_on) })}
                  </AnchorLink>
                  <StateBadge state={m.status} label={t(`rights.mandateStates.${m.status}`)} />
                </Group>
              ))}
            </Stack>
          )}
        </Stack>
      </SimpleGrid>
      <Stack gap={4}>
        <Title order={2} size="h4">
          {t("rights.right.history")}
        </Title>
        <div role="region" aria-label={t("rights.right.history")} tabIndex={0} style={{ overflowX: "auto" }}>
          <Table aria-label={t("rights.right.history")} verticalSpacing={4} miw={560}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("rights.right.from")}</Table.Th>
                <Table.Th>{t("rights.right.to")}</Table.Th>
                <Table.Th>{t("rights.right.holders")}</Table.Th>
                <Table.Th>{t("rights.right.status")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {(history.data?.items ?? []).map((h) => (
                <Table.Tr key={h.right_id}>
                  <Table.Td>{fmt.date(h.from_on)}</Table.Td>
                  <Table.Td>{fmt.date(h.to_on)}</Table.Td>
                  <Table.Td>
                    {h.right_id === r.id ? (
                      h.holders.map((x) => `${x.customer.display_name ?? x.customer.id} (${x.share_millis}‰)`).join(", ")
                    ) : (
                      <AnchorLink to="/$marina/rights/$rightId" params={{ marina: props.slug, rightId: h.right_id }} size="sm">
                        {h.holders.map((x) => `${x.customer.display_name ?? x.customer.id} (${x.share_millis}‰)`).join(", ")}
                      </AnchorLink>
                    )}
                  </Table.Td>
                  <Table.Td>
                    <StateBadge state={h.status} label={t(`rights.rightStates.${h.status}`)} />
                  </Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </div>
      </Stack>
    </Stack>
  );
}

function TransferDialog(props: { api: Api; marinaId: string; slug: string; right: Right; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const action = useActionKey();
  const create = useCreateTransfer(props.api, props.marinaId, action);
  const [rows, setRows] = useState<HolderRow[]>([newHolderRow("1000")]);
  const [effective, setEffective] = useState("");
  const [price, setPrice] = useState("");
  const [fees, setFees] = useState<"reassign" | "prorata">("reassign");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const submit = () => {
    const shares = holderShares(rows);
    const cents = price.trim() === "" ? undefined : parseMoney(price, fmt.locale);
    const local: Record<string, string> = {};
    if (effective === "") local.effective_on = t("rights.common.required");
    if (shares === undefined) local.to_holders = t("rights.holders.mustSum");
    if (price.trim() !== "" && (cents === undefined || cents < 0)) local.declared_price_cents = t("rights.common.amountInvalid");
    setErrors(local);
    if (Object.keys(local).length > 0 || shares === undefined) return;
    create.mutate(
      { right_id: props.right.id, effective_on: effective, to_holders: shares, fees_policy: fees, declared_price_cents: cents },
      {
        onSuccess: (x) => void navigate({ to: "/$marina/rights/transfers/$transferId", params: { marina: props.slug, transferId: x.id } }),
        onError: (err) =>
          handleProblem(t, err, { fields: ["effective_on", "to_holders", "declared_price_cents", "fees_policy"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("rights.transfer.draftTitle", { berth: props.right.berth_code ?? "" })} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("rights.transfer.draftExplain", { from: fmt.date(props.right.from_on), to: fmt.date(props.right.to_on) })}</Text>
          <Group grow align="flex-start" wrap="wrap">
            <TextInput type="date" label={t("rights.transfer.effective")} value={effective} onChange={(e) => setEffective(e.currentTarget.value)} withAsterisk error={errors.effective_on} />
            <TextInput label={t("rights.transfer.price")} value={price} onChange={(e) => setPrice(e.currentTarget.value)} inputMode="decimal" error={errors.declared_price_cents} />
          </Group>
          <Select
            label={t("rights.transfer.feesPolicy")}
            data={(["reassign", "prorata"] as const).map((p) => ({ value: p, label: t(`rights.feesPolicies.${p}`) }))}
            value={fees}
            onChange={(v) => v && setFees(v as typeof fees)}
            allowDeselect={false}
            withAsterisk
          />
          <Text size="sm" fw={600}>
            {t("rights.transfer.to")}
          </Text>
          <HoldersEditor
            api={props.api}
            marinaId={props.marinaId}
            rows={rows}
            onChange={(r) => {
              setRows(r);
              setErrors(({ to_holders: _, ...rest }) => rest);
            }}
            error={errors.to_holders}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("rights.transfer.draft")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

// The holders' vessels that may lie on the berth: any of their boats, one of them the primary; from a
// night on (today when left empty). A boat that does not fit is refused by the server with its reason.
function VesselsDialog(props: { api: Api; marinaId: string; right: Right; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const r = props.right;
  const update = useSetRightVessels(props.api, props.marinaId);
  const lists = useHoldersVessels(props.api, props.marinaId, r.holders.map((h) => h.customer.id));
  const candidates = new Map<string, { id: string; name: string; loa_cm: number; beam_cm: number }>();
  for (const v of r.vessels) candidates.set(v.vessel.id, v.vessel);
  for (const l of lists) for (const v of l.data?.items ?? []) if (!candidates.has(v.id)) candidates.set(v.id, { id: v.id, name: v.name, loa_cm: v.loa_cm, beam_cm: v.beam_cm });
  const loading = lists.some((l) => l.isPending);
  const [chosen, setChosen] = useState<string[]>(() => r.vessels.map((v) => v.vessel.id));
  const [primary, setPrimary] = useState<string | null>(() => r.vessels.find((v) => v.primary)?.vessel.id ?? null);
  const [fromNight, setFromNight] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const primaryShown = primary !== null && chosen.includes(primary) ? primary : (chosen[0] ?? null);
  const size = (v: { loa_cm: number; beam_cm: number }) => `${(v.loa_cm / 100).toLocaleString(fmt.locale)} × ${(v.beam_cm / 100).toLocaleString(fmt.locale)} m`;
  return (
    <Modal opened onClose={props.onClose} title={t("rights.right.editVessels")} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          update.mutate(
            {
              right: r,
              body: { vessels: chosen.map((id) => ({ vessel_id: id, primary: id === primaryShown })), ...(fromNight ? { from_night: fromNight } : {}) },
            },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("rights.right.vesselsSaved") });
                props.onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["from_night", "vessels"], setFieldErrors: setErrors }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Text size="sm" c="gray.7">
            {t("rights.right.vesselsExplain")}
          </Text>
          {loading ? (
            <LoadingRows rows={3} />
          ) : candidates.size === 0 ? (
            <Text size="sm">{t("rights.right.noHolderVessels")}</Text>
          ) : (
            <Checkbox.Group label={t("rights.right.vessels")} value={chosen} onChange={setChosen} error={errors.vessels}>
              <Stack gap={6} mt={4}>
                {[...candidates.values()].map((v) => (
                  <Checkbox key={v.id} value={v.id} label={`${v.name} · ${size(v)}`} />
                ))}
              </Stack>
            </Checkbox.Group>
          )}
          {chosen.length > 1 && (
            <Select
              label={t("rights.right.primaryVessel")}
              required
              allowDeselect={false}
              value={primaryShown}
              onChange={setPrimary}
              data={chosen.map((id) => ({ value: id, label: candidates.get(id)?.name ?? id }))}
            />
          )}
          <TextInput type="date" label={t("rights.right.vesselsFrom")} description={t("rights.right.vesselsFromHint")} value={fromNight} onChange={(e) => setFromNight(e.currentTarget.value)} error={errors.from_night} w={220} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={update.isPending}>
              {t("rights.right.saveVessels")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function HoldersDialog(props: { api: Api; marinaId: string; right: Right; onClose: () => void }) {
  const { t } = useTranslation();
  const update = useUpdateRight(props.api, props.marinaId);
  const [rows, setRows] = useState<HolderRow[]>(() =>
    props.right.holders.map((h) => ({ ...newHolderRow(String(h.share_millis)), customerId: h.customer.id, name: h.customer.display_name })),
  );
  const [error, setError] = useState<string | undefined>();
  return (
    <Modal opened onClose={props.onClose} title={t("rights.right.editHolders")} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          const shares = holderShares(rows);
          if (shares === undefined) {
            setError(t("rights.holders.mustSum"));
            return;
          }
          update.mutate(
            { right: props.right, patch: { holders: shares } },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("rights.right.holdersSaved") });
                props.onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["holders"], setFieldErrors: (e) => setError(e.holders), onReload: props.onClose }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("rights.right.editHoldersExplain")}</Text>
          <HoldersEditor
            api={props.api}
            marinaId={props.marinaId}
            rows={rows}
            onChange={(r) => {
              setRows(r);
              setError(undefined);
            }}
            error={error}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={update.isPending}>
              {t("rights.common.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function MandateDialog(props: { api: Api; marinaId: string; slug: string; right: Right; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const action = useActionKey();
  const create = useCreateMandate(props.api, props.marinaId, action);
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [share, setShare] = useState("70");
  const [minimum, setMinimum] = useState("");
  const [settlement, setSettlement] = useState<"credit" | "transfer">("credit");
  const [channels, setChannels] = useState<("transit" | "period")[]>(["transit", "period"]);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const submit = () => {
    const pct = Number(share.replace(",", "."));
    const min = minimum.trim() === "" ? undefined : parseMoney(minimum, fmt.locale);
    const local: Record<string, string> = {};
    if (from === "") local.from_on = t("rights.common.required");
    if (to === "") local.to_on = t("rights.common.required");
    if (!Number.isFinite(pct) || pct < 0 || pct > 100) local.owner_share_bp = t("rights.mandate.shareInvalid");
    if (minimum.trim() !== "" && (min === undefined || min < 0)) local.min_guaranteed_cents = t("rights.common.amountInvalid");
    setErrors(local);
    if (Object.keys(local).length > 0) return;
    create.mutate(
      {
        right_id: props.right.id,
        from_on: from,
        to_on: to,
        owner_share_bp: Math.round(pct * 100),
        min_guaranteed_cents: min,
        settlement,
        channels,
      },
      {
        onSuccess: (m) => void navigate({ to: "/$marina/rights/mandates/$mandateId", params: { marina: props.slug, mandateId: m.id } }),
        onError: (err) =>
          handleProblem(t, err, { fields: ["from_on", "to_on", "owner_share_bp", "min_guaranteed_cents", "settlement", "channels"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("rights.right.newMandate")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("rights.mandate.explain")}</Text>
          <Group grow align="flex-start" wrap="wrap">
            <TextInput type="date" label={t("rights.mandate.from")} value={from} onChange={(e) => setFrom(e.currentTarget.value)} withAsterisk error={errors.from_on} />
            <TextInput type="date" label={t("rights.mandate.to")} value={to} onChange={(e) => setTo(e.currentTarget.value)} withAsterisk error={errors.to_on} />
          </Group>
          <Group grow align="flex-start" wrap="wrap">
            <TextInput label={t("rights.mandate.ownerSharePct")} value={share} onChange={(e) => setShare(e.currentTarget.value)} inputMode="decimal" withAsterisk error={errors.owner_share_bp} />
            <TextInput label={t("rights.mandate.minimum")} value={minimum} onChange={(e) => setMinimum(e.currentTarget.value)} inputMode="decimal" error={errors.min_guaranteed_cents} />
          </Group>
          <Select
            label={t("rights.mandate.settlement")}
            data={(["credit", "transfer"] as const).map((s) => ({ value: s, label: t(`rights.settlements.${s}`) }))}
            value={settlement}
            onChange={(v) => v && setSettlement(v as typeof settlement)}
            allowDeselect={false}
            withAsterisk
          />
          <Checkbox.Group label={t("rights.mandate.channels")} value={channels} onChange={(v) => setChannels(v as typeof channels)} error={errors.channels}>
            <Group gap="md" mt={4}>
              <Checkbox value="transit" label={t("rights.channels.transit")} />
              <Checkbox value="period" label={t("rights.channels.period")} />
            </Group>
          </Checkbox.Group>
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("rights.mandate.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
