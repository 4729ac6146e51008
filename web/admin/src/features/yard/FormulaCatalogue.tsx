// The names the yard's formulas read beyond the vessel: the marina's own variables (derived from
// the vessel by an expression, or asked on each quote) and the band tables that `band()` looks
// values up in. Every save is checked by the server against the whole catalogue; a change that
// would break a formula comes back as issues, shown in the dialog that made it.
import { ActionIcon, Button, Group, Modal, NumberInput, Select, SimpleGrid, Stack, Table, TagsInput, Text, TextInput, Textarea, Title, VisuallyHidden } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconPencil, IconPlus, IconTrash } from "@tabler/icons-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { handleProblem, problemOf } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import {
  useCreateFormulaTable,
  useCreateFormulaVariable,
  useDeleteFormulaVariable,
  useFormulaTables,
  useFormulaVariables,
  useUpdateFormulaTable,
  useUpdateFormulaVariable,
  type FormulaIssue,
} from "./api";
import { FORM_CONTRAST, Scroll, useFormat, useI18nText } from "./common";
import { IssueList } from "./QuoteLines";

type Ctx = { api: Api; marinaId: string };
type Variable = Schemas["FormulaVariable"];
type BandTable = Schemas["FormulaTable"];

const UNITS = ["none", "m", "m2", "t", "kw", "h", "pcs", "l", "pct"] as const;
const VAR_FIELDS = ["name", "source", "kind", "unit", "expression", "min_milli", "max_milli", "default_milli", "default_enum", "enum_values", "label.it", "label.en"] as const;

/** A number typed in the user's locale as thousandths; "" stays absent. */
const milli = (v: number | string) => (typeof v === "number" ? Math.round(v * 1000) : undefined);
const units = (m: number | undefined) => (m === undefined ? "" : m / 1000);

/** The issues of a refused save, or undefined when the refusal is of another kind. */
function issuesOf(err: unknown): FormulaIssue[] | undefined {
  const p = problemOf(err);
  const found = (p.details as { issues?: unknown } | undefined)?.issues;
  return p.type === "formula_invalid" && Array.isArray(found) ? (found as FormulaIssue[]) : undefined;
}

