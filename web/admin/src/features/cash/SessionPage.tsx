// One session: its figures per payment method, its movements, and the Z report the server
// renders (80 mm here, A4 as a PDF).
import { Breadcrumbs, Button, Grid, Group, Paper, Stack, Table, Text, Title } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useTranslation } from "react-i18next";
import { fileUrl, useSession } from "./api";
import { AnchorLink, StateMark, useFormat } from "./common";

export function SessionPage(props: { api: Api; marinaId: string; marinaName: string; slug: string; sessionId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const q = useSession(props.api, props.marinaId, props.sessionId);
  const s = q.data;
  const title = s ? t("cash.session.titleOf", { register: s.register_code ?? "", date: fmt.date(s.business_date) }) : t("cash.session.title");
  const z = (format: "html" | "pdf") => fileUrl(`/api/admin/v1/marinas/${props.marinaId}/cash-sessions/${props.sessionId}/z-report`, { format });
  return (
    <Stack gap="xs">
      <Breadcrumbs aria-label={t("cash.common.breadcrumbs")}>
        <AnchorLink to="/$marina/cash" params={{ marina: props.slug }} size="sm">
          {t("areas.cash.title")}
        </AnchorLink>
        <AnchorLink to="/$marina/cash" params={{ marina: props.slug }} search={{ tab: "sessions" }} size="sm">
          {t("cash.tabs.sessions")}
        </AnchorLink>
      </Breadcrumbs>
      <PageFrame
        title={title}
        marina={props.marinaName}
        actions={
          <>
            <Button component="a" href={z("html")} target="_blank" rel="noopener">
              {t("cash.session.z80")}
            </Button>
            <Button component="a" variant="default" href={z("pdf")} target="_blank" rel="noopener">
              {t("cash.session.zPdf")}
            </Button>
          </>
        }
      >
        {q.isPending ? (
          <LoadingRows rows={6} />
        ) : q.error || !s ? (
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        ) : (
          <Grid gap="md">
            <Grid.Col span={{ base: 12, md: 8 }}>
              <Stack gap="sm">
                <Paper withBorder p="sm">
                  <Group justify="space-between" mb="xs">
                    <StateMark state={s.status}>{t(`cash.sessionStates.${s.status}`)}</StateMark>
                    <Text size="sm" c="gray.7">
                      {t("cash.session.times", { opened: fmt.instant(s.opened_at), closed: fmt.instant(s.closed_at) })}
                    </Text>
                  </Group>
                  <Table aria-label={t("cash.session.byMethod")} verticalSpacing={4}>
                    <Table.Thead>
                      <Table.Tr>
                        <Table.Th>{t("cash.close.method")}</Table.Th>
                        <Table.Th ta="right">{t("cash.close.expected")}</Table.Th>
                        <Table.Th ta="right">{t("cash.close.counted")}</Table.Th>
                      </Table.Tr>
                    </Table.Thead>
                    <Table.Tbody>
                      {s.summary.expected.map((e) => (
                        <Table.Tr key={e.method}>
                          <Table.Td>{t(`cash.methods.${e.method}`)}</Table.Td>
                          <Table.Td ta="right">{fmt.money(e.amount_cents)}</Table.Td>
                          <Table.Td ta="right">
                            {s.status === "closed" ? fmt.money(s.summary.counted.find((c) => c.method === e.method)?.amount_cents ?? 0) : "—"}
                          </Table.Td>
                        </Table.Tr>
                      ))}
                    </Table.Tbody>
                    <Table.Tfoot>
                      <Table.Tr>
                        <Table.Th colSpan={2}>{t("cash.close.difference")}</Table.Th>
                        <Table.Th ta="right" data-testid="session-difference">
                          {s.status === "closed" ? fmt.money(s.summary.difference_cents) : "—"}
                        </Table.Th>
                      </Table.Tr>
                    </Table.Tfoot>
                  </Table>
                  <Text size="sm" mt="xs">
                    {t("cash.session.figures", {
                      float: fmt.money(s.float_cents),
                      payments: fmt.money(s.summary.payments_cents),
                      refunds: fmt.money(s.summary.refunds_cents),
                    })}
                  </Text>
                  {s.notes && (
                    <Text size="sm" c="gray.7" mt={4}>
                      {s.notes}
                    </Text>
                  )}
                </Paper>
                <Paper withBorder p="sm">
                  <Title order={2} size="h4" mb="xs">
                    {t("cash.session.movements")}
                  </Title>
                  {(s.movements ?? []).length === 0 ? (
                    <Text size="sm" c="gray.7">
                      {t("cash.session.noMovements")}
                    </Text>
                  ) : (
                    <Table aria-label={t("cash.session.movements")} verticalSpacing={2}>
                      <Table.Tbody>
                        {(s.movements ?? []).map((m) => (
                          <Table.Tr key={m.id}>
                            <Table.Td>{fmt.instant(m.created_at)}</Table.Td>
                            <Table.Td>{t(`cash.movement.${m.kind}`)}</Table.Td>
                            <Table.Td>{m.reason}</Table.Td>
                            <Table.Td ta="right">
                              {m.kind === "out" ? "−" : "+"}
                              {fmt.money(m.amount_cents)}
                            </Table.Td>
                          </Table.Tr>
                        ))}
                      </Table.Tbody>
                    </Table>
                  )}
                </Paper>
              </Stack>
            </Grid.Col>
          </Grid>
        )}
      </PageFrame>
    </Stack>
  );
}
