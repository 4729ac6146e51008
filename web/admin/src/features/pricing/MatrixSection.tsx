// The stored list's prices as the server works them out: a row per length band or category, a
// column per period, each cell the total of one night (or unit) for the row's probe boat, to the
// cent.
import { Group, Paper, SegmentedControl, Stack, Table, Text, Title } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { usePriceMatrix, type ContractType, type PriceListDocument } from "./api";
import { Money, useLocale } from "./fields";

export function MatrixSection({ api, marinaId, doc }: { api: Api; marinaId: string; doc: PriceListDocument }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const [type, setType] = useState<ContractType | undefined>(doc.contract_types[0]);
  const matrix = usePriceMatrix(api, marinaId, doc.id, type, doc.version);
  const m = matrix.data;
  const cell = (r: number, c: number) => m?.cells.find((x) => x.row === r && x.col === c);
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
      </Stack>
    </Paper>
  );
}
