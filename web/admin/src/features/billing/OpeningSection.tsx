// The balances taken over from the earlier bookkeeping: a spreadsheet with one row per customer
// balance, its columns named here, checked first (nothing is written) and then imported as one
// charge per valid row. An import is undone as a whole while none of its charges was paid.
import { Button, Checkbox, FileButton, Group, NumberInput, Paper, Select, SimpleGrid, Stack, Table, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useImportOpeningBalances, useOpeningImports, useUndoOpeningImport, type ChargeImport } from "./api";
import { Figure, StateBadge, useFormat } from "./common";

type Input = Schemas["OpeningBalanceImportInput"];
const MATCHES = ["fiscal_code", "vat_number", "customer_code"] as const;
const DELIMITERS = ["auto", "semicolon", "comma", "tab"] as const;

/** The file's bytes in standard base64, as the import asks for them. */
async function base64Of(f: File): Promise<string> {
  const bytes = new Uint8Array(await f.arrayBuffer());
  let bin = "";
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

interface Columns {
  customer: number | string;
  amount: number | string;
  due: number | string;
  description: number | string;
  reference: number | string;
}

export function OpeningSection(props: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const run = useImportOpeningBalances(props.api, props.marinaId, action);
  const undo = useUndoOpeningImport(props.api, props.marinaId);
  const [file, setFile] = useState<File | null>(null);
  const [format, setFormat] = useState<Input["format"]>("csv");
  const [delimiter, setDelimiter] = useState<(typeof DELIMITERS)[number]>("auto");
  const [header, setHeader] = useState(true);
  const [match, setMatch] = useState<(typeof MATCHES)[number]>("fiscal_code");
  // Columns as the office counts them, from 1; the server counts from 0.
  const [cols, setCols] = useState<Columns>({ customer: 1, amount: 2, due: 3, description: "", reference: "" });
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [result, setResult] = useState<ChargeImport | undefined>();
  const [undoing, setUndoing] = useState<ChargeImport | undefined>();
  const [cursors, setCursors] = useState<(string | undefined)[]>([undefined]);
  const history = useOpeningImports(props.api, props.marinaId, cursors.at(-1));

  const pick = (f: File | null) => {
    setFile(f);
    setResult(undefined);
    if (f !== null) setFormat(/\.xlsx$/i.test(f.name) ? "xlsx" : "csv");
  };
  const column = (v: number | string): number | undefined => (typeof v === "number" && Number.isInteger(v) && v >= 1 ? v - 1 : undefined);

  const submit = async (dryRun: boolean) => {
    const errs: Record<string, string> = {};
    if (file === null) errs.file_base64 = t("billing.opening.fileRequired");
    const mapping = {
      customer_match: match,
      customer_column: column(cols.customer),
      amount_column: column(cols.amount),
      due_on_column: column(cols.due),
      description_column: column(cols.description),
      reference_column: column(cols.reference),
    };
    for (const [k, v] of [
      ["mapping.customer_column", mapping.customer_column],
      ["mapping.amount_column", mapping.amount_column],
      ["mapping.due_on_column", mapping.due_on_column],
    ] as const)
      if (v === undefined) errs[k] = t("billing.opening.columnRequired");
    for (const [k, raw] of [
      ["mapping.description_column", cols.description],
      ["mapping.reference_column", cols.reference],
    ] as const)
      if (raw !== "" && column(raw) === undefined) errs[k] = t("billing.opening.columnInvalid");
    setErrors(errs);
    if (Object.keys(errs).length > 0 || file === null) return;
    const body: Input = {
      format,
      file_base64: await base64Of(file),
      has_header: header,
      dry_run: dryRun,
      delimiter: format === "csv" && delimiter !== "auto" ? delimiter : undefined,
      mapping: {
        customer_match: mapping.customer_match,
        customer_column: mapping.customer_column!,
        amount_column: mapping.amount_column!,
        due_on_column: mapping.due_on_column!,
        description_column: mapping.description_column,
        reference_column: mapping.reference_column,
      },
    };
    run.mutate(body, {
      onSuccess: (r) => {
        setResult(r);
        if (!dryRun) notifications.show({ color: "green", message: t("billing.opening.done", { count: r.charge_count }) });
      },
      onError: (err) =>
        handleProblem(t, err, {
          fields: ["file_base64", "format", "delimiter", "mapping", "mapping.customer_column", "mapping.amount_column", "mapping.due_on_column", "mapping.description_column", "mapping.reference_column"],
          setFieldErrors: setErrors,
        }),
    });
  };

  const columns: Column<ChargeImport>[] = [
    { id: "created", header: t("billing.opening.when"), cell: (r) => fmt.instant(r.created_at) },
    { id: "status", header: t("billing.opening.status"), cell: (r) => <StateBadge state={STATUS_TONE[r.status] ?? r.status} label={t(`billing.opening.statuses.${r.status}`)} /> },
    { id: "rows", header: t("billing.opening.validRows"), cell: (r) => r.valid_rows, align: "right", wide: true },
    { id: "issues", header: t("billing.opening.issues"), cell: (r) => r.issues.length, align: "right", wide: true },
    { id: "charges", header: t("billing.opening.charges"), cell: (r) => r.charge_count, align: "right" },
    { id: "total", header: t("billing.charge.total"), cell: (r) => fmt.money(r.total_cents), align: "right" },
    {
      id: "undo",
      header: t("billing.opening.actions"),
      cell: (r) =>
        r.status === "applied" ? (
          <Button size="xs" variant="light" color="red" onClick={() => setUndoing(r)} aria-label={t("billing.opening.undoOf", { when: fmt.instant(r.created_at) })}>
            {t("billing.opening.undo")}
          </Button>
        ) : null,
    },
  ];

  const num = (k: keyof Columns, label: string, required: boolean, field: string) => (
    <NumberInput
      label={label}
      withAsterisk={required}
      min={1}
      max={200}
      allowDecimal={false}
      value={cols[k]}
      onChange={(v) => setCols((c) => ({ ...c, [k]: v }))}
      error={errors[field]}
    />
  );

  return (
    <Stack gap="sm" component="section" aria-labelledby="opening-title">
      <Title order={2} size="h4" id="opening-title">
        {t("billing.opening.title")}
      </Title>
      <Text size="sm" c="gray.7">
        {t("billing.opening.intro")}
      </Text>
      <Paper withBorder p="sm">
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void submit(true);
          }}
        >
          <Stack gap="sm">
            <Group gap="sm" align="center" wrap="wrap">
              <FileButton onChange={pick} accept=".csv,.xlsx,text/csv,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet">
                {(p) => (
                  <Button variant="default" {...p}>
                    {t("billing.opening.pick")}
                  </Button>
                )}
              </FileButton>
              <Text size="sm" c={errors.file_base64 ? "red.8" : undefined} data-testid="opening-file">
                {file?.name ?? errors.file_base64 ?? t("billing.opening.noFile")}
              </Text>
            </Group>
            <SimpleGrid cols={{ base: 1, sm: 2, md: 4 }} spacing="sm">
              <Select
                label={t("billing.opening.format")}
                data={[
                  { value: "csv", label: "CSV" },
                  { value: "xlsx", label: "XLSX" },
                ]}
                value={format}
                onChange={(v) => v && setFormat(v as Input["format"])}
                allowDeselect={false}
                error={errors.format}
              />
              <Select
                label={t("billing.opening.delimiter")}
                data={DELIMITERS.map((d) => ({ value: d, label: t(`billing.opening.delimiters.${d}`) }))}
                value={delimiter}
                onChange={(v) => v && setDelimiter(v as (typeof DELIMITERS)[number])}
                allowDeselect={false}
                disabled={format !== "csv"}
                error={errors.delimiter}
              />
              <Select
                label={t("billing.opening.match")}
                data={MATCHES.map((m) => ({ value: m, label: t(`billing.opening.matches.${m}`) }))}
                value={match}
                onChange={(v) => v && setMatch(v as (typeof MATCHES)[number])}
                allowDeselect={false}
              />
              <Checkbox mt={{ base: 0, md: 30 }} label={t("billing.opening.header")} checked={header} onChange={(e) => setHeader(e.currentTarget.checked)} />
            </SimpleGrid>
            <Text size="sm" fw={600}>
              {t("billing.opening.columns")}
            </Text>
            <SimpleGrid cols={{ base: 2, sm: 3, md: 5 }} spacing="sm">
              {num("customer", t(`billing.opening.matches.${match}`), true, "mapping.customer_column")}
              {num("amount", t("billing.opening.amount"), true, "mapping.amount_column")}
              {num("due", t("billing.charge.due"), true, "mapping.due_on_column")}
              {num("description", t("billing.charge.description"), false, "mapping.description_column")}
              {num("reference", t("billing.opening.reference"), false, "mapping.reference_column")}
            </SimpleGrid>
            <Group justify="flex-end" gap="xs">
              <Button type="submit" variant="default" loading={run.isPending && run.variables?.dry_run === true}>
                {t("billing.opening.check")}
              </Button>
              <Button onClick={() => void submit(false)} loading={run.isPending && run.variables?.dry_run === false}>
                {t("billing.opening.import")}
              </Button>
            </Group>
          </Stack>
        </form>
      </Paper>
      {result && <ImportReport imp={result} />}
      <Title order={3} size="h5">
        {t("billing.opening.history")}
      </Title>
      <DataTable
        label={t("billing.opening.history")}
        columns={columns}
        rows={history.data?.items}
        rowKey={(r) => r.id}
        loading={history.isPending}
        error={history.error ?? undefined}
        onRetry={() => void history.refetch()}
        rowTone={(r) => (r.status === "undone" ? "muted" : undefined)}
        empty={{ title: t("billing.opening.none") }}
      />
      <CursorPager
        page={cursors.length}
        hasNext={!!history.data?.next_cursor}
        busy={history.isFetching}
        onPrevious={() => setCursors((c) => c.slice(0, -1))}
        onNext={() => history.data?.next_cursor && setCursors((c) => [...c, history.data.next_cursor ?? undefined])}
      />
      {undoing && (
        <ConfirmDialog
          title={t("billing.opening.undoTitle")}
          text={t("billing.opening.undoText", { count: undoing.charge_count, total: fmt.money(undoing.total_cents) })}
          confirm={t("billing.opening.undo")}
          danger
          busy={undo.isPending}
          onClose={() => setUndoing(undefined)}
          onConfirm={() =>
            undo.mutate(undoing, {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("billing.opening.undone") });
                setUndoing(undefined);
              },
              onError: (err) => {
                setUndoing(undefined);
                handleProblem(t, err, { onReload: () => void history.refetch() });
              },
            })
          }
        />
      )}
    </Stack>
  );
}

