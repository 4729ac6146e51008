// The calendar of due tasks: a month, day by day, each day with the tasks due or scheduled on it.
import { Button, Group, Paper, Stack, Text, UnstyledButton } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { formatCivilDate, todayIn } from "@vorlo/shared/format/money";
import { useLocale } from "@vorlo/shared/format/useFormat";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useTranslation } from "react-i18next";
import { useTasks } from "./api";
import { shiftMonth, tasksByDay } from "./calendar";
import { StatusBadge } from "./parts";
import type { UpkeepSearch } from "./search";

export function CalendarTab(props: { api: Api; marinaId: string; search: UpkeepSearch; setSearch: (p: Partial<UpkeepSearch>) => void }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const month = props.search.month ?? todayIn(Intl.DateTimeFormat().resolvedOptions().timeZone).slice(0, 7);
  const list = useTasks(props.api, props.marinaId, { limit: 100 });
  const title = new Intl.DateTimeFormat(locale, { month: "long", year: "numeric", timeZone: "UTC" }).format(new Date(`${month}-01T00:00:00Z`));
  const live = (list.data?.items ?? []).filter((x) => x.status !== "cancelled");
  const days = tasksByDay(month, live);
  return (
    <Stack gap="sm">
      <Group justify="space-between" wrap="wrap">
        <Text component="h2" fw={700} size="lg" tt="capitalize" aria-live="polite">
          {title}
        </Text>
        <Group gap="xs">
          <Button variant="default" size="xs" onClick={() => props.setSearch({ month: shiftMonth(month, -1) })}>
            {t("upkeep.calendar.previous")}
          </Button>
          <Button variant="default" size="xs" onClick={() => props.setSearch({ month: undefined })}>
            {t("upkeep.calendar.today")}
          </Button>
          <Button variant="default" size="xs" onClick={() => props.setSearch({ month: shiftMonth(month, 1) })}>
            {t("upkeep.calendar.next")}
          </Button>
        </Group>
      </Group>
      {list.error ? (
        <ErrorState error={list.error} onRetry={() => void list.refetch()} />
      ) : list.isPending ? (
        <LoadingRows />
      ) : days.length === 0 ? (
        <EmptyState title={t("upkeep.calendar.empty")} />
      ) : (
        <Stack gap="xs" role="list" aria-label={t("upkeep.calendar.label", { month: title })}>
          {days.map(([day, tasks]) => (
            <Paper key={day} withBorder p="xs" role="listitem">
              <Text size="sm" fw={600} mb={4} tt="capitalize">
                {formatCivilDate(day, locale, "long")}
              </Text>
              <Stack gap={4}>
                {tasks.map((x) => (
                  <Group key={x.id} gap="xs" wrap="nowrap" justify="space-between">
                    <UnstyledButton onClick={() => props.setSearch({ tab: undefined, task: x.id })} style={{ fontSize: 14, textDecoration: "underline" }}>
                      {x.title}
                    </UnstyledButton>
                    <StatusBadge status={x.status} label={t(`upkeep.taskStatuses.${x.status}`)} />
                  </Group>
                ))}
              </Stack>
            </Paper>
          ))}
        </Stack>
      )}
    </Stack>
  );
}
