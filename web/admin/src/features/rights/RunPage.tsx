// One common-charge run: the amount of each budget item, and its split over the holders by the
// items' thousandths tables, shown before the run is issued as the holders' instalments.
import { Anchor, Breadcrumbs, Button, Group, Paper, SimpleGrid, Stack, Table, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { fileUrl, useBudget, useCommonAllocations, useCommonRun, useCommonRunStep } from "./api";
import { AnchorLink, budgetName, Figure, Notice, StateBadge, useFormat } from "./common";
import { ConfirmDialog } from "./parts";
import { sumByHolder } from "./shares";

export function RunPage(props: { api: Api; marinaId: string; marinaName: string; slug: string; runId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const q = useCommonRun(props.api, props.marinaId, props.runId);
  const r = q.data;
  const budget = useBudget(props.api, props.marinaId, r?.budget_id ?? "");
  const allocations = useCommonAllocations(props.api, props.marinaId, props.runId);
  const action = useActionKey();
  const step = useCommonRunStep(props.api, props.marinaId, action);
  const [dialog, setDialog] = useState<"issue" | "discard" | undefined>();
  const split = sumByHolder(allocations.data ?? []);
  const holders = split.filter((h) => h.id !== undefined);
  const title = r ? t("rights.run.titleOf", { seq: r.seq, kind: t(`rights.runKinds.${r.kind}`) }) : t("rights.run.title");
  const actions =
    r?.status === "draft" ? (
      <>
        <Button onClick={() => setDialog("issue")}>{t("rights.run.issue")}</Button>
        <Button variant="light" color="red" onClick={() => setDialog("discard")}>
          {t("rights.run.discard")}
        </Button>
      </>
    ) : undefined;
  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <AnchorLink to="/$marina/rights" params={{ marina: props.slug }} search={{ tab: "budgets" }} size="sm">
          {t("rights.tabs.budgets")}
        </AnchorLink>
        {r && (
          <AnchorLink to="/$marina/rights/budgets/$budgetId" params={{ marina: props.slug, budgetId: r.budget_id }} size="sm">
            {budget.data ? budgetName(budget.data) : "…"}
          </AnchorLink>
        )}
        <Text size="sm">{r ? `#${r.seq}` : "…"}</Text>
      </Breadcrumbs>
      <PageFrame title={title} intro={budget.data ? budgetName(budget.data) : undefined} marina={props.marinaName} actions={actions}>
        {q.isPending ? (
          <LoadingRows rows={8} />
        ) : q.isError ? (
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        ) : (
          r && (
            <Stack gap="md">
              {r.status === "draft" && (
                <Notice tone="blue" title={t("rights.run.previewTitle")} role="status">
                  {t("rights.run.previewExplain")}
                </Notice>
              )}
              <Paper withBorder p="sm">
                <SimpleGrid cols={{ base: 2, sm: 3, lg: 5 }} spacing="sm">
                  <Figure label={t("rights.run.status")} value={<StateBadge state={r.status} label={t(`rights.commonRunStates.${r.status}`)} testId="run-status" />} />
                  <Figure label={t("rights.run.kind")} value={`${t(`rights.runKinds.${r.kind}`)}${r.share_bp !== undefined ? ` · ${fmt.percent(r.share_bp)}` : ""}`} />
                  <Figure label={t("rights.run.reference")} value={fmt.date(r.reference_on)} />
                  <Figure label={t("rights.run.holders")} value={r.holders} />
                  <Figure label={t("rights.run.total")} value={fmt.money(r.total_cents)} testId="run-total" />
                </SimpleGrid>
              </Paper>
              <Stack gap={4}>
                <Title order={2} size="h4">
                  {t("rights.run.byItem")}
                </Title>
                <div role="region" aria-label={t("rights.run.byItem")} tabIndex={0} style={{ overflowX: "auto" }}>
                  <Table striped aria-label={t("rights.run.byItem")} verticalSpacing={4} miw={560}>
                    <Table.Thead>
                      <Table.Tr>
                        <Table.Th>{t("rights.budget.item")}</Table.Th>
                        <Table.Th ta="right">{t("rights.run.amount")}</Table.Th>
                        <Table.Th ta="right">{t("rights.run.allocated")}</Table.Th>
                        <Table.Th ta="right">{t("rights.run.marinaShare")}</Table.Th>
                      </Table.Tr>
                    </Table.Thead>
                    <Table.Tbody>
                      {r.totals_by_item.map((i) => (
                        <Table.Tr key={i.item_id}>
                          <Table.Td>{i.name}</Table.Td>
                          <Table.Td ta="right">{fmt.money(i.amount_cents)}</Table.Td>
                          <Table.Td ta="right">{fmt.money(i.allocated_cents)}</Table.Td>
                          <Table.Td ta="right">{fmt.money(i.marina_share_cents)}</Table.Td>
                        </Table.Tr>
                      ))}
                    </Table.Tbody>
                  </Table>
                </div>
                <Statements marinaId={props.marinaId} runId={r.id} by="item" />
              </Stack>
              <Stack gap={4}>
                <Title order={2} size="h4">
                  {t("rights.run.byHolder")}
                </Title>
                {allocations.isPending ? (
                  <LoadingRows rows={5} />
                ) : allocations.isError ? (
                  <ErrorState error={allocations.error} onRetry={() => void allocations.refetch()} />
                ) : (
                  <>
                    <div role="region" aria-label={t("rights.run.byHolder")} tabIndex={0} style={{ overflowX: "auto" }}>
                      <Table striped aria-label={t("rights.run.byHolder")} verticalSpacing={4} data-testid="run-split">
                        <Table.Thead>
                          <Table.Tr>
                            <Table.Th>{t("rights.right.holder")}</Table.Th>
                            <Table.Th ta="right">{t("rights.run.rows")}</Table.Th>
                            <Table.Th ta="right">{t("rights.run.share")}</Table.Th>
                          </Table.Tr>
                        </Table.Thead>
                        <Table.Tbody>
                          {split.length === 0 && (
                            <Table.Tr>
                              <Table.Td colSpan={3}>
                                <Text size="sm" c="gray.7">
                                  {t("rights.run.noAllocations")}
                                </Text>
                              </Table.Td>
                            </Table.Tr>
                          )}
                          {split.map((h) => (
                            <Table.Tr key={h.id ?? "marina"} data-customer={h.id ?? ""}>
                              <Table.Td>
                                {h.id === undefined ? (
                                  t("rights.run.marinaOwn")
                                ) : (
                                  <Group gap="sm" justify="space-between" wrap="nowrap">
                                    <span>{h.name ?? h.id}</span>
                                    <Anchor
                                      size="sm"
                                      target="_blank"
                                      rel="noopener"
                                      href={fileUrl(`/api/admin/v1/marinas/${props.marinaId}/common-charge-runs/${r.id}/statements`, { by: "holder", customer_id: h.id, format: "pdf" })}
                                      aria-label={t("rights.run.holderStatementPdf", { name: h.name ?? h.id })}
                                    >
                                      PDF
                                    </Anchor>
                                  </Group>
                                )}
                              </Table.Td>
                              <Table.Td ta="right">{h.rows}</Table.Td>
                              <Table.Td ta="right">{fmt.money(h.cents)}</Table.Td>
                            </Table.Tr>
                          ))}
                        </Table.Tbody>
                        <Table.Tfoot>
                          <Table.Tr>
                            <Table.Th colSpan={2}>{t("rights.run.total")}</Table.Th>
                            <Table.Th ta="right">{fmt.money(split.reduce((s, h) => s + h.cents, 0))}</Table.Th>
                          </Table.Tr>
                        </Table.Tfoot>
                      </Table>
                    </div>
                    <Group gap="lg" wrap="wrap">
                      <Statements marinaId={props.marinaId} runId={r.id} by="holder" />
                      <Anchor size="sm" download href={fileUrl(`/api/admin/v1/marinas/${props.marinaId}/common-charge-runs/${r.id}/allocations`, { format: "csv" })}>
                        {t("rights.run.allocationsCsv")}
                      </Anchor>
                    </Group>
                  </>
                )}
              </Stack>
            </Stack>
          )
        )}
      </PageFrame>
      {r && dialog && (
        <ConfirmDialog
          title={t(dialog === "issue" ? "rights.run.issueTitle" : "rights.run.discardTitle")}
          explain={t(dialog === "issue" ? "rights.run.issueExplain" : "rights.run.discardExplain", {
            count: holders.length,
            amount: fmt.money(holders.reduce((s, h) => s + h.cents, 0)),
          })}
          confirm={t(dialog === "issue" ? "rights.run.issue" : "rights.run.discard")}
          danger={dialog === "discard"}
          busy={step.isPending}
          onClose={() => setDialog(undefined)}
          onConfirm={() =>
            step.mutate(
              { run: r, step: dialog },
              {
                onSuccess: () => {
                  notifications.show({ color: "green", message: t(dialog === "issue" ? "rights.run.issued" : "rights.run.discarded") });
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

/**
 * The run's statements as the server renders them: by budget item in PDF or CSV, every holder's in
 * one CSV (a holder's PDF is one holder's, from the holder's row).
 */
function Statements(props: { marinaId: string; runId: string; by: "holder" | "item" }) {
  const { t } = useTranslation();
  const href = (format: "pdf" | "csv") => fileUrl(`/api/admin/v1/marinas/${props.marinaId}/common-charge-runs/${props.runId}/statements`, { by: props.by, format });
  return (
    <Group gap={6} wrap="nowrap" data-testid={`statements-${props.by}`}>
      <Text size="sm">{t(props.by === "holder" ? "rights.run.holderStatements" : "rights.run.itemStatement")}</Text>
      {props.by === "item" && (
        <Anchor size="sm" href={href("pdf")} target="_blank" rel="noopener" aria-label={t("rights.run.itemStatementPdf")}>
          PDF
        </Anchor>
      )}
      <Anchor size="sm" download href={href("csv")} aria-label={t(props.by === "holder" ? "rights.run.holderStatementsCsv" : "rights.run.itemStatementCsv")}>
        CSV
      </Anchor>
    </Group>
  );
}