function Dialog(props: { title: string; onClose: () => void; onSubmit: () => void; busy: boolean; children: ReactNode }) {
  const { t } = useTranslation();
  return (
    <Modal opened onClose={props.onClose} title={props.title} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          props.onSubmit();
        }}
      >
        <Stack gap="sm">
          {props.children}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={props.busy}>
              {t("yard.common.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function FormulaCatalogue(ctx: Ctx) {
  return (
    <Stack gap="lg">
      <VariablesSection {...ctx} />
      <TablesSection {...ctx} />
    </Stack>
  );
}

function VariablesSection({ api, marinaId }: Ctx) {
  const { t } = useTranslation();
  const C = "yard.catalogue";
  const i18nText = useI18nText();
  const fmt = useFormat();
  const vars = useFormulaVariables(api, marinaId);
  const remove = useDeleteFormulaVariable(api, marinaId);
  const [editing, setEditing] = useState<Variable | "new">();
  const [removing, setRemoving] = useState<Variable>();
  const value = (v: Variable) => {
    const x = v.test_value;
    if (x === undefined || x === "") return "—";
    if (typeof x === "boolean") return t(x ? `${C}.yes` : `${C}.no`);
    if (typeof x === "number") return v.kind === "bool" ? t(x ? `${C}.yes` : `${C}.no`) : fmt.qty(x);
    return x;
  };
  if (vars.isPending) return <LoadingRows rows={3} />;
  if (vars.isError) return <ErrorState error={vars.error} onRetry={() => void vars.refetch()} />;
  return (
    <Stack gap="xs" component="section" aria-labelledby="yard-variables">
      <Group justify="space-between" wrap="nowrap">
        <Title order={3} size="h5" id="yard-variables">
          {t(`${C}.variableList`)}
        </Title>
        <Button variant="default" size="compact-md" leftSection={<IconPlus size={16} />} onClick={() => setEditing("new")}>
          {t(`${C}.newVariable`)}
        </Button>
      </Group>
      <Scroll minWidth={720} label={t(`${C}.variableList`)}>
        <Table aria-labelledby="yard-variables" verticalSpacing={2}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t(`${C}.name`)}</Table.Th>
              <Table.Th>{t(`${C}.label`)}</Table.Th>
              <Table.Th>{t(`${C}.source`)}</Table.Th>
              <Table.Th>{t(`${C}.kind`)}</Table.Th>
              <Table.Th>{t(`${C}.expressionOrInput`)}</Table.Th>
              <Table.Th ta="right">{t(`${C}.testValue`)}</Table.Th>
              <Table.Th w={80}>
                <VisuallyHidden>{t("yard.common.actions")}</VisuallyHidden>
              </Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {vars.data.items.map((v) => (
              <Table.Tr key={v.name} data-testid="variable-row">
                <Table.Td ff="monospace">{v.name}</Table.Td>
                <Table.Td>{i18nText(v.label)}</Table.Td>
                <Table.Td>{t(`${C}.sources.${v.source}`, { defaultValue: v.source })}</Table.Td>
                <Table.Td>
                  {t(`${C}.kinds.${v.kind}`)}
                  {v.unit !== "none" ? ` · ${t(`yard.units.${v.unit}`, { defaultValue: v.unit })}` : ""}
                </Table.Td>
                <Table.Td ff={v.source === "derived" ? "monospace" : undefined}>{v.source === "derived" ? v.expression : v.source === "job" ? inputText(t, fmt, v) : "—"}</Table.Td>
                <Table.Td ta="right">{value(v)}</Table.Td>
                <Table.Td>
                  {!v.builtin && (
                    <Group gap={2} wrap="nowrap">
                      <ActionIcon variant="subtle" aria-label={t(`${C}.editVariable`, { name: v.name })} onClick={() => setEditing(v)}>
                        <IconPencil size={16} />
                      </ActionIcon>
                      <ActionIcon variant="subtle" color="red" aria-label={t(`${C}.deleteVariable`, { name: v.name })} onClick={() => setRemoving(v)}>
                        <IconTrash size={16} />
                      </ActionIcon>
                    </Group>
                  )}
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </Scroll>
      {editing && <VariableDialog api={api} marinaId={marinaId} variable={editing === "new" ? undefined : editing} onClose={() => setEditing(undefined)} />}
      {removing && (
        <ConfirmDialog
          title={t(`${C}.deleteVariableTitle`, { name: removing.name })}
          text={t(`${C}.deleteVariableText`)}
          confirm={t(`${C}.deleteVariableConfirm`)}
          danger
          busy={remove.isPending}
          onClose={() => setRemoving(undefined)}
          onConfirm={() =>
            remove.mutate(
              { id: removing.id ?? "", version: removing.version ?? 0 },
              {
                onSuccess: () => {
                  notifications.show({ color: "green", message: t(`${C}.variableDeleted`, { name: removing.name }) });
                  setRemoving(undefined);
                },
                onError: (err) => {
                  setRemoving(undefined);
                  // The server answers "conflict" only when something still reads the variable.
                  if (problemOf(err).type === "conflict") notifications.show({ color: "red", title: t(`${C}.variableInUseTitle`, { name: removing.name }), message: t(`${C}.variableInUse`) });
                  else handleProblem(t, err, { onReload: () => void vars.refetch() });
                },
              },
            )
          }
        />
      )}
    </Stack>
  );
}

/** What a job variable asks: its bounds and default, or its allowed values. */
function inputText(t: (k: string, o?: Record<string, unknown>) => string, fmt: ReturnType<typeof useFormat>, v: Variable): string {
  const C = "yard.catalogue";
  if (v.kind === "enum") return [(v.enum_values ?? []).join(", "), v.default_enum ? t(`${C}.defaultIs`, { value: v.default_enum }) : ""].filter(Boolean).join(" · ");
  if (v.kind === "bool") return v.default_milli === undefined ? "—" : t(`${C}.defaultIs`, { value: t(v.default_milli ? `${C}.yes` : `${C}.no`) });
  const range = v.min_milli !== undefined || v.max_milli !== undefined ? `${v.min_milli !== undefined ? fmt.qty(v.min_milli) : "…"} – ${v.max_milli !== undefined ? fmt.qty(v.max_milli) : "…"}` : "";
  return [range, v.default_milli !== undefined ? t(`${C}.defaultIs`, { value: fmt.qty(v.default_milli) }) : ""].filter(Boolean).join(" · ") || "—";
}

function VariableDialog({ api, marinaId, variable, onClose }: Ctx & { variable?: Variable; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const C = "yard.catalogue";
  const sep = i18n.language === "it" ? "," : ".";
  const [f, setF] = useState({
    name: variable?.name ?? "",
    source: (variable?.source ?? "job") as "derived" | "job",
    kind: variable?.kind ?? "number",
    unit: variable?.unit ?? "none",
    it: variable?.label.it ?? "",
    en: variable?.label.en ?? "",
    expression: variable?.expression ?? "",
    min: units(variable?.min_milli) as number | string,
    max: units(variable?.max_milli) as number | string,
    def: units(variable?.default_milli) as number | string,
    defBool: variable?.kind === "bool" && variable.default_milli !== undefined ? String(variable.default_milli) : "",
    values: variable?.enum_values ?? [],
    defEnum: variable?.default_enum ?? "",
  });
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [issues, setIssues] = useState<FormulaIssue[]>([]);
  const action = useActionKey();
  const create = useCreateFormulaVariable(api, marinaId, action);
  const update = useUpdateFormulaVariable(api, marinaId);
  const put = (p: Partial<typeof f>) => {
    setF({ ...f, ...p });
    setErrors({});
    setIssues([]);
  };
  const derived = f.source === "derived";
  const job = {
    number: !derived && f.kind === "number",
    bool: !derived && f.kind === "bool",
    enumerated: !derived && f.kind === "enum",
  };
  const fail = (err: unknown) => {
    const found = issuesOf(err);
    if (found) return setIssues(found);
    if (problemOf(err).type === "code_taken") return setErrors({ name: t(`${C}.nameTaken`) });
    handleProblem(t, err, { fields: VAR_FIELDS, setFieldErrors: setErrors, onReload: onClose });
  };
  const done = (v: Variable) => {
    notifications.show({ color: "green", message: t(`${C}.variableSaved`, { name: v.name }) });
    onClose();
  };
  const submit = () => {
    const errs: Record<string, string> = {};
    if (!variable && !/^[a-z][a-z0-9_]{0,31}$/.test(f.name.trim())) errs.name = t(`${C}.nameRule`);
    if (derived && f.expression.trim() === "") errs.expression = t("yard.common.required");
    if (job.enumerated && f.values.length === 0) errs.enum_values = t("yard.common.required");
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    const label = f.it.trim() ? (f.en.trim() ? { it: f.it.trim(), en: f.en.trim() } : { it: f.it.trim() }) : undefined;
    const inputs = {
      unit: f.unit as Schemas["FormulaUnit"],
      label,
      expression: derived ? f.expression.trim() : undefined,
      min_milli: job.number ? milli(f.min) : undefined,
      max_milli: job.number ? milli(f.max) : undefined,
      default_milli: job.number ? milli(f.def) : job.bool && f.defBool !== "" ? Number(f.defBool) : undefined,
      enum_values: job.enumerated ? f.values : undefined,
      default_enum: job.enumerated && f.defEnum ? f.defEnum : undefined,
    };
    if (variable?.id) update.mutate({ id: variable.id, version: variable.version ?? 0, patch: inputs }, { onSuccess: done, onError: fail });
    else create.mutate({ ...inputs, name: f.name.trim(), source: f.source, kind: f.kind }, { onSuccess: done, onError: fail });
  };
  const kinds = (derived ? ["number", "bool"] : ["number", "bool", "enum"]).map((k) => ({ value: k, label: t(`${C}.kinds.${k}`) }));
  return (
    <Dialog title={variable ? t(`${C}.variableTitle`, { name: variable.name }) : t(`${C}.newVariable`)} onClose={onClose} onSubmit={submit} busy={create.isPending || update.isPending}>
      <SimpleGrid cols={{ base: 1, sm: 2 }}>
        <TextInput
          label={t(`${C}.name`)}
          value={f.name}
          onChange={(e) => put({ name: e.currentTarget.value.toLowerCase() })}
          withAsterisk
          disabled={variable !== undefined}
          description={variable ? t(`${C}.nameFixed`) : t(`${C}.nameHint`)}
          maxLength={32}
          error={errors.name}
          ff="monospace"
          data-autofocus
        />
        <Select
          label={t(`${C}.source`)}
          data={(["job", "derived"] as const).map((s) => ({ value: s, label: t(`${C}.sources.${s}`) }))}
          value={f.source}
          onChange={(v) => v && put({ source: v as typeof f.source, kind: v === "derived" && f.kind === "enum" ? "number" : f.kind })}
          allowDeselect={false}
          disabled={variable !== undefined}
          description={t(`${C}.sourceHints.${f.source}`)}
          error={errors.source}
        />
        <Select label={t(`${C}.kind`)} data={kinds} value={f.kind} onChange={(v) => v && put({ kind: v as typeof f.kind })} allowDeselect={false} disabled={variable !== undefined} error={errors.kind} />
        <Select
          label={t(`${C}.unit`)}
          data={UNITS.map((u) => ({ value: u, label: u === "none" ? t(`${C}.noUnit`) : t(`yard.units.${u}`) }))}
          value={f.unit}
          onChange={(v) => v && put({ unit: v as typeof f.unit })}
          allowDeselect={false}
          error={errors.unit}
        />
        <TextInput label={t(`${C}.labelIt`)} value={f.it} onChange={(e) => put({ it: e.currentTarget.value })} maxLength={100} error={errors["label.it"]} />
        <TextInput label={t(`${C}.labelEn`)} value={f.en} onChange={(e) => put({ en: e.currentTarget.value })} maxLength={100} error={errors["label.en"]} />
      </SimpleGrid>
      {derived && (
        <Textarea
          label={t(`${C}.expression`)}
          description={t(`${C}.expressionHint`)}
          value={f.expression}
          onChange={(e) => put({ expression: e.currentTarget.value })}
          withAsterisk
          autosize
          minRows={2}
          spellCheck={false}
          styles={{ input: { fontFamily: "monospace" } }}
          error={errors.expression}
        />
      )}
      {job.number && (
        <SimpleGrid cols={{ base: 1, sm: 3 }}>
          <NumberInput label={t(`${C}.min`)} value={f.min} onChange={(v) => put({ min: v })} decimalScale={3} decimalSeparator={sep} error={errors.min_milli} />
          <NumberInput label={t(`${C}.max`)} value={f.max} onChange={(v) => put({ max: v })} decimalScale={3} decimalSeparator={sep} error={errors.max_milli} />
          <NumberInput label={t(`${C}.default`)} value={f.def} onChange={(v) => put({ def: v })} decimalScale={3} decimalSeparator={sep} error={errors.default_milli} />
        </SimpleGrid>
      )}
      {job.bool && (
        <Select
          label={t(`${C}.default`)}
          data={[
            { value: "1000", label: t(`${C}.yes`) },
            { value: "0", label: t(`${C}.no`) },
          ]}
          value={f.defBool || null}
          onChange={(v) => put({ defBool: v ?? "" })}
          clearable
          placeholder={t(`${C}.noDefault`)}
          error={errors.default_milli}
          w={200}
        />
      )}
      {job.enumerated && (
        <SimpleGrid cols={{ base: 1, sm: 2 }}>
          <TagsInput
            label={t(`${C}.enumValues`)}
            description={t(`${C}.enumValuesHint`)}
            value={f.values}
            onChange={(v) => put({ values: v.map((x) => x.trim().toLowerCase()), defEnum: v.includes(f.defEnum) ? f.defEnum : "" })}
            withAsterisk
            error={errors.enum_values}
          />
          <Select label={t(`${C}.default`)} data={f.values} value={f.defEnum || null} onChange={(v) => put({ defEnum: v ?? "" })} clearable placeholder={t(`${C}.noDefault`)} error={errors.default_enum} />
        </SimpleGrid>
      )}
      <IssueList issues={issues} />
    </Dialog>
  );
}

function TablesSection({ api, marinaId }: Ctx) {
  const { t } = useTranslation();
  const C = "yard.catalogue";
  const i18nText = useI18nText();
  const fmt = useFormat();
  const tables = useFormulaTables(api, marinaId);
  const [editing, setEditing] = useState<BandTable | "new">();
  return (
    <Stack gap="xs" component="section" aria-labelledby="yard-tables">
      <Group justify="space-between" wrap="nowrap">
        <Title order={3} size="h5" id="yard-tables">
          {t(`${C}.tables`)}
        </Title>
        <Button variant="default" size="compact-md" leftSection={<IconPlus size={16} />} onClick={() => setEditing("new")}>
          {t(`${C}.newTable`)}
        </Button>
      </Group>
      {tables.isPending ? (
        <LoadingRows rows={2} />
      ) : tables.isError ? (
        <ErrorState error={tables.error} onRetry={() => void tables.refetch()} />
      ) : tables.data.items.length === 0 ? (
        <Text size="sm" c="gray.7">
          {t(`${C}.noTables`)}
        </Text>
      ) : (
        <Table aria-labelledby="yard-tables" verticalSpacing={4}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t(`${C}.name`)}</Table.Th>
              <Table.Th>{t(`${C}.label`)}</Table.Th>
              <Table.Th>{t(`${C}.bands`)}</Table.Th>
              <Table.Th w={40}>
                <VisuallyHidden>{t("yard.common.actions")}</VisuallyHidden>
              </Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {tables.data.items.map((tb) => (
              <Table.Tr key={tb.id} data-testid="table-row">
                <Table.Td ff="monospace">{tb.name}</Table.Td>
                <Table.Td>{i18nText(tb.label)}</Table.Td>
                <Table.Td>{tb.rows.map((r) => `${r.up_to_milli !== undefined ? `≤ ${fmt.qty(r.up_to_milli)}` : t(`${C}.beyond`)} → ${fmt.qty(r.value_milli)}`).join("; ")}</Table.Td>
                <Table.Td>
                  <ActionIcon variant="subtle" aria-label={t(`${C}.editTable`, { name: tb.name })} onClick={() => setEditing(tb)}>
                    <IconPencil size={16} />
                  </ActionIcon>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
      {editing && <TableDialog api={api} marinaId={marinaId} table={editing === "new" ? undefined : editing} onClose={() => setEditing(undefined)} />}
    </Stack>
  );
}

type RowForm = { upTo: number | string; value: number | string };

function TableDialog({ api, marinaId, table, onClose }: Ctx & { table?: BandTable; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const C = "yard.catalogue";
  const sep = i18n.language === "it" ? "," : ".";
  const [name, setName] = useState(table?.name ?? "");
  const [it, setIt] = useState(table?.label.it ?? "");
  const [en, setEn] = useState(table?.label.en ?? "");
  const [rows, setRows] = useState<RowForm[]>(() => (table?.rows ?? [{ value_milli: 0 }]).map((r) => ({ upTo: units(r.up_to_milli), value: r.value_milli / 1000 })));
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [issues, setIssues] = useState<FormulaIssue[]>([]);
  const action = useActionKey();
  const create = useCreateFormulaTable(api, marinaId, action);
  const update = useUpdateFormulaTable(api, marinaId);
  const changed = () => {
    setErrors({});
    setIssues([]);
  };
  const setRow = (i: number, p: Partial<RowForm>) => {
    setRows(rows.map((r, n) => (n === i ? { ...r, ...p } : r)));
    changed();
  };
  const fail = (err: unknown) => {
    const found = issuesOf(err);
    if (found) return setIssues(found);
    if (problemOf(err).type === "code_taken") return setErrors({ name: t(`${C}.nameTaken`) });
    const p = handleProblem(t, err, { fields: ["name", "rows", "label.it", "label.en"], setFieldErrors: setErrors, onReload: onClose });
    const codes = (p.errors ?? []).filter((e) => e.field === "rows").map((e) => e.code);
    if (codes.length > 0) setErrors((prev) => ({ ...prev, rows: codes.map((c) => t(`${C}.rowErrors.${c}`, { defaultValue: prev.rows ?? c })).filter((x, n, all) => all.indexOf(x) === n).join(" ") }));
  };
  const done = (tb: BandTable) => {
    notifications.show({ color: "green", message: t(`${C}.tableSaved`, { name: tb.name }) });
    onClose();
  };
  const submit = () => {
    const errs: Record<string, string> = {};
    if (!table && !/^[a-z][a-z0-9_]{0,31}$/.test(name.trim())) errs.name = t(`${C}.nameRule`);
    if (rows.length === 0 || rows.some((r) => typeof r.value !== "number")) errs.rows = t(`${C}.rowValueRequired`);
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    const body = rows.map((r) => ({ up_to_milli: milli(r.upTo), value_milli: milli(r.value) ?? 0 }));
    const label = it.trim() ? (en.trim() ? { it: it.trim(), en: en.trim() } : { it: it.trim() }) : undefined;
    if (table) update.mutate({ id: table.id, version: table.version, patch: { rows: body, label } }, { onSuccess: done, onError: fail });
    else create.mutate({ name: name.trim(), rows: body, label }, { onSuccess: done, onError: fail });
  };
  return (
    <Dialog title={table ? t(`${C}.tableTitle`, { name: table.name }) : t(`${C}.newTable`)} onClose={onClose} onSubmit={submit} busy={create.isPending || update.isPending}>
      <SimpleGrid cols={{ base: 1, sm: 3 }}>
        <TextInput
          label={t(`${C}.name`)}
          value={name}
          onChange={(e) => {
            setName(e.currentTarget.value.toLowerCase());
            changed();
          }}
          withAsterisk
          disabled={table !== undefined}
          description={table ? t(`${C}.nameFixed`) : t(`${C}.tableNameHint`)}
          maxLength={32}
          error={errors.name}
          ff="monospace"
          data-autofocus
        />
        <TextInput label={t(`${C}.labelIt`)} value={it} onChange={(e) => setIt(e.currentTarget.value)} maxLength={100} error={errors["label.it"]} />
        <TextInput label={t(`${C}.labelEn`)} value={en} onChange={(e) => setEn(e.currentTarget.value)} maxLength={100} error={errors["label.en"]} />
      </SimpleGrid>
      <Stack gap={6} role="group" aria-labelledby="table-rows">
        <Text fw={600} size="sm" id="table-rows">
          {t(`${C}.bands`)}
        </Text>
        <Text size="xs" c="gray.7">
          {t(`${C}.bandsHint`)}
        </Text>
        <Table verticalSpacing={4} withRowBorders={false} aria-labelledby="table-rows">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t(`${C}.upTo`)}</Table.Th>
              <Table.Th>{t(`${C}.value`)}</Table.Th>
              <Table.Th w={40}>
                <VisuallyHidden>{t("yard.common.actions")}</VisuallyHidden>
              </Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((r, i) => (
              <Table.Tr key={i} data-testid="band-row">
                <Table.Td>
                  <NumberInput aria-label={t(`${C}.upToOf`, { n: i + 1 })} value={r.upTo} onChange={(v) => setRow(i, { upTo: v })} decimalScale={3} decimalSeparator={sep} placeholder={t(`${C}.open`)} />
                </Table.Td>
                <Table.Td>
                  <NumberInput aria-label={t(`${C}.valueOf`, { n: i + 1 })} value={r.value} onChange={(v) => setRow(i, { value: v })} decimalScale={3} decimalSeparator={sep} />
                </Table.Td>
                <Table.Td>
                  <ActionIcon
                    variant="subtle"
                    color="red"
                    size="lg"
                    aria-label={t(`${C}.removeBand`, { n: i + 1 })}
                    onClick={() => {
                      setRows(rows.filter((_, n) => n !== i));
                      changed();
                    }}
                  >
                    <IconTrash size={18} />
                  </ActionIcon>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
        {errors.rows && (
          <Text size="sm" c="red.9" role="alert">
            {errors.rows}
          </Text>
        )}
        <Group>
          <Button
            variant="default"
            size="compact-sm"
            leftSection={<IconPlus size={14} />}
            disabled={rows.length >= 50}
            onClick={() => {
              setRows([...rows, { upTo: "", value: "" }]);
              changed();
            }}
          >
            {t(`${C}.addBand`)}
          </Button>
        </Group>
      </Stack>
      <IssueList issues={issues} />
    </Dialog>
  );
}
