// The lists of the contracts page: contracts, quotes, the day's transits and the instalments,
// each with its filters in the URL, server pagination and rows that open their record.
import { Button, Checkbox, Group, Paper, Select, Stack, TextInput } from "@mantine/core";
import { useNavigate } from "@tanstack/react-router";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useContracts, useInstallments, useQuotes, useTransits, type ContractRow, type Installment, type QuoteRow } from "./api";
import { StateBadge, today, useFormat } from "./common";
import type { TabProps } from "./ContractsPage";
import { InstallmentActions, InstallmentState } from "./PlanSection";
import { CONTRACT_STATES, INSTALLMENT_STATES, KINDS, QUOTE_STATES, TERMS, TRANSIT_STATES, type ContractsSearch } from "./search";
import { TransitActions } from "./TransitActions";

function Filters({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Paper withBorder p="sm" component="form" role="search" aria-label={label} onSubmit={(e) => e.preventDefault()}>
      <Group align="flex-end" gap="sm" wrap="wrap">
        {children}
      </Group>
    </Paper>
  );
}

function SearchBox({ value, onChange, label }: { value: string | undefined; onChange: (v: string | undefined) => void; label: string }) {
  return (
    <TextInput
      label={label}
      defaultValue={value ?? ""}
      key={`q-${value ?? ""}`}
      onKeyDown={(e) => {
        if (e.key === "Enter") onChange(e.currentTarget.value.trim() || undefined);
      }}
      onBlur={(e) => onChange(e.currentTarget.value.trim() || undefined)}
      w={200}
    />
  );
}

function StateSelect<T extends string>(props: { label: string; list: readonly T[]; value: T | undefined; onChange: (v: T | undefined) => void; prefix: string }) {
  const { t } = useTranslation();
  return (
    <Select
      label={props.label}
      data={props.list.map((s) => ({ value: s, label: t(`${props.prefix}.${s}`) }))}
      value={props.value ?? null}
      onChange={(v) => props.onChange((v ?? undefined) as T | undefined)}
      clearable
      placeholder={t("contracts.common.all")}
      w={190}
      comboboxProps={{ withinPortal: true }}
    />
  );
}

function usePages(p: TabProps, filters: unknown) {
  return useCursorPages(p.search.cursor, (c) => p.setSearch({ cursor: c }), JSON.stringify(filters));
}

export function ContractsTab(p: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const s = p.search;
  const f = { status: s.state, term: s.term, kind: s.kind, active_on: s.on, q: s.q };
  const pages = usePages(p, f);
  const list = useContracts(p.api, p.marinaId, f, pages.cursor);
  const berths = (c: ContractRow) =>
    [...new Set(c.resources.map((r) => r.code))].join(", ") || "—";
  const columns: Column<ContractRow>[] = [
    { id: "code", header: t("contracts.common.code"), cell: (c) => <span style={{ whiteSpace: "nowrap" }}>{c.code}</span> },
    { id: "customer", header: t("contracts.common.customer"), cell: (c) => c.customer?.display_name ?? "—" },
    { id: "vessel", header: t("contracts.common.vessel"), cell: (c) => c.vessel.name, wide: true },
    { id: "berth", header: t("contracts.common.berth"), cell: berths },
    { id: "term", header: t("contracts.common.term"), cell: (c) => (c.term ? t(`contracts.terms.${c.term}`) : t(`contracts.kinds.${c.kind}`)), wide: true },
    { id: "period", header: t("contracts.common.period"), cell: (c) => `${fmt.date(c.starts_on)} – ${fmt.date(c.ends_on)}`, wide: true },
    { id: "state", header: t("contracts.common.state"), cell: (c) => <StateBadge state={c.status} label={t(`contracts.states.${c.status}`)} /> },
    { id: "total", header: t("contracts.common.total"), cell: (c) => fmt.money(c.total_cents), align: "right" },
  ];
  return (
    <Stack gap="sm">
      <Filters label={t("contracts.list.filters")}>
        <SearchBox label={t("contracts.list.search")} value={s.q} onChange={(q) => p.setSearch({ q })} />
        <StateSelect label={t("contracts.common.state")} list={CONTRACT_STATES} value={s.state} onChange={(state) => p.setSearch({ state })} prefix="contracts.states" />
        <StateSelect label={t("contracts.common.term")} list={TERMS} value={s.term} onChange={(term) => p.setSearch({ term })} prefix="contracts.terms" />
        <StateSelect label={t("contracts.list.kind")} list={KINDS} value={s.kind} onChange={(kind) => p.setSearch({ kind })} prefix="contracts.kinds" />
        <TextInput type="date" label={t("contracts.list.activeOn")} value={s.on ?? ""} onChange={(e) => p.setSearch({ on: e.currentTarget.value || undefined })} w={170} />
        <Button variant="subtle" onClick={() => p.setSearch({ q: undefined, state: undefined, term: undefined, kind: undefined, on: undefined })}>
          {t("contracts.common.clearFilters")}
        </Button>
      </Filters>
      <DataTable
        label={t("contracts.tabs.contracts")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(c) => c.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(c) => void navigate({ to: "/$marina/contracts/$contractId", params: { marina: p.slug, contractId: c.id } })}
        rowName={(c) => t("contracts.contract.titleOf", { code: c.code })}
        rowTone={(c) => (c.status === "cancelled" || c.status === "terminated" || c.status === "expired" ? "muted" : undefined)}
        empty={{ title: t("contracts.list.empty"), hint: t("contracts.list.emptyHint") }}
        footer={<Pager pages={pages} next={list.data?.next_cursor} busy={list.isFetching} />}
      />
    </Stack>
  );
}

