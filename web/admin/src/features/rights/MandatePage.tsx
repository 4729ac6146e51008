// One management mandate: its terms and the statement of a period, the nights sold on the
// holder's berth with the revenue and the holder's share of each, the guaranteed minimum topped up.
import { Anchor, Breadcrumbs, Button, Group, Paper, SimpleGrid, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { fileUrl, useCloseMandate, useMandate, useMandateStatement, useRight } from "./api";
import { AnchorLink, Figure, StateBadge, useFormat } from "./common";
import { ConfirmDialog } from "./parts";
import type { StatementSearch } from "./search";

export function MandatePage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  mandateId: string;
  search: StatementSearch;
  setSearch: (s: StatementSearch) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const q = useMandate(props.api, props.marinaId, props.mandateId);
  const m = q.data;
  const right = useRight(props.api, props.marinaId, m?.right_id ?? "");
  const st = useMandateStatement(props.api, props.marinaId, props.mandateId, props.search);
  const action = useActionKey();
  const close = useCloseMandate(props.api, props.marinaId, action);
  const [dialog, setDialog] = useState<"end" | "cancel" | undefined>();
  const berth = right.data?.berth_code ?? "";
  const actions =
    m?.status === "active" ? (
      <>
        <Button variant="light" color="red" onClick={() => setDialog("end")}>
          {t("rights.mandate.end")}
        </Button>
        <Button variant="subtle" color="red" onClick={() => setDialog("cancel")}>
          {t("rights.mandate.cancel")}
        </Button>
      </>
    ) : undefined;
  const s = st.data;
  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <AnchorLink to="/$marina/rights" params={{ marina: props.slug }} search={{ tab: "mandates" }} size="sm">
          {t("rights.tabs.mandates")}
        </AnchorLink>
        {m && (
          <AnchorLink to="/$marina/rights/$rightId" params={{ marina: props.slug, rightId: m.right_id }} size="sm">
            {t("rights.right.titleOf", { berth })}
          </AnchorLink>
        )}
        <Text size="sm">{m ? fmt.date(m.from_on) : "…"}</Text>
      </Breadcrumbs>
      <PageFrame title={t("rights.mandate.pageTitle", { berth })} intro={m ? `${fmt.date(m.from_on)} – ${fmt.date(m.to_on)}` : undefined} marina={props.marinaName} actions={actions}>
        {q.isPending ? (
          <LoadingRows rows={8} />
        ) : q.isError ? (
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        ) : (
          m && (
            <Stack gap="md">
              <Paper withBorder p="sm">
                <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }} spacing="sm">
                  <Figure label={t("rights.mandate.status")} value={<StateBadge state={m.status} label={t(`rights.mandateStates.${m.status}`)} testId="mandate-status" />} />
                  <Figure label={t("rights.mandate.ownerShare")} value={fmt.percent(m.owner_share_bp)} />
                  <Figure label={t("rights.mandate.minimum")} value={fmt.money(m.min_guaranteed_cents)} />
                  <Figure label={t("rights.mandate.settlement")} value={t(`rights.settlements.${m.settlement}`)} />
                  <Figure label={t("rights.mandate.channels")} value={m.channels.map((c) => t(`rights.channels.${c}`)).join(", ") || "—"} />
                  <Figure label={t("rights.mandate.period")} value={`${fmt.date(m.from_on)} – ${fmt.date(m.to_on)}`} />
                </SimpleGrid>
                {m.ended_on && (
                  <Text size="sm" mt="xs">
                    {t("rights.mandate.endedOn", { date: fmt.date(m.ended_on) })}
                  </Text>
                )}
              </Paper>
              <Stack gap="xs">
                <Group justify="space-between" align="flex-end" wrap="wrap">
                  <Title order={2} size="h4">
                    {t("rights.mandate.statement")}
                  </Title>
                  <Group gap="sm" align="flex-end" wrap="wrap">
                    <TextInput type="date" label={t("rights.mandate.stFrom")} value={props.search.from ?? s?.from ?? ""} onChange={(e) => props.setSearch({ ...props.search, from: e.currentTarget.value || undefined })} w={160} />
                    <TextInput type="date" label={t("rights.mandate.stTo")} value={props.search.to ?? s?.to ?? ""} onChange={(e) => props.setSearch({ ...props.search, to: e.currentTarget.value || undefined })} w={160} />
                    <Anchor
                      size="sm"
                      mb={8}
                      download
                      href={fileUrl(`/api/admin/v1/marinas/${props.marinaId}/mandates/${m.id}/statement`, { from: props.search.from, to: props.search.to, format: "pdf" })}
                    >
                      {t("rights.mandate.pdf")}
                    </Anchor>
                  </Group>
                </Group>
                {st.isPending ? (
                  <LoadingRows rows={4} />
                ) : st.isError ? (
                  <ErrorState error={st.error} onRetry={() => void st.refetch()} />
                ) : (
                  s && (
                    <>
                      <Paper withBorder p="sm">
                        <SimpleGrid cols={{ base: 2, sm: 4 }} spacing="sm">
                          <Figure label={t("rights.mandate.revenue")} value={fmt.money(s.revenue_cents)} testId="statement-revenue" />
                          <Figure label={t("rights.mandate.ownerAmount")} value={fmt.money(s.owner_share_cents)} testId="statement-owner" />
                          <Figure label={t("rights.mandate.topUp")} value={fmt.money(s.guaranteed_top_up_cents)} testId="statement-topup" />
                          <Figure label={t("rights.mandate.due")} value={fmt.money(s.owner_share_cents + s.guaranteed_top_up_cents)} testId="statement-due" />
                        </SimpleGrid>
                      </Paper>
                      <div role="region" aria-label={t("rights.mandate.lines")} tabIndex={0} style={{ overflowX: "auto" }}>
                        <Table striped aria-label={t("rights.mandate.lines")} verticalSpacing={4} miw={560}>
                          <Table.Thead>
                            <Table.Tr>
                              <Table.Th>{t("rights.mandate.contract")}</Table.Th>
                              <Table.Th>{t("rights.mandate.nights")}</Table.Th>
                              <Table.Th ta="right">{t("rights.mandate.revenue")}</Table.Th>
                              <Table.Th ta="right">{t("rights.mandate.ownerAmount")}</Table.Th>
                            </Table.Tr>
                          </Table.Thead>
                          <Table.Tbody>
                            {s.lines.length === 0 && (
                              <Table.Tr>
                                <Table.Td colSpan={4}>
                                  <Text size="sm" c="gray.7">
                                    {t("rights.mandate.noLines")}
                                  </Text>
                                </Table.Td>
                              </Table.Tr>
                            )}
                            {s.lines.map((l) => (
                              <Table.Tr key={l.allocation_id}>
                                <Table.Td>{l.contract?.code ?? "—"}</Table.Td>
                                <Table.Td>
                                  {l.first_night ? `${fmt.date(l.first_night)} – ${fmt.date(l.last_night)} · ` : ""}
                                  {t("rights.mandate.nightsCount", { count: l.nights })}
                                </Table.Td>
                                <Table.Td ta="right">{fmt.money(l.revenue_cents)}</Table.Td>
                                <Table.Td ta="right">{fmt.money(l.owner_share_cents)}</Table.Td>
                              </Table.Tr>
                            ))}
                          </Table.Tbody>
                          <Table.Tfoot>
                            <Table.Tr>
                              <Table.Th colSpan={2}>{t("rights.mandate.totals")}</Table.Th>
                              <Table.Th ta="right">{fmt.money(s.revenue_cents)}</Table.Th>
                              <Table.Th ta="right">{fmt.money(s.owner_share_cents)}</Table.Th>
                            </Table.Tr>
                          </Table.Tfoot>
                        </Table>
                      </div>
                    </>
                  )
                )}
              </Stack>
            </Stack>
          )
        )}
      </PageFrame>
      {m && dialog && (
        <ConfirmDialog
          title={t(dialog === "end" ? "rights.mandate.endTitle" : "rights.mandate.cancelTitle")}
          explain={t(dialog === "end" ? "rights.mandate.endExplain" : "rights.mandate.cancelExplain")}
          confirm={t(dialog === "end" ? "rights.mandate.endConfirm" : "rights.mandate.cancelConfirm")}
          danger
          withReason
          withDate={dialog === "end" ? { label: t("rights.mandate.endOn"), initial: m.to_on } : undefined}
          busy={close.isPending}
          onClose={() => setDialog(undefined)}
          onConfirm={(v) =>
            close.mutate(
              { mandate: m, how: dialog, on: v.on, reason: v.reason },
              {
                onSuccess: () => {
                  notifications.show({ color: "green", message: t("rights.mandate.closed") });
                  setDialog(undefined);
                },
                onError: (err) => handleProblem(t, err, { onReload: () => void q.refetch() }),
              },
            )
          }
        />
      )}
    </Stack>
  );
}
