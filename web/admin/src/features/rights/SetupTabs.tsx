// What the office sets up once a year: management-fee tables and their runs, the thousandths
// tables that split the common charges, and the budgets of those charges.
import { Button, Group, Modal, Select, Stack, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { FeeTableDialog } from "./FeeTableDialog";
import { FeeRunLinesDialog } from "./FeeRunLines";
import { ConfirmDialog } from "./parts";
import {
  useBudgets,
  useCreateBudget,
  useCreateFeeRun,
  useCreateMillesimalTable,
  useDeleteFeeTable,
  useFeeRunStep,
  useFeeRuns,
  useFeeTableStep,
  useFeeTables,
  useMillesimalTables,
  type Budget,
  type FeeRun,
  type FeeTable,
  type MillesimalTable,
} from "./api";
import { budgetName, StateBadge, useFormat } from "./common";
import type { RightsTabProps } from "./RightsPage";

function thisYear(): number {
  return new Date().getFullYear();
}

export function FeesTab(props: RightsTabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const year = props.search.year;
  const tables = useFeeTables(props.api, props.marinaId, year);
  const runs = useFeeRuns(props.api, props.marinaId, year);
  const action = useActionKey();
  const tableStep = useFeeTableStep(props.api, props.marinaId, action);
  const runStep = useFeeRunStep(props.api, props.marinaId, action);
  const [creating, setCreating] = useState(false);
  const [tableDialog, setTableDialog] = useState<{ table?: FeeTable } | null>(null);
  const [deleting, setDeleting] = useState<FeeTable | null>(null);
  const [linesOf, setLinesOf] = useState<FeeRun | null>(null);
  const removeTable = useDeleteFeeTable(props.api, props.marinaId);
  const tableName = (id: string) => tables.data?.items.find((x) => x.id === id)?.name ?? "—";
  const fail = (err: unknown) => handleProblem(t, err, { onReload: () => void runs.refetch() });

  const tableColumns: Column<FeeTable>[] = [
    { id: "name", header: t("rights.fees.name"), cell: (x) => x.name },
    { id: "year", header: t("rights.fees.year"), cell: (x) => x.year },
    { id: "basis", header: t("rights.fees.basis"), cell: (x) => t(`rights.bases.${x.basis}`), wide: true },
    { id: "rows", header: t("rights.fees.rows"), cell: (x) => x.rows.length, align: "right", wide: true },
    { id: "status", header: t("rights.fees.status"), cell: (x) => <StateBadge state={x.status} label={t(`rights.tableStates.${x.status}`)} /> },
    {
      id: "actions",
      header: t("rights.common.actions"),
      cell: (x) =>
        x.status === "draft" ? (
          <Group gap={4} wrap="nowrap">
            <Button size="compact-xs" variant="default" aria-label={`${t("rights.feeTable.edit")} ${x.name}`} onClick={() => setTableDialog({ table: x })}>
              {t("rights.feeTable.edit")}
            </Button>
            <Button
              size="compact-xs"
              variant="light"
              loading={tableStep.isPending}
              onClick={() =>
                tableStep.mutate(
                  { table: x },
                  { onSuccess: () => notifications.show({ color: "green", message: t("rights.fees.activated") }), onError: fail },
                )
              }
            >
              {t("rights.fees.activate")}
            </Button>
            <Button size="compact-xs" variant="subtle" color="red" aria-label={`${t("rights.feeTable.remove")} ${x.name}`} onClick={() => setDeleting(x)}>
              {t("rights.feeTable.remove")}
            </Button>
          </Group>
        ) : null,
    },
  ];
  const runColumns: Column<FeeRun>[] = [
    { id: "year", header: t("rights.fees.year"), cell: (r) => r.year },
    { id: "table", header: t("rights.fees.table"), cell: (r) => tableName(r.table_id) },
    { id: "total", header: t("rights.fees.total"), cell: (r) => fmt.money(r.totals?.total_cents), align: "right" },
    { id: "status", header: t("rights.fees.status"), cell: (r) => <StateBadge state={r.status} label={t(`rights.runStates.${r.status}`)} /> },
    {
      id: "actions",
      header: t("rights.common.actions"),
      cell: (r) => (
        <Group gap={4} wrap="nowrap">
          {(r.status === "simulated" || r.status === "issued") && (
            <Button size="compact-xs" variant="default" aria-label={t("rights.feeLines.open", { year: r.year, table: tableName(r.table_id) })} onClick={() => setLinesOf(r)}>
              {t("rights.feeLines.button")}
            </Button>
          )}
          {(r.status === "draft" || r.status === "simulated") && (
          <Group gap={4} wrap="nowrap">
            <Button size="compact-xs" variant="light" onClick={() => runStep.mutate({ run: r, step: "simulate" }, { onError: fail })}>
              {t("rights.fees.simulate")}
            </Button>
            {r.status === "simulated" && (
              <Button
                size="compact-xs"
                onClick={() =>
                  runStep.mutate({ run: r, step: "issue" }, { onSuccess: () => notifications.show({ color: "green", message: t("rights.fees.issued") }), onError: fail })
                }
              >
                {t("rights.fees.issue")}
              </Button>
            )}
            <Button size="compact-xs" variant="subtle" color="red" onClick={() => runStep.mutate({ run: r, step: "discard" }, { onError: fail })}>
              {t("rights.fees.discard")}
            </Button>
          </Group>
          )}
        </Group>
      ),
    },
  ];
  return (
    <Stack gap="md">
      <Group align="flex-end" justify="space-between" wrap="wrap">
        <TextInput
          label={t("rights.fees.year")}
          type="number"
          defaultValue={year ?? ""}
          key={`y-${year ?? ""}`}
          onBlur={(e) => props.setSearch({ year: e.currentTarget.value ? Number(e.currentTarget.value) : undefined })}
          onKeyDown={(e) => {
            if (e.key === "Enter") props.setSearch({ year: e.currentTarget.value ? Number(e.currentTarget.value) : undefined });
          }}
          w={120}
        />
        <Group gap="xs">
          <Button variant="default" onClick={() => setTableDialog({})}>
            {t("rights.feeTable.new")}
          </Button>
          <Button onClick={() => setCreating(true)}>{t("rights.fees.newRun")}</Button>
        </Group>
      </Group>
      <Stack gap={4}>
        <Title order={2} size="h4">
          {t("rights.fees.tables")}
        </Title>
        <DataTable
          label={t("rights.fees.tables")}
          columns={tableColumns}
          rows={tables.data?.items}
          rowKey={(x) => x.id}
          loading={tables.isPending}
          error={tables.error ?? undefined}
          onRetry={() => void tables.refetch()}
          empty={{ title: t("rights.fees.noTables") }}
        />
      </Stack>
      <Stack gap={4}>
        <Title order={2} size="h4">
          {t("rights.fees.runs")}
        </Title>
        <DataTable
          label={t("rights.fees.runs")}
          columns={runColumns}
          rows={runs.data?.items}
          rowKey={(r) => r.id}
          loading={runs.isPending}
          error={runs.error ?? undefined}
          onRetry={() => void runs.refetch()}
          rowTone={(r) => (r.status === "discarded" ? "muted" : undefined)}
          empty={{ title: t("rights.fees.noRuns") }}
        />
      </Stack>
      {tableDialog && <FeeTableDialog api={props.api} marinaId={props.marinaId} table={tableDialog.table} year={year} onClose={() => setTableDialog(null)} />}
      {deleting && (
        <ConfirmDialog
          title={t("rights.feeTable.removeTitle", { name: deleting.name })}
          explain={t("rights.feeTable.removeExplain")}
          confirm={t("rights.feeTable.remove")}
          danger
          busy={removeTable.isPending}
          onClose={() => setDeleting(null)}
          onConfirm={() =>
            removeTable.mutate(deleting, {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("rights.feeTable.removed") });
                setDeleting(null);
              },
              onError: fail,
            })
          }
        />
      )}
      {linesOf && (
        <FeeRunLinesDialog
          api={props.api}
          marinaId={props.marinaId}
          run={linesOf}
          title={t("rights.feeLines.title", { year: linesOf.year, table: tableName(linesOf.table_id) })}
          onClose={() => setLinesOf(null)}
        />
      )}
      {creating && (
        <NewFeeRunDialog api={props.api} marinaId={props.marinaId} tables={(tables.data?.items ?? []).filter((x) => x.status === "active")} onClose={() => setCreating(false)} />
      )}
    </Stack>
  );
}