function Pager({ pages, next, busy }: { pages: ReturnType<typeof useCursorPages>; next: string | undefined | null; busy: boolean }) {
  return <CursorPager page={pages.page} hasNext={!!next} onPrevious={pages.previous} onNext={() => next && pages.next(next)} busy={busy} />;
}

export function QuotesTab(p: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const s = p.search;
  const f = { status: s.qstate, q: s.q };
  const pages = usePages(p, f);
  const list = useQuotes(p.api, p.marinaId, f, pages.cursor);
  const best = (q: QuoteRow) => (q.min_total_cents === undefined ? "—" : fmt.money(q.min_total_cents));
  const columns: Column<QuoteRow>[] = [
    { id: "code", header: t("contracts.common.code"), cell: (q) => <span style={{ whiteSpace: "nowrap" }}>{q.code}</span> },
    { id: "customer", header: t("contracts.common.customer"), cell: (q) => q.customer.display_name ?? "—" },
    { id: "vessel", header: t("contracts.common.vessel"), cell: (q) => q.vessel.name, wide: true },
    { id: "period", header: t("contracts.common.period"), cell: (q) => `${fmt.date(q.starts_on)} – ${fmt.date(q.ends_on)}`, wide: true },
    { id: "valid", header: t("contracts.quote.validUntil"), cell: (q) => fmt.date(q.valid_until), wide: true },
    { id: "state", header: t("contracts.common.state"), cell: (q) => <StateBadge state={q.status} label={t(`contracts.quoteStates.${q.status}`)} /> },
    { id: "from", header: t("contracts.quote.from"), cell: best, align: "right" },
  ];
  return (
    <Stack gap="sm">
      <Filters label={t("contracts.list.filters")}>
        <SearchBox label={t("contracts.list.search")} value={s.q} onChange={(q) => p.setSearch({ q })} />
        <StateSelect label={t("contracts.common.state")} list={QUOTE_STATES} value={s.qstate} onChange={(qstate) => p.setSearch({ qstate })} prefix="contracts.quoteStates" />
      </Filters>
      <DataTable
        label={t("contracts.tabs.quotes")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(q) => q.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(q) => void navigate({ to: "/$marina/contracts/quotes/$quoteId", params: { marina: p.slug, quoteId: q.id } })}
        rowName={(q) => t("contracts.quote.titleOf", { code: q.code })}
        rowTone={(q) => (q.status === "declined" || q.status === "expired" ? "muted" : undefined)}
        empty={{ title: t("contracts.quote.empty"), hint: t("contracts.quote.emptyHint"), action: <Button onClick={() => p.start("quote")}>{t("contracts.quote.new")}</Button> }}
        footer={<Pager pages={pages} next={list.data?.next_cursor} busy={list.isFetching} />}
      />
    </Stack>
  );
}

