// One reminder run's items: which charge was reminded at which level and how it ended; the
// final notices held back wait here for the office to approve (the mail goes out) or dismiss.
import { Button, Group, Modal, Stack, Table, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useTranslation } from "react-i18next";
import { useDecideReminder, useReminderRun, type ReminderItem, type ReminderRun } from "./api";
import { StateBadge, useFormat } from "./common";

export function ReminderRunDialog(props: { api: Api; marinaId: string; run: ReminderRun; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const q = useReminderRun(props.api, props.marinaId, props.run.id);
  const decide = useDecideReminder(props.api, props.marinaId);
  const items = q.data?.items ?? [];
  // The items waiting for a decision first, then the rest as the server lists them.
  const sorted = [...items.filter((i) => i.status === "awaiting_approval"), ...items.filter((i) => i.status !== "awaiting_approval")];
  const act = (i: ReminderItem, approve: boolean) =>
    decide.mutate(
      { itemId: i.id, approve },
      {
        onSuccess: (r) =>
          notifications.show({
            color: "green",
            message: t(approve ? "billing.reminders.approved" : "billing.reminders.dismissed", {
              number: i.charge_number ?? "",
              state: t(`billing.itemStates.${r.status}`, { defaultValue: r.status }),
            }),
          }),
        onError: (err) => handleProblem(t, err),
      },
    );
  return (
    <Modal opened onClose={props.onClose} size="xl" title={t("billing.reminders.runTitle", { date: fmt.date(props.run.run_on) })} closeButtonProps={{ "aria-label": t("common.close") }}>
      {q.isPending ? (
        <LoadingRows rows={5} />
      ) : q.isError ? (
        <ErrorState error={q.error} onRetry={() => void q.refetch()} />
      ) : (
        <Stack gap="sm">
          <Text size="sm">{t("billing.reminders.awaiting", { count: items.filter((i) => i.status === "awaiting_approval").length })}</Text>
          <div style={{ overflowX: "auto" }} tabIndex={0} role="region" aria-label={t("billing.reminders.items")}>
            <Table aria-label={t("billing.reminders.items")} verticalSpacing={4} miw={640}>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>{t("billing.charge.customer")}</Table.Th>
                  <Table.Th>{t("billing.charge.number")}</Table.Th>
                  <Table.Th>{t("billing.reminders.level")}</Table.Th>
                  <Table.Th ta="right">{t("billing.charge.residual")}</Table.Th>
                  <Table.Th>{t("billing.charge.state")}</Table.Th>
                  <Table.Th>{t("billing.match.actions")}</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {sorted.map((i) => (
                  <Table.Tr key={i.id}>
                    <Table.Td>{i.customer.display_name ?? "—"}</Table.Td>
                    <Table.Td style={{ whiteSpace: "nowrap" }}>{i.charge_number ?? "—"}</Table.Td>
                    <Table.Td>{t(`billing.levels.${i.level}`)}</Table.Td>
                    <Table.Td ta="right">{i.residual_cents !== undefined ? fmt.money(i.residual_cents) : "—"}</Table.Td>
                    <Table.Td>
                      <StateBadge state={i.status} label={t(`billing.itemStates.${i.status}`, { defaultValue: i.status })} />
                    </Table.Td>
                    <Table.Td>
                      {i.status === "awaiting_approval" && (
                        <Group gap={4} wrap="nowrap">
                          <Button size="compact-xs" onClick={() => act(i, true)} loading={decide.isPending && decide.variables?.itemId === i.id && decide.variables.approve} aria-label={t("billing.reminders.approveOf", { number: i.charge_number ?? "" })}>
                            {t("billing.reminders.approve")}
                          </Button>
                          <Button size="compact-xs" variant="default" onClick={() => act(i, false)} loading={decide.isPending && decide.variables?.itemId === i.id && !decide.variables.approve} aria-label={t("billing.reminders.dismissOf", { number: i.charge_number ?? "" })}>
                            {t("billing.reminders.dismiss")}
                          </Button>
                        </Group>
                      )}
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </div>
        </Stack>
      )}
    </Modal>
  );
}
