// The comparison report: one indicator over the period beside the same period of earlier years,
// as two figures and their change, two lines over the buckets, and the table of the buckets.
import { Button, Card, Group, Paper, Select, SimpleGrid, Skeleton, Stack, Text, Title } from "@mantine/core";
import { IconDownload } from "@tabler/icons-react";
import { lazy, Suspense, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { reportPageTexts } from "./catalogue.pages";
import { formatChange, formatFigure, formatPercent, signed, type FigureUnit } from "@vorlo/shared/format/indicators";
import { formatCivilDate, todayIn } from "@vorlo/shared/format/money";
import { presetPeriod, type Period } from "@vorlo/shared/format/periods";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { PeriodFields } from "@vorlo/shared/ui/PeriodFields";
import { ErrorState } from "@vorlo/shared/ui/states";
import { exportHref, useComparison, type Comparison, type ReportSearch } from "./api";
import { periodFits, ReportCrumbs, type ReportPageProps } from "./ReportPage";

const ReportChart = lazy(() => import("./ReportChart"));

export const INDICATORS = [
  "production",
  "charged",
  "collected",
  "occupancy",
  "efficiency",
  "berth_revenue_per_m",
  "transit_avg_night",
  "new_customers",
  "renewal_rate",
  "arrivals",
  "departures",
  "lost_demand_count",
  "lost_demand_value",
] as const;

function one(v: string | string[] | undefined): string | undefined {
  return Array.isArray(v) ? v[0] : v;
}

export function comparisonUnit(unit: string): FigureUnit {
  return (["cents", "cents_per_m", "cents_per_night", "bp", "cm", "hours_milli"] as const).find((u) => u === unit) ?? "count";
}

export function ComparisonPage({ api, marina, currency, timezone, search, onSearch }: Omit<ReportPageProps, "report">) {
  const { t, i18n } = usePageTexts(reportPageTexts);
  const locale = i18n.language;
  const today = todayIn(timezone ?? "Europe/Rome");
  const asked: Period = { from: one(search.from) ?? presetPeriod("ytd", today).from, to: one(search.to) ?? today };
  const fits = periodFits(asked);
  const query: ReportSearch = { ...search, indicator: one(search.indicator) ?? "production", from: asked.from, to: asked.to };
  const answer = useComparison(api, marina.id, query);
  const data = fits ? answer.data : undefined;
  const name = t("reports.names.comparison");
  const set = (k: string, v: string | null) => {
    const next = { ...search };
    if (v === null || v === "") delete next[k];
    else next[k] = v;
    onSearch(next);
  };
  const select = (k: string, values: readonly string[], w = 170, label?: (v: string) => string) => (
    <Select
      size="xs"
      w={w}
      label={t(`reports.params.${k}`)}
      allowDeselect={false}
      value={one(query[k]) ?? (k === "years_back" ? "1" : k === "align" ? "date" : null)}
      placeholder={k === "granularity" ? t("reports.comparison.auto") : undefined}
      clearable={k === "granularity"}
      data={values.map((v) => ({ value: v, label: label ? label(v) : t(`reports.values.${v}`) }))}
      onChange={(v) => set(k, v)}
    />
  );

  return (
    <Stack gap="sm">
      <ReportCrumbs slug={marina.slug} name={name} />
      <PageFrame
        title={name}
        marina={marina.name}
        intro={t("reports.about.comparison")}
        actions={(["csv", "xlsx"] as const).map((f) => (
          <Button key={f} component="a" href={exportHref(marina.id, "comparison", query, f, locale)} download size="xs" variant="default" leftSection={<IconDownload size={14} aria-hidden />}>
            {t(`reports.export.${f}`)}
          </Button>
        ))}
      >
        <Paper withBorder p="sm" radius="md">
          <Group gap="xs" align="flex-end" wrap="wrap">
            {select("indicator", INDICATORS, 220)}
            <PeriodFields
              value={asked}
              today={today}
              onChange={(p) => onSearch({ ...search, from: p.from, to: p.to })}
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
            {select("years_back", ["1", "2", "3", "4", "5"], 120, (v) => v)}
            {select("align", ["date", "weekday"], 190)}
            {select("granularity", ["day", "week", "month"], 180)}
          </Group>
        </Paper>
        {fits && answer.error !== null && answer.data === undefined ? (
          <ErrorState error={answer.error} onRetry={() => void answer.refetch()} />
        ) : (
          <ComparisonBody data={data} currency={currency ?? "EUR"} busy={answer.isFetching} />
        )}
      </PageFrame>
    </Stack>
  );
}

type Point = Comparison["series"][number];

function ComparisonBody({ data, currency, busy }: { data: Comparison | undefined; currency: string; busy: boolean }) {
  const { t, i18n } = useTranslation();
  const locale = i18n.language;
  const unit = comparisonUnit(data?.unit ?? "count");
  const ctx = { locale, currency };
  const fmt = (v: number | null | undefined) => formatFigure(v, unit, ctx);
  // A difference of ratios is in percentage points; of anything else, in the figure's unit.
  const difference = (d: number) =>
    unit === "bp" ? (formatChange({ unit, delta: d }, locale, t("reports.comparison.points")) ?? "—") : signed(formatFigure(Math.abs(d), unit, ctx), d);
  const date = (d: string) => formatCivilDate(d, locale);
  const prevName = data === undefined || data.years_back <= 1 ? t("reports.comparison.previous") : t("reports.comparison.yearsBack", { count: data.years_back });
  const chart = useMemo(() => {
    if (data === undefined || data.series.length < 2) return undefined;
    return {
      kind: "line" as const,
      categories: data.series.map((p) => date(p.bucket)),
      series: [
        { name: t("reports.comparison.current"), values: data.series.map((p) => p.current) },
        { name: prevName, values: data.series.map((p) => p.previous), dashed: true },
      ],
      format: (v: number) => formatFigure(Math.round(v), unit, ctx),
      label: t("reports.comparison.series"),
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [data, locale]);
  const columns = useMemo<Column<Point>[]>(
    () => [
      { id: "bucket", header: t("reports.comparison.bucket"), cell: (p) => date(p.bucket) },
      { id: "current", header: t("reports.comparison.current"), align: "right", cell: (p) => fmt(p.current) },
      { id: "previous", header: prevName, align: "right", cell: (p) => fmt(p.previous) },
      {
        id: "delta",
        header: t("reports.comparison.delta"),
        align: "right",
        wide: true,
        cell: (p) => (p.current !== null && p.previous !== null ? difference(p.current - p.previous) : "—"),
      },
    ],
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [data, locale],
  );
  if (data === undefined) {
    return (
      <Stack gap="md" role="status" aria-busy="true" aria-label={t("common.loading")}>
        <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="sm">
          {[0, 1, 2].map((i) => (
            <Card key={i} withBorder radius="md" padding="sm" h={84}>
              <Skeleton h={12} w="50%" mb={8} />
              <Skeleton h={24} w="70%" />
            </Card>
          ))}
        </SimpleGrid>
        <Skeleton h={280} />
      </Stack>
    );
  }
  const change = formatChange({ unit, delta: data.delta, delta_bp: data.delta_bp }, locale, t("reports.comparison.points"));
  return (
    <Stack gap="md" aria-busy={busy} style={{ opacity: busy ? 0.7 : 1 }}>
      <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="sm" data-testid="comparison-figures">
        <Figure title={t("reports.comparison.current")} value={fmt(data.current.value)} sub={`${date(data.current.from)} – ${date(data.current.to)}`} />
        <Figure title={prevName} value={fmt(data.previous.value)} sub={`${date(data.previous.from)} – ${date(data.previous.to)}`} />
        <Figure
          title={t("reports.comparison.delta")}
          value={change ?? (data.delta !== null ? difference(data.delta) : "—")}
          sub={
            unit === "bp"
              ? data.delta_bp !== null
                ? signed(formatPercent(Math.abs(data.delta_bp), locale), data.delta_bp)
                : ""
              : data.delta !== null
                ? difference(data.delta)
                : ""
          }
        />
      </SimpleGrid>
      {chart !== undefined && (
        <Paper withBorder radius="md" p="sm">
          <Suspense fallback={<Skeleton h={280} />}>
            <ReportChart {...chart} />
          </Suspense>
        </Paper>
      )}
      <Title order={2} size="h5" c="gray.8">
        {t("reports.comparison.table")}
      </Title>
      <DataTable<Point> label={t("reports.comparison.table")} columns={columns} rows={data.series} rowKey={(p) => p.bucket} empty={{ title: t("reports.empty") }} />
    </Stack>
  );
}

function Figure({ title, value, sub }: { title: string; value: string; sub: string }) {
  return (
    <Card withBorder radius="md" padding="sm" mih={84}>
      <Text size="xs" c="gray.7">
        {title}
      </Text>
      <Text fw={700} size="xl" style={{ fontVariantNumeric: "tabular-nums" }}>
        {value}
      </Text>
      <Text size="xs" c="gray.7">
        {sub}
      </Text>
    </Card>
  );
}
