// The stored list's prices as the server works them out: a row per length band or category, a
// column per period, each cell the total of one night (or unit) for the row's probe boat, to the
// cent; and what no rule prices.
import { Alert, Group, Paper, SegmentedControl, Stack, Table, Text, Title } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { usePriceCoverage, usePriceMatrix, type ContractType, type PriceListDocument } from "./api";
import { ALERT_TITLE, Money, useLocale } from "./fields";

export function MatrixSection({ api, marinaId, doc }: { api: Api; marinaId: string; doc: PriceListDocument }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const [type, setType] = useState<ContractType | undefined>(doc.contract_types[0]);
  const matrix = usePriceMatrix(api, marinaId, doc.id, type, doc.version);
  const coverage = usePriceCoverage(api, marinaId, doc.id, doc.version);
  const m = matrix.data;
  const cell = (r: number, c: number) => m?.cells.find((x) => x.row === r && x.col === c);
  const cov = coverage.data;
  return (
    <Paper withBorder p="md">
      <Stack gap="sm">
        <Group justify="space-between" wrap="wrap">
          <Title order={2} size="h4">
            {t("pricing.matrix.title")}
          </Title>
          {doc.contract_types.length > 1 && (
            <SegmentedControl
              aria-label={t("pricing.lists.contractTypes")}
              value={type ?? ""}
              onChange={(v) => setType(v as ContractType)}
              data={doc.contract_types.map((c) => ({ value: c, label: t(`pricing.contractType.${c}`) }))}
            />
          )}
        </Group>
        <Text size="sm" c="gray.7">
          {t("pricing.matrix.intro")}
        </Text>
        {type === undefined ? (
          <Text size="sm">{t("pricing.matrix.noTypes")}</Text>
        ) : matrix.error ? (
          <ErrorState error={matrix.error} onRetry={() => void matrix.refetch()} />
        ) : !m ? (
          <LoadingRows rows={4} />
        ) : (
          <div style={{ overflowX: "auto" }} tabIndex={0} role="region" aria-label={t("pricing.matrix.label", { type: t(`pricing.contractType.${type}`) })}>
            <Table withColumnBorders verticalSpacing={4} aria-label={t("pricing.matrix.label", { type: t(`pricing.contractType.${type}`) })} data-testid="price-matrix">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th scope="col">{t("pricing.matrix.row")}</Table.Th>
                  {m.columns.map((c) => (
                    <Table.Th key={c.key} scope="col" ta="right">
                      <div>{c.key}</div>
                      <Text size="xs" c="gray.7" fw={400}>
                        {formatCivilDate(c.arrival, locale)}
                      </Text>
                    </Table.Th>
                  ))}
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {m.rows.map((r, ri) => (
                  <Table.Tr key={r.key}>
                    <Table.Th scope="row">
                      <div>{r.key}</div>
                      <Text size="xs" c="gray.7" fw={400}>
                        {t("pricing.matrix.probe", { loa: (r.probe_loa_cm / 100).toLocaleString(locale), beam: (r.probe_beam_cm / 100).toLocaleString(locale) })}
                      </Text>
                    </Table.Th>
                    {m.columns.map((c, ci) => {
                      const x = cell(ri, ci);
                      return (
                        <Table.Td key={c.key} ta="right">
                          {x?.total_cents !== undefined ? (
                            <>
                              <Money cents={x.total_cents} />
                              {x.unit && (
                                <Text size="xs" c="gray.7">
                                  / {t(`pricing.timeUnit.${x.unit}`)}
                                </Text>
                              )}
                            </>
                          ) : (
                            <Text size="xs" c="red.9">
                              {x?.error ?? "—"}
                            </Text>
                          )}
                        </Table.Td>
                      );
                    })}
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </div>
        )}
        {cov && (
          <Alert styles={ALERT_TITLE} color={cov.gaps.length > 0 ? "yellow" : "green"} variant="light" title={t("pricing.matrix.coverage")}>
            <Stack gap={2}>
              <Text size="sm">
                {cov.gaps.length === 0
                  ? t("pricing.matrix.covered", { count: cov.checked })
                  : t("pricing.matrix.gaps", { count: cov.gaps.length, checked: cov.checked })}
              </Text>
              {cov.gaps.slice(0, 20).map((g, i) => (
                <Text key={i} size="xs">
                  {[t(`pricing.contractType.${g.contract_type}`), g.category, g.band, g.period, g.reason].filter(Boolean).join(" · ")}
                </Text>
              ))}
              <Text size="xs" c="gray.8">
                {t("pricing.matrix.withoutCategory", {
                  berths: cov.elements_without_category.berths,
                  areas: cov.elements_without_category.dynamic_areas,
                  land: cov.elements_without_category.land_resources,
                })}
              </Text>
            </Stack>
          </Alert>
        )}
      </Stack>
    </Paper>
  );
}
