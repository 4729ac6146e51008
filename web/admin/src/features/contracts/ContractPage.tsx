// One contract (or transit): its parties, berths and nights, price lines, instalment plan,
// addenda and history; the actions its state allows, each asking first where it cannot be undone.
import { Anchor, Breadcrumbs, Button, Group, Paper, SimpleGrid, Stack, Table, Text, Timeline, Title } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { formatQuantity } from "@vorlo/shared/format/money";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useChargeTermination, useContract, useFleets, useTerminationCharges, type Contract } from "./api";
import { AnchorLink, Figure, StateBadge, useFormat } from "./common";
import { ActivateDialog, EditDialog, ReasonDialog, Refusal, SignatureDialog, TerminateDialog } from "./ContractDialogs";
import { AddendaSection } from "./AddendaSection";
import { CharterSection } from "./Charter";
import { PlanSection } from "./PlanSection";
import { TransitActions } from "./TransitActions";
import type { RecordSearch } from "./search";

type Dialog = "activate" | "cancel" | "terminate" | "suspend" | "resume" | "edit" | "sign" | undefined;

export function ContractPage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  contractId: string;
  search: RecordSearch;
  setSearch: (s: RecordSearch) => void;
  /** The renewal of this contract, as the renewals pages make it. */
  renew?: (contractId: string) => ReactNode;
  /** The contract's generated documents, as the documents pages list them. */
  documents?: (contractId: string) => ReactNode;
}) {
  const { t } = useTranslation();
  const q = useContract(props.api, props.marinaId, props.contractId);
  const c = q.data;
  const [dialog, setDialog] = useState<Dialog>(props.search.act === "activate" || props.search.act === "terminate" ? props.search.act : undefined);
  const close = () => {
    setDialog(undefined);
    if (props.search.act) props.setSearch({});
  };
  const transit = c?.kind === "transit";
  const title = c ? t(transit ? "contracts.transit.titleOf" : "contracts.contract.titleOf", { code: c.code }) : t("contracts.contract.title");
  const crumbs = (
    <Breadcrumbs separator="›">
      <AnchorLink to="/$marina/contracts" params={{ marina: props.slug }} search={transit ? { tab: "transits" } : {}} size="sm">
        {t("areas.contracts.title")}
      </AnchorLink>
      <Text size="sm">{c?.code ?? "…"}</Text>
    </Breadcrumbs>
  );
  const s = c?.status;
  const actions =
    c === undefined ? undefined : transit ? (
      <TransitActions api={props.api} marinaId={props.marinaId} transit={c} />
    ) : (
      <>
        {(s === "draft" || s === "awaiting_signature") && <Button onClick={() => setDialog("activate")}>{t("contracts.actions.activate")}</Button>}
        {s === "draft" && (
          <Button variant="default" onClick={() => setDialog("sign")}>
            {t("contracts.actions.sign")}
          </Button>
        )}
        {(s === "draft" || s === "awaiting_signature" || s === "active" || s === "suspended") && (
          <Button variant="default" onClick={() => setDialog("edit")}>
            {t("contracts.actions.edit")}
          </Button>
        )}
        {(s === "active" || s === "expired") &&
          (props.renew ? (
            props.renew(c.id)
          ) : (
            <Button component="a" variant="default" href={`/admin/${props.slug}/contracts/renewals?contract=${c.id}`}>
              {t("contracts.actions.renew")}
            </Button>
          ))}
        {s === "active" && (
          <Button variant="default" onClick={() => setDialog("suspend")}>
            {t("contracts.actions.suspend")}
          </Button>
        )}
        {s === "suspended" && (
          <Button variant="default" onClick={() => setDialog("resume")}>
            {t("contracts.actions.resume")}
          </Button>
        )}
        {(s === "active" || s === "suspended") && (
          <Button color="red" variant="light" onClick={() => setDialog("terminate")}>
            {t("contracts.actions.terminate")}
          </Button>
        )}
        {(s === "draft" || s === "awaiting_signature") && (
          <Button color="red" variant="light" onClick={() => setDialog("cancel")}>
            {t("contracts.actions.cancel")}
          </Button>
        )}
      </>
    );
  return (
    <Stack gap="xs">
      {crumbs}
      <PageFrame title={title} marina={props.marinaName} actions={actions}>
        {q.isPending ? (
          <LoadingRows rows={10} />
        ) : q.isError ? (
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        ) : (
          c && (
            <Stack gap="md">
              <Summary api={props.api} marinaId={props.marinaId} contract={c} slug={props.slug} />
              {c.kind === "charter" && <CharterSection api={props.api} marinaId={props.marinaId} contract={c} />}
              <Allocations api={props.api} marinaId={props.marinaId} contract={c} />
              <Lines contract={c} />
              {!transit && <PlanSection api={props.api} marinaId={props.marinaId} slug={props.slug} contract={c} openReplan={props.search.act === "replan"} />}
              {!transit && (
                <AddendaSection
                  api={props.api}
                  marinaId={props.marinaId}
                  contract={c}
                  openNew={props.search.act === "addendum"}
                  onClosed={() => props.search.act && props.setSearch({})}
                />
              )}
              <Documents contract={c} slug={props.slug} list={props.documents?.(c.id)} />
              <History contract={c} />
            </Stack>
          )
        )}
      </PageFrame>
      {c && dialog === "activate" && <ActivateDialog api={props.api} marinaId={props.marinaId} contract={c} onClose={close} />}
      {c && dialog === "edit" && <EditDialog api={props.api} marinaId={props.marinaId} contract={c} onClose={close} />}
      {c && dialog === "sign" && <SignatureDialog api={props.api} marinaId={props.marinaId} contract={c} onClose={close} />}
      {c && dialog === "terminate" && <TerminateDialog api={props.api} marinaId={props.marinaId} contract={c} onClose={close} />}
      {c && (dialog === "cancel" || dialog === "suspend" || dialog === "resume") && (
        <ReasonDialog api={props.api} marinaId={props.marinaId} contract={c} op={dialog} onClose={close} />
      )}
    </Stack>
  );
}

