// What a sale gave: the server's total and VAT, the change for cash, the fiscal document and
// what becomes of it, and the receipt to show or print (80 mm here, A4 as a file).
import { Alert, Anchor, Button, Group, Modal, Stack, Table, Text, TextInput } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { parseMoney } from "@vorlo/shared/format/money";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { fileUrl, type CounterSaleResult } from "./api";
import { ReceiptView } from "./ReceiptView";
import { StateMark, useFormat } from "./common";
import { useFiscalDevice } from "./FiscalDevice";

export function receiptUrl(marinaId: string, paymentId: string, format: "80" | "a4" | "json"): string {
  return fileUrl(`/api/admin/v1/marinas/${marinaId}/payments/${paymentId}/receipt`, { format });
}

export function SaleDoneDialog(props: { api: Api; marinaId: string; result: CounterSaleResult; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const { charge, payment, fiscal_document: doc } = props.result;
  const device = useFiscalDevice(props.api, props.marinaId);
  const [given, setGiven] = useState("");
  const givenCents = parseMoney(given, fmt.locale);
  const change = givenCents === undefined ? undefined : givenCents - payment.amount_cents;
  return (
    <Modal
      opened
      onClose={props.onClose}
      title={t("cash.done.title", { number: charge.number })}
      size="lg"
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      <Stack gap="sm">
        <Group justify="space-between" align="flex-end">
          <Stack gap={0}>
            <Text size="sm" c="gray.7">
              {t("cash.done.total")}
            </Text>
            <Text fw={700} fz={32} data-testid="sale-total" style={{ fontVariantNumeric: "tabular-nums" }}>
              {fmt.money(charge.total_cents)}
            </Text>
          </Stack>
          <Stack gap={0} ta="right">
            <Text size="sm">{t("cash.done.paid", { amount: fmt.money(payment.amount_cents), method: t(`cash.methods.${payment.method}`) })}</Text>
            <Text size="sm" c="gray.7">
              {t("cash.done.payment", { number: payment.number })}
            </Text>
          </Stack>
        </Group>
        {payment.method === "cash" && (
          <Group align="flex-end" gap="sm">
            <TextInput
              label={t("cash.done.given")}
              value={given}
              onChange={(e) => setGiven(e.currentTarget.value)}
              inputMode="decimal"
              rightSection="€"
              w={160}
              data-autofocus
            />
            <Text fw={600} pb={6} data-testid="sale-change" aria-live="polite">
              {change === undefined
                ? ""
                : change < 0
                  ? t("cash.done.short", { amount: fmt.money(-change) })
                  : t("cash.done.change", { amount: fmt.money(change) })}
            </Text>
          </Group>
        )}
        {doc === undefined ? (
          <Text size="sm" c="gray.7">
            {t("cash.done.noFiscal")}
          </Text>
        ) : (
          <Stack gap={4} data-testid="sale-fiscal">
            <Text size="sm">
              {t("cash.done.fiscal", { number: doc.number })} <StateMark state={doc.status}>{t(`cash.fiscalStates.${doc.status}`)}</StateMark>
            </Text>
            {doc.status === "pending" && (
              <Alert color={device === "away" ? "orange" : "blue"} variant="light">
                {t(device === "away" ? "cash.done.pendingAway" : doc.driver === "bridge" ? "cash.done.pendingBridge" : "cash.done.pending")}
              </Alert>
            )}
            {doc.status === "failed" && (
              <Alert color="red" variant="light">
                {t("cash.done.failed")}
              </Alert>
            )}
          </Stack>
        )}
        <Group justify="space-between" wrap="wrap">
          <Group gap="sm">
            <Anchor href={receiptUrl(props.marinaId, payment.id, "a4")} target="_blank" rel="noopener" size="sm">
              {t("cash.done.a4")}
            </Anchor>
            <Anchor href={receiptUrl(props.marinaId, payment.id, "80")} target="_blank" rel="noopener" size="sm">
              {t("cash.done.r80")}
            </Anchor>
          </Group>
          <Group gap="xs">
            {/* The server's 80 mm page, in a window of its own: the browser prints it as the printer would. */}
            <Button variant="default" onClick={() => window.open(receiptUrl(props.marinaId, payment.id, "80"), "_blank", "noopener")}>
              {t("cash.done.print")}
            </Button>
            <Button onClick={props.onClose}>{t("cash.done.next")}</Button>
          </Group>
        </Group>
        <Table aria-label={t("cash.done.vat")} verticalSpacing={2}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("cash.vat.rate")}</Table.Th>
              <Table.Th ta="right">{t("cash.vat.net")}</Table.Th>
              <Table.Th ta="right">{t("cash.vat.vat")}</Table.Th>
              <Table.Th ta="right">{t("cash.vat.gross")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {(charge.vat_summary ?? payment.vat_split).map((v) => (
              <Table.Tr key={`${v.vat_rate_bp}-${v.vat_nature ?? ""}`}>
                <Table.Td>{v.vat_nature ?? fmt.rate(v.vat_rate_bp)}</Table.Td>
                <Table.Td ta="right">{fmt.money(v.net_cents)}</Table.Td>
                <Table.Td ta="right">{fmt.money(v.vat_cents)}</Table.Td>
                <Table.Td ta="right">{fmt.money(v.gross_cents)}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
        <ReceiptView api={props.api} marinaId={props.marinaId} paymentId={payment.id} />
      </Stack>
    </Modal>
  );
}
