// Reminder runs: what each run found and did, and a new run started after asking.
import { Button, Group, Modal, Stack, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCreateReminderRun, useReminderRuns, type ReminderRun } from "./api";
import { ReminderRunDialog } from "./ReminderRunDialog";
import { ExclusionsSection } from "./ExclusionsSection";
import { StateBadge, useFormat } from "./common";
import type { BillingSearch } from "./search";

export function RemindersTab(props: {
  api: Api;
  marinaId: string;
  slug: string;
  search: BillingSearch;
  setSearch: (patch: Partial<BillingSearch>) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const [asking, setAsking] = useState(false);
  const [open, setOpen] = useState<ReminderRun | null>(null);
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), "");
  const list = useReminderRuns(props.api, props.marinaId, pages.cursor);
  const start = useCreateReminderRun(props.api, props.marinaId, action);
  const columns: Column<ReminderRun>[] = [
    { id: "on", header: t("billing.reminders.runOn"), cell: (r) => fmt.date(r.run_on) },
    { id: "started", header: t("billing.reminders.started"), cell: (r) => fmt.instant(r.started_at), wide: true },
    { id: "state", header: t("billing.charge.state"), cell: (r) => <StateBadge state={r.status} label={t(`billing.runStates.${r.status}`)} /> },
    {
      id: "counts",
      header: t("billing.reminders.counts"),
      cell: (r) =>
        Object.entries(r.counts)
          .filter(([, n]) => n > 0)
          .map(([k, n]) => `${t(`billing.itemStates.${k}`, { defaultValue: k })}: ${n}`)
          .join(" · ") || "—",
    },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between">
        <Text size="sm" c="gray.7">
          {t("billing.reminders.intro")}
        </Text>
        <Button onClick={() => setAsking(true)}>{t("billing.reminders.start")}</Button>
      </Group>
      <DataTable
        label={t("billing.reminders.table")}
        columns={columns}
        onOpen={setOpen}
        rowName={(r) => t("billing.reminders.runTitle", { date: fmt.date(r.run_on) })}
        rows={list.data?.items}
        rowKey={(r) => r.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        empty={{ title: t("billing.reminders.empty"), hint: t("billing.reminders.emptyHint") }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!list.data?.next_cursor}
            onPrevious={pages.previous}
            onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)}
            busy={list.isFetching}
          />
        }
      />
      {open && <ReminderRunDialog api={props.api} marinaId={props.marinaId} run={open} onClose={() => setOpen(null)} />}
      <Modal opened={asking} onClose={() => setAsking(false)} title={t("billing.reminders.start")} closeButtonProps={{ "aria-label": t("common.close") }}>
        <Stack gap="sm">
          <Text size="sm">{t("billing.reminders.confirm")}</Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setAsking(false)}>
              {t("common.cancel")}
            </Button>
            <Button
              loading={start.isPending}
              onClick={() =>
                start.mutate(undefined, {
                  onSuccess: () => {
                    setAsking(false);
                    notifications.show({ color: "green", message: t("billing.reminders.startedMsg") });
                  },
                  onError: (err) => handleProblem(t, err),
                })
              }
            >
              {t("billing.reminders.start")}
            </Button>
          </Group>
        </Stack>
      </Modal>
      <ExclusionsSection api={props.api} marinaId={props.marinaId} />
    </Stack>
  );
}