/** The terminated contract's penalty or refund as a charge: made here once, then linked. */
function TerminationCharge({ api, marinaId, contract: c, slug }: { api: Api; marinaId: string; contract: Contract; slug: string }) {
  const { t } = useTranslation();
  const list = useTerminationCharges(api, marinaId, c.id, true);
  const key = useActionKey();
  const charge = useChargeTermination(api, marinaId, key);
  const live = (list.data?.items ?? []).find((x) => x.payment_status !== "cancelled");
  if (list.isPending) return <>…</>;
  if (live)
    return (
      <AnchorLink to="/$marina/billing/charges/$chargeId" params={{ marina: slug, chargeId: live.id }} data-testid="termination-charge">
        {live.number ?? t("contracts.terminate.openCharge")}
      </AnchorLink>
    );
  return (
    <Stack gap={4} align="flex-start">
      <Button size="compact-sm" loading={charge.isPending} onClick={() => charge.mutate(c)}>
        {t(c.termination_amount_cents! < 0 ? "contracts.terminate.chargeRefund" : "contracts.terminate.chargePenalty")}
      </Button>
      <Refusal error={charge.error} />
    </Stack>
  );
}

function Summary({ api, marinaId, contract: c, slug }: { api: Api; marinaId: string; contract: Contract; slug: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const customer = c.customer;
  return (
    <Paper withBorder p="sm">
      <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }} spacing="sm">
        <Figure label={t("contracts.common.state")} value={<StateBadge state={c.status} label={t(`contracts.states.${c.status}`)} />} testId="contract-state" />
        <Figure
          label={t("contracts.common.customer")}
          value={
            customer ? (
              <AnchorLink to="/$marina/registry/customers/$customerId" params={{ marina: slug, customerId: customer.id }}>
                {customer.display_name ?? customer.id}
              </AnchorLink>
            ) : (
              "—"
            )
          }
        />
        <Figure
          label={t("contracts.common.vessel")}
          value={
            <AnchorLink to="/$marina/registry/vessels/$vesselId" params={{ marina: slug, vesselId: c.vessel.id }}>
              {c.vessel.name}
            </AnchorLink>
          }
        />
        <Figure label={t("contracts.common.period")} value={`${fmt.date(c.starts_on)} – ${fmt.date(c.ends_on)}`} testId="contract-period" />
        <Figure label={t("contracts.common.total")} value={fmt.money(c.total_cents)} testId="contract-total" />
        <Figure label={t("contracts.common.term")} value={c.term ? t(`contracts.terms.${c.term}`) : t(`contracts.kinds.${c.kind}`)} />
      </SimpleGrid>
      <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }} spacing="sm" mt="sm">
        {c.billing_customer && c.billing_customer.id !== customer?.id && (
          <Figure label={t("contracts.common.billingCustomer")} value={c.billing_customer.display_name ?? c.billing_customer.id} />
        )}
        <Figure label={t("contracts.common.deposit")} value={fmt.money(c.deposit_cents)} />
        <Figure
          label={t("contracts.common.signature")}
          value={c.signed_at ? t(c.signed_on_paper ? "contracts.signature.paper" : "contracts.signature.signed", { at: fmt.instant(c.signed_at) }) : t("contracts.signature.none")}
          testId="contract-signature"
        />
        {c.termination_amount_cents !== undefined && c.terminated_on && (
          <Figure label={t("contracts.terminate.amount")} value={fmt.money(c.termination_amount_cents)} testId="termination-amount" />
        )}
        {c.termination_amount_cents !== undefined && c.termination_amount_cents !== 0 && c.terminated_on && (
          <Figure label={t("contracts.terminate.chargeLabel")} value={<TerminationCharge api={api} marinaId={marinaId} contract={c} slug={slug} />} />
        )}
        {c.quote_id && <Figure label={t("contracts.common.quote")} value={<AnchorLink to="/$marina/contracts/quotes/$quoteId" params={{ marina: slug, quoteId: c.quote_id }}>{t("contracts.common.openQuote")}</AnchorLink>} />}
        {c.kind === "transit" && c.expected_arrival_time && <Figure label={t("contracts.transit.arrivalTime")} value={c.expected_arrival_time} />}
      </SimpleGrid>
      {(c.warnings ?? []).length > 0 && (
        <Text size="sm" c="orange.9" mt="xs">
          ⚠ {(c.warnings ?? []).map((w) => t(`contracts.warnings.${w}`, { defaultValue: w })).join(" · ")}
        </Text>
      )}
      {c.notes && (
        <Text size="sm" mt="xs">
          {c.notes}
        </Text>
      )}
    </Paper>
  );
}

