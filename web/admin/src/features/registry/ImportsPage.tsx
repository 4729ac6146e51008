// Bringing a registry in from spreadsheets: choose a CSV or XLSX file, map its columns onto the
// fields, let the server check every line (its report puts each error on its line and column),
// then import it; an applied import can be undone from the list of earlier runs.
import { Alert, Anchor, Badge, Button, Card, Checkbox, FileInput, Group, Select, SimpleGrid, Stack, Table, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconArrowBackUp, IconDownload, IconFileSpreadsheet, IconListCheck, IconUpload } from "@tabler/icons-react";
import { useCallback, useMemo, useState } from "react";
import type { TFunction } from "i18next";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import type { Scope } from "./api";
import { useImports, useRunImport, useUndoImport, type ImportReport, type ImportRun } from "./officeApi";
import { registryPageTexts } from "./catalogue.pages";
import { IMPORT_FIELDS, columnLetter, csvHeader, guessMapping, type ImportDelimiter, type RegistryImportEntity } from "./importFile";
import { ScrollTable, SectionSwitch } from "./parts";
import type { ImportSearch } from "./search";

const XLSX_PREFIX = "data:application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;base64,";
/** What the server takes: a spreadsheet of at most 6 MiB, a CSV within the request's 8 MiB. */
const MAX_XLSX_BYTES = 6 * 1024 * 1024;
const MAX_CSV_BYTES = 7 * 1024 * 1024;
const ENTITIES: readonly RegistryImportEntity[] = ["customers_vessels", "deadlines"];
const DELIMITERS: readonly ImportDelimiter[] = ["semicolon", "comma", "tab"];

interface Loaded {
  name: string;
  /** The text the server reads: the CSV itself, or the workbook as a data URL. */
  payload: string;
  xlsx: boolean;
}

async function readImportFile(file: File): Promise<Loaded> {
  const xlsx = /\.xlsx$/i.test(file.name) || file.type === "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  if (!xlsx) return { name: file.name, payload: await file.text(), xlsx };
  const bytes = new Uint8Array(await file.arrayBuffer());
  let bin = "";
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return { name: file.name, payload: XLSX_PREFIX + btoa(bin), xlsx };
}

function issueText(t: TFunction, code: string) {
  return t(`registry.imports.codes.${code}`, { defaultValue: t(`registry.fieldErrors.${code}`, { defaultValue: code }) });
}

