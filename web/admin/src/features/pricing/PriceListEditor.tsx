// A price list's editor: its header, calculation settings, periods, length bands and rules in a
// form that mirrors the stored document. A draft saves with If-Match and shows the server's
// issues on the rule or field they name; a published list is shown read-only and can be
// archived or renewed into next year's draft.
import {
  Accordion, ActionIcon, Alert, Anchor, Badge, Button, Checkbox, Group, Modal, Paper, Select, SimpleGrid, Stack, Text, TextInput, Title,
} from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { IconPlus, IconTrash } from "@tabler/icons-react";
import { useBlocker } from "@tanstack/react-router";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import type { Api } from "@vorlo/shared/api/client";
import { ApiProblem } from "@vorlo/shared/api/problem";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem, showVersionConflict } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import {
  useActivatePriceList, useAllItems, useArchivePriceList, useBerthCategories, usePriceList, useSavePriceList, useValidatePriceList,
  type PriceListDocument, type PriceListIssue, type PriceListSave,
} from "./api";
import { ALERT_TITLE, centsText, FORM_CONTRAST, useLocale, useName } from "./fields";
import { blankRule, formPath, formatPercentBp, issuePath, newRuleKey, toSave } from "./model";
import { CONTRACT_TYPES, IntField, RuleFields, type EditorForm } from "./ruleFields";
import { STATUS_COLOR } from "./PriceListsTab";
import { RenewalDialog } from "./RenewalDialog";
import { MatrixSection } from "./MatrixSection";
import { CoverageSection } from "./CoverageSection";

export interface PriceListEditorProps {
  api: Api;
  marinaId: string;
  marinaName: string;
  id: string;
  /** The area's list of price lists, and going there. */
  listsHref: string;
  onBack: () => void;
  onOpenList: (id: string) => void;
}

export function PriceListEditor(props: PriceListEditorProps) {
  const { t } = useTranslation();
  const doc = usePriceList(props.api, props.marinaId, props.id);
  if (doc.data === undefined) {
    return (
      <PageFrame title={t("pricing.tabs.lists")} marina={props.marinaName}>
        {doc.error ? <ErrorState error={doc.error} onRetry={() => void doc.refetch()} /> : <LoadingRows rows={8} />}
      </PageFrame>
    );
  }
  return <EditorForm_ key={doc.data.id} {...props} latest={doc.data} refetch={async () => (await doc.refetch()).data} />;
}

/** The text of an issue, its params filled in. */
export function issueText(t: TFunction, issue: PriceListIssue): string {
  const params = issue.params ?? {};
  const extra = Object.entries(params)
    .map(([k, v]) => `${k} ${v}`)
    .join(", ");
  const text = t(`pricing.issue.${issue.code}`, { ...params, defaultValue: issue.code });
  return extra !== "" && text === issue.code ? `${text} (${extra})` : text;
}

function issueWhere(t: TFunction, values: PriceListSave, issue: PriceListIssue): string {
  const { kind, id, field } = issue.ref;
  const row =
    kind === "rule"
      ? values.rules.find((r) => (r.id !== "" && r.id === id) || r.key === id)?.name
      : kind === "period"
        ? values.periods.find((r) => r.id === id || r.key === id)?.code
        : kind === "band"
          ? values.bands.find((r) => r.id === id || r.key === id)?.code
          : undefined;
  return [t(`pricing.issueKind.${kind}`), row, field].filter((x) => x !== undefined && x !== "").join(" · ");
}

/** Where a refused field is, in words: "Regola Transiti · name", "Periodo 2 · ranges.0". */
function fieldWhere(t: TFunction, values: PriceListSave, path: string): string {
  const m = /^(rules|periods|bands)\.(\d+)\.?(.*)$/.exec(path);
  if (!m) return path;
  const i = Number(m[2]);
  const kind = m[1] === "rules" ? "rule" : m[1] === "periods" ? "period" : "band";
  const row = m[1] === "rules" ? values.rules[i]?.name : m[1] === "periods" ? values.periods[i]?.code : values.bands[i]?.code;
  return [`${t(`pricing.issueKind.${kind}`)} ${row || i + 1}`, m[3]].filter((x) => x !== "").join(" · ");
}

