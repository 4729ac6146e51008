// The money at a glance: what was charged and collected in a period (the server's reports), what
// is owed today and how old it is (the receivables' ageing), as bars and a table by customer.
import {
  Anchor,
  Group,
  Paper,
  SimpleGrid,
  Stack,
  Table,
  Text,
  TextInput,
  Title,
} from "@mantine/core";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { todayIn } from "@vorlo/shared/format/money";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { ErrorState } from "@vorlo/shared/ui/states";
import { useTranslation } from "react-i18next";
import { fileUrl, useAgeing, useMoneyOfPeriod } from "./api";
import { sliceOf } from "./slices";

const AGEING_PAGE = 25;
import { AnchorLink, Figure, useFormat } from "./common";
import type { BillingSearch } from "./search";

const BUCKETS = ["not_due", "d0_30", "d31_60", "d61_90", "d90_plus"] as const;
const BUCKET_COLOURS: Record<(typeof BUCKETS)[number], string> = {
  not_due: "var(--mantine-color-blue-6)",
  d0_30: "var(--mantine-color-yellow-6)",
  d31_60: "var(--mantine-color-orange-6)",
  d61_90: "var(--mantine-color-red-6)",
  d90_plus: "var(--mantine-color-red-9)",
};

type AgeingRow = Schemas["AgeingRow"];