/** The server's report: what it read, what it would create, and every issue on its line and column. */
function Report({ report, fieldColumn }: { report: ImportReport; fieldColumn: (field: string | undefined) => string }) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  const issues = [
    ...report.rejected.map((i) => ({ ...i, rejected: true })),
    ...report.duplicates.map((i) => ({ ...i, rejected: false })),
  ].sort((a, b) => a.row - b.row || Number(b.rejected) - Number(a.rejected));
  const created = Object.entries(report.created ?? {});
  return (
    <Stack gap="sm">
      <Group gap="xs">
        <Badge variant="outline" color="gray.8" size="lg" tt="none">
          {t("registry.imports.rows", { count: report.rows })}
        </Badge>
        <Badge variant="filled" color="teal.9" size="lg" tt="none">
          {t("registry.imports.valid", { count: report.valid })}
        </Badge>
        <Badge variant="filled" color={report.rejected.length > 0 ? "red.9" : "gray.7"} size="lg" tt="none">
          {t("registry.imports.rejected", { count: report.rejected.length })}
        </Badge>
        {report.duplicates.length > 0 && (
          <Badge variant="filled" color="yellow.4" autoContrast size="lg" tt="none">
            {t("registry.imports.duplicates", { count: report.duplicates.length })}
          </Badge>
        )}
      </Group>
      {created.length > 0 && (
        <Text size="sm">
          {t("registry.imports.createdList")}{" "}
          {created.map(([k, n]) => `${t(`registry.imports.entityTypes.${k}`, { defaultValue: k })}: ${n.toLocaleString(i18n.language)}`).join(" · ")}
        </Text>
      )}
      {issues.length > 0 && (
        <ScrollTable label={t("registry.imports.issues")}>
          <Table verticalSpacing={6} aria-label={t("registry.imports.issues")}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th scope="col" w={70}>
                  {t("registry.imports.line")}
                </Table.Th>
                <Table.Th scope="col">{t("registry.imports.column")}</Table.Th>
                <Table.Th scope="col">{t("registry.imports.problem")}</Table.Th>
                <Table.Th scope="col">{t("registry.imports.effect")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {issues.map((i, n) => (
                <Table.Tr key={n}>
                  <Table.Td ff="monospace">{i.row}</Table.Td>
                  <Table.Td>{fieldColumn(i.field)}</Table.Td>
                  <Table.Td>
                    {issueText(t, i.code)}
                    {i.ref && (
                      <Text span size="xs" c="gray.7">
                        {" "}
                        ({i.code === "duplicate_in_file" ? t("registry.imports.sameAsLine", { line: i.ref }) : i.ref})
                      </Text>
                    )}
                  </Table.Td>
                  <Table.Td>
                    <Badge variant="filled" color={i.rejected ? "red.9" : "yellow.4"} autoContrast size="sm">
                      {t(i.rejected ? "registry.imports.blocks" : "registry.imports.skipped")}
                    </Badge>
                  </Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </ScrollTable>
      )}
    </Stack>
  );
}

function NewImport({ scope, canWrite }: { scope: Scope; canWrite: boolean }) {
  const { t } = usePageTexts(registryPageTexts);
  const [entity, setEntity] = useState<RegistryImportEntity>("customers_vessels");
  const [file, setFile] = useState<File | null>(null);
  const [loaded, setLoaded] = useState<Loaded | undefined>();
  const [fileError, setFileError] = useState<string | undefined>();
  const [hasHeader, setHasHeader] = useState(true);
  const [delimiter, setDelimiter] = useState<ImportDelimiter | undefined>();
  const [mapping, setMapping] = useState<Record<string, number>>({});
  const [report, setReport] = useState<ImportReport | undefined>();
  const checkKey = useActionKey();
  const applyKey = useActionKey();
  const check = useRunImport(scope, checkKey);
  const apply = useRunImport(scope, applyKey);
  const fields = IMPORT_FIELDS[entity];

  const header = useMemo(() => (loaded && !loaded.xlsx ? csvHeader(loaded.payload, delimiter) : []), [loaded, delimiter]);
  const width = loaded?.xlsx ? Math.max(fields.length, 26) : header.length;
  const columnName = useCallback(
    (i: number) => (hasHeader && header[i] ? `${columnLetter(i)} · ${header[i]}` : columnLetter(i)),
    [hasHeader, header],
  );
  const fieldColumn = (field: string | undefined) => {
    if (field === undefined) return "—";
    const i = mapping[field];
    const name = t(`registry.imports.fields.${field}`, { defaultValue: field });
    return i === undefined ? name : `${name} (${t("registry.imports.columnShort", { column: columnName(i) })})`;
  };
  const remap = (next: Loaded | undefined, withHeader: boolean, delim: ImportDelimiter | undefined, ent: RegistryImportEntity) => {
    const f = IMPORT_FIELDS[ent];
    if (next === undefined) setMapping({});
    else if (next.xlsx) setMapping(Object.fromEntries(f.map((name, i) => [name, i])));
    else {
      const h = csvHeader(next.payload, delim);
      const labels = Object.fromEntries(f.map((name) => [name, t(`registry.imports.fields.${name}`)]));
      setMapping(withHeader ? guessMapping(f, h, labels) : Object.fromEntries(f.slice(0, h.length).map((name, i) => [name, i])));
    }
    setReport(undefined);
    checkKey.done();
    applyKey.done();
  };
  const choose = async (f: File | null) => {
    setFile(f);
    setFileError(undefined);
    setLoaded(undefined);
    remap(undefined, hasHeader, delimiter, entity);
    if (f === null) return;
    const xlsx = /\.xlsx$/i.test(f.name);
    if (!xlsx && !/\.(csv|txt)$/i.test(f.name) && !f.type.startsWith("text/")) {
      setFileError(t("registry.imports.wrongType"));
      return;
    }
    if (f.size > (xlsx ? MAX_XLSX_BYTES : MAX_CSV_BYTES)) {
      setFileError(t("registry.imports.tooBig"));
      return;
    }
    const l = await readImportFile(f);
    setLoaded(l);
    remap(l, hasHeader, delimiter, entity);
  };
  const body = (dryRun: boolean) => ({
    entity,
    csv: loaded!.payload,
    has_header: hasHeader,
    delimiter: loaded!.xlsx ? undefined : delimiter,
    mapping,
    dry_run: dryRun,
  });
  const runCheck = () =>
    check.mutate(body(true), {
      onSuccess: (r) => {
        setReport(r);
        applyKey.done();
      },
      onError: (err) => handleProblem(t, err),
    });
  const runApply = () =>
    apply.mutate(body(false), {
      onSuccess: (r) => {
        setReport(r);
        notifications.show({ color: "teal", message: t("registry.imports.applied", { count: r.valid }) });
        setFile(null);
        setLoaded(undefined);
        setMapping({});
        checkKey.done();
      },
      onError: (err) => handleProblem(t, err),
    });
  const template = () => {
    const url = URL.createObjectURL(new Blob([`${fields.join(";")}\r\n`], { type: "text/csv" }));
    const a = document.createElement("a");
    a.href = url;
    a.download = `${entity}.csv`;
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  };
  const mapped = Object.keys(mapping).length;
  const checked = report !== undefined && report.dry_run;

  return (
    <Card withBorder padding="md" radius="md" component="section" aria-labelledby="registry-import-new">
      <Stack gap="md">
        <Group justify="space-between" gap="xs">
          <Title order={2} size="h3" id="registry-import-new">
            {t("registry.imports.new")}
          </Title>
          <Button variant="subtle" size="compact-sm" leftSection={<IconDownload size={14} aria-hidden />} onClick={template}>
            {t("registry.imports.template")}
          </Button>
        </Group>
        <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="sm">
          <Select
            label={t("registry.imports.entity")}
            data={ENTITIES.map((e) => ({ value: e, label: t(`registry.imports.entities.${e}`) }))}
            value={entity}
            allowDeselect={false}
            onChange={(v) => {
              const next = (v as RegistryImportEntity | null) ?? "customers_vessels";
              setEntity(next);
              remap(loaded, hasHeader, delimiter, next);
            }}
          />
          <FileInput
            label={t("registry.imports.file")}
            description={t("registry.imports.accepted")}
            placeholder={t("registry.imports.choose")}
            accept=".csv,.txt,.xlsx,text/csv,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
            leftSection={<IconFileSpreadsheet size={16} aria-hidden />}
            value={file}
            onChange={(f) => void choose(f)}
            error={fileError}
            clearable
            clearButtonProps={{ "aria-label": t("registry.imports.clearFile") }}
            withAsterisk
          />
          <Select
            label={t("registry.imports.delimiter")}
            description={loaded?.xlsx ? t("registry.imports.delimiterXlsx") : undefined}
            placeholder={t("registry.imports.delimiterAuto")}
            data={DELIMITERS.map((d) => ({ value: d, label: t(`registry.imports.delimiters.${d}`) }))}
            value={delimiter ?? null}
            disabled={loaded?.xlsx}
            clearable
            clearButtonProps={{ "aria-label": t("registry.clearFilter") }}
            onChange={(v) => {
              const d = (v as ImportDelimiter | null) ?? undefined;
              setDelimiter(d);
              remap(loaded, hasHeader, d, entity);
            }}
          />
        </SimpleGrid>
        <Checkbox
          label={t("registry.imports.hasHeader")}
          checked={hasHeader}
          onChange={(e) => {
            setHasHeader(e.currentTarget.checked);
            remap(loaded, e.currentTarget.checked, delimiter, entity);
          }}
        />
        {loaded !== undefined && (
          <Stack gap={6}>
            <Text size="sm" fw={600}>
              {t("registry.imports.mapping", { mapped, total: fields.length })}
            </Text>
            {width === 0 ? (
              <Alert color="yellow" variant="light">
                {t("registry.imports.noColumns")}
              </Alert>
            ) : (
              <SimpleGrid cols={{ base: 2, md: 4 }} spacing="xs" verticalSpacing={6}>
                {fields.map((f) => (
                  <Select
                    key={f}
                    size="xs"
                    label={t(`registry.imports.fields.${f}`)}
                    placeholder={t("registry.imports.notMapped")}
                    data={Array.from({ length: width }, (_, i) => ({ value: String(i), label: columnName(i) }))}
                    value={mapping[f] === undefined ? null : String(mapping[f])}
                    clearable
                    clearButtonProps={{ "aria-label": t("registry.imports.unmap", { field: t(`registry.imports.fields.${f}`) }) }}
                    onChange={(v) => {
                      const next = { ...mapping };
                      if (v === null) delete next[f];
                      else next[f] = Number(v);
                      setMapping(next);
                      setReport(undefined);
                      checkKey.done();
                    }}
                  />
                ))}
              </SimpleGrid>
            )}
          </Stack>
        )}
        <Group justify="flex-end" gap="xs">
          <Button
            variant="default"
            leftSection={<IconListCheck size={16} aria-hidden />}
            disabled={loaded === undefined || mapped === 0}
            loading={check.isPending}
            onClick={runCheck}
          >
            {t("registry.imports.check")}
          </Button>
          {canWrite && (
            <Button
              leftSection={<IconUpload size={16} aria-hidden />}
              disabled={loaded === undefined || !checked || report.rejected.length > 0 || report.valid === 0}
              loading={apply.isPending}
              onClick={runApply}
            >
              {t("registry.imports.apply")}
            </Button>
          )}
        </Group>
        {report !== undefined && (
          <Stack gap="xs" role="region" aria-label={t("registry.imports.report")}>
            <Text size="sm" fw={600}>
              {report.dry_run
                ? report.rejected.length > 0
                  ? t("registry.imports.checkedBad")
                  : t("registry.imports.checkedGood")
                : t("registry.imports.appliedReport")}
            </Text>
            <Report report={report} fieldColumn={fieldColumn} />
          </Stack>
        )}
      </Stack>
    </Card>
  );
}

export function ImportsPage(props: {
  scope: Scope;
  marina: { name: string; slug: string; permissions: readonly string[] };
  userId: string;
  search: ImportSearch;
  onSearch: (next: ImportSearch) => void;
}) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  const { search, onSearch, marina } = props;
  const canWrite = marina.permissions.includes("customers.write");
  const setCursor = useCallback((cursor: string | undefined) => onSearch({ cursor }), [onSearch]);
  const pages = useCursorPages(search.cursor, setCursor, "");
  const runs = useImports(props.scope, search.cursor);
  const undo = useUndoImport(props.scope);
  const [undoing, setUndoing] = useState<ImportRun | undefined>();
  const [open, setOpen] = useState<string | undefined>();
  const lang = i18n.language;
  const when = (iso: string) => new Date(iso).toLocaleString(lang, { dateStyle: "short", timeStyle: "short" });
  const items = runs.data?.items.filter((r) => r.entity === "customers_vessels" || r.entity === "deadlines");
  const shown = items?.find((r) => r.id === open);

  const columns = useMemo<Column<ImportRun>[]>(
    () => [
      { id: "when", header: t("registry.imports.when"), cell: (r) => when(r.created_at), width: 130 },
      { id: "entity", header: t("registry.imports.entity"), wide: true, cell: (r) => t(`registry.imports.entities.${r.entity}`, { defaultValue: r.entity }) },
      {
        id: "status",
        header: t("registry.imports.status"),
        cell: (r) => (
          <Text size="sm" fw={600} c={{ dry_run: "gray.7", applied: "teal.9", undone: "orange.9", failed: "red.9" }[r.status]} style={{ whiteSpace: "nowrap" }}>
            {t(`registry.imports.statuses.${r.status}`)}
          </Text>
        ),
      },
      { id: "rows", header: t("registry.imports.rowsCol"), align: "right", wide: true, cell: (r) => r.row_count.toLocaleString(lang), width: 70 },
      {
        id: "issues",
        header: t("registry.imports.issuesCol"),
        align: "right",
        wide: true,
        cell: (r) => r.report.rejected.length.toLocaleString(lang),
        width: 80,
      },
      {
        id: "actions",
        header: t("registry.imports.actions"),
        align: "right",
        cell: (r) => (
          <Group gap={4} justify="flex-end" wrap="nowrap">
            <Anchor component="button" type="button" size="sm" onClick={() => setOpen(open === r.id ? undefined : r.id)} aria-expanded={open === r.id}>
              {t(open === r.id ? "registry.imports.hideReport" : "registry.imports.showReport")}
            </Anchor>
            {canWrite && r.undoable && (
              <Button
                size="compact-sm"
                variant="default"
                leftSection={<IconArrowBackUp size={14} aria-hidden />}
                aria-label={t("registry.imports.undoFor", { when: when(r.created_at) })}
                onClick={() => setUndoing(r)}
              >
                {t("registry.imports.undo")}
              </Button>
            )}
          </Group>
        ),
      },
    ],
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [t, lang, canWrite, open],
  );

  return (
    <PageFrame title={t("registry.imports.title")} intro={t("registry.imports.intro")} marina={marina.name}>
      <SectionSwitch marina={marina.slug} current="imports" />
      <NewImport scope={props.scope} canWrite={canWrite} />
      <Title order={2} size="h3">
        {t("registry.imports.history")}
      </Title>
      <DataTable
        label={t("registry.imports.table")}
        columns={columns}
        rows={items}
        rowKey={(r) => r.id}
        loading={runs.isFetching}
        error={runs.error ?? undefined}
        onRetry={() => void runs.refetch()}
        rowTone={(r) => (r.status === "undone" || r.status === "dry_run" ? "muted" : undefined)}
        empty={{ title: t("registry.imports.none") }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!runs.data?.next_cursor}
            busy={runs.isFetching}
            onPrevious={pages.previous}
            onNext={() => runs.data?.next_cursor && pages.next(runs.data.next_cursor)}
          />
        }
      />
      {shown !== undefined && (
        <Card withBorder padding="md" radius="md" role="region" aria-label={t("registry.imports.runReport", { when: when(shown.created_at) })}>
          <Report
            report={shown.report}
            fieldColumn={(f) => {
              if (f === undefined) return "—";
              const i = shown.mapping[f];
              const name = t(`registry.imports.fields.${f}`, { defaultValue: f });
              return i === undefined ? name : `${name} (${t("registry.imports.columnShort", { column: columnLetter(i) })})`;
            }}
          />
        </Card>
      )}
      {undoing !== undefined && (
        <ConfirmDialog
          title={t("registry.imports.undoTitle")}
          text={t("registry.imports.undoBody", { count: Object.values(undoing.report.created ?? {}).reduce((a, b) => a + b, 0) })}
          confirm={t("registry.imports.undo")}
          danger
          busy={undo.isPending}
          onClose={() => setUndoing(undefined)}
          onConfirm={() =>
            undo.mutate(undoing, {
              onSuccess: () => {
                setUndoing(undefined);
                notifications.show({ color: "teal", message: t("registry.imports.undone") });
              },
              onError: (err) => {
                setUndoing(undefined);
                handleProblem(t, err, { onReload: () => void runs.refetch() });
              },
            })
          }
        />
      )}
    </PageFrame>
  );
}
