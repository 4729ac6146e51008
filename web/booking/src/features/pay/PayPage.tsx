// The pay page behind a payment request's link: what is due, for what and by when; the
// provider's checkout; the status once the customer is back; the bank details where given.
import { Alert, Button, Group, Loader, Paper, Skeleton, Stack, Table, Text, Title } from "@mantine/core";
import { useMutation, useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { call, type Api } from "@vorlo/shared/api/client";
import { formatCivilDate, formatMoney } from "@vorlo/shared/format/money";
import { problemOf } from "@vorlo/shared/ui/problems";
import { statusKey } from "./status";

export function PayPage(props: { api: Api; slug: string; token: string; marina: string | undefined; returned: boolean }) {
  const { api, slug, token } = props;
  const { t, i18n } = useTranslation();
  const path = { slug, payToken: token };
  const page = useQuery({
    queryKey: ["pay-page", slug, token],
    retry: false,
    queryFn: () => call(api.GET("/api/public/v1/{slug}/pay/{payToken}", { params: { path } })),
  });
  const status = useQuery({
    queryKey: ["pay-status", slug, token],
    enabled: props.returned && page.data?.status === "open",
    retry: 2,
    queryFn: () => call(api.GET("/api/public/v1/{slug}/pay/{payToken}/status", { params: { path } })),
    refetchInterval: (q) => (q.state.data && (!q.state.data.verifying || q.state.data.status !== "open") ? false : 2000),
  });
  const checkout = useMutation({
    mutationFn: (method: "card" | "sepa_debit") =>
      call(api.POST("/api/public/v1/{slug}/pay/{payToken}/checkout", { params: { path }, body: { method } })),
    onSuccess: (r) => location.assign(r.redirect_url),
  });
  const p = page.data;
  const marina = p?.marina.name ?? props.marina ?? "";
  const money = (c: number) => formatMoney(c, p?.currency ?? "EUR", i18n.language);
  if (page.isPending) return <Skeleton h={200} />;
  if (page.error || !p) {
    const pr = problemOf(page.error);
    return (
      <Alert color="red" variant="light" role="alert">
        {pr.type === "link_invalid" || pr.status === 404 ? t("link.invalid", { marina }) : t(`problems.${pr.type}`, { defaultValue: pr.title })}
      </Alert>
    );
  }
  const st = status.data?.status ?? p.status;
  const verifying = status.data?.verifying === true || (props.returned && status.isPending && p.status === "open");
  return (
    <Paper withBorder p="md" radius="md" component="section" aria-labelledby="pay-title">
      <Stack gap="sm">
        <Title order={2} size="h3" id="pay-title">
          {t("pay.due", { amount: money(p.amount_cents) })}
        </Title>
        {p.expires_at && st === "open" && (
          <Text size="sm">{t("pay.until", { date: new Date(p.expires_at).toLocaleDateString(i18n.language) })}</Text>
        )}
        <Table>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("pay.charge")}</Table.Th>
              <Table.Th>{t("pay.dueOn")}</Table.Th>
              <Table.Th style={{ textAlign: "right" }}>{t("book.quote.amount")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {p.charges.map((c) => (
              <Table.Tr key={c.number}>
                <Table.Td>
                  {c.description} <Text span size="xs" c="gray.7">({c.number})</Text>
                </Table.Td>
                <Table.Td>{formatCivilDate(c.due_on, i18n.language)}</Table.Td>
                <Table.Td style={{ textAlign: "right" }}>{money(c.residual_cents)}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
        {verifying ? (
          <Group gap="xs" role="status">
            <Loader size="sm" aria-hidden />
            <Text size="sm">{t("book.return.waiting")}</Text>
          </Group>
        ) : (
          <Alert color={st === "paid" ? "green" : st === "open" ? "blue" : "gray"} variant="light" role="status" data-testid="pay-status">
            {t(`pay.status.${statusKey(st, p)}`, { marina })}
          </Alert>
        )}
        {st === "open" && p.online && p.methods.length > 0 && (
          <Group justify="flex-end">
            {p.methods.map((m) => (
              <Button key={m} onClick={() => checkout.mutate(m)} loading={checkout.isPending && checkout.variables === m}>
                {t(`pay.method.${m}`)}
              </Button>
            ))}
          </Group>
        )}
        {checkout.error && (
          <Alert color="red" variant="light" role="alert">
            {t(`problems.${problemOf(checkout.error).type}`, { defaultValue: problemOf(checkout.error).title })}
          </Alert>
        )}
        {st === "open" && p.bank && (
          <Stack gap={2}>
            <Text size="sm" fw={600}>
              {t("pay.bankTitle")}
            </Text>
            <Text size="sm">{t("pay.bankHolder", { holder: p.bank.holder })}</Text>
            <Text size="sm">IBAN {p.bank.iban}</Text>
            {p.bank.bank && <Text size="sm">{p.bank.bank}{p.bank.bic ? ` · BIC ${p.bank.bic}` : ""}</Text>}
            <Text size="sm">{t("pay.bankReference", { reference: p.bank.reference })}</Text>
          </Stack>
        )}
      </Stack>
    </Paper>
  );
}
