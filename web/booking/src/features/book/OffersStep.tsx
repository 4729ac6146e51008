// The second step: what the marina can offer for the stay, category by category, and the
// server's quote of the one the guest picks.
import { Alert, Badge, Button, Group, Paper, Skeleton, Stack, Table, Text, Title, UnstyledButton } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { formatMoney, formatQuantity } from "@vorlo/shared/format/money";
import type { Availability, Quote } from "./api";
import { localText } from "./text";

export function CategoriesStep(props: {
  availability: Availability | undefined;
  loading: boolean;
  currency: string;
  selected: string | undefined;
  onSelect: (code: string) => void;
}) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const a = props.availability;
  return (
    <Paper withBorder p="md" radius="md" component="section" aria-labelledby="step-offers">
      <Stack gap="sm">
        <Title order={2} size="h3" id="step-offers">
          {t("book.offers.title")}
        </Title>
        {props.loading && <Skeleton h={64} />}
        {a && a.reason && (
          <Alert color="orange" variant="light" role="alert">
            {t(`book.reason.${a.reason}`)}
          </Alert>
        )}
        {a && !a.reason && a.categories.every((c) => !c.available) && (
          <Alert color="orange" variant="light" role="alert">
            {t("book.refused.unavailable")}
          </Alert>
        )}
        {a && (
          <Text size="sm" c="gray.7">
            {t("book.offers.nights", { count: a.nights })}
          </Text>
        )}
        {a?.categories.map((c) => {
          const name = localText(c.name, lang);
          const chosen = props.selected === c.code;
          return (
            <UnstyledButton
              key={c.code}
              disabled={!c.available}
              onClick={() => props.onSelect(c.code)}
              aria-pressed={chosen}
              aria-label={
                c.available
                  ? t("book.offers.chooseNamed", { name, price: c.from_cents ? formatMoney(c.from_cents, props.currency, lang) : "" })
                  : t("book.offers.fullNamed", { name })
              }
              style={{
                border: `2px solid ${chosen ? "var(--mantine-color-blue-8)" : "var(--mantine-color-gray-4)"}`,
                borderRadius: 8,
                padding: 12,
                opacity: c.available ? 1 : 0.75,
                cursor: c.available ? "pointer" : "not-allowed",
              }}
            >
              <Group justify="space-between" wrap="nowrap">
                <Stack gap={2}>
                  <Text fw={600}>{name}</Text>
                  {c.available && c.approval_required && (
                    <Text size="sm" c="gray.7">
                      {t("book.offers.approval")}
                    </Text>
                  )}
                </Stack>
                {c.available ? (
                  <Stack gap={0} align="flex-end">
                    {c.from_cents ? (
                      <Text fw={700}>{formatMoney(c.from_cents, props.currency, lang)}</Text>
                    ) : null}
                    {chosen ? (
                      <Badge color="blue.8" variant="filled">
                        {t("book.offers.chosen")}
                      </Badge>
                    ) : (
                      <Text size="sm" fw={600} c="teal.9">
                        {t("book.offers.free")}
                      </Text>
                    )}
                  </Stack>
                ) : (
                  <Text size="sm" fw={600} c="gray.8">
                    {t("book.offers.full")}
                  </Text>
                )}
              </Group>
            </UnstyledButton>
          );
        })}
      </Stack>
    </Paper>
  );
}

export function QuoteStep(props: {
  quote: Quote | undefined;
  loading: boolean;
  refusal?: string;
  onHold?: () => void;
  holding?: boolean;
  held?: boolean;
}) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const q = props.quote;
  const money = (c: number) => (q ? formatMoney(c, q.currency, lang) : "");
  return (
    <Paper withBorder p="md" radius="md" component="section" aria-labelledby="step-quote">
      <Stack gap="sm">
        <Title order={2} size="h3" id="step-quote">
          {t("book.quote.title")}
        </Title>
        {props.loading && <Skeleton h={120} />}
        {props.refusal && (
          <Alert color="red" variant="light" role="alert">
            {props.refusal}
          </Alert>
        )}
        {q && (
          <>
            <Table>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>{t("book.quote.item")}</Table.Th>
                  <Table.Th style={{ textAlign: "right" }}>{t("book.quote.amount")}</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {q.lines.map((l, i) => (
                  <Table.Tr key={i}>
                    <Table.Td>
                      {localText(l.label, lang)}
                      {l.qty_milli !== 1000 && ` × ${formatQuantity(l.qty_milli, lang)}`}
                    </Table.Td>
                    <Table.Td style={{ textAlign: "right" }}>{money(l.total_cents)}</Table.Td>
                  </Table.Tr>
                ))}
                <Table.Tr>
                  <Table.Td>{t("book.quote.vat")}</Table.Td>
                  <Table.Td style={{ textAlign: "right" }}>{money(q.vat_cents)}</Table.Td>
                </Table.Tr>
                <Table.Tr>
                  <Table.Th scope="row">{t("book.quote.total")}</Table.Th>
                  <Table.Td style={{ textAlign: "right", fontWeight: 700 }} data-testid="quote-total">
                    {money(q.total_cents)}
                  </Table.Td>
                </Table.Tr>
                <Table.Tr>
                  <Table.Th scope="row">{q.payment_mode === "deposit" ? t("book.quote.deposit") : t("book.quote.dueNow")}</Table.Th>
                  <Table.Td style={{ textAlign: "right", fontWeight: 700 }}>{money(q.due_now_cents)}</Table.Td>
                </Table.Tr>
              </Table.Tbody>
            </Table>
            {q.approval_required && (
              <Text size="sm" c="gray.7">
                {t("book.quote.approval")}
              </Text>
            )}
            {q.cancellation_tiers.length > 0 && (
              <Stack gap={2}>
                <Text size="sm" fw={600}>
                  {t("book.quote.cancellation")}
                </Text>
                {q.cancellation_tiers.map((c, i) => (
                  <Text size="sm" key={i} c="gray.7">
                    {c.min_days_before === 0
                      ? t("book.quote.tierLast", { pct: c.refund_bp / 100 })
                      : t("book.quote.tier", { days: c.min_days_before, pct: c.refund_bp / 100 })}
                  </Text>
                ))}
              </Stack>
            )}
            {props.onHold && !props.held && (
              <Group justify="flex-end">
                <Button onClick={props.onHold} loading={props.holding}>
                  {t("book.quote.hold")}
                </Button>
              </Group>
            )}
          </>
        )}
      </Stack>
    </Paper>
  );
}
