// What the stored list prices, as a picture: for every contract type it serves, a grid of the
// probes the server tries (a row per berth category and per length band, a column per period),
// each square covered, missing a price, or not computable. The summary is the server's own
// coverage report, so the picture and the report can be compared at a glance.
import { Alert, Group, Paper, SimpleGrid, Stack, Text, Title, VisuallyHidden } from "@mantine/core";
import type { CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { formatMoney } from "@vorlo/shared/format/money";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useCoverageMatrices, usePriceCoverage, type ContractType, type MatrixRows, type PriceListDocument } from "./api";
import { ALERT_TITLE, CURRENCY, useLocale } from "./fields";
import { COVERAGE_ORDER, coverageGrid, type CoverageCell, type CoverageState } from "./model";

const LOOK: Record<CoverageState, { glyph: string; style: CSSProperties }> = {
  covered: { glyph: "✓", style: { background: "var(--mantine-color-green-1)", color: "var(--mantine-color-green-9)" } },
  gap: {
    glyph: "✕",
    style: {
      background:
        "repeating-linear-gradient(45deg, var(--mantine-color-red-1) 0 4px, var(--mantine-color-red-2) 4px 8px)",
      color: "var(--mantine-color-red-9)",
      fontWeight: 700,
    },
  },
  failed: { glyph: "!", style: { background: "var(--mantine-color-gray-2)", color: "var(--mantine-color-dark-7)", fontWeight: 700 } },
};

const SQUARE: CSSProperties = { width: 34, minWidth: 34, height: 26, textAlign: "center", border: "1px solid var(--mantine-color-white)", padding: 0, fontSize: 14 };
const HEAD: CSSProperties = { fontSize: 12, fontWeight: 600, padding: "2px 4px", whiteSpace: "nowrap" };

function Square({ state }: { state: CoverageState }) {
  return (
    <span aria-hidden style={{ ...SQUARE, ...LOOK[state].style, display: "inline-block", lineHeight: "24px" }}>
      {LOOK[state].glyph}
    </span>
  );
}

export function CoverageSection({ api, marinaId, doc }: { api: Api; marinaId: string; doc: PriceListDocument }) {
  const { t } = useTranslation();
  const types = COVERAGE_ORDER.filter((c) => doc.contract_types.includes(c));
  const grids = useCoverageMatrices(api, marinaId, doc.id, types, doc.version);
  const parts = grids.data ?? [];
  const coverage = usePriceCoverage(api, marinaId, doc.id, doc.version);
  const cov = coverage.data;
  // The categories a band names are priced through the band's row, as the server's report does.
  const bandCategories = new Set(doc.bands.flatMap((b) => (b.category ? [b.category] : [])));
  return (
    <Paper withBorder p="md" data-testid="price-coverage">
      <Stack gap="sm">
        <Title order={2} size="h4">
          {t("pricing.coverage.title")}
        </Title>
        <Text size="sm" c="gray.7">
          {t("pricing.coverage.intro")}
        </Text>
        {coverage.error ? (
          <ErrorState error={coverage.error} onRetry={() => void coverage.refetch()} />
        ) : cov ? (
          <Alert styles={ALERT_TITLE} color={cov.gaps.length > 0 ? "red" : "green"} variant="light" title={t("pricing.coverage.report")} data-testid="coverage-report">
            <Stack gap={2}>
              <Text size="sm">
                {cov.gaps.length === 0
                  ? t("pricing.coverage.covered", { count: cov.checked })
                  : t("pricing.coverage.gaps", { count: cov.gaps.length, checked: cov.checked })}
              </Text>
              {cov.unknown_categories.length > 0 && (
                <Text size="sm">
                  {t("pricing.coverage.unknown", { list: cov.unknown_categories.map((c) => `${c.code} (${c.count})`).join(", ") })}
                </Text>
              )}
              <Text size="xs" c="gray.8">
                {t("pricing.matrix.withoutCategory", {
                  berths: cov.elements_without_category.berths,
                  areas: cov.elements_without_category.dynamic_areas,
                  land: cov.elements_without_category.land_resources,
                })}
              </Text>
            </Stack>
          </Alert>
        ) : (
          <LoadingRows rows={2} />
        )}
        <Group gap="md" aria-label={t("pricing.coverage.legend")} role="list">
          {(["covered", "gap", "failed"] as const).map((s) => (
            <Group key={s} gap={6} role="listitem">
              <Square state={s} />
              <Text size="sm">{t(`pricing.coverage.state.${s}`)}</Text>
            </Group>
          ))}
        </Group>
        {types.length === 0 ? (
          <Text size="sm">{t("pricing.matrix.noTypes")}</Text>
        ) : grids.error ? (
          <ErrorState error={grids.error} onRetry={() => void grids.refetch()} />
        ) : !grids.data ? (
          <LoadingRows rows={8} />
        ) : (
          <SimpleGrid cols={{ base: 1, sm: 2, lg: Math.min(types.length, 4) }} spacing="lg" verticalSpacing="lg">
            {types.map((ct) => (
              <TypeGrid key={ct} type={ct} parts={parts.filter((g) => g.contractType === ct)} bandCategories={bandCategories} />
            ))}
          </SimpleGrid>
        )}
      </Stack>
    </Paper>
  );
}

