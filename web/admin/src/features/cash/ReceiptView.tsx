// The courtesy receipt as the printer gets it, shown at the desk before it is printed.
import { Divider, Group, Paper, Stack, Text } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useTranslation } from "react-i18next";
import { useReceipt } from "./api";
import { useFormat } from "./common";

export function ReceiptView({ api, marinaId, paymentId }: { api: Api; marinaId: string; paymentId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const r = useReceipt(api, marinaId, paymentId);
  if (r.error) return <ErrorState error={r.error} onRetry={() => void r.refetch()} />;
  if (r.data === undefined) return <LoadingRows rows={4} />;
  const d = r.data;
  return (
    <Paper withBorder p="sm" maw={340} mx="auto" w="100%" ff="monospace" aria-label={t("cash.done.receipt")} role="region" data-testid="receipt">
      <Stack gap={2} fz="xs">
        <Text fw={700} ta="center" size="sm">
          {d.marina.name}
        </Text>
        <Text ta="center" size="xs">
          {d.marina.legal_name} · {d.marina.vat_number}
        </Text>
        <Text ta="center" size="xs">
          {d.marina.address}
        </Text>
        <Divider variant="dashed" my={4} />
        <Group justify="space-between">
          <Text size="xs">{d.number}</Text>
          <Text size="xs">{fmt.date(d.date)}</Text>
        </Group>
        {d.lines.map((l, i) => (
          <Group key={i} justify="space-between" wrap="nowrap" gap="xs">
            <Text size="xs">
              {fmt.qty(l.qty_milli)} × {l.description}
            </Text>
            <Text size="xs" style={{ whiteSpace: "nowrap" }}>
              {fmt.money(l.gross_cents)}
            </Text>
          </Group>
        ))}
        <Divider variant="dashed" my={4} />
        <Group justify="space-between">
          <Text size="sm" fw={700}>
            {t("cash.done.total")}
          </Text>
          <Text size="sm" fw={700} data-testid="receipt-total">
            {fmt.money(d.amount_cents)}
          </Text>
        </Group>
        <Text size="xs">{t(`cash.methods.${d.method}`)}</Text>
        {d.vat.map((v) => (
          <Text key={`${v.vat_rate_bp}-${v.vat_nature ?? ""}`} size="xs">
            {t("cash.done.receiptVat", { rate: v.vat_nature || fmt.rate(v.vat_rate_bp), net: fmt.money(v.net_cents), vat: fmt.money(v.vat_cents) })}
          </Text>
        ))}
        {d.fiscal_number !== "" && <Text size="xs">{t("cash.done.receiptFiscal", { number: d.fiscal_number })}</Text>}
        {d.not_fiscal && (
          <Text size="xs" ta="center">
            {t("cash.done.notFiscal")}
          </Text>
        )}
        {d.footer !== "" && (
          <Text size="xs" ta="center">
            {d.footer}
          </Text>
        )}
      </Stack>
    </Paper>
  );
}
