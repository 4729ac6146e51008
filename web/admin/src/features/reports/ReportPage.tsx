// One report: its parameters as fields whose values live in the URL, the server's totals, a chart
// where the report groups, its groups and rows as tables, and the server's own CSV and XLSX files.
import {
  Anchor,
  Breadcrumbs,
  Button,
  Card,
  CloseButton,
  Group,
  MultiSelect,
  Pagination,
  Paper,
  Select,
  SimpleGrid,
  Skeleton,
  Stack,
  Switch,
  Text,
  TextInput,
  Title,
} from "@mantine/core";
import { IconDownload } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { lazy, Suspense, useMemo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { reportPageTexts } from "./catalogue.pages";
import type { Api } from "@vorlo/shared/api/client";
import { formatFigure, unitOfField, type FigureUnit } from "@vorlo/shared/format/indicators";
import { todayIn } from "@vorlo/shared/format/money";
import { addDays, isCivilDate, presetPeriod, type Period } from "@vorlo/shared/format/periods";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { PeriodFields } from "@vorlo/shared/ui/PeriodFields";
import { EmptyState, ErrorState } from "@vorlo/shared/ui/states";
import { exportHref, useReport, type ReportAnswer, type ReportSearch } from "./api";
import { columnsOf, formatCell, isFigure, refHref, type CellContext } from "./cells";
import { PASSTHROUGH, reportDef, type ParamDef, type ReportDef } from "./defs";

const ReportChart = lazy(() => import("./ReportChart"));

const TIME_GROUPS = new Set(["month", "week", "night", "day"]);

/** A member's name as a heading when the catalogue has none: "occupied_units" → "Occupied units". */
export function humanise(name: string): string {
  const s = name.replace(/_(cents|bp|milli|cm)$/, "").replace(/_/g, " ");
  return s.charAt(0).toUpperCase() + s.slice(1);
}

export function periodFits(p: Period): boolean {
  return p.from <= p.to && addDays(p.from, 399) >= p.to;
}

export interface ReportPageProps {
  api: Api;
  marina: { id: string; name: string; slug: string };
  currency?: string;
  timezone?: string;
  report: string;
  search: ReportSearch;
  onSearch: (s: ReportSearch) => void;
}

export function useCellContext(currency: string | undefined): CellContext & { label: (name: string) => string } {
  const { t, i18n } = useTranslation();
  return {
    locale: i18n.language,
    currency: currency ?? "EUR",
    value: (code) => t(`reports.values.${code}`, { defaultValue: code.replace(/_/g, " ") }),
    yes: t("reports.yes"),
    no: t("reports.no"),
    label: (name) => t(`reports.fields.${name}`, { defaultValue: humanise(name) }),
  };
}

export function ReportPage(props: ReportPageProps) {
  const { t } = usePageTexts(reportPageTexts);
  const def = reportDef(props.report);
  if (def === undefined) {
    return (
      <PageFrame title={t("areas.reports.title")} marina={props.marina.name}>
        <EmptyState title={t("reports.unknown")} action={<BackLink slug={props.marina.slug} />} />
      </PageFrame>
    );
  }
  return <KnownReport {...props} def={def} />;
}

function BackLink({ slug }: { slug: string }) {
  const { t } = useTranslation();
  return (
    <Anchor component={Link} to={"/$marina/reports" as never} params={{ marina: slug } as never} size="sm">
      {t("reports.back")}
    </Anchor>
  );
}

export function ReportCrumbs({ slug, name }: { slug: string; name: string }) {
  const { t } = useTranslation();
  return (
    <Breadcrumbs aria-label={t("reports.back")} fz="sm">
      <Anchor component={Link} to={"/$marina/reports" as never} params={{ marina: slug } as never}>
        {t("areas.reports.title")}
      </Anchor>
      <Text size="sm" c="gray.7" aria-current="page">
        {name}
      </Text>
    </Breadcrumbs>
  );
}

function one(v: string | string[] | undefined): string | undefined {
  return Array.isArray(v) ? v[0] : v;
}

function KnownReport({ api, marina, currency, timezone, report, search, onSearch, def }: ReportPageProps & { def: ReportDef }) {
  const { t, i18n } = useTranslation();
  const today = todayIn(timezone ?? "Europe/Rome");
  const asked: Period = {
    from: one(search.from) ?? presetPeriod("month", today).from,
    to: one(search.to) ?? today,
  };
  const fits = periodFits(asked);
  const query: ReportSearch = { ...search, from: asked.from, to: asked.to };
  const answer = useReport(api, marina.id, report, query);
  const data = fits ? answer.data : undefined;
  const name = t(`reports.names.${report}`);
  const set = (name: string, value: string | string[] | undefined) => {
    const next: ReportSearch = { ...search };
    if (value === undefined || value === "" || (Array.isArray(value) && value.length === 0)) delete next[name];
    else next[name] = value;
    delete next.page;
    onSearch(next);
  };

  const actions = (
    <>
      {(["csv", "xlsx"] as const).map((f) => (
        <Button
          key={f}
          component="a"
          href={exportHref(marina.id, report, query, f, i18n.language)}
          download
          size="xs"
          variant="default"
          leftSection={<IconDownload size={14} aria-hidden />}
        >
          {t(`reports.export.${f}`)}
        </Button>
      ))}
    </>
  );

  const filters = PASSTHROUGH.filter((p) => one(search[p]) !== undefined);
  return (
    <Stack gap="sm">
      <ReportCrumbs slug={marina.slug} name={name} />
      <PageFrame title={name} marina={marina.name} intro={t(`reports.about.${report}`)} actions={actions}>
        <Paper withBorder p="sm" radius="md">
          <Group gap="xs" align="flex-end" wrap="wrap">
            <PeriodFields
              value={asked}
              today={data?.today as string | undefined ?? today}
              onChange={(p) => onSearch({ ...search, from: p.from, to: p.to, page: [] })}
              error={fits ? undefined : t("reports.period.invalid")}
              labels={{
                period: t("reports.period.label"),
                from: t("reports.period.from"),
                to: t("reports.period.to"),
                custom: t("reports.period.custom"),
                presets: {
                  ytd: t("reports.period.presets.ytd"),
                  month: t("reports.period.presets.month"),
                  last_month: t("reports.period.presets.last_month"),
                  last_30: t("reports.period.presets.last_30"),
                  last_year: t("reports.period.presets.last_year"),
                },
              }}
            />
            {def.params.map((p) => (
              <ParamField key={p.name} def={p} value={search[p.name]} onChange={(v) => set(p.name, v)} />
            ))}
          </Group>
          {filters.length > 0 && (
            <Group gap="xs" mt="xs">
              <Text size="xs" c="gray.7">
                {t("reports.filters")}
              </Text>
              {filters.map((f) => (
                <Group key={f} gap={2} px={6} py={2} bg="gray.1" style={{ borderRadius: 4 }}>
                  <Text size="xs">
                    {humanise(f)}: {one(search[f])}
                  </Text>
                  <CloseButton size="xs" aria-label={t("reports.removeFilter", { name: humanise(f) })} onClick={() => set(f, undefined)} />
                </Group>
              ))}
            </Group>
          )}
        </Paper>
        {fits && answer.error !== null && answer.data === undefined ? (
          <ErrorState error={answer.error} onRetry={() => void answer.refetch()} />
        ) : (
          <ReportBody
            data={data}
            def={def}
            slug={marina.slug}
            currency={currency}
            busy={answer.isPlaceholderData || answer.isFetching}
            page={Number(one(search.page) ?? "1") || 1}
            onPage={(n) => onSearch({ ...search, page: n <= 1 ? [] : String(n) })}
          />
        )}
      </PageFrame>
    </Stack>
  );
}

function ParamField({ def, value, onChange }: { def: ParamDef; value: string | string[] | undefined; onChange: (v: string | string[] | undefined) => void }) {
  const { t } = useTranslation();
  const label = t(`reports.params.${def.name}`, { defaultValue: humanise(def.name) });
  const valueLabel = (v: string) => t(`reports.values.${v}`, { defaultValue: v.replace(/_/g, " ") });
  switch (def.kind) {
    case "enum":
      return (
        <Select
          size="xs"
          w={180}
          label={label}
          placeholder={t("reports.any")}
          clearable
          value={one(value) ?? null}
          data={def.values.map((v) => ({ value: v, label: valueLabel(v) }))}
          onChange={(v) => onChange(v ?? undefined)}
        />
      );
    case "list":
      return (
        <MultiSelect
          size="xs"
          w={240}
          label={label}
          placeholder={(Array.isArray(value) ? value.length : value ? 1 : 0) === 0 ? t("reports.any") : undefined}
          clearable
          value={Array.isArray(value) ? value : value !== undefined ? [value] : []}
          data={def.values.map((v) => ({ value: v, label: valueLabel(v) }))}
          onChange={(v) => onChange(v)}
        />
      );
    case "bool":
      return (
        <Switch
          size="sm"
          label={label}
          checked={one(value) === "true"}
          onChange={(e) => onChange(e.currentTarget.checked ? "true" : undefined)}
          mb={6}
        />
      );
    case "date":
      return (
        <TextInput
          type="date"
          size="xs"
          w={140}
          label={label}
          value={one(value) ?? ""}
          onChange={(e) => {
            const v = e.currentTarget.value;
            if (v === "" || isCivilDate(v)) onChange(v === "" ? undefined : v);
          }}
        />
      );
    default:
      return null;
  }
}

/** The figure a report's chart draws: the one the report names, else its first amount or ratio. */
export function chartFigure(def: ReportDef, totals: Record<string, unknown> | undefined): string | undefined {
  if (totals === undefined) return undefined;
  if (def.chart !== undefined && def.chart in totals) return def.chart;
  const names = Object.keys(totals).filter((k) => typeof totals[k] === "number" || totals[k] === null);
  return names.find((k) => k.endsWith("_cents")) ?? names.find((k) => k.endsWith("_bp")) ?? names[0];
}

function ReportBody({
  data,
  def,
  slug,
  currency,
  busy,
  page,
  onPage,
}: {
  data: ReportAnswer | undefined;
  def: ReportDef;
  slug: string;
  currency?: string;
  busy: boolean;
  page: number;
  onPage: (n: number) => void;
}) {
  const { t } = useTranslation();
  const ctx = useCellContext(currency);
  const totals = data?.totals;
  const figures = totals === undefined ? [] : Object.entries(totals).filter(([k, v]) => isFigure(k, v));
  const groups = data?.groups ?? [];
  const records = data?.records ?? [];
  const by = data?.group_by;
  const figure = chartFigure(def, groups[0]?.totals ?? totals);

  const chart = useMemo(() => {
    if (groups.length < 2 || figure === undefined || by === undefined) return undefined;
    const unit: FigureUnit = unitOfField(figure) ?? "count";
    return {
      kind: TIME_GROUPS.has(by) ? ("line" as const) : ("bar" as const),
      categories: groups.map((g) => (TIME_GROUPS.has(by) ? formatCell("key", g.key, ctx) : g.label || g.key)),
      series: [{ name: ctx.label(figure), values: groups.map((g) => (typeof g.totals[figure] === "number" ? (g.totals[figure] as number) : null)) }],
      format: (v: number) => formatFigure(Math.round(v), unit, ctx),
      label: t("reports.chart", { figure: ctx.label(figure), by: ctx.value(by) }),
    };
    // ctx changes with the language only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [groups, figure, by, ctx.locale]);

  if (data === undefined) {
    return (
      <Stack gap="md" role="status" aria-busy="true" aria-label={t("common.loading")}>
        <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }} spacing="sm">
          {Array.from({ length: 6 }, (_, i) => (
            <Card key={i} withBorder radius="md" padding="sm" h={72}>
              <Skeleton h={12} w="60%" mb={8} />
              <Skeleton h={20} w="80%" />
            </Card>
          ))}
        </SimpleGrid>
        <Skeleton h={240} />
      </Stack>
    );
  }

  const extras = Object.entries(data).filter(
    ([k, v]) => !["records", "groups", "notes", "ignored_filters"].includes(k) && Array.isArray(v) && v.length > 0 && typeof v[0] === "object",
  ) as [string, Record<string, unknown>[]][];
  const total = data.page?.total_records ?? records.length;
  const pages = data.page !== undefined && data.page.page_size > 0 ? Math.ceil(total / data.page.page_size) : 1;

  return (
    <Stack gap="md" aria-busy={busy} style={{ opacity: busy ? 0.7 : 1 }}>
      {(data.ignored_filters?.length ?? 0) > 0 && (
        <Text size="sm" c="orange.9">
          {t("reports.ignored", { names: data.ignored_filters!.join(", ") })}
        </Text>
      )}
      {figures.length > 0 && (
        <section aria-label={t("reports.totals")}>
          <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }} spacing="sm" data-testid="report-totals">
            {figures.map(([k, v]) => (
              <Card key={k} withBorder radius="md" padding="sm" mih={72}>
                <Text size="xs" c="gray.7" lineClamp={1}>
                  {ctx.label(k)}
                </Text>
                <Text fw={700} size="lg" data-field={k} style={{ fontVariantNumeric: "tabular-nums" }}>
                  {formatCell(k, v, ctx)}
                </Text>
              </Card>
            ))}
          </SimpleGrid>
        </section>
      )}
      {chart !== undefined && (
        <Paper withBorder radius="md" p="sm">
          <Suspense fallback={<Skeleton h={280} />}>
            <ReportChart {...chart} />
          </Suspense>
        </Paper>
      )}
      {groups.length > 0 && by !== undefined && (
        <Section title={t("reports.groupsTable", { by: ctx.value(by) })}>
          <RowsTable
            label={t("reports.groupsTable", { by: ctx.value(by) })}
            rows={groups.map((g) => ({ label: TIME_GROUPS.has(by) ? g.key : g.label || g.key, ...g.totals }))}
            ctx={ctx}
            slug={slug}
          />
        </Section>
      )}
      {extras.map(([k, rows]) => (
        <Section key={k} title={ctx.label(k)}>
          <RowsTable label={ctx.label(k)} rows={rows} ctx={ctx} slug={slug} />
        </Section>
      ))}
      <Section title={t("reports.records")} aside={<Text size="xs" c="gray.7">{t("reports.recordsCount", { count: total })}</Text>}>
        <RowsTable label={t("reports.records")} rows={records} ctx={ctx} slug={slug} empty />
        {pages > 1 && (
          <Group justify="flex-end" mt="xs">
            <Pagination size="sm" total={pages} value={page} onChange={onPage} getControlProps={(c) => ({ "aria-label": String(c) })} />
          </Group>
        )}
      </Section>
      {(data.notes?.length ?? 0) > 0 && (
        <Section title={t("reports.notes")}>
          <Stack gap={2}>
            {data.notes!.map((n) => (
              <Text key={n.code} size="sm">
                {n.message ?? ctx.value(n.code)} ({n.count})
              </Text>
            ))}
          </Stack>
        </Section>
      )}
    </Stack>
  );
}

