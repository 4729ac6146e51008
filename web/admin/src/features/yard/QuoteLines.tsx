// The lines and totals of a quote or of its preview, and the formula issues the server found.
import { Alert, Group, Stack, Table, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { Schemas } from "@vorlo/shared/api/client";
import { Figure, useFormat, Scroll } from "./common";

export function IssueList({ issues }: { issues: readonly Schemas["FormulaIssue"][] }) {
  const { t } = useTranslation();
  if (issues.length === 0) return null;
  return (
    <Alert color="orange" variant="light" title={t("yard.formula.issues")} role="status">
      <Stack gap={2}>
        {issues.map((i, n) => (
          <Text key={n} size="sm" data-testid="formula-issue">
            {issueText(t, i)}
          </Text>
        ))}
      </Stack>
    </Alert>
  );
}

/** An issue as a sentence: its code translated, with the variable, field and position it is about. */
export function issueText(t: (k: string, o?: Record<string, unknown>) => string, i: Schemas["FormulaIssue"]): string {
  const what = t(`yard.issues.${i.code}`, { defaultValue: i.code, ref: i.ref ?? "", ...(i.params ?? {}) });
  const where = [i.ref ? `«${i.ref}»` : undefined, i.field, i.pos !== undefined ? t("yard.formula.at", { pos: i.pos + 1 }) : undefined].filter(Boolean);
  return where.length > 0 ? `${what} (${where.join(" · ")})` : what;
}

export function QuoteLinesTable({ lines, label }: { lines: readonly Schemas["YardQuoteLine"][]; label: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  return (
    <Scroll minWidth={560} label={label}>
      <Table aria-label={label} verticalSpacing={4} striped>
        <Table.Thead>
          <Table.Tr>
            <Table.Th>{t("yard.quote.line")}</Table.Th>
            <Table.Th ta="right">{t("yard.quote.qty")}</Table.Th>
            <Table.Th ta="right">{t("yard.quote.unitPrice")}</Table.Th>
            <Table.Th ta="right">{t("yard.quote.hours")}</Table.Th>
            <Table.Th ta="right">{t("yard.quote.net")}</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {lines.map((l) => (
            <Table.Tr key={l.seq}>
              <Table.Td>
                <Text size="sm">{l.description}</Text>
                <Text size="xs" c="gray.7">
                  {l.item_code}
                  {l.issues.length > 0 && ` · ${l.issues.map((i) => issueText(t, i)).join("; ")}`}
                </Text>
              </Table.Td>
              <Table.Td ta="right">
                {fmt.qty(l.qty_milli)} {l.unit}
              </Table.Td>
              <Table.Td ta="right">{fmt.money(l.unit_cents)}</Table.Td>
              <Table.Td ta="right">{l.estimated_hours_milli > 0 ? fmt.hours(l.estimated_hours_milli) : "—"}</Table.Td>
              <Table.Td ta="right">{fmt.money(l.net_cents)}</Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Scroll>
  );
}

export function QuoteTotals({ totals }: { totals: Schemas["YardQuoteTotals"] }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  return (
    <Group gap="xl" wrap="wrap">
      <Figure label={t("yard.quote.net")} value={fmt.money(totals.net_cents)} testId="total-net" />
      <Figure label={t("yard.quote.vat")} value={fmt.money(totals.vat_cents)} testId="total-vat" />
      <Figure label={t("yard.quote.total")} value={fmt.money(totals.gross_cents)} testId="total-gross" />
      {totals.deposit_amount_cents > 0 && <Figure label={t("yard.quote.deposit")} value={fmt.money(totals.deposit_amount_cents)} testId="total-deposit" />}
    </Group>
  );
}