const FIELD_CODES = ["required", "invalid", "unknown", "duplicate", "out_of_range", "too_many", "before_valid_from"];

function EditorForm_(
  props: PriceListEditorProps & { latest: PriceListDocument; refetch: () => Promise<PriceListDocument | undefined> },
) {
  const { t } = useTranslation();
  const locale = useLocale();
  const name = useName();
  const { api, marinaId, latest } = props;
  // The version the form was loaded from: a save names it. A newer version (another desk's save,
  // through the live stream) replaces an untouched form, and never what the user is typing.
  const [doc, setDoc] = useState(latest);
  const [stale, setStale] = useState(false);
  const readOnly = doc.status !== "draft";
  const form = useForm<PriceListSave>({ initialValues: toSave(doc) });
  const items = useAllItems(api, marinaId);
  const cats = useBerthCategories(api, marinaId);
  const save = useSavePriceList(api, marinaId, doc.id);
  const validate = useValidatePriceList(api, marinaId, doc.id);
  const activate = useActivatePriceList(api, marinaId, doc.id);
  const archive = useArchivePriceList(api, marinaId, doc.id);
  const [issues, setIssues] = useState<PriceListIssue[]>(doc.issues);
  const [fieldProblems, setFieldProblems] = useState<{ field: string; message: string }[]>([]);
  const [open, setOpen] = useState<string[]>([]);
  const [confirm, setConfirm] = useState<"activate" | "archive" | null>(null);
  const [renewing, setRenewing] = useState(false);
  const categoryCodes = useMemo(() => (cats.data?.items ?? []).filter((c) => !c.archived).map((c) => c.code), [cats.data]);
  const ruleKey = (r: { id: string; key?: string }) => r.key ?? r.id;

  // Issues land on the fields they name, and the rules they name open.
  const showIssues = (list: PriceListIssue[], values: PriceListSave) => {
    setIssues(list);
    const errors: Record<string, string> = {};
    const opened = new Set(open);
    for (const issue of list) {
      const path = issuePath(values, issue);
      if (path === undefined) continue;
      errors[path] = errors[path] ? `${errors[path]}; ${issueText(t, issue)}` : issueText(t, issue);
      const m = /^rules\.(\d+)\./.exec(path);
      const rule = m ? values.rules[Number(m[1])] : undefined;
      if (rule) opened.add(ruleKey(rule));
    }
    form.setErrors(errors);
    setOpen([...opened]);
  };
  useEffect(() => {
    if (doc.issues.length > 0) showIssues(doc.issues, form.getValues());
    // The stored issues are shown once, when the version is loaded.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const applyDoc = (d: PriceListDocument) => {
    const values = toSave(d);
    setDoc(d);
    setStale(false);
    setFieldProblems([]);
    form.setValues(values);
    form.resetDirty(values);
    showIssues(d.issues, values);
  };
  const reload = () => void props.refetch().then((d) => d && applyDoc(d));
  useEffect(() => {
    if (latest.version === doc.version || save.isPending || latest.version === save.data?.document.version) return;
    if (form.isDirty()) setStale(true);
    else applyDoc(latest);
    // Only a new version of the list matters here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [latest.version]);

  useBlocker({
    shouldBlockFn: () => form.isDirty() && !window.confirm(t("pricing.editor.leave")),
    enableBeforeUnload: () => form.isDirty(),
  });

  const onFailure = (err: unknown) => {
    if (err instanceof ApiProblem && err.status === 412) {
      showVersionConflict(reload);
      return;
    }
    if (err instanceof ApiProblem && err.problem.type === "price_list_invalid") {
      showIssues((err.problem.price_list_issues as PriceListIssue[] | undefined) ?? [], form.getValues());
      return;
    }
    if (err instanceof ApiProblem && (err.problem.errors?.length ?? 0) > 0) {
      const errors: Record<string, string> = {};
      const opened = new Set(open);
      const listed: { field: string; message: string }[] = [];
      for (const e of err.problem.errors ?? []) {
        const path = formPath(e.field);
        const message = FIELD_CODES.includes(e.code) ? t(`pricing.fieldError.${e.code}`) : e.message;
        errors[path] = message;
        listed.push({ field: fieldWhere(t, form.getValues(), path), message });
        const m = /^rules\.(\d+)/.exec(path);
        const rule = m ? form.getValues().rules[Number(m[1])] : undefined;
        if (rule) opened.add(ruleKey(rule));
      }
      form.setErrors(errors);
      setFieldProblems(listed);
      setOpen([...opened]);
      return;
    }
    handleProblem(t, err);
  };

  const submit = form.onSubmit((values) => {
    setFieldProblems([]);
    save.mutate(
      { version: doc.version, body: values },
      {
        onSuccess: (r) => {
          applyDoc(r.document);
          const warnings = r.issues.length;
          notifications.show({
            color: warnings > 0 ? "yellow" : "green",
            title: t("pricing.editor.savedTitle"),
            message: warnings > 0 ? t("pricing.editor.savedWarnings", { count: warnings }) : undefined,
          });
        },
        onError: onFailure,
      },
    );
  });

  const runValidate = () =>
    validate.mutate(form.getValues(), {
      onSuccess: (r) => {
        showIssues(r.issues, form.getValues());
        if (r.issues.length === 0) notifications.show({ color: "green", message: t("pricing.editor.valid") });
      },
      onError: onFailure,
    });

  const addRule = () => {
    const rule = blankRule(form.getValues().rules);
    form.insertListItem("rules", rule);
    setOpen((o) => [...o, ruleKey(rule)]);
  };
  const v = form.values;
  const errorCount = issues.filter((i) => i.severity === "error").length;

  return (
    <PageFrame
      title={`${doc.code} · ${name(doc.name)}`}
      marina={props.marinaName}
      intro={
        <Group gap="xs" component="span">
          <Anchor
            href={props.listsHref}
            size="sm"
            onClick={(e) => {
              e.preventDefault();
              props.onBack();
            }}
          >
            {t("pricing.editor.back")}
          </Anchor>
          <span aria-hidden>›</span>
          <Badge variant="light" color={STATUS_COLOR[doc.status]} c="dark.8">
            {t(`pricing.status.${doc.status}`)}
          </Badge>
          <span>{`${formatCivilDate(doc.valid_from, locale)} – ${formatCivilDate(doc.valid_to, locale)}`}</span>
        </Group>
      }
      actions={
        <>
          {!readOnly && (
            <Button variant="default" onClick={runValidate} loading={validate.isPending}>
              {t("pricing.editor.validate")}
            </Button>
          )}
          {doc.status === "draft" && (
            <Button variant="default" onClick={() => setConfirm("activate")} disabled={form.isDirty()}>
              {t("pricing.editor.activate")}
            </Button>
          )}
          {doc.status === "active" && (
            <Button variant="default" color="red" onClick={() => setConfirm("archive")}>
              {t("pricing.editor.archive")}
            </Button>
          )}
          {doc.status !== "draft" && <Button onClick={() => setRenewing(true)}>{t("pricing.editor.renew")}</Button>}
          {!readOnly && (
            <Button type="submit" form="price-list-form" loading={save.isPending}>
              {t("pricing.editor.save")}
            </Button>
          )}
        </>
      }
    >
      {stale && (
        <Alert styles={ALERT_TITLE} color="yellow" variant="light" title={t("pricing.editor.staleTitle")}>
          <Group justify="space-between" gap="xs">
            <Text size="sm">{t("pricing.editor.stale")}</Text>
            <Button size="xs" variant="default" onClick={reload}>
              {t("common.reload")}
            </Button>
          </Group>
        </Alert>
      )}
      {readOnly && (
        <Alert styles={ALERT_TITLE} color="blue" variant="light">
          {t("pricing.editor.readOnly")}
        </Alert>
      )}
      {(issues.length > 0 || fieldProblems.length > 0) && (
        <Alert styles={ALERT_TITLE} color={errorCount > 0 || fieldProblems.length > 0 ? "red" : "yellow"} variant="light" title={t("pricing.editor.issues")} data-testid="price-list-issues">
          <Stack gap={2} component="ul" style={{ margin: 0, paddingLeft: 18 }}>
            {fieldProblems.map((f, i) => (
              <Text key={`f${i}`} component="li" size="sm">
                {t("pricing.editor.issueAt", { where: f.field, what: f.message })}
              </Text>
            ))}
            {issues.map((issue, i) => (
              <Text key={i} component="li" size="sm">
                {issue.severity === "warning" ? `${t("pricing.editor.warning")} · ` : ""}
                {t("pricing.editor.issueAt", { where: issueWhere(t, v, issue), what: issueText(t, issue) })}
              </Text>
            ))}
          </Stack>
        </Alert>
      )}
      <form id="price-list-form" onSubmit={submit} noValidate style={FORM_CONTRAST}>
        <Stack gap="md">
          <Paper withBorder p="md">
            <Stack gap="sm">
              <Title order={2} size="h4">
                {t("pricing.editor.general")}
              </Title>
              <SimpleGrid cols={{ base: 1, xs: 2, md: 5 }}>
                <TextInput label={t("pricing.common.code")} required disabled={readOnly} {...form.getInputProps("code")} />
                <TextInput label={t("pricing.common.nameIt")} required disabled={readOnly} {...form.getInputProps("name.it")} />
                <TextInput label={t("pricing.common.nameEn")} disabled={readOnly} {...form.getInputProps("name.en")} />
                <TextInput type="date" label={t("pricing.editor.validFrom")} required disabled={readOnly} {...form.getInputProps("valid_from")} />
                <TextInput type="date" label={t("pricing.editor.validTo")} required disabled={readOnly} {...form.getInputProps("valid_to")} />
              </SimpleGrid>
              <Checkbox.Group label={t("pricing.lists.contractTypes")} {...form.getInputProps("contract_types")}>
                <Group gap="md" mt={4}>
                  {CONTRACT_TYPES.map((c) => (
                    <Checkbox key={c} value={c} label={t(`pricing.contractType.${c}`)} disabled={readOnly} />
                  ))}
                </Group>
              </Checkbox.Group>
            </Stack>
          </Paper>
          <SettingsSection form={form} readOnly={readOnly} />
          <PeriodsSection form={form} readOnly={readOnly} />
          <BandsSection form={form} readOnly={readOnly} categories={categoryCodes} />
          <Paper withBorder p="md">
            <Stack gap="sm">
              <Group justify="space-between">
                <Title order={2} size="h4">
                  {t("pricing.editor.rulesTitle")} ({v.rules.length})
                </Title>
                {!readOnly && (
                  <Button variant="light" leftSection={<IconPlus size={16} aria-hidden />} onClick={addRule}>
                    {t("pricing.editor.addRule")}
                  </Button>
                )}
              </Group>
              <Accordion multiple value={open} onChange={setOpen} variant="default" chevronPosition="left">
                {v.rules.map((r, i) => {
                  const k = ruleKey(r);
                  const hasError = Object.keys(form.errors).some((e) => e.startsWith(`rules.${i}.`));
                  return (
                    <Accordion.Item key={k} value={k}>
                      <Accordion.Control aria-label={t("pricing.editor.rule", { name: r.name || t("pricing.editor.newRule") })}>
                        <Group gap="xs" wrap="wrap">
                          <Text size="sm" fw={600}>
                            {r.name || t("pricing.editor.newRule")}
                          </Text>
                          <Badge variant="light" size="sm" color={r.stage === "base" ? "blue" : r.stage === "modifier" ? "grape" : "teal"} c="dark.8">
                            {t(`pricing.stage.${r.stage}`)}
                          </Badge>
                          <Text size="sm" c="gray.7">
                            {ruleSummary(t, r, locale)}
                          </Text>
                          {r.active === false && (
                            <Badge variant="outline" color="gray.8" size="sm">
                              {t("pricing.editor.inactive")}
                            </Badge>
                          )}
                          {hasError && (
                            <Badge color="red.8" size="sm">
                              {t("pricing.editor.hasIssues")}
                            </Badge>
                          )}
                        </Group>
                      </Accordion.Control>
                      <Accordion.Panel>
                        {open.includes(k) && (
                          <RuleFields
                            form={form}
                            index={i}
                            items={items.data ?? []}
                            categories={categoryCodes}
                            readOnly={readOnly}
                            onRemove={() => form.removeListItem("rules", i)}
                          />
                        )}
                      </Accordion.Panel>
                    </Accordion.Item>
                  );
                })}
              </Accordion>
            </Stack>
          </Paper>
          {!readOnly && (
            <Group justify="flex-end">
              <Button type="submit" loading={save.isPending}>
                {t("pricing.editor.save")}
              </Button>
            </Group>
          )}
        </Stack>
      </form>
      <MatrixSection api={api} marinaId={marinaId} doc={doc} />
      <CoverageSection api={api} marinaId={marinaId} doc={doc} />
      <Modal
        opened={confirm !== null}
        onClose={() => setConfirm(null)}
        title={confirm === "activate" ? t("pricing.editor.activate") : t("pricing.editor.archive")}
        closeButtonProps={{ "aria-label": t("common.close") }}
        centered
      >
        <Stack>
          <Text size="sm">{confirm === "activate" ? t("pricing.editor.confirmActivate") : t("pricing.editor.confirmArchive")}</Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setConfirm(null)}>
              {t("common.cancel")}
            </Button>
            <Button
              color={confirm === "archive" ? "red" : undefined}
              loading={activate.isPending || archive.isPending}
              onClick={() => {
                const done = (msg: string) => () => {
                  setConfirm(null);
                  notifications.show({ color: "green", message: msg });
                  reload();
                };
                const fail = (err: unknown) => {
                  setConfirm(null);
                  onFailure(err);
                };
                if (confirm === "activate") activate.mutate(doc.version, { onSuccess: done(t("pricing.editor.activated")), onError: fail });
                else archive.mutate(doc.version, { onSuccess: done(t("pricing.editor.archivedDone")), onError: fail });
              }}
            >
              {confirm === "activate" ? t("pricing.editor.activate") : t("pricing.editor.archive")}
            </Button>
          </Group>
        </Stack>
      </Modal>
      {renewing && <RenewalDialog api={api} marinaId={marinaId} doc={doc} onClose={() => setRenewing(false)} onCreated={props.onOpenList} />}
    </PageFrame>
  );
}

function ruleSummary(t: TFunction, r: PriceListSave["rules"][number], locale: string): string {
  const money = (c: number) => `${centsText(c, locale)} €`;
  const parts: string[] = [];
  if (r.stage === "base") {
    if (r.basis) parts.push(t(`pricing.basis.${r.basis}`));
    if (r.amount_cents !== undefined) parts.push(money(r.amount_cents));
    if (r.unit_cents !== undefined) parts.push(money(r.unit_cents));
    const n = Object.keys(r.amounts ?? {}).length;
    if (n > 0) parts.push(t("pricing.editor.amountsCount", { count: n }));
    if (r.unit) parts.push(`/ ${t(`pricing.timeUnit.${r.unit}`)}`);
  } else {
    if (r.effect.percent_bp !== undefined) parts.push(`${r.effect.percent_bp > 0 ? "+" : ""}${formatPercentBp(r.effect.percent_bp, locale)}%`);
    if (r.effect.amount_cents !== undefined) parts.push(money(r.effect.amount_cents));
  }
  if (r.scope.periods?.length) parts.push(r.scope.periods.join(", "));
  return parts.join(" · ");
}

function SettingsSection({ form, readOnly }: { form: EditorForm; readOnly: boolean }) {
  const { t } = useTranslation();
  const s = form.values.settings;
  return (
    <Paper withBorder p="md">
      <Stack gap="sm">
        <Title order={2} size="h4">
          {t("pricing.editor.settings")}
        </Title>
        <SimpleGrid cols={{ base: 1, xs: 2, md: 5 }}>
          <Select
            label={t("pricing.editor.dimensionSource")}
            allowDeselect={false}
            data={(["vessel", "berth", "max"] as const).map((d) => ({ value: d, label: t(`pricing.editor.dimension.${d}`) }))}
            disabled={readOnly}
            {...form.getInputProps("settings.dimension_source")}
          />
          <Select
            label={t("pricing.editor.roundingStep")}
            allowDeselect={false}
            data={["1", "10", "50", "100"]}
            value={String(s.length_rounding.step_cm)}
            onChange={(x) => x && form.setFieldValue("settings.length_rounding.step_cm", Number(x) as 1 | 10 | 50 | 100)}
            disabled={readOnly}
            error={form.errors["settings.length_rounding"]}
          />
          <Select
            label={t("pricing.editor.roundingMode")}
            allowDeselect={false}
            data={(["up", "half_even"] as const).map((m) => ({ value: m, label: t(`pricing.editor.rounding.${m}`) }))}
            disabled={readOnly}
            {...form.getInputProps("settings.length_rounding.mode")}
          />
          <TextInput
            type="date"
            label={t("pricing.editor.seasonFrom")}
            value={s.season_window?.from ?? ""}
            onChange={(e) => {
              const from = e.currentTarget.value;
              form.setFieldValue("settings.season_window", from || s.season_window?.to ? { from, to: s.season_window?.to ?? "" } : undefined);
            }}
            error={form.errors["settings.season_window"]}
            disabled={readOnly}
          />
          <TextInput
            type="date"
            label={t("pricing.editor.seasonTo")}
            value={s.season_window?.to ?? ""}
            onChange={(e) => {
              const to = e.currentTarget.value;
              form.setFieldValue("settings.season_window", to || s.season_window?.from ? { from: s.season_window?.from ?? "", to } : undefined);
            }}
            disabled={readOnly}
          />
        </SimpleGrid>
      </Stack>
    </Paper>
  );
}

function PeriodsSection({ form, readOnly }: { form: EditorForm; readOnly: boolean }) {
  const { t } = useTranslation();
  const periods = form.values.periods;
  return (
    <Paper withBorder p="md">
      <Stack gap="sm">
        <Group justify="space-between">
          <Title order={2} size="h4">
            {t("pricing.editor.periods")}
          </Title>
          {!readOnly && (
            <Button
              variant="light"
              leftSection={<IconPlus size={16} aria-hidden />}
              onClick={() =>
                form.insertListItem("periods", { id: "", key: newRuleKey(), code: "", name: { it: "" }, kind: "season", ranges: [{ from: "", to: "" }] })
              }
            >
              {t("pricing.editor.addPeriod")}
            </Button>
          )}
        </Group>
        {periods.map((p, i) => (
          <Paper key={p.key ?? p.id ?? i} withBorder p="sm" role="group" aria-label={t("pricing.editor.period", { code: p.code })}>
            <Stack gap="xs">
              <SimpleGrid cols={{ base: 1, xs: 3, md: 4 }}>
                <TextInput label={t("pricing.common.code")} required disabled={readOnly} {...form.getInputProps(`periods.${i}.code`)} />
                <TextInput label={t("pricing.common.nameIt")} required disabled={readOnly} {...form.getInputProps(`periods.${i}.name.it`)} />
                <Select
                  label={t("pricing.editor.kind")}
                  allowDeselect={false}
                  data={(["season", "event"] as const).map((k) => ({ value: k, label: t(`pricing.periodKind.${k}`) }))}
                  disabled={readOnly}
                  {...form.getInputProps(`periods.${i}.kind`)}
                />
                {!readOnly && (
                  <Group justify="flex-end" align="flex-end">
                    <Button variant="subtle" color="red" size="xs" onClick={() => form.removeListItem("periods", i)}>
                      {t("pricing.editor.removePeriod", { code: p.code })}
                    </Button>
                  </Group>
                )}
              </SimpleGrid>
              {form.errors[`periods.${i}.ranges`] && (
                <Text size="xs" c="red.8" role="alert">
                  {form.errors[`periods.${i}.ranges`]}
                </Text>
              )}
              <Group gap="sm" wrap="wrap" align="flex-end">
                {p.ranges.map((_r, j) => (
                  <Group key={j} gap={4} align="flex-end" wrap="nowrap">
                    <TextInput type="date" size="xs" label={t("pricing.editor.from")} disabled={readOnly} {...form.getInputProps(`periods.${i}.ranges.${j}.from`)} error={form.errors[`periods.${i}.ranges.${j}`] ?? form.errors[`periods.${i}.ranges.${j}.from`]} />
                    <TextInput type="date" size="xs" label={t("pricing.editor.to")} disabled={readOnly} {...form.getInputProps(`periods.${i}.ranges.${j}.to`)} />
                    {!readOnly && p.ranges.length > 1 && (
                      <ActionIcon variant="subtle" color="red" mb={2} onClick={() => form.removeListItem(`periods.${i}.ranges`, j)} aria-label={t("pricing.editor.removeRange")}>
                        <IconTrash size={16} aria-hidden />
                      </ActionIcon>
                    )}
                  </Group>
                ))}
                {!readOnly && (
                  <Button size="xs" variant="subtle" onClick={() => form.insertListItem(`periods.${i}.ranges`, { from: "", to: "" })}>
                    {t("pricing.editor.addRange")}
                  </Button>
                )}
              </Group>
            </Stack>
          </Paper>
        ))}
      </Stack>
    </Paper>
  );
}

function BandsSection({ form, readOnly, categories }: { form: EditorForm; readOnly: boolean; categories: readonly string[] }) {
  const { t } = useTranslation();
  const bands = form.values.bands;
  return (
    <Paper withBorder p="md">
      <Stack gap="sm">
        <Group justify="space-between">
          <Title order={2} size="h4">
            {t("pricing.editor.bands")}
          </Title>
          {!readOnly && (
            <Button variant="light" leftSection={<IconPlus size={16} aria-hidden />} onClick={() => form.insertListItem("bands", { id: "", key: newRuleKey(), code: "" })}>
              {t("pricing.editor.addBand")}
            </Button>
          )}
        </Group>
        <SimpleGrid cols={{ base: 1, sm: 2, lg: 3 }} spacing="sm">
          {bands.map((b, i) => (
            <SimpleGrid key={b.key ?? b.id ?? i} cols={readOnly ? 3 : 4} spacing={6} role="group" aria-label={t("pricing.editor.band", { code: b.code })} style={{ alignItems: "end" }}>
              <TextInput label={t("pricing.common.code")} disabled={readOnly} {...form.getInputProps(`bands.${i}.code`)} />
              <IntField
                label={t("pricing.editor.maxCm")}
                value={b.max_cm}
                onChange={(x) => form.setFieldValue(`bands.${i}.max_cm`, x)}
                error={form.errors[`bands.${i}.max_cm`] as string | undefined}
                disabled={readOnly}
              />
              <Select
                label={t("pricing.editor.category")}
                clearable
                data={[...new Set([...categories, ...(b.category ? [b.category] : [])])]}
                value={b.category ?? null}
                onChange={(x) => form.setFieldValue(`bands.${i}.category`, x ?? undefined)}
                disabled={readOnly}
              />
              {!readOnly && (
                <ActionIcon variant="subtle" color="red" mb={6} onClick={() => form.removeListItem("bands", i)} aria-label={t("pricing.editor.removeBand", { code: b.code })}>
                  <IconTrash size={16} aria-hidden />
                </ActionIcon>
              )}
            </SimpleGrid>
          ))}
        </SimpleGrid>
      </Stack>
    </Paper>
  );
}