function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <Stack gap={6}>
      <Group justify="space-between" align="baseline">
        <Title order={2} size="h5" c="gray.8">
          {title}
        </Title>
        {aside}
      </Group>
      {children}
    </Stack>
  );
}

type Row = Record<string, unknown>;

function RowsTable({ label, rows, ctx, slug, empty }: { label: string; rows: readonly Row[]; ctx: ReturnType<typeof useCellContext>; slug: string; empty?: boolean }) {
  const { t } = useTranslation();
  const columns = useMemo<Column<Row>[]>(() => {
    const names = columnsOf(rows);
    const hasRef = rows.some((r) => typeof r.ref === "object" && r.ref !== null);
    const cols: Column<Row>[] = [];
    if (hasRef) {
      cols.push({
        id: "ref",
        header: ctx.label("ref"),
        cell: (r) => {
          const ref = r.ref as { type: string; id: string; label?: string } | undefined;
          if (ref === undefined) return "—";
          const href = refHref(slug, ref);
          const text = ref.label ?? ref.id;
          return href === undefined ? text : <Anchor href={href} size="sm">{text}</Anchor>;
        },
      });
    }
    const sample = rows[0] ?? {};
    names.forEach((n, i) => {
      const fig = isFigure(n, sample[n]);
      cols.push({
        id: n,
        header: ctx.label(n),
        align: fig ? "right" : "left",
        wide: i >= (hasRef ? 2 : 3),
        cell: (r) => (n === "label" ? formatCell("key", r[n], ctx) : formatCell(n, r[n], ctx)),
      });
    });
    return cols;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows, slug, ctx.locale]);
  const index = useMemo(() => new Map(rows.map((r, i) => [r, i])), [rows]);
  return (
    <DataTable<Row>
      label={label}
      columns={columns}
      rows={rows}
      rowKey={(r) => String(index.get(r))}
      empty={empty === true ? { title: t("reports.empty"), hint: t("reports.emptyHint") } : { title: t("reports.empty") }}
    />
  );
}
