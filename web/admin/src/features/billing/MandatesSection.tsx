// The owners' share of the nights resold under a management mandate, settled up to a date: as a
// credit to each holder of the right (spent on their own charges) or as a bank transfer paid out
// to them. What was settled before is not paid twice; the server says when nothing is left.
import { Button, Group, Modal, SegmentedControl, Stack, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { todayIn } from "@vorlo/shared/format/money";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useManagementMandates, useSettleMandate, type ManagementMandate } from "./api";
import { AnchorLink, StateBadge, useFormat } from "./common";

export function MandatesSection(props: { api: Api; marinaId: string; slug: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const [cursors, setCursors] = useState<(string | undefined)[]>([undefined]);
  const list = useManagementMandates(props.api, props.marinaId, cursors.at(-1));
  const [settling, setSettling] = useState<ManagementMandate | undefined>();
  const columns: Column<ManagementMandate>[] = [
    {
      id: "period",
      header: t("billing.mandates.period"),
      cell: (m) => (
        <AnchorLink to="/$marina/rights/mandates/$mandateId" params={{ marina: props.slug, mandateId: m.id }} style={{ whiteSpace: "nowrap" }}>
          {`${fmt.date(m.from_on)} – ${fmt.date(m.ended_on ?? m.to_on)}`}
        </AnchorLink>
      ),
    },
    { id: "status", header: t("billing.charge.state"), cell: (m) => <StateBadge state={m.status === "active" ? "active" : "cancelled"} label={t(`billing.mandates.statuses.${m.status}`)} /> },
    { id: "revenue", header: t("billing.mandates.revenue"), cell: (m) => fmt.money(m.revenue_cents), align: "right", wide: true },
    { id: "share", header: t("billing.mandates.share"), cell: (m) => fmt.money(m.owner_share_cents), align: "right" },
    { id: "minimum", header: t("billing.mandates.minimum"), cell: (m) => fmt.money(m.min_guaranteed_cents), align: "right", wide: true },
    {
      id: "settle",
      header: t("billing.match.actions"),
      align: "right",
      cell: (m) => (
        <Button size="xs" variant="default" onClick={() => setSettling(m)} aria-label={t("billing.mandates.settleOf", { period: `${fmt.date(m.from_on)} – ${fmt.date(m.to_on)}` })}>
          {t("billing.mandates.settle")}
        </Button>
      ),
    },
  ];
  return (
    <Stack gap="sm" mt="lg" component="section" aria-labelledby="mandates-title">
      <Title order={2} size="h4" id="mandates-title">
        {t("billing.mandates.title")}
      </Title>
      <Text size="sm" c="gray.7" maw={720}>
        {t("billing.mandates.intro")}
      </Text>
      <DataTable
        label={t("billing.mandates.title")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(m) => m.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(m) => (m.status === "active" ? undefined : "muted")}
        empty={{ title: t("billing.mandates.none") }}
      />
      <CursorPager
        page={cursors.length}
        hasNext={!!list.data?.next_cursor}
        busy={list.isFetching}
        onPrevious={() => setCursors((c) => c.slice(0, -1))}
        onNext={() => list.data?.next_cursor && setCursors((c) => [...c, list.data.next_cursor ?? undefined])}
      />
      {settling && <SettleDialog api={props.api} marinaId={props.marinaId} mandate={settling} onClose={() => setSettling(undefined)} />}
    </Stack>
  );
}

function SettleDialog(props: { api: Api; marinaId: string; mandate: ManagementMandate; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const settle = useSettleMandate(props.api, props.marinaId, action);
  const m = props.mandate;
  const [mode, setMode] = useState<"credit" | "payout">(m.settlement === "transfer" ? "payout" : "credit");
  const [through, setThrough] = useState(todayIn("Europe/Rome"));
  const [errors, setErrors] = useState<Record<string, string>>({});
  const submit = () => {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(through)) {
      setErrors({ through: t("billing.mandates.throughRequired") });
      return;
    }
    setErrors({});
    settle.mutate(
      { mandateId: m.id, body: { mode, through } },
      {
        onSuccess: (r) => {
          notifications.show({
            color: "green",
            message: t("billing.mandates.done", { credited: fmt.money(r.credited_cents), paid: fmt.money(r.paid_out_cents) }),
          });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["mode", "through"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("billing.mandates.settleTitle")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("billing.mandates.settleText", { share: fmt.money(m.owner_share_cents), minimum: fmt.money(m.min_guaranteed_cents) })}</Text>
          <Stack gap={4}>
            <Text size="sm" fw={500} id="settle-mode">
              {t("billing.mandates.mode")}
            </Text>
            <SegmentedControl
              aria-labelledby="settle-mode"
              value={mode}
              onChange={(v) => setMode(v as "credit" | "payout")}
              data={(["credit", "payout"] as const).map((x) => ({ value: x, label: t(`billing.mandates.modes.${x}`) }))}
              style={{ alignSelf: "flex-start" }}
            />
            {errors.mode && (
              <Text size="xs" c="red.8">
                {errors.mode}
              </Text>
            )}
          </Stack>
          <TextInput type="date" label={t("billing.mandates.through")} withAsterisk value={through} onChange={(e) => setThrough(e.currentTarget.value)} error={errors.through} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={settle.isPending}>
              {t("billing.mandates.settle")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
