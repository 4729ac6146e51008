// The desk's lists: sessions per register, the registers themselves, the fiscal documents with
// their outcomes, and the takings by day and VAT rate.
import { Anchor, Button, Checkbox, Group, Modal, Paper, SegmentedControl, Select, Stack, Table, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { todayIn } from "@vorlo/shared/format/money";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  fileUrl,
  useCreateRegister,
  useFiscalAction,
  useFiscalDocuments,
  useFiscalTotals,
  useRegisters,
  useSessions,
  useUpdateRegister,
  type CashRegister,
  type CashSession,
  type FiscalDocument,
} from "./api";
import { AnchorLink, StateMark, useFormat } from "./common";
import { FISCAL_STATES, SESSION_STATES, type CashSearch } from "./search";

interface ListProps {
  api: Api;
  marinaId: string;
  slug: string;
  search: CashSearch;
  setSearch: (p: Partial<CashSearch>) => void;
}

export function SessionsTab(props: ListProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const { search, setSearch } = props;
  const registers = useRegisters(props.api, props.marinaId);
  const f = { register: search.register, status: search.status };
  const pages = useCursorPages(search.cursor, (c) => setSearch({ cursor: c }), JSON.stringify(f));
  const list = useSessions(props.api, props.marinaId, f, pages.cursor);
  const cashOf = (s: CashSession) => s.summary.expected.find((e) => e.method === "cash")?.amount_cents ?? 0;
  const columns: Column<CashSession>[] = [
    { id: "date", header: t("cash.sessions.date"), cell: (s) => fmt.date(s.business_date) },
    { id: "register", header: t("cash.sessions.register"), cell: (s) => s.register_code ?? "—" },
    { id: "status", header: t("cash.sessions.status"), cell: (s) => <StateMark state={s.status}>{t(`cash.sessionStates.${s.status}`)}</StateMark> },
    { id: "opened", header: t("cash.sessions.opened"), cell: (s) => fmt.instant(s.opened_at), wide: true },
    { id: "closed", header: t("cash.sessions.closed"), cell: (s) => fmt.instant(s.closed_at), wide: true },
    { id: "payments", header: t("cash.sessions.payments"), cell: (s) => fmt.money(s.summary.payments_cents), align: "right", wide: true },
    { id: "cash", header: t("cash.sessions.cash"), cell: (s) => fmt.money(cashOf(s)), align: "right" },
    {
      id: "difference",
      header: t("cash.sessions.difference"),
      cell: (s) => (s.status === "closed" ? fmt.money(s.summary.difference_cents) : "—"),
      align: "right",
    },
  ];
  return (
    <Stack gap="sm">
      <Paper withBorder p="sm" component="form" role="search" aria-label={t("cash.sessions.filters")} onSubmit={(e) => e.preventDefault()}>
        <Group gap="sm" align="flex-end" wrap="wrap">
          <Select
            label={t("cash.sessions.register")}
            data={(registers.data ?? []).map((r) => ({ value: r.id, label: r.name }))}
            value={search.register ?? null}
            onChange={(v) => setSearch({ register: v ?? undefined })}
            clearable
            placeholder={t("cash.common.all")}
            w={200}
          />
          <Select
            label={t("cash.sessions.status")}
            data={SESSION_STATES.map((s) => ({ value: s, label: t(`cash.sessionStates.${s}`) }))}
            value={search.status ?? null}
            onChange={(v) => setSearch({ status: (v ?? undefined) as CashSearch["status"] })}
            clearable
            placeholder={t("cash.common.all")}
            w={160}
          />
        </Group>
      </Paper>
      <DataTable
        label={t("cash.sessions.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(s) => s.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(s) => void navigate({ to: "/$marina/cash/sessions/$sessionId", params: { marina: props.slug, sessionId: s.id } })}
        rowName={(s) => t("cash.sessions.rowName", { date: fmt.date(s.business_date), register: s.register_code ?? "" })}
        empty={{ title: t("cash.sessions.empty"), hint: t("cash.sessions.emptyHint") }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!list.data?.next_cursor}
            onPrevious={pages.previous}
            onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)}
            busy={list.isFetching}
          />
        }
      />
    </Stack>
  );
}

