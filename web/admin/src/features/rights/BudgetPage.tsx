// One budget of common charges: its items, each split by a thousandths table, approval, and the
// runs that bill it to the holders (an advance share of the budget, then the balance of the actuals).
import { ActionIcon, Breadcrumbs, Button, Group, Modal, Paper, Select, SimpleGrid, Stack, Table, Text, TextInput, Title, VisuallyHidden } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconTrash } from "@tabler/icons-react";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { formatMoney, parseMoney } from "@vorlo/shared/format/money";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  useAddBudgetItem,
  useBudget,
  useBudgetItems,
  useBudgetRuns,
  useBudgetStep,
  useCreateCommonRun,
  useDeleteBudgetItem,
  useMillesimalTables,
  useSetActuals,
  type Budget,
  type BudgetItem,
} from "./api";
import { AnchorLink, budgetName, Figure, StateBadge, useFormat } from "./common";
import { ConfirmDialog } from "./parts";

export function BudgetPage(props: { api: Api; marinaId: string; marinaName: string; slug: string; budgetId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const q = useBudget(props.api, props.marinaId, props.budgetId);
  const items = useBudgetItems(props.api, props.marinaId, props.budgetId);
  const runs = useBudgetRuns(props.api, props.marinaId, props.budgetId);
  const tables = useMillesimalTables(props.api, props.marinaId);
  const action = useActionKey();
  const step = useBudgetStep(props.api, props.marinaId, action);
  const remove = useDeleteBudgetItem(props.api, props.marinaId);
  const [dialog, setDialog] = useState<"item" | "run" | "actuals" | "approve" | "close" | undefined>();
  const b = q.data;
  const tableName = (id: string) => {
    const x = tables.data?.items.find((m) => m.id === id);
    return x ? `${x.code} · ${x.name}` : "—";
  };
  const actions =
    b?.status === "draft" ? (
      <>
        <Button variant="default" onClick={() => setDialog("item")}>
          {t("rights.budget.addItem")}
        </Button>
        <Button onClick={() => setDialog("approve")}>{t("rights.budget.approve")}</Button>
      </>
    ) : b?.status === "approved" ? (
      <>
        <Button onClick={() => setDialog("run")}>{t("rights.budget.newRun")}</Button>
        <Button variant="default" onClick={() => setDialog("actuals")}>
          {t("rights.budget.actuals")}
        </Button>
        <Button variant="light" color="red" onClick={() => setDialog("close")}>
          {t("rights.budget.close")}
        </Button>
      </>
    ) : undefined;
  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <AnchorLink to="/$marina/rights" params={{ marina: props.slug }} search={{ tab: "budgets" }} size="sm">
          {t("rights.tabs.budgets")}
        </AnchorLink>
        <Text size="sm">{b ? budgetName(b) : "…"}</Text>
      </Breadcrumbs>
      <PageFrame title={b ? budgetName(b) : t("rights.budget.title")} marina={props.marinaName} actions={actions}>
        {q.isPending || items.isPending ? (
          <LoadingRows rows={8} />
        ) : q.isError || items.isError ? (
          <ErrorState error={q.error ?? items.error} onRetry={() => void Promise.all([q.refetch(), items.refetch()])} />
        ) : (
          b && (
            <Stack gap="md">
              <Paper withBorder p="sm">
                <SimpleGrid cols={{ base: 2, sm: 4 }} spacing="sm">
                  <Figure label={t("rights.budget.status")} value={<StateBadge state={b.status} label={t(`rights.budgetStates.${b.status}`)} testId="budget-status" />} />
                  <Figure label={t("rights.budget.year")} value={b.year} />
                  <Figure label={t("rights.budget.budget")} value={fmt.money(b.budget_cents)} />
                  <Figure label={t("rights.budget.actual")} value={fmt.money(b.actual_cents)} />
                </SimpleGrid>
              </Paper>
              <Stack gap={4}>
                <Title order={2} size="h4">
                  {t("rights.budget.items")}
                </Title>
                <div role="region" aria-label={t("rights.budget.items")} tabIndex={0} style={{ overflowX: "auto" }}>
                  <Table striped aria-label={t("rights.budget.items")} verticalSpacing={4} miw={600}>
                    <Table.Thead>
                      <Table.Tr>
                        <Table.Th>{t("rights.budget.item")}</Table.Th>
                        <Table.Th>{t("rights.budget.table")}</Table.Th>
                        <Table.Th ta="right">{t("rights.budget.budget")}</Table.Th>
                        <Table.Th ta="right">{t("rights.budget.advances")}</Table.Th>
                        <Table.Th ta="right">{t("rights.budget.actual")}</Table.Th>
                        {b.status === "draft" && (
                          <Table.Th>
                            <VisuallyHidden>{t("rights.common.actions")}</VisuallyHidden>
                          </Table.Th>
                        )}
                      </Table.Tr>
                    </Table.Thead>
                    <Table.Tbody>
                      {items.data?.items.length === 0 && (
                        <Table.Tr>
                          <Table.Td colSpan={6}>
                            <Text size="sm" c="gray.7">
                              {t("rights.budget.noItems")}
                            </Text>
                          </Table.Td>
                        </Table.Tr>
                      )}
                      {items.data?.items.map((i) => (
                        <Table.Tr key={i.id}>
                          <Table.Td>{i.name}</Table.Td>
                          <Table.Td>{tableName(i.table_id)}</Table.Td>
                          <Table.Td ta="right">{fmt.money(i.budget_cents)}</Table.Td>
                          <Table.Td ta="right">{fmt.money(i.advances_cents)}</Table.Td>
                          <Table.Td ta="right">{fmt.money(i.actual_cents)}</Table.Td>
                          {b.status === "draft" && (
                            <Table.Td>
                              <ActionIcon
                                variant="subtle"
                                color="red"
                                aria-label={t("rights.budget.removeItem", { name: i.name })}
                                onClick={() => remove.mutate({ item: i }, { onError: (err) => handleProblem(t, err, { onReload: () => void items.refetch() }) })}
                              >
                                <IconTrash size={16} />
                              </ActionIcon>
                            </Table.Td>
                          )}
                        </Table.Tr>
                      ))}
                    </Table.Tbody>
                  </Table>
                </div>
              </Stack>
              <Stack gap={4}>
                <Title order={2} size="h4">
                  {t("rights.budget.runs")}
                </Title>
                {(runs.data?.items ?? []).length === 0 ? (
                  <Text size="sm" c="gray.7">
                    {t("rights.budget.noRuns")}
                  </Text>
                ) : (
                  <Table aria-label={t("rights.budget.runs")} verticalSpacing={4}>
                    <Table.Thead>
                      <Table.Tr>
                        <Table.Th>{t("rights.run.run")}</Table.Th>
                        <Table.Th>{t("rights.run.reference")}</Table.Th>
                        <Table.Th ta="right">{t("rights.run.total")}</Table.Th>
                        <Table.Th>{t("rights.run.status")}</Table.Th>
                      </Table.Tr>
                    </Table.Thead>
                    <Table.Tbody>
                      {(runs.data?.items ?? []).map((r) => (
                        <Table.Tr key={r.id}>
                          <Table.Td>
                            <AnchorLink to="/$marina/rights/runs/$runId" params={{ marina: props.slug, runId: r.id }}>
                              {t("rights.run.titleOf", { seq: r.seq, kind: t(`rights.runKinds.${r.kind}`) })}
                            </AnchorLink>
                          </Table.Td>
                          <Table.Td>{fmt.date(r.reference_on)}</Table.Td>
                          <Table.Td ta="right">{fmt.money(r.total_cents)}</Table.Td>
                          <Table.Td>
                            <StateBadge state={r.status} label={t(`rights.commonRunStates.${r.status}`)} />
                          </Table.Td>
                        </Table.Tr>
                      ))}
                    </Table.Tbody>
                  </Table>
                )}
              </Stack>
            </Stack>
          )
        )}
      </PageFrame>
      {b && dialog === "item" && (
        <ItemDialog api={props.api} marinaId={props.marinaId} budget={b} tables={(tables.data?.items ?? []).filter((x) => x.status !== "archived")} onClose={() => setDialog(undefined)} />
      )}
      {b && dialog === "actuals" && items.data && (
        <ActualsDialog api={props.api} marinaId={props.marinaId} budget={b} items={items.data.items} onClose={() => setDialog(undefined)} />
      )}
      {b && dialog === "run" && <RunDialog api={props.api} marinaId={props.marinaId} slug={props.slug} budget={b} onClose={() => setDialog(undefined)} />}
      {b && (dialog === "approve" || dialog === "close") && (
        <ConfirmDialog
          title={t(dialog === "approve" ? "rights.budget.approveTitle" : "rights.budget.closeTitle")}
          explain={t(dialog === "approve" ? "rights.budget.approveExplain" : "rights.budget.closeExplain", { amount: fmt.money(b.budget_cents) })}
          confirm={t(dialog === "approve" ? "rights.budget.approve" : "rights.budget.close")}
          danger={dialog === "close"}
          busy={step.isPending}
          onClose={() => setDialog(undefined)}
          onConfirm={() =>
            step.mutate(
              { budget: b, step: dialog },
              {
                onSuccess: () => {
                  notifications.show({ color: "green", message: t(dialog === "approve" ? "rights.budget.approved" : "rights.budget.closed") });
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

function ItemDialog(props: { api: Api; marinaId: string; budget: Budget; tables: { id: string; code: string; name: string }[]; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const add = useAddBudgetItem(props.api, props.marinaId, action);
  const [name, setName] = useState("");
  const [table, setTable] = useState<string | undefined>(props.tables[0]?.id);
  const [amount, setAmount] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal opened onClose={props.onClose} title={t("rights.budget.addItem")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          const cents = parseMoney(amount, fmt.locale);
          const local: Record<string, string> = {};
          if (name.trim() === "") local.name = t("rights.common.required");
          if (table === undefined) local.table_id = t("rights.common.required");
          if (cents === undefined || cents < 0) local.budget_cents = t("rights.common.amountInvalid");
          setErrors(local);
          if (Object.keys(local).length > 0) return;
          add.mutate(
            { budgetId: props.budget.id, body: { name: name.trim(), table_id: table, budget_cents: cents } },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("rights.budget.itemAdded") });
                props.onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["name", "table_id", "budget_cents"], setFieldErrors: setErrors }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <TextInput label={t("rights.budget.item")} value={name} onChange={(e) => setName(e.currentTarget.value)} withAsterisk error={errors.name} data-autofocus />
          <Select
            label={t("rights.budget.table")}
            data={props.tables.map((x) => ({ value: x.id, label: `${x.code} · ${x.name}` }))}
            value={table ?? null}
            onChange={(v) => setTable(v ?? undefined)}
            withAsterisk
            error={errors.table_id}
          />
          <TextInput label={t("rights.budget.amount")} value={amount} onChange={(e) => setAmount(e.currentTarget.value)} inputMode="decimal" withAsterisk error={errors.budget_cents} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={add.isPending}>
              {t("rights.budget.addItem")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function RunDialog(props: { api: Api; marinaId: string; slug: string; budget: Budget; onClose: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const action = useActionKey();
  const create = useCreateCommonRun(props.api, props.marinaId, action);
  const [kind, setKind] = useState<"advance" | "balance">("advance");
  const [share, setShare] = useState("50");
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal opened onClose={props.onClose} title={t("rights.budget.newRun")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          const pct = Number(share.replace(",", "."));
          if (kind === "advance" && (!Number.isFinite(pct) || pct < 0 || pct > 100)) {
            setErrors({ share_bp: t("rights.mandate.shareInvalid") });
            return;
          }
          create.mutate(
            { budgetId: props.budget.id, body: { kind, share_bp: kind === "advance" ? Math.round(pct * 100) : undefined } },
            {
              onSuccess: (r) => void navigate({ to: "/$marina/rights/runs/$runId", params: { marina: props.slug, runId: r.id } }),
              onError: (err) => handleProblem(t, err, { fields: ["kind", "share_bp"], setFieldErrors: setErrors }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("rights.run.explain")}</Text>
          <Select
            label={t("rights.run.kind")}
            data={(["advance", "balance"] as const).map((k) => ({ value: k, label: t(`rights.runKinds.${k}`) }))}
            value={kind}
            onChange={(v) => v && setKind(v as typeof kind)}
            allowDeselect={false}
            withAsterisk
            error={errors.kind}
          />
          {kind === "advance" && (
            <TextInput label={t("rights.run.sharePct")} value={share} onChange={(e) => setShare(e.currentTarget.value)} inputMode="decimal" withAsterisk error={errors.share_bp} />
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("rights.run.preview")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function ActualsDialog(props: { api: Api; marinaId: string; budget: Budget; items: BudgetItem[]; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const save = useSetActuals(props.api, props.marinaId);
  const [texts, setTexts] = useState<Record<string, string>>(() =>
    Object.fromEntries(
      props.items.map((i) => [i.id, i.actual_cents === undefined ? "" : formatMoney(i.actual_cents, "EUR", fmt.locale).replace(/[^\d.,-]/g, "")]),
    ),
  );
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal opened onClose={props.onClose} title={t("rights.budget.actuals")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          const local: Record<string, string> = {};
          const out: { item_id: string; actual_cents: number }[] = [];
          for (const i of props.items) {
            const text = (texts[i.id] ?? "").trim();
            if (text === "") continue;
            const cents = parseMoney(text, fmt.locale);
            if (cents === undefined || cents < 0) local[i.id] = t("rights.common.amountInvalid");
            else out.push({ item_id: i.id, actual_cents: cents });
          }
          setErrors(local);
          if (Object.keys(local).length > 0) return;
          save.mutate(
            { budget: props.budget, items: out },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("rights.budget.actualsSaved") });
                props.onClose();
              },
              onError: (err) => handleProblem(t, err, { onReload: props.onClose }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("rights.budget.actualsExplain")}</Text>
          {props.items.map((i) => (
            <TextInput
              key={i.id}
              label={`${i.name} · ${t("rights.budget.budget")} ${fmt.money(i.budget_cents)}`}
              value={texts[i.id] ?? ""}
              onChange={(e) => {
                const v = e.currentTarget.value;
                setTexts((x) => ({ ...x, [i.id]: v }));
              }}
              inputMode="decimal"
              error={errors[i.id]}
            />
          ))}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={save.isPending}>
              {t("rights.common.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