export function OverviewTab(props: {
  api: Api;
  marinaId: string;
  slug: string;
  search: BillingSearch;
  setSearch: (patch: Partial<BillingSearch>) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const today = todayIn("Europe/Rome");
  const from = props.search.from ?? `${today.slice(0, 7)}-01`;
  const to = props.search.to ?? today;
  const money = useMoneyOfPeriod(props.api, props.marinaId, from, to);
  const ageing = useAgeing(props.api, props.marinaId);
  const totals = ageing.data?.totals;
  const overdue = totals
    ? totals.total_cents - totals.not_due_cents
    : undefined;
  const peak = totals
    ? Math.max(1, ...BUCKETS.map((b) => totals[`${b}_cents`]))
    : 1;

  const columns: Column<AgeingRow>[] = [
    {
      id: "customer",
      header: t("billing.charge.customer"),
      cell: (r) => (
        <AnchorLink
          to="/$marina/billing/customers/$customerId"
          params={{ marina: props.slug, customerId: r.customer.id }}
        >
          {r.customer.display_name ?? r.customer.id}
        </AnchorLink>
      ),
    },
    ...BUCKETS.map((b) => ({
      id: b,
      header: t(`billing.ageing.${b}`),
      cell: (r: AgeingRow) => fmt.money(r.amounts[`${b}_cents`]),
      align: "right" as const,
      wide: true,
    })),
    {
      id: "credit",
      header: t("billing.overview.credit"),
      cell: (r) => (r.credit_cents ? fmt.money(r.credit_cents) : ""),
      align: "right",
      wide: true,
    },
    {
      id: "total",
      header: t("billing.ageing.total"),
      cell: (r) => fmt.money(r.amounts.total_cents),
      align: "right",
    },
  ];
  const rows = [...(ageing.data?.rows ?? [])].sort(
    (a, b) =>
      b.amounts.total_cents - a.amounts.total_cents ||
      (a.customer.display_name ?? "").localeCompare(b.customer.display_name ?? "") ||
      a.customer.id.localeCompare(b.customer.id),
  );
  const slice = sliceOf(rows, props.search.page, AGEING_PAGE);
  const ageingFile = (format: "csv" | "xlsx") =>
    fileUrl(`/api/admin/v1/marinas/${props.marinaId}/receivables/ageing`, {
      format,
    });

  return (
    <Stack gap="md">
      <Group align="flex-end" gap="sm" wrap="wrap">
        <TextInput
          type="date"
          label={t("billing.payments.from")}
          value={from}
          onChange={(e) =>
            props.setSearch({ from: e.currentTarget.value || undefined })
          }
          w={170}
        />
        <TextInput
          type="date"
          label={t("billing.payments.to")}
          value={to}
          onChange={(e) =>
            props.setSearch({ to: e.currentTarget.value || undefined })
          }
          w={170}
        />
        <Text size="sm" c="gray.7" mb={8}>
          {t("billing.overview.periodHint")}
        </Text>
      </Group>
      {money.isError ? (
        <ErrorState error={money.error} onRetry={() => void money.refetch()} />
      ) : (
        <Paper
          withBorder
          p="sm"
          role="region"
          aria-label={t("billing.overview.period")}
        >
          <SimpleGrid cols={{ base: 2, sm: 4 }} spacing="sm">
            <Figure
              label={t("billing.overview.charged")}
              value={
                money.data ? fmt.money(money.data.charged.charged_cents) : "…"
              }
              testId="overview-charged"
            />
            <Figure
              label={t("billing.overview.chargeCount")}
              value={money.data ? money.data.charged.charges : "…"}
            />
            <Figure
              label={t("billing.overview.collected")}
              value={
                money.data
                  ? fmt.money(money.data.collected.collected_cents)
                  : "…"
              }
              testId="overview-collected"
            />
            <Figure
              label={t("billing.overview.refunded")}
              value={
                money.data
                  ? fmt.money(-money.data.collected.refunds_cents)
                  : "…"
              }
            />
          </SimpleGrid>
        </Paper>
      )}
      {ageing.isError ? (
        <ErrorState
          error={ageing.error}
          onRetry={() => void ageing.refetch()}
        />
      ) : (
        <SimpleGrid cols={{ base: 1, lg: 2 }} spacing="md">
          <Paper
            withBorder
            p="sm"
            role="region"
            aria-label={t("billing.overview.owed")}
          >
            <Title order={2} size="h4" mb="xs">
              {t("billing.overview.owed")}
            </Title>
            <SimpleGrid cols={{ base: 1, xs: 3 }} spacing="sm" mb="sm">
              <Figure
                label={t("billing.ageing.total")}
                value={totals ? fmt.money(totals.total_cents) : "…"}
                testId="overview-owed"
              />
              <Figure
                label={t("billing.overview.overdue")}
                value={overdue !== undefined ? fmt.money(overdue) : "…"}
                testId="overview-overdue"
              />
              <Figure
                label={t("billing.ageing.not_due")}
                value={totals ? fmt.money(totals.not_due_cents) : "…"}
              />
            </SimpleGrid>
            <Stack gap={6} role="img" aria-label={t("billing.overview.chart")}>
              {BUCKETS.map((b) => {
                const v = totals ? totals[`${b}_cents`] : 0;
                return (
                  <div key={b}>
                    <Group justify="space-between" gap="xs" wrap="nowrap">
                      <Text size="xs">{t(`billing.ageing.${b}`)}</Text>
                      <Text size="xs" fw={600}>
                        {totals ? fmt.money(v) : "…"}
                      </Text>
                    </Group>
                    <div
                      style={{
                        height: 10,
                        background: "var(--mantine-color-gray-2)",
                        borderRadius: 4,
                      }}
                    >
                      <div
                        style={{
                          height: 10,
                          width: `${Math.max(0, (v / peak) * 100)}%`,
                          background: BUCKET_COLOURS[b],
                          borderRadius: 4,
                        }}
                      />
                    </div>
                  </div>
                );
              })}
            </Stack>
          </Paper>
          <Paper
            withBorder
            p="sm"
            role="region"
            aria-label={t("billing.overview.byMonth")}
            miw={0}
          >
            <Title order={2} size="h4" mb="xs">
              {t("billing.overview.byMonth")}
            </Title>
            <div style={{ overflowX: "auto" }} tabIndex={0} role="group" aria-label={t("billing.overview.byMonth")}>
              <Table
                aria-label={t("billing.overview.byMonth")}
                verticalSpacing={4}
                fz="sm"
              >
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th>{t("billing.overview.month")}</Table.Th>
                    <Table.Th ta="right">
                      {t("billing.overview.payments")}
                    </Table.Th>
                    <Table.Th ta="right">
                      {t("billing.overview.refunded")}
                    </Table.Th>
                    <Table.Th ta="right">
                      {t("billing.overview.collected")}
                    </Table.Th>
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {(money.data?.months ?? []).map((g) => (
                    <Table.Tr key={g.key}>
                      <Table.Td>{monthName(g.key, fmt.locale)}</Table.Td>
                      <Table.Td ta="right">{g.totals.count}</Table.Td>
                      <Table.Td ta="right">
                        {fmt.money(-g.totals.refunds_cents)}
                      </Table.Td>
                      <Table.Td ta="right">
                        {fmt.money(g.totals.collected_cents)}
                      </Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </div>
            {money.data && money.data.months.length === 0 && (
              <Text size="sm" c="gray.7">
                {t("billing.overview.noPayments")}
              </Text>
            )}
          </Paper>
        </SimpleGrid>
      )}
      <Stack gap={4}>
        <Group justify="space-between" wrap="wrap">
          <Title order={2} size="h4">
            {t("billing.overview.byCustomer")}
          </Title>
          <Group gap="xs">
            <Anchor href={ageingFile("csv")} size="sm" download>
              {t("billing.common.downloadCsv")}
            </Anchor>
            <Anchor href={ageingFile("xlsx")} size="sm" download>
              {t("billing.common.downloadXlsx")}
            </Anchor>
          </Group>
        </Group>
        <DataTable
          label={t("billing.overview.byCustomer")}
          columns={columns}
          rows={ageing.data ? slice.rows : undefined}
          rowKey={(r) => r.customer.id}
          loading={ageing.isPending}
          error={ageing.error ?? undefined}
          onRetry={() => void ageing.refetch()}
          empty={{ title: t("billing.overview.nothingOwed") }}
        />
        <CursorPager
          page={slice.page}
          hasNext={slice.page < slice.pages}
          onPrevious={() => props.setSearch({ page: slice.page - 1 > 1 ? slice.page - 1 : undefined })}
          onNext={() => props.setSearch({ page: slice.page + 1 })}
        />
      </Stack>
    </Stack>
  );
}

/** "2026-12" as the month's name in the locale ("dicembre 2026"). */
function monthName(key: string, locale: string): string {
  const m = /^(\d{4})-(\d{2})$/.exec(key);
  if (m === null) return key;
  return new Intl.DateTimeFormat(locale, {
    month: "long",
    year: "numeric",
    timeZone: "UTC",
  }).format(new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, 1)));
}