const STATUS_TONE: Record<string, string> = { dry_run: "pending", applied: "active", undone: "cancelled", failed: "failed" };

/** What a check or an import found: the valid rows and their total, and each refused row with why. */
function ImportReport(props: { imp: ChargeImport }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const r = props.imp;
  const dry = r.status === "dry_run";
  return (
    <Paper withBorder p="sm" data-testid="opening-report">
      <Stack gap="xs">
        <Text fw={600}>{dry ? t("billing.opening.reportDry") : t("billing.opening.report")}</Text>
        <SimpleGrid cols={{ base: 2, sm: 4 }}>
          <Figure label={t("billing.opening.validRows")} value={String(r.valid_rows)} />
          <Figure label={t("billing.charge.total")} value={fmt.money(r.total_cents)} />
          <Figure label={t("billing.opening.issues")} value={String(r.issues.length)} />
          {!dry && <Figure label={t("billing.opening.charges")} value={String(r.charge_count)} />}
        </SimpleGrid>
        {r.issues.length > 0 && (
          <Table.ScrollContainer minWidth={300} mah={320}>
            <Table striped aria-label={t("billing.opening.issues")} verticalSpacing={4}>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th ta="right" w={100}>
                    {t("billing.opening.row")}
                  </Table.Th>
                  <Table.Th>{t("billing.opening.problem")}</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {r.issues.map((i) => (
                  <Table.Tr key={`${i.row}-${i.code}`}>
                    <Table.Td ta="right">{i.row}</Table.Td>
                    <Table.Td>{t(`billing.opening.codes.${i.code}`)}</Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </Table.ScrollContainer>
        )}
      </Stack>
    </Paper>
  );
}