export function TransitsTab(p: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const s = p.search;
  const day = s.day ?? today();
  const f = { status: s.tstate, on: day, q: s.q };
  const pages = usePages(p, f);
  const list = useTransits(p.api, p.marinaId, f, pages.cursor);
  const berth = (c: ContractRow) => c.resources.map((r) => r.code).join(" → ") || "—";
  const columns: Column<ContractRow>[] = [
    { id: "vessel", header: t("contracts.common.vessel"), cell: (c) => <strong>{c.vessel.name}</strong> },
    { id: "berth", header: t("contracts.common.berth"), cell: berth },
    { id: "stay", header: t("contracts.transit.stayCol"), cell: (c) => `${fmt.date(c.starts_on)} – ${fmt.date(c.ends_on)}`, wide: true },
    { id: "customer", header: t("contracts.common.customer"), cell: (c) => c.customer?.display_name ?? "—", wide: true },
    { id: "state", header: t("contracts.common.state"), cell: (c) => <StateBadge state={c.status} label={t(`contracts.states.${c.status}`)} /> },
    { id: "total", header: t("contracts.common.total"), cell: (c) => fmt.money(c.total_cents), align: "right", wide: true },
    {
      id: "act",
      header: t("contracts.common.actions"),
      // The row opens the transit; what happens in its actions and their dialogs stays here.
      cell: (c) => (
        <div onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()} role="presentation">
          <TransitActions api={p.api} marinaId={p.marinaId} transit={c} compact />
        </div>
      ),
    },
  ];
  return (
    <Stack gap="sm">
      <Filters label={t("contracts.list.filters")}>
        <TextInput type="date" label={t("contracts.transit.day")} value={day} onChange={(e) => p.setSearch({ day: e.currentTarget.value || undefined })} w={170} />
        <SearchBox label={t("contracts.list.search")} value={s.q} onChange={(q) => p.setSearch({ q })} />
        <StateSelect label={t("contracts.common.state")} list={TRANSIT_STATES} value={s.tstate} onChange={(tstate) => p.setSearch({ tstate })} prefix="contracts.states" />
      </Filters>
      <DataTable
        label={t("contracts.tabs.transits")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(c) => c.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(c) => void navigate({ to: "/$marina/contracts/$contractId", params: { marina: p.slug, contractId: c.id } })}
        rowName={(c) => t("contracts.transit.titleOf", { code: `${c.code} ${c.vessel.name}` })}
        rowTone={(c) => (c.status === "cancelled" || c.status === "no_show" || c.status === "departed" ? "muted" : undefined)}
        empty={{ title: t("contracts.transit.empty"), hint: t("contracts.transit.emptyHint"), action: <Button onClick={() => p.start("transit", { arrival: day })}>{t("contracts.transit.new")}</Button> }}
        footer={<Pager pages={pages} next={list.data?.next_cursor} busy={list.isFetching} />}
      />
    </Stack>
  );
}

export function InstallmentsTab(p: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const s = p.search;
  const f = { status: s.istate, from: s.from, to: s.to };
  const pages = usePages(p, f);
  const list = useInstallments(p.api, p.marinaId, f, pages.cursor);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const rows = list.data?.items ?? [];
  const columns: Column<Installment>[] = [
    { id: "contract", header: t("contracts.common.code"), cell: (i) => i.contract_code ?? "—" },
    {
      id: "pick",
      header: t("contracts.plan.pick"),
      cell: (i) =>
        i.status === "cancelled" ? null : (
          <Checkbox
            aria-label={t("contracts.plan.chooseOf", { code: i.contract_code ?? "", seq: i.seq })}
            checked={chosen.has(i.id)}
            onClick={(e) => e.stopPropagation()}
            onChange={(e) => {
              const on = e.currentTarget.checked;
              setChosen((old) => {
                const n = new Set(old);
                if (on) n.add(i.id);
                else n.delete(i.id);
                return n;
              });
            }}
          />
        ),
    },
    { id: "customer", header: t("contracts.common.customer"), cell: (i) => i.customer?.display_name ?? "—", wide: true },
    { id: "seq", header: t("contracts.plan.seq"), cell: (i) => t(`contracts.installmentKinds.${i.kind}`, { seq: i.seq }), wide: true },
    { id: "due", header: t("contracts.plan.due"), cell: (i) => fmt.date(i.due_on) },
    { id: "state", header: t("contracts.common.state"), cell: (i) => <InstallmentState i={i} /> },
    { id: "amount", header: t("contracts.common.amount"), cell: (i) => fmt.money(i.amount_cents), align: "right" },
  ];
  return (
    <Stack gap="sm">
      <Filters label={t("contracts.list.filters")}>
        <StateSelect label={t("contracts.common.state")} list={INSTALLMENT_STATES} value={s.istate} onChange={(istate) => p.setSearch({ istate })} prefix="contracts.installmentStates" />
        <TextInput type="date" label={t("contracts.plan.dueFrom")} value={s.from ?? ""} onChange={(e) => p.setSearch({ from: e.currentTarget.value || undefined })} w={170} />
        <TextInput type="date" label={t("contracts.plan.dueTo")} value={s.to ?? ""} onChange={(e) => p.setSearch({ to: e.currentTarget.value || undefined })} w={170} />
        <Button variant="subtle" onClick={() => p.setSearch({ istate: undefined, from: undefined, to: undefined } satisfies Partial<ContractsSearch>)}>
          {t("contracts.common.clearFilters")}
        </Button>
      </Filters>
      <InstallmentActions api={p.api} marinaId={p.marinaId} chosen={rows.filter((i) => chosen.has(i.id))} onDone={() => setChosen(new Set())} />
      <DataTable
        label={t("contracts.tabs.installments")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(i) => i.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(i) => void navigate({ to: "/$marina/contracts/$contractId", params: { marina: p.slug, contractId: i.contract_id } })}
        rowName={(i) => t("contracts.contract.titleOf", { code: i.contract_code ?? i.contract_id })}
        rowTone={(i) => (i.status === "cancelled" ? "muted" : undefined)}
        empty={{ title: t("contracts.plan.listEmpty") }}
        footer={<Pager pages={pages} next={list.data?.next_cursor} busy={list.isFetching} />}
      />
    </Stack>
  );
}