export function RegistersTab(props: ListProps) {
  const { t } = useTranslation();
  const registers = useRegisters(props.api, props.marinaId);
  const [editing, setEditing] = useState<CashRegister | "new" | undefined>();
  if (registers.isPending) return <LoadingRows rows={3} />;
  if (registers.error) return <ErrorState error={registers.error} onRetry={() => void registers.refetch()} />;
  const rows = registers.data ?? [];
  return (
    <Stack gap="sm">
      <Group justify="flex-end">
        <Button onClick={() => setEditing("new")}>{t("cash.registers.new")}</Button>
      </Group>
      {rows.length === 0 ? (
        <EmptyState title={t("cash.registers.empty")} hint={t("cash.registers.emptyHint")} />
      ) : (
        <Table aria-label={t("cash.registers.table")} verticalSpacing="xs" striped>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("cash.registers.code")}</Table.Th>
              <Table.Th>{t("cash.registers.name")}</Table.Th>
              <Table.Th>{t("cash.registers.state")}</Table.Th>
              <Table.Th>{t("cash.registers.session")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((r) => (
              <Table.Tr key={r.id}>
                <Table.Td>{r.code}</Table.Td>
                <Table.Td>
                  {r.name}{" "}
                  {r.is_default && (
                    <Text span size="xs" c="gray.7">
                      ({t("cash.registers.default")})
                    </Text>
                  )}
                </Table.Td>
                <Table.Td>
                  <StateMark state={r.active ? "open" : "closed"}>{t(r.active ? "cash.registers.active" : "cash.registers.inactive")}</StateMark>
                </Table.Td>
                <Table.Td>
                  {r.open_session_id ? (
                    <AnchorLink size="sm" to="/$marina/cash/sessions/$sessionId" params={{ marina: props.slug, sessionId: r.open_session_id }}>
                      {t("cash.registers.openSession")}
                    </AnchorLink>
                  ) : (
                    <Text size="sm" c="gray.7">
                      {t("cash.registers.noSession")}
                    </Text>
                  )}
                </Table.Td>
                <Table.Td ta="right">
                  <Button size="compact-sm" variant="subtle" onClick={() => setEditing(r)} aria-label={t("cash.registers.editOf", { name: r.name })}>
                    {t("cash.registers.edit")}
                  </Button>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
      {editing !== undefined && (
        <RegisterDialog api={props.api} marinaId={props.marinaId} register={editing === "new" ? undefined : editing} onClose={() => setEditing(undefined)} />
      )}
    </Stack>
  );
}

function RegisterDialog(props: { api: Api; marinaId: string; register: CashRegister | undefined; onClose: () => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateRegister(props.api, props.marinaId, action);
  const update = useUpdateRegister(props.api, props.marinaId);
  const r = props.register;
  const [code, setCode] = useState(r?.code ?? "");
  const [name, setName] = useState(r?.name ?? "");
  const [active, setActive] = useState(r?.active ?? true);
  const [isDefault, setDefault] = useState(r?.is_default ?? false);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const onError = (err: unknown) =>
    handleProblem(t, err, { fields: ["code", "name", "active", "is_default"], setFieldErrors: setErrors, onReload: props.onClose });
  const submit = () => {
    const e: Record<string, string> = {};
    if (r === undefined && code.trim() === "") e.code = t("cash.registers.codeNeeded");
    if (name.trim() === "") e.name = t("cash.registers.nameNeeded");
    setErrors(e);
    if (Object.keys(e).length > 0) return;
    const done = () => {
      notifications.show({ color: "green", message: t("cash.registers.saved", { name: name.trim() }) });
      props.onClose();
    };
    if (r === undefined) create.mutate({ code: code.trim(), name: name.trim(), active }, { onSuccess: done, onError });
    else
      update.mutate(
        { register: r, patch: { name: name.trim(), active, ...(isDefault && !r.is_default ? { is_default: true } : {}) } },
        { onSuccess: done, onError },
      );
  };
  return (
    <Modal
      opened
      onClose={props.onClose}
      title={r === undefined ? t("cash.registers.new") : t("cash.registers.editOf", { name: r.name })}
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <TextInput
            label={t("cash.registers.code")}
            withAsterisk={r === undefined}
            disabled={r !== undefined}
            value={code}
            onChange={(e) => setCode(e.currentTarget.value)}
            error={errors.code}
            maxLength={32}
            data-autofocus
          />
          <TextInput
            label={t("cash.registers.name")}
            withAsterisk
            value={name}
            onChange={(e) => setName(e.currentTarget.value)}
            error={errors.name}
            maxLength={120}
          />
          <Checkbox label={t("cash.registers.active")} checked={active} onChange={(e) => setActive(e.currentTarget.checked)} />
          {r !== undefined && (
            <Checkbox
              label={t("cash.registers.makeDefault")}
              checked={isDefault}
              disabled={r.is_default}
              onChange={(e) => setDefault(e.currentTarget.checked)}
            />
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending || update.isPending}>
              {t("cash.registers.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function FiscalTab(props: ListProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const { search, setSearch } = props;
  const f = { status: search.fstatus, from: search.from, to: search.to };
  const pages = useCursorPages(search.cursor, (c) => setSearch({ cursor: c }), JSON.stringify(f));
  const list = useFiscalDocuments(props.api, props.marinaId, f, pages.cursor);
  const act = useFiscalAction(props.api, props.marinaId);
  const [voiding, setVoiding] = useState<FiscalDocument | undefined>();
  const run = (doc: FiscalDocument, action: "retry" | "void") =>
    act.mutate(
      { doc, action },
      {
        onSuccess: (d) => {
          notifications.show({ color: "green", message: t(`cash.fiscal.${action}Done`, { number: d.number, state: t(`cash.fiscalStates.${d.status}`) }) });
          setVoiding(undefined);
        },
        onError: (err) => handleProblem(t, err),
      },
    );
  const columns: Column<FiscalDocument>[] = [
    { id: "number", header: t("cash.fiscal.number"), cell: (d) => d.number },
    { id: "date", header: t("cash.fiscal.date"), cell: (d) => fmt.date(d.business_date), wide: true },
    { id: "status", header: t("cash.fiscal.status"), cell: (d) => <StateMark state={d.status}>{t(`cash.fiscalStates.${d.status}`)}</StateMark> },
    { id: "driver", header: t("cash.fiscal.driver"), cell: (d) => d.driver, wide: true },
    {
      id: "outcome",
      header: t("cash.fiscal.outcome"),
      cell: (d) => (d.error_code ? t("cash.fiscal.error", { code: d.error_code }) : (d.external_ref ?? (d.issued_at ? fmt.instant(d.issued_at) : "—"))),
      wide: true,
    },
    { id: "total", header: t("cash.fiscal.total"), cell: (d) => fmt.money(d.total_cents), align: "right" },
    {
      id: "actions",
      header: t("cash.fiscal.actions"),
      align: "right",
      cell: (d) =>
        d.status === "failed" || d.status === "pending" ? (
          <Button
            size="compact-sm"
            variant="light"
            onClick={() => run(d, "retry")}
            loading={act.isPending && act.variables.doc.id === d.id}
            aria-label={t("cash.fiscal.retryOf", { number: d.number })}
          >
            {t("cash.fiscal.retry")}
          </Button>
        ) : d.status === "issued" ? (
          <Button size="compact-sm" variant="subtle" color="red" onClick={() => setVoiding(d)} aria-label={t("cash.fiscal.voidOf", { number: d.number })}>
            {t("cash.fiscal.void")}
          </Button>
        ) : null,
    },
  ];
  return (
    <Stack gap="sm">
      <Paper withBorder p="sm" component="form" role="search" aria-label={t("cash.fiscal.filters")} onSubmit={(e) => e.preventDefault()}>
        <Group gap="sm" align="flex-end" wrap="wrap">
          <Select
            label={t("cash.fiscal.status")}
            data={FISCAL_STATES.map((s) => ({ value: s, label: t(`cash.fiscalStates.${s}`) }))}
            value={search.fstatus ?? null}
            onChange={(v) => setSearch({ fstatus: (v ?? undefined) as CashSearch["fstatus"] })}
            clearable
            placeholder={t("cash.common.all")}
            w={180}
          />
          <TextInput
            type="date"
            label={t("cash.common.from")}
            value={search.from ?? ""}
            onChange={(e) => setSearch({ from: e.currentTarget.value || undefined })}
            w={160}
          />
          <TextInput
            type="date"
            label={t("cash.common.to")}
            value={search.to ?? ""}
            onChange={(e) => setSearch({ to: e.currentTarget.value || undefined })}
            w={160}
          />
        </Group>
      </Paper>
      <DataTable
        label={t("cash.fiscal.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(d) => d.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        empty={{ title: t("cash.fiscal.empty"), hint: t("cash.fiscal.emptyHint") }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!list.data?.next_cursor}
            onPrevious={pages.previous}
            onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)}
            busy={list.isFetching}
          />
        }
      />
      {voiding !== undefined && (
        <Modal
          opened
          onClose={() => setVoiding(undefined)}
          title={t("cash.fiscal.voidTitle", { number: voiding.number })}
          closeButtonProps={{ "aria-label": t("common.close") }}
        >
          <Stack gap="sm">
            <Text size="sm">{t("cash.fiscal.voidBody", { total: fmt.money(voiding.total_cents) })}</Text>
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setVoiding(undefined)}>
                {t("common.cancel")}
              </Button>
              <Button color="red" onClick={() => run(voiding, "void")} loading={act.isPending}>
                {t("cash.fiscal.voidConfirm")}
              </Button>
            </Group>
          </Stack>
        </Modal>
      )}
    </Stack>
  );
}

export function VatTab(props: ListProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const { search, setSearch } = props;
  const group = search.group ?? "day";
  // The server sums a range of at most 400 days and needs both ends: this month so far unless chosen.
  const today = todayIn("Europe/Rome");
  const from = search.from ?? `${today.slice(0, 8)}01`;
  const to = search.to ?? today;
  const q = { from, to, group };
  const totals = useFiscalTotals(props.api, props.marinaId, q);
  const rows = totals.data?.rows ?? [];
  return (
    <Stack gap="sm">
      <Paper withBorder p="sm" component="form" role="search" aria-label={t("cash.vat.filters")} onSubmit={(e) => e.preventDefault()}>
        <Group gap="sm" align="flex-end" wrap="wrap">
          <TextInput
            type="date"
            label={t("cash.common.from")}
            withAsterisk
            value={from}
            onChange={(e) => setSearch({ from: e.currentTarget.value || undefined })}
            w={160}
          />
          <TextInput
            type="date"
            label={t("cash.common.to")}
            withAsterisk
            value={to}
            onChange={(e) => setSearch({ to: e.currentTarget.value || undefined })}
            w={160}
          />
          <SegmentedControl
            aria-label={t("cash.vat.group")}
            data={[
              { value: "day", label: t("cash.vat.byDay") },
              { value: "month", label: t("cash.vat.byMonth") },
            ]}
            value={group}
            onChange={(v) => setSearch({ group: v === "day" ? undefined : (v as "month") })}
          />
          {(["csv", "xlsx"] as const).map((format) => (
            <Anchor
              key={format}
              size="sm"
              download
              href={fileUrl(`/api/admin/v1/marinas/${props.marinaId}/fiscal/daily-totals`, { from, to, group, format })}
              mb={8}
            >
              {t(`cash.common.${format}`)}
            </Anchor>
          ))}
        </Group>
      </Paper>
      {totals.isPending ? (
        <LoadingRows rows={4} />
      ) : totals.error ? (
        <ErrorState error={totals.error} onRetry={() => void totals.refetch()} />
      ) : rows.length === 0 ? (
        <EmptyState title={t("cash.vat.empty")} hint={t("cash.vat.emptyHint")} />
      ) : (
        // A region of its own, reachable by keyboard, that scrolls sideways on a phone.
        <div role="region" aria-label={t("cash.vat.table")} tabIndex={0} style={{ overflowX: "auto" }}>
          <Table aria-label={t("cash.vat.table")} verticalSpacing={4} striped miw={560}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t(group === "day" ? "cash.vat.day" : "cash.vat.month")}</Table.Th>
                <Table.Th>{t("cash.vat.rate")}</Table.Th>
                <Table.Th>{t("cash.common.method")}</Table.Th>
                <Table.Th ta="right">{t("cash.vat.documents")}</Table.Th>
                <Table.Th ta="right">{t("cash.vat.net")}</Table.Th>
                <Table.Th ta="right">{t("cash.vat.vat")}</Table.Th>
                <Table.Th ta="right">{t("cash.vat.gross")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {rows.map((r) => (
                <Table.Tr key={`${r.period}-${r.vat_rate_bp}-${r.vat_nature ?? ""}-${r.method}`}>
                  <Table.Td>{group === "day" ? fmt.date(r.period) : r.period}</Table.Td>
                  <Table.Td>{r.vat_nature ?? fmt.rate(r.vat_rate_bp)}</Table.Td>
                  <Table.Td>{t(`cash.methods.${r.method}`)}</Table.Td>
                  <Table.Td ta="right">{r.documents}</Table.Td>
                  <Table.Td ta="right">{fmt.money(r.net_cents)}</Table.Td>
                  <Table.Td ta="right">{fmt.money(r.vat_cents)}</Table.Td>
                  <Table.Td ta="right">{fmt.money(r.gross_cents)}</Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
            <Table.Tfoot>
              <Table.Tr>
                <Table.Th colSpan={6}>{t("cash.vat.total")}</Table.Th>
                <Table.Th ta="right" data-testid="vat-total">
                  {fmt.money(totals.data?.total_cents ?? 0)}
                </Table.Th>
              </Table.Tr>
            </Table.Tfoot>
          </Table>
        </div>
      )}
    </Stack>
  );
}