function NewFeeRunDialog(props: { api: Api; marinaId: string; tables: FeeTable[]; onClose: () => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateFeeRun(props.api, props.marinaId, action);
  const [table, setTable] = useState<string | undefined>(props.tables[0]?.id);
  const [year, setYear] = useState(String(props.tables[0]?.year ?? thisYear()));
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal opened onClose={props.onClose} title={t("rights.fees.newRun")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (table === undefined) {
            setErrors({ table_id: t("rights.common.required") });
            return;
          }
          create.mutate(
            { table_id: table, year: Number(year) },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("rights.fees.runCreated") });
                props.onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["table_id", "year"], setFieldErrors: setErrors }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Select
            label={t("rights.fees.table")}
            data={props.tables.map((x) => ({ value: x.id, label: `${x.name} (${x.year})` }))}
            value={table ?? null}
            onChange={(v) => setTable(v ?? undefined)}
            withAsterisk
            error={errors.table_id}
            nothingFoundMessage={t("rights.fees.noActiveTable")}
          />
          <TextInput label={t("rights.fees.year")} type="number" value={year} onChange={(e) => setYear(e.currentTarget.value)} withAsterisk error={errors.year} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("rights.fees.createRun")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function TablesTab(props: RightsTabProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const list = useMillesimalTables(props.api, props.marinaId);
  const [creating, setCreating] = useState(false);
  const columns: Column<MillesimalTable>[] = [
    { id: "code", header: t("rights.table.code"), cell: (x) => x.code },
    { id: "name", header: t("rights.table.name"), cell: (x) => x.name },
    { id: "entries", header: t("rights.table.entries"), cell: (x) => x.entries_count, align: "right", wide: true },
    {
      id: "sum",
      header: t("rights.table.sum"),
      cell: (x) => <Text span c={x.sum_millis === 1000 ? undefined : "red.8"} size="sm" fw={x.sum_millis === 1000 ? undefined : 600}>{`${x.sum_millis} / 1000`}</Text>,
      align: "right",
    },
    { id: "status", header: t("rights.table.status"), cell: (x) => <StateBadge state={x.status} label={t(`rights.tableStates.${x.status}`)} /> },
  ];
  const open = (x: MillesimalTable) => void navigate({ to: "/$marina/rights/tables/$tableId", params: { marina: props.slug, tableId: x.id } });
  return (
    <Stack gap="sm">
      <Group justify="flex-end">
        <Button onClick={() => setCreating(true)}>{t("rights.tables.new")}</Button>
      </Group>
      <DataTable
        label={t("rights.tables.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(x) => x.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={open}
        rowName={(x) => t("rights.table.titleOf", { name: x.name })}
        rowTone={(x) => (x.status === "archived" ? "muted" : undefined)}
        empty={{ title: t("rights.tables.empty"), hint: t("rights.tables.emptyHint") }}
      />
      {creating && <NewTableDialog api={props.api} marinaId={props.marinaId} onClose={() => setCreating(false)} onCreated={open} />}
    </Stack>
  );
}

function NewTableDialog(props: { api: Api; marinaId: string; onClose: () => void; onCreated: (x: MillesimalTable) => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateMillesimalTable(props.api, props.marinaId, action);
  const [code, setCode] = useState("");
  const [name, setName] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal opened onClose={props.onClose} title={t("rights.tables.new")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          create.mutate(
            { code: code.trim(), name: name.trim() },
            { onSuccess: props.onCreated, onError: (err) => handleProblem(t, err, { fields: ["code", "name"], setFieldErrors: setErrors }) },
          );
        }}
      >
        <Stack gap="sm">
          <TextInput label={t("rights.table.code")} value={code} onChange={(e) => setCode(e.currentTarget.value)} withAsterisk required maxLength={32} error={errors.code} data-autofocus />
          <TextInput label={t("rights.table.name")} value={name} onChange={(e) => setName(e.currentTarget.value)} withAsterisk required maxLength={120} error={errors.name} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("rights.tables.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function BudgetsTab(props: RightsTabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const list = useBudgets(props.api, props.marinaId);
  const [creating, setCreating] = useState(false);
  const columns: Column<Budget>[] = [
    { id: "year", header: t("rights.budget.year"), cell: (b) => b.year },
    { id: "name", header: t("rights.budget.name"), cell: (b) => b.name },
    { id: "items", header: t("rights.budget.items"), cell: (b) => b.items_count, align: "right", wide: true },
    { id: "budget", header: t("rights.budget.budget"), cell: (b) => fmt.money(b.budget_cents), align: "right" },
    { id: "actual", header: t("rights.budget.actual"), cell: (b) => fmt.money(b.actual_cents), align: "right", wide: true },
    { id: "status", header: t("rights.budget.status"), cell: (b) => <StateBadge state={b.status} label={t(`rights.budgetStates.${b.status}`)} /> },
  ];
  const open = (b: Budget) => void navigate({ to: "/$marina/rights/budgets/$budgetId", params: { marina: props.slug, budgetId: b.id } });
  return (
    <Stack gap="sm">
      <Group justify="flex-end">
        <Button onClick={() => setCreating(true)}>{t("rights.budgets.new")}</Button>
      </Group>
      <DataTable
        label={t("rights.budgets.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(b) => b.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={open}
        rowName={(b) => budgetName(b)}
        rowTone={(b) => (b.status === "closed" ? "muted" : undefined)}
        empty={{ title: t("rights.budgets.empty"), hint: t("rights.budgets.emptyHint") }}
      />
      {creating && <NewBudgetDialog api={props.api} marinaId={props.marinaId} onClose={() => setCreating(false)} onCreated={open} />}
    </Stack>
  );
}

function NewBudgetDialog(props: { api: Api; marinaId: string; onClose: () => void; onCreated: (b: Budget) => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateBudget(props.api, props.marinaId, action);
  const [year, setYear] = useState(String(thisYear()));
  const [name, setName] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal opened onClose={props.onClose} title={t("rights.budgets.new")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          create.mutate(
            { year: Number(year), name: name.trim() || undefined },
            { onSuccess: props.onCreated, onError: (err) => handleProblem(t, err, { fields: ["year", "name"], setFieldErrors: setErrors }) },
          );
        }}
      >
        <Stack gap="sm">
          <TextInput label={t("rights.budget.year")} type="number" value={year} onChange={(e) => setYear(e.currentTarget.value)} withAsterisk required error={errors.year} />
          <TextInput label={t("rights.budget.name")} value={name} onChange={(e) => setName(e.currentTarget.value)} error={errors.name} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("rights.budgets.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
