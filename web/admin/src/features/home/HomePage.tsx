// The marina's home: the dashboard of the period in the URL, each tile with its figure, its
// change against the earlier period, its course over the period, and a way into its report.
import { Card, Group, Select, SimpleGrid, Skeleton, Stack, Text, Title, VisuallyHidden } from "@mantine/core";
import { IconArrowDownRight, IconArrowRight, IconArrowUpRight } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { dashboardTexts } from "./catalogue.pages";
import type { Api } from "@vorlo/shared/api/client";
import { formatChange, formatFigure, signed } from "@vorlo/shared/format/indicators";
import { formatCivilDate, todayIn } from "@vorlo/shared/format/money";
import { toUrlSearch } from "@vorlo/shared/format/urlSearch";
import { presetPeriod, type Period } from "@vorlo/shared/format/periods";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { PeriodFields } from "@vorlo/shared/ui/PeriodFields";
import { ErrorState } from "@vorlo/shared/ui/states";
import { useDashboard, type Tile } from "./api";
import { periodFits, type HomeSearch } from "./search";
import { drillSearch, sparkPaths, TILE_GROUPS, tileGroup, tileUnit } from "./tiles";

const TILE_HEIGHT = 168;

export function HomePage({
  api,
  marina,
  timezone,
  currency,
  search,
  onSearch,
}: {
  api: Api;
  marina: { id: string; name: string; slug: string };
  timezone?: string;
  currency?: string;
  search: HomeSearch;
  onSearch: (s: HomeSearch) => void;
}) {
  const { t, i18n } = usePageTexts(dashboardTexts);
  const locale = i18n.language;
  const today = todayIn(timezone ?? "Europe/Rome");
  const asked: Period = { from: search.from ?? presetPeriod("ytd", today).from, to: search.to ?? today };
  const fits = periodFits(asked);
  const dashboard = useDashboard(api, marina.id, search);
  const data = fits ? dashboard.data : undefined;
  const compare = search.compare ?? "previous_year";
  const period = data?.period ?? asked;
  const date = (d: string) => formatCivilDate(d, locale);

  const controls = (
    <Group gap="xs" align="flex-start" wrap="wrap">
      <PeriodFields
        value={asked}
        today={data?.today ?? today}
        onChange={(p) => onSearch({ ...search, from: p.from, to: p.to })}
        error={fits ? undefined : t("home.period.invalid")}
        labels={{
          period: t("home.period.label"),
          from: t("home.period.from"),
          to: t("home.period.to"),
          custom: t("home.period.custom"),
          presets: {
            ytd: t("home.period.presets.ytd"),
            month: t("home.period.presets.month"),
            last_month: t("home.period.presets.last_month"),
            last_30: t("home.period.presets.last_30"),
            last_year: t("home.period.presets.last_year"),
          },
        }}
      />
      <Select
        size="xs"
        w={200}
        label={t("home.period.compare")}
        allowDeselect={false}
        value={compare}
        data={(["previous_year", "none"] as const).map((v) => ({ value: v, label: t(`home.period.compareModes.${v}`) }))}
        onChange={(v) => onSearch({ ...search, compare: v === "none" ? "none" : undefined })}
      />
      <Select
        size="xs"
        w={200}
        label={t("home.period.align")}
        allowDeselect={false}
        disabled={compare === "none"}
        value={search.align ?? "date"}
        data={(["date", "weekday"] as const).map((v) => ({ value: v, label: t(`home.period.alignModes.${v}`) }))}
        onChange={(v) => onSearch({ ...search, align: v === "weekday" ? "weekday" : undefined })}
      />
    </Group>
  );

  const intro = (
    <>
      {t("home.today", { date: formatCivilDate(data?.today ?? today, locale, "long") })}
      {" · "}
      <span data-testid="dashboard-period">
        {t("home.period.showing", { from: date(period.from), to: date(period.to) })}
        {data?.previous_period !== undefined &&
          `, ${t("home.period.against", { from: date(data.previous_period.from), to: date(data.previous_period.to) })}`}
      </span>
    </>
  );

  let body;
  if (fits && dashboard.error !== null && dashboard.data === undefined) {
    body = <ErrorState error={dashboard.error} onRetry={() => void dashboard.refetch()} />;
  } else if (data === undefined) {
    body = (
      <SimpleGrid cols={{ base: 1, xs: 2, md: 3, xl: 4 }} spacing="sm" role="status" aria-busy="true" aria-label={t("common.loading")}>
        {Array.from({ length: 12 }, (_, i) => (
          <Card key={i} withBorder radius="md" padding="md" h={TILE_HEIGHT}>
            <Stack gap="sm">
              <Skeleton h={14} w="60%" />
              <Skeleton h={28} w="50%" />
              <Skeleton h={12} w="70%" />
              <Skeleton h={32} />
            </Stack>
          </Card>
        ))}
      </SimpleGrid>
    );
  } else if (data.tiles.length === 0) {
    body = <Text c="gray.7">{t("home.empty")}</Text>;
  } else {
    body = (
      <Stack gap="lg" aria-busy={dashboard.isPlaceholderData} style={{ opacity: dashboard.isPlaceholderData ? 0.6 : 1 }}>
        {TILE_GROUPS.map((g) => {
          const tiles = data.tiles.filter((x) => tileGroup(x.key) === g);
          if (tiles.length === 0) return null;
          return (
            <Stack key={g} gap="xs">
              <Title order={2} size="h5" c="gray.8">
                {t(`home.groups.${g}`)}
              </Title>
              <SimpleGrid cols={{ base: 1, xs: 2, md: 3, xl: 4 }} spacing="sm">
                {tiles.map((x) => (
                  <TileCard key={x.key} tile={x} marina={marina.slug} period={period} currency={currency ?? "EUR"} />
                ))}
              </SimpleGrid>
            </Stack>
          );
        })}
      </Stack>
    );
  }

  return (
    <PageFrame title={marina.name} intro={intro}>
      <Stack gap="md">
        {controls}
        {body}
      </Stack>
    </PageFrame>
  );
}

