// The day's movements beside the planner: who is expected in and out on a day, who has already
// arrived or left, arrivals without a booking and boats out of the harbour.
import { Anchor, Badge, Card, Group, SimpleGrid, Skeleton, Stack, Text, TextInput, Title, UnstyledButton } from "@mantine/core";
import { Link } from "@tanstack/react-router";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { MOVEMENT_LOOK } from "@vorlo/shared/ui/occupancy";
import { ErrorState } from "@vorlo/shared/ui/states";
import { useTranslation } from "react-i18next";
import { useMovements } from "./api";
import { isCivilDate } from "./layout";

type Movement = Schemas["Movement"];

export function DayMovements(props: {
  api: Api;
  marinaId: string;
  mapId: string | undefined;
  date: string;
  onDate: (d: string) => void;
  onOpen: (allocationId: string) => void;
  /** The marina's address name, for the link to the dock's phone view, where arrivals are recorded. */
  dockSlug?: string;
}) {
  const { t } = useTranslation();
  const q = useMovements(props.api, props.marinaId, props.mapId, props.date);
  const m = q.data;
  return (
    <Card withBorder padding="md" component="section" aria-labelledby="day-movements-title">
      <Group justify="space-between" align="flex-end" mb="sm" wrap="wrap">
        <Title order={2} size="h4" id="day-movements-title">
          {t("occupancy.day.title")}
        </Title>
        <TextInput
          type="date"
          size="xs"
          label={t("occupancy.day.date")}
          value={props.date}
          onChange={(e) => isCivilDate(e.currentTarget.value) && props.onDate(e.currentTarget.value)}
        />
      </Group>
      {props.dockSlug && (
        <Anchor size="sm" mb="xs" display="inline-block" renderRoot={(p) => <Link {...p} to="/dock/$marina" params={{ marina: props.dockSlug! }} />}>
          {t("occupancy.day.dock")}
        </Anchor>
      )}
      {q.isPending && <Skeleton height={120} />}
      {q.isError && <ErrorState error={q.error} onRetry={() => void q.refetch()} />}
      {m && (
        <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="md">
          <MovementList
            title={t("occupancy.day.arrivals")}
            symbol={MOVEMENT_LOOK.arriving}
            groups={[
              { items: m.arrivals_expected, done: false },
              { items: m.arrived, done: true },
            ]}
            doneLabel={t("occupancy.day.arrived")}
            onOpen={props.onOpen}
            testId="day-arrivals"
          />
          <MovementList
            title={t("occupancy.day.departures")}
            symbol={MOVEMENT_LOOK.leaving}
            groups={[
              { items: m.departures_expected, done: false },
              { items: m.departed, done: true },
            ]}
            doneLabel={t("occupancy.day.departed")}
            onOpen={props.onOpen}
            testId="day-departures"
          />
          {m.arrived_without_booking.length > 0 && (
            <MovementList title={t("occupancy.day.unbooked")} groups={[{ items: m.arrived_without_booking, done: true }]} onOpen={props.onOpen} />
          )}
          {m.vessels_out.length > 0 && <MovementList title={t("occupancy.day.out")} groups={[{ items: m.vessels_out, done: false }]} onOpen={props.onOpen} />}
        </SimpleGrid>
      )}
    </Card>
  );
}

function MovementList(props: {
  title: string;
  symbol?: { color: string; symbol: string };
  groups: { items: readonly Movement[]; done: boolean }[];
  doneLabel?: string;
  onOpen: (allocationId: string) => void;
  testId?: string;
}) {
  const { t } = useTranslation();
  const all = props.groups.flatMap((g) => g.items.map((m) => ({ m, done: g.done })));
  return (
    <Stack gap={4} data-testid={props.testId}>
      <Text fw={700} size="sm">
        {props.symbol && (
          <span aria-hidden style={{ color: props.symbol.color, marginRight: 4 }}>
            {props.symbol.symbol}
          </span>
        )}
        {props.title} ({all.length})
      </Text>
      {all.length === 0 && (
        <Text size="sm" c="gray.7">
          {t("occupancy.day.none")}
        </Text>
      )}
      <ul style={{ listStyle: "none", margin: 0, padding: 0, maxHeight: 320, overflowY: "auto" }} tabIndex={all.length > 12 ? 0 : undefined} aria-label={props.title}>
        {all.map(({ m, done }, i) => {
          const body = (
            <Group gap={6} wrap="nowrap">
              <Text size="sm" fw={600} miw={44}>
                {m.resource?.code ?? "—"}
              </Text>
              <Text size="sm" style={{ flex: 1 }} truncate>
                {m.vessel.name}
                {m.contract ? ` · ${m.contract.code}` : ""}
              </Text>
              {m.expected_time && (
                <Text size="xs" c="gray.7">
                  {t("occupancy.day.at", { time: m.expected_time })}
                </Text>
              )}
              {done && props.doneLabel && (
                <Badge size="xs" variant="light" color="gray">
                  {props.doneLabel}
                </Badge>
              )}
            </Group>
          );
          return (
            <li key={`${m.vessel.id}-${i}`}>
              {m.allocation_id ? (
                <UnstyledButton
                  w="100%"
                  py={2}
                  onClick={() => props.onOpen(m.allocation_id!)}
                  aria-label={`${m.resource?.code ?? ""} ${t("occupancy.day.open", { vessel: m.vessel.name })}`.trim()}
                >
                  {body}
                </UnstyledButton>
              ) : (
                <div style={{ padding: "2px 0" }}>{body}</div>
              )}
            </li>
          );
        })}
      </ul>
    </Stack>
  );
}