/** The berths and their nights as bars over the contract's span: a small strip of the planner. */
function Allocations({ api, marinaId, contract: c }: { api: Api; marinaId: string; contract: Contract }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  // A charter's berths carry different boats of its fleet: each row names its own.
  const charter = c.kind === "charter";
  const fleets = useFleets(api, marinaId, charter);
  const boat = (id: string | undefined) =>
    fleets.data?.items.flatMap((f) => f.vessels).find((v) => v.vessel.id === id)?.vessel.name ?? (id === c.vessel.id ? c.vessel.name : "—");
  const start = Date.parse(`${c.starts_on}T00:00:00Z`);
  const span = Math.max(1, Date.parse(`${c.ends_on}T00:00:00Z`) - start);
  const at = (d: string, plus = 0) => Math.min(100, Math.max(0, ((Date.parse(`${d}T00:00:00Z`) + plus - start) / span) * 100));
  const rows = c.allocations.filter((a) => a.status === "active" || a.status === "superseded");
  return (
    <Stack gap={4}>
      <Title order={2} size="h4">
        {t("contracts.contract.allocations")}
      </Title>
      {rows.length === 0 ? (
        <Text size="sm" c="gray.7">
          {t("contracts.contract.noAllocations")}
        </Text>
      ) : (
        <Table aria-label={t("contracts.contract.allocations")} verticalSpacing={4}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("contracts.common.berth")}</Table.Th>
              {charter && <Table.Th>{t("contracts.common.vessel")}</Table.Th>}
              <Table.Th>{t("contracts.common.nights")}</Table.Th>
              <Table.Th visibleFrom="sm" w="45%">
                {t("contracts.contract.strip")}
              </Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((a) => (
              <Table.Tr key={a.id} data-testid="allocation-row">
                <Table.Td fw={600}>
                  {a.resource_code ?? a.resource_id}
                  {a.kind === "hold" && (
                    <Text span size="xs" c="gray.7">
                      {" "}
                      ({t("contracts.contract.hold")})
                    </Text>
                  )}
                </Table.Td>
                {charter && <Table.Td>{boat(a.vessel_id)}</Table.Td>}
                <Table.Td>{`${fmt.date(a.first_night)} – ${fmt.date(a.last_night)}`}</Table.Td>
                <Table.Td visibleFrom="sm">
                  <div style={{ position: "relative", height: 14, background: "var(--mantine-color-gray-1)", borderRadius: 3 }} aria-hidden>
                    <div
                      style={{
                        position: "absolute",
                        top: 0,
                        bottom: 0,
                        left: `${at(a.first_night)}%`,
                        width: `${Math.max(1, at(a.last_night, 86_400_000) - at(a.first_night))}%`,
                        background: a.kind === "hold" ? "var(--mantine-color-orange-4)" : "var(--mantine-color-blue-6)",
                        borderRadius: 3,
                      }}
                    />
                  </div>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
    </Stack>
  );
}

function Lines({ contract: c }: { contract: Contract }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const lines = c.breakdown?.lines ?? [];
  return (
    <Stack gap={4}>
      <Title order={2} size="h4">
        {t("contracts.contract.lines")}
      </Title>
      <Table aria-label={t("contracts.contract.lines")} verticalSpacing={4}>
        <Table.Thead>
          <Table.Tr>
            <Table.Th>{t("contracts.contract.item")}</Table.Th>
            <Table.Th ta="right">{t("contracts.contract.qty")}</Table.Th>
            <Table.Th ta="right">{t("contracts.common.amount")}</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {lines.length > 0
            ? lines.map((l) => (
                <Table.Tr key={l.seq}>
                  <Table.Td>
                    {l.item_code}
                    {l.service_from && (
                      <Text span size="xs" c="gray.7">
                        {" "}
                        {fmt.date(l.service_from)} – {fmt.date(l.service_to)}
                      </Text>
                    )}
                  </Table.Td>
                  <Table.Td ta="right">{formatQuantity(l.qty_milli, fmt.locale)}</Table.Td>
                  <Table.Td ta="right">{fmt.money(l.gross_cents)}</Table.Td>
                </Table.Tr>
              ))
            : c.lines.map((l) => (
                <Table.Tr key={l.id}>
                  <Table.Td>{l.resource_code ?? t(`contracts.lineKinds.${l.line_kind}`)}</Table.Td>
                  <Table.Td ta="right">{formatQuantity(l.qty_milli, fmt.locale)}</Table.Td>
                  <Table.Td ta="right">{fmt.money(l.amount_cents)}</Table.Td>
                </Table.Tr>
              ))}
          <Table.Tr>
            <Table.Td fw={600}>{t("contracts.common.total")}</Table.Td>
            <Table.Td />
            <Table.Td ta="right" fw={600}>
              {fmt.money(c.total_cents)}
            </Table.Td>
          </Table.Tr>
        </Table.Tbody>
      </Table>
    </Stack>
  );
}

/** Where the contract's generated and signed documents are listed; signatures and documents have their own pages. */
function Documents({ contract: c, slug, list }: { contract: Contract; slug: string; list?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <Stack gap={4} data-testid="contract-documents">
      <Title order={2} size="h4">
        {t("contracts.contract.documents")}
      </Title>
      <Group gap="md">
        <Anchor size="sm" href={`/admin/${slug}/contracts/signatures?contract=${c.id}`}>
          {t("contracts.contract.signatures")}
        </Anchor>
        {c.signed_document_id && <Text size="sm">{t("contracts.contract.signedDocument")}</Text>}
      </Group>
      {list}
    </Stack>
  );
}

function History({ contract: c }: { contract: Contract }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const events: { key: string; at: string; text: string }[] = [{ key: "created", at: c.created_at, text: t("contracts.history.created") }];
  if (c.signed_at) events.push({ key: "signed", at: c.signed_at, text: t("contracts.history.signed") });
  if (c.confirmed_at) events.push({ key: "confirmed", at: c.confirmed_at, text: t("contracts.history.confirmed") });
  if (c.activated_at) events.push({ key: "activated", at: c.activated_at, text: t("contracts.history.activated") });
  if (c.suspended_at) events.push({ key: "suspended", at: c.suspended_at, text: t("contracts.history.suspended", { reason: c.suspend_reason ?? "" }) });
  for (const p of c.presences) events.push({ key: p.id, at: p.at, text: t(`contracts.history.presence.${p.event}`) });
  if (c.cancelled_at) events.push({ key: "cancelled", at: c.cancelled_at, text: t("contracts.history.cancelled", { reason: c.cancel_reason ?? "" }) });
  if (c.terminated_on)
    events.push({ key: "terminated", at: `${c.terminated_on}T23:59:59Z`, text: t("contracts.history.terminated", { reason: c.terminate_reason ?? "" }) });
  events.sort((a, b) => a.at.localeCompare(b.at));
  return (
    <Stack gap={4}>
      <Title order={2} size="h4">
        {t("contracts.contract.history")}
      </Title>
      <Timeline active={events.length - 1} bulletSize={12} lineWidth={2}>
        {events.map((e) => (
          <Timeline.Item key={e.key} title={e.text}>
            <Text size="xs" c="gray.7">
              {e.key === "terminated" ? fmt.date(e.at) : fmt.instant(e.at)}
            </Text>
          </Timeline.Item>
        ))}
      </Timeline>
    </Stack>
  );
}