function TileCard({ tile, marina, period, currency }: { tile: Tile; marina: string; period: Period; currency: string }) {
  const { t, i18n } = useTranslation();
  const locale = i18n.language;
  const unit = tileUnit(tile);
  const ctx = { locale, currency, texts: { perMetre: t("home.perMetre"), perNight: t("home.perNight") } };
  const title = t(`home.tiles.${tile.key}`, { defaultValue: tile.key });
  const drill = drillSearch(tile, period);
  // Against an earlier zero the change has no ratio: it is written as the difference itself.
  const change =
    formatChange({ unit, delta: tile.delta, delta_bp: tile.delta_bp }, locale, t("home.points")) ??
    (typeof tile.delta === "number" ? signed(formatFigure(Math.abs(tile.delta), unit, ctx), tile.delta) : undefined);
  const trend = tile.trend === "up" || tile.trend === "down" || tile.trend === "flat" ? tile.trend : undefined;
  const TrendIcon = trend === "up" ? IconArrowUpRight : trend === "down" ? IconArrowDownRight : IconArrowRight;
  // Dark enough for small text on white (AA), whatever the theme's shades.
  const colour = trend === "up" ? "#1e6b30" : trend === "down" ? "#a61e1e" : "var(--mantine-color-gray-7)";

  let comparison;
  if (!tile.available) {
    comparison = <Text size="xs" c="gray.7">{t("home.unavailable")}</Text>;
  } else if (tile.previous === undefined) {
    comparison = <Text size="xs" c="gray.7">{t("home.noCompare")}</Text>;
  } else if (change === undefined || trend === undefined) {
    comparison = (
      <Text size="xs" c="gray.7">
        {t("home.noPrevious")} · {t("home.previous", { value: formatFigure(tile.previous.value, unit, ctx) })}
      </Text>
    );
  } else {
    comparison = (
      <Group gap={4} wrap="nowrap">
        <Text size="xs" fw={600} style={{ color: colour, display: "inline-flex", alignItems: "center", gap: 2 }} data-testid="tile-change">
          <TrendIcon size={14} aria-hidden />
          <VisuallyHidden>{t(`home.trend.${trend}`)}</VisuallyHidden>
          {change}
        </Text>
        <Text size="xs" c="gray.7" truncate>
          {t("home.previous", { value: formatFigure(tile.previous.value, unit, ctx) })}
        </Text>
      </Group>
    );
  }

  const content = (
    <Stack gap={6} h="100%" justify="space-between">
      <Stack gap={4}>
        <Text size="sm" fw={600} c="gray.8" lineClamp={1}>
          {title}
        </Text>
        <Text fz={26} fw={700} lh={1.1} data-testid="tile-value" style={{ fontVariantNumeric: "tabular-nums" }}>
          {tile.available ? formatFigure(tile.value, unit, ctx) : "—"}
        </Text>
        {comparison}
      </Stack>
      <TileFoot tile={tile} />
    </Stack>
  );

  const frame = { withBorder: true, radius: "md", padding: "md", h: TILE_HEIGHT } as const;
  if (drill === undefined) {
    return (
      <Card {...frame} data-testid={`tile-${tile.key}`}>
        {content}
      </Card>
    );
  }
  return (
    <Card
      {...frame}
      component={Link}
      to="/$marina/reports/$report"
      params={{ marina, report: drill.report } as never}
      search={toUrlSearch(drill.search) as never}
      className="vorlo-area-card"
      data-testid={`tile-${tile.key}`}
      aria-label={undefined}
    >
      {content}
    </Card>
  );
}

/** The tile's course over the period, or its breakdown, in the same height either way. */
function TileFoot({ tile }: { tile: Tile }) {
  const { t, i18n } = useTranslation();
  if (tile.series.length >= 2) {
    const w = 240;
    const h = 34;
    const { current, previous } = sparkPaths(tile.series, w, h);
    return (
      <svg viewBox={`0 0 ${w} ${h}`} width="100%" height={h} preserveAspectRatio="none" aria-hidden focusable="false">
        {previous !== "" && (
          <path d={previous} fill="none" stroke="var(--mantine-color-gray-5)" strokeWidth={1.5} strokeDasharray="3 3" vectorEffect="non-scaling-stroke" />
        )}
        <path d={current} fill="none" stroke="var(--mantine-color-blue-7)" strokeWidth={2} vectorEffect="non-scaling-stroke" />
      </svg>
    );
  }
  const parts = (tile.breakdown ?? []).slice(0, 3);
  if (parts.length > 0) {
    const nf = new Intl.NumberFormat(i18n.language);
    const breakdownLabel = (b: { key: string; label?: string }) => {
      const code = b.key.split(":").slice(1).join(":") || b.key;
      if (code === "none") return t("home.breakdown.none");
      return t(`home.values.${code}`, { defaultValue: b.label ?? code });
    };
    return (
      <Text size="xs" c="gray.7" lineClamp={2}>
        {parts.map((b) => `${breakdownLabel(b)} ${nf.format(b.value)}`).join(" · ")}
      </Text>
    );
  }
  return <div style={{ height: 34 }} />;
}

