// The work packages: the list (switched off ones too), one package's content at any of its
// versions, and the editor that saves the lines as the next version. A save never changes what
// earlier quotes used: they keep the version they were priced from.
import { ActionIcon, Button, Group, Paper, Select, Stack, Switch, Table, Text, TextInput, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { IconTrash } from "@tabler/icons-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { problemOf, handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useCreatePackage, useSavePackageVersion, useSetPackageActive, useWorkPackage, useWorkPackages, useWorkTypes, useYardItems, type FormulaIssue } from "./api";
import { StateBadge, useFormat, useI18nText, FORM_CONTRAST, Scroll } from "./common";
import { IssueList, issueText } from "./QuoteLines";
import { issueLine } from "./model";

type Ctx = { api: Api; marinaId: string };
type Line = Schemas["WorkPackageLine"];
type Package = Schemas["WorkPackage"];

export function PackagesSection({ api, marinaId }: Ctx) {
  const { t } = useTranslation();
  const i18nText = useI18nText();
  const pkgs = useWorkPackages(api, marinaId, false);
  const [open, setOpen] = useState<string>();
  const [creating, setCreating] = useState(false);
  if (pkgs.isPending) return <LoadingRows rows={3} />;
  if (pkgs.isError) return <ErrorState error={pkgs.error} onRetry={() => void pkgs.refetch()} />;
  return (
    <Stack gap="sm">
      <Group justify="flex-end">
        <Button variant="default" onClick={() => setCreating(true)} disabled={creating}>
          {t("yard.catalogue.newPackage")}
        </Button>
      </Group>
      {creating && (
        <Paper withBorder p="sm" data-testid="package-new">
          <Title order={3} size="h5" mb="xs">
            {t("yard.catalogue.newPackage")}
          </Title>
          <VersionEditor
            api={api}
            marinaId={marinaId}
            from={{ lines: [], job_vars: [] }}
            onDone={(id) => {
              setCreating(false);
              if (id) setOpen(id);
            }}
          />
        </Paper>
      )}
      <Scroll minWidth={440} label={t("yard.catalogue.packages")}>
        <Table aria-label={t("yard.catalogue.packages")} verticalSpacing={4}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("yard.catalogue.code")}</Table.Th>
              <Table.Th>{t("yard.catalogue.name")}</Table.Th>
              <Table.Th ta="right">{t("yard.catalogue.version")}</Table.Th>
              <Table.Th>{t("yard.catalogue.active")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {pkgs.data.items.map((p) => (
              <Table.Tr key={p.id}>
                <Table.Td>
                  <Button variant="subtle" size="compact-sm" onClick={() => setOpen(open === p.id ? undefined : p.id)} aria-expanded={open === p.id}>
                    {p.code}
                  </Button>
                </Table.Td>
                <Table.Td>{i18nText(p.name)}</Table.Td>
                <Table.Td ta="right">{p.current_version}</Table.Td>
                <Table.Td>
                  <StateBadge state={p.active ? "accepted" : "expired"} label={p.active ? t("yard.catalogue.yes") : t("yard.catalogue.no")} />
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </Scroll>
      {open && <PackageDetail key={open} api={api} marinaId={marinaId} packageId={open} />}
    </Stack>
  );
}

function PackageDetail({ api, marinaId, packageId }: Ctx & { packageId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const i18nText = useI18nText();
  // undefined: the current version.
  const [shown, setShown] = useState<number>();
  const current = useWorkPackage(api, marinaId, packageId);
  const older = useWorkPackage(api, marinaId, shown === undefined ? undefined : packageId, shown);
  const [editing, setEditing] = useState(false);
  const active = useSetPackageActive(api, marinaId);
  if (current.isPending) return <LoadingRows rows={3} />;
  if (current.isError) return <ErrorState error={current.error} onRetry={() => void current.refetch()} />;
  const pkg = current.data;
  const view = shown === undefined ? pkg : older.data;
  const content = view?.content;
  return (
    <Paper withBorder p="sm" data-testid="package-detail">
      <Stack gap="xs">
        <Group justify="space-between" wrap="wrap" gap="xs">
          <Title order={3} size="h5">
            {pkg.code} · {i18nText(pkg.name)}
          </Title>
          <Group gap="sm" wrap="wrap">
            <Switch
              label={t("yard.catalogue.packageActive")}
              checked={pkg.active}
              disabled={active.isPending}
              onChange={(e) =>
                active.mutate(
                  { packageId: pkg.id, version: pkg.version, active: e.currentTarget.checked },
                  { onError: (err) => handleProblem(t, err, { onReload: () => void current.refetch() }) },
                )
              }
            />
            <Select
              label={t("yard.catalogue.showVersion")}
              data={(pkg.versions ?? []).map((v) => ({
                value: String(v.version),
                label: `${v.version} · ${fmt.date(v.created_at)}${v.version === pkg.current_version ? ` · ${t("yard.catalogue.currentVersion")}` : ""}`,
              }))}
              value={String(shown ?? pkg.current_version)}
              onChange={(v) => {
                const n = v === null ? undefined : Number(v);
                setShown(n === pkg.current_version ? undefined : n);
                setEditing(false);
              }}
              allowDeselect={false}
              disabled={editing}
              w={220}
            />
          </Group>
        </Group>
        {view === undefined ? (
          older.isError ? (
            <ErrorState error={older.error} />
          ) : (
            <LoadingRows rows={3} />
          )
        ) : editing && content ? (
          <VersionEditor
            api={api}
            marinaId={marinaId}
            pkg={pkg}
            from={content}
            onDone={() => {
              setEditing(false);
              setShown(undefined);
            }}
          />
        ) : (
          <>
            {content && content.job_vars.length > 0 && <Text size="sm">{t("yard.catalogue.jobVars", { names: content.job_vars.join(", ") })}</Text>}
            <Scroll minWidth={520} label={t("yard.catalogue.packageLines")}>
              <Table aria-label={t("yard.catalogue.packageLines")} verticalSpacing={2}>
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th>#</Table.Th>
                    <Table.Th>{t("yard.catalogue.task")}</Table.Th>
                    <Table.Th>{t("yard.catalogue.qtyFormula")}</Table.Th>
                    <Table.Th>{t("yard.catalogue.priceFormula")}</Table.Th>
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {(content?.lines ?? []).map((l) => (
                    <Table.Tr key={l.seq}>
                      <Table.Td>{l.seq}</Table.Td>
                      <Table.Td>{l.task ? i18nText(l.task.title) : (l.notes ?? "—")}</Table.Td>
                      <Table.Td ff="monospace">{l.qty_formula}</Table.Td>
                      <Table.Td ff="monospace">{l.price_formula ?? "—"}</Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </Scroll>
            {content && (
              <Group justify="flex-end">
                <Button variant="light" onClick={() => setEditing(true)}>
                  {shown === undefined ? t("yard.catalogue.editVersion") : t("yard.catalogue.restoreVersion", { version: shown })}
                </Button>
              </Group>
            )}
          </>
        )}
      </Stack>
    </Paper>
  );
}

/** The lines of a package's next version, or of a new package with its code, name and work type. */
function VersionEditor({ api, marinaId, pkg, from, onDone }: Ctx & { pkg?: Package; from: Pick<Schemas["WorkPackageVersion"], "lines" | "job_vars">; onDone: (createdId?: string) => void }) {
  const { t } = useTranslation();
  const i18nText = useI18nText();
  const types = useWorkTypes(api, marinaId);
  const [head, setHead] = useState({ code: "", it: "", en: "", workType: null as string | null });
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const createKey = useActionKey();
  const create = useCreatePackage(api, marinaId, createKey);
  const [lines, setLines] = useState<Line[]>(() => from.lines.map((l) => ({ ...l })));
  const [jobVars, setJobVars] = useState(from.job_vars.join(", "));
  const [issues, setIssues] = useState<FormulaIssue[]>([]);
  const [search, setSearch] = useState("");
  const [q] = useDebouncedValue(search, 250);
  const items = useYardItems(api, marinaId, q === "" ? undefined : q);
  const [newItem, setNewItem] = useState<string | null>(null);
  const save = useSavePackageVersion(api, marinaId);
  // An edited line's issues go: they were about the text it had.
  const set = (i: number, patch: Partial<Line>) => {
    setLines(lines.map((l, n) => (n === i ? { ...l, ...patch } : l)));
    setIssues(issues.filter((x) => issueLine(x.field) !== i));
  };
  const lineIssues = (i: number, what: string) =>
    issues
      .filter((x) => issueLine(x.field) === i && (x.field ?? "").includes(what))
      .map((x) => issueText(t, x))
      .join("; ") || undefined;
  const otherIssues = issues.filter((x) => issueLine(x.field) === undefined);

  return (
    <form
      style={FORM_CONTRAST}
      onSubmit={(e) => {
        e.preventDefault();
        setIssues([]);
        const body: Schemas["WorkPackageVersionInput"] = {
          lines: lines.map((l, n) => ({
            ...l,
            seq: n + 1,
            qty_formula: l.qty_formula.trim(),
            price_formula: l.price_formula?.trim() ? l.price_formula.trim() : undefined,
            notes: l.notes?.trim() ? l.notes.trim() : undefined,
          })),
          job_vars: jobVars
            .split(",")
            .map((s) => s.trim())
            .filter((s) => s !== ""),
        };
        const refused = (err: unknown) => {
          const p = problemOf(err);
          const found = (p.details as { issues?: unknown } | undefined)?.issues;
          if (p.type === "formula_invalid" && Array.isArray(found)) setIssues(found as FormulaIssue[]);
          else handleProblem(t, err, { fields: ["code", "name.it", "name.en", "work_type_id", "lines"], setFieldErrors, onReload: () => onDone() });
        };
        if (pkg) {
          save.mutate(
            { packageId: pkg.id, version: pkg.version, body },
            {
              onSuccess: (p) => {
                notifications.show({ color: "green", message: t("yard.catalogue.versionSaved", { code: p.code, version: p.current_version }) });
                onDone();
              },
              onError: refused,
            },
          );
          return;
        }
        const errs: Record<string, string> = {};
        if (!/^[A-Z0-9_-]{1,16}$/.test(head.code.trim())) errs.code = t("yard.catalogue.packageCodeRule");
        if (head.it.trim() === "") errs["name.it"] = t("yard.common.required");
        if (head.workType === null) errs.work_type_id = t("yard.common.required");
        if (lines.length === 0) errs.lines = t("yard.catalogue.oneLine");
        setFieldErrors(errs);
        if (Object.keys(errs).length > 0) return;
        create.mutate(
          { ...body, code: head.code.trim(), name: head.en.trim() ? { it: head.it.trim(), en: head.en.trim() } : { it: head.it.trim() }, work_type_id: head.workType! },
          {
            onSuccess: (p) => {
              notifications.show({ color: "green", message: t("yard.catalogue.packageCreated", { code: p.code }) });
              onDone(p.id);
            },
            onError: refused,
          },
        );
      }}
    >
      <Stack gap="sm">
        {pkg ? (
          <Text size="sm" c="gray.7">
            {t("yard.catalogue.versionHint", { version: pkg.current_version + 1 })}
          </Text>
        ) : (
          <Group align="flex-start" gap="sm" wrap="wrap">
            <TextInput
              label={t("yard.catalogue.code")}
              value={head.code}
              onChange={(e) => setHead({ ...head, code: e.currentTarget.value.toUpperCase() })}
              withAsterisk
              maxLength={16}
              error={fieldErrors.code}
              w={140}
              data-autofocus
            />
            <TextInput label={t("yard.catalogue.nameIt")} value={head.it} onChange={(e) => setHead({ ...head, it: e.currentTarget.value })} withAsterisk maxLength={100} error={fieldErrors["name.it"]} w={240} />
            <TextInput label={t("yard.catalogue.nameEn")} value={head.en} onChange={(e) => setHead({ ...head, en: e.currentTarget.value })} maxLength={100} error={fieldErrors["name.en"]} w={240} />
            <Select
              label={t("yard.catalogue.workType")}
              data={(types.data?.items ?? []).filter((w) => w.active).map((w) => ({ value: w.id, label: `${w.code} · ${i18nText(w.name)}` }))}
              value={head.workType}
              onChange={(v) => setHead({ ...head, workType: v })}
              withAsterisk
              error={fieldErrors.work_type_id}
              w={240}
            />
          </Group>
        )}
        <Stack gap="xs">
          {lines.map((l, i) => (
            <Paper key={`${l.seq}-${i}`} withBorder p="xs" data-testid="package-line">
              <Group align="flex-start" gap="sm" wrap="wrap">
                <Text fw={600} w={28} pt={28}>
                  {i + 1}
                </Text>
                <Stack gap={4} style={{ flex: "1 1 200px", minWidth: 0 }}>
                  <Text size="sm" fw={600} pt={4}>
                    {l.task ? i18nText(l.task.title) : t("yard.catalogue.noTask")}
                  </Text>
                  <TextInput
                    label={t("yard.catalogue.lineNotes")}
                    value={l.notes ?? ""}
                    onChange={(e) => set(i, { notes: e.currentTarget.value })}
                    maxLength={500}
                    size="xs"
                  />
                </Stack>
                <TextInput
                  label={t("yard.catalogue.qtyFormula")}
                  value={l.qty_formula}
                  onChange={(e) => set(i, { qty_formula: e.currentTarget.value })}
                  error={lineIssues(i, "qty")}
                  withAsterisk
                  styles={{ input: { fontFamily: "monospace" } }}
                  spellCheck={false}
                  style={{ flex: "1 1 200px" }}
                  data-testid={`line-${i + 1}-qty`}
                />
                <TextInput
                  label={t("yard.catalogue.priceFormula")}
                  value={l.price_formula ?? ""}
                  onChange={(e) => set(i, { price_formula: e.currentTarget.value })}
                  error={lineIssues(i, "price")}
                  styles={{ input: { fontFamily: "monospace" } }}
                  spellCheck={false}
                  style={{ flex: "1 1 200px" }}
                />
                <ActionIcon
                  variant="subtle"
                  color="red"
                  mt={26}
                  size="lg"
                  aria-label={t("yard.catalogue.removeLine", { n: i + 1 })}
                  disabled={lines.length === 1}
                  onClick={() => {
                    setLines(lines.filter((_, n) => n !== i));
                    setIssues([]);
                  }}
                >
                  <IconTrash size={18} />
                </ActionIcon>
              </Group>
            </Paper>
          ))}
        </Stack>
        <Group align="flex-end" gap="sm" wrap="wrap">
          <Select
            label={t("yard.catalogue.addLineItem")}
            data={(items.data?.items ?? []).map((x) => ({ value: x.item_id, label: `${x.code} · ${i18nText(x.name)}` }))}
            value={newItem}
            onChange={setNewItem}
            searchable
            searchValue={search}
            onSearchChange={setSearch}
            filter={({ options }) => options}
            w={320}
          />
          <Button
            variant="default"
            disabled={newItem === null}
            onClick={() => {
              const it = items.data?.items.find((x) => x.item_id === newItem);
              if (!it) return;
              setLines([...lines, { item_id: it.item_id, seq: lines.length + 1, qty_formula: it.qty_formula || "1", notes: i18nText(it.name) }]);
              setNewItem(null);
              setSearch("");
            }}
          >
            {t("yard.catalogue.addLine")}
          </Button>
        </Group>
        {fieldErrors.lines && (
          <Text size="sm" c="red.9" role="alert">
            {fieldErrors.lines}
          </Text>
        )}
        <TextInput
          label={t("yard.catalogue.jobVarsInput")}
          description={t("yard.catalogue.jobVarsHint")}
          value={jobVars}
          onChange={(e) => setJobVars(e.currentTarget.value)}
          error={issues.filter((x) => x.field === "job_vars").map((x) => issueText(t, x)).join("; ") || undefined}
          styles={{ input: { fontFamily: "monospace" } }}
          maw={420}
        />
        <IssueList issues={otherIssues.filter((x) => x.field !== "job_vars")} />
        {issues.length > 0 && otherIssues.length === 0 && (
          <Text size="sm" c="red.9" role="alert">
            {t("yard.catalogue.fixLines")}
          </Text>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={() => onDone()}>
            {t("common.cancel")}
          </Button>
          <Button type="submit" loading={save.isPending || create.isPending}>
            {pkg ? t("yard.catalogue.saveVersion", { version: pkg.current_version + 1 }) : t("yard.catalogue.createPackage")}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}