type Part = NonNullable<ReturnType<typeof useCoverageMatrices>["data"]>[number];

function TypeGrid({ type, parts, bandCategories }: { type: ContractType; parts: Part[]; bandCategories: ReadonlySet<string> }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const typeName = t(`pricing.contractType.${type}`);
  const sections = parts.map((p) => ({ rows: p.rows as MatrixRows, grid: coverageGrid(p.matrix, p.rows === "categories" ? bandCategories : undefined) }));
  const columns = sections[0]?.grid.columns ?? [];
  const gaps = sections.reduce((n, s) => n + s.grid.gaps, 0);
  const colName = (k: string) => (k === "year" || k === "season" || k === "all" ? t(`pricing.coverage.column.${k}`) : k);
  const cellText = (row: string, col: string, c: CoverageCell) =>
    `${row} · ${colName(col)}: ${t(`pricing.coverage.state.${c.state}`)}${
      c.state === "covered" && c.totalCents !== undefined ? ` ${formatMoney(c.totalCents, CURRENCY, locale)}` : c.reason ? ` (${c.reason})` : ""
    }`;
  const label = t("pricing.coverage.gridLabel", { type: typeName });
  return (
    <Stack gap={4}>
      <Group gap="xs" justify="space-between" wrap="nowrap">
        <Title order={3} size="h5">
          {typeName}
        </Title>
        <Text size="xs" c={gaps > 0 ? "red.9" : "gray.7"} fw={gaps > 0 ? 700 : 400}>
          {gaps > 0 ? t("pricing.coverage.typeGaps", { count: gaps }) : t("pricing.coverage.typeCovered")}
        </Text>
      </Group>
      <div style={{ overflowX: "auto" }} tabIndex={0} role="region" aria-label={label}>
        <table style={{ borderCollapse: "collapse" }} aria-label={label} data-testid={`coverage-${type}`}>
          <thead>
            <tr>
              <th scope="col" style={{ ...HEAD, textAlign: "left" }}>
                <VisuallyHidden>{t("pricing.matrix.row")}</VisuallyHidden>
              </th>
              {columns.map((c) => (
                <th key={c} scope="col" style={HEAD}>
                  {colName(c)}
                </th>
              ))}
            </tr>
          </thead>
          {sections.filter((s) => s.grid.rows.length > 0).map((s) => (
            <tbody key={s.rows}>
              <tr>
                <th scope="rowgroup" colSpan={columns.length + 1} style={{ ...HEAD, textAlign: "left", paddingTop: 6, color: "var(--mantine-color-gray-8)" }}>
                  {t(`pricing.coverage.rows.${s.rows}`)}
                </th>
              </tr>
              {s.grid.rows.map((r, ri) => (
                <tr key={r}>
                  <th scope="row" style={{ ...HEAD, textAlign: "left" }}>
                    {r}
                  </th>
                  {s.grid.cells[ri]!.map((c, ci) => (
                    <td key={ci} style={{ ...SQUARE, ...LOOK[c.state].style }} data-state={c.state} title={cellText(r, columns[ci] ?? "", c)}>
                      <span aria-hidden>{LOOK[c.state].glyph}</span>
                      <VisuallyHidden>{cellText(r, columns[ci] ?? "", c)}</VisuallyHidden>
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          ))}
        </table>
      </div>
    </Stack>
  );
}
