// The rental day on the dock: who leaves and who comes back, the boats out, the late ones first
// in sight, and for each departure what the hand-over still needs. Cards, so a phone reads it.
import { ActionIcon, Button, Card, Group, SimpleGrid, Stack, Text, TextInput, Title } from "@mantine/core";
import { IconChevronLeft, IconChevronRight } from "@tabler/icons-react";
import type { Api } from "@vorlo/shared/api/client";
import { todayIn } from "@vorlo/shared/format/money";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useTranslation } from "react-i18next";
import { useDay, useHandover, type DayEntry } from "./api";
import { AnchorLink, ButtonLink, DepositBadge, StatusBadge, Tag, useFormat } from "./common";
import type { RentalSearch } from "./search";
import { addDays } from "./slots";

interface Props {
  api: Api;
  marinaId: string;
  slug: string;
  search: RentalSearch;
  setSearch: (patch: Partial<RentalSearch>) => void;
}

export function DayBoard(props: Props) {
  const { t } = useTranslation();
  const today = todayIn("Europe/Rome");
  const date = props.search.date ?? today;
  const day = useDay(props.api, props.marinaId, date);
  const go = (d: string) => props.setSearch({ date: d === today ? undefined : d });
  const d = day.data;
  const sections: { id: "late" | "pickups" | "returns_due" | "out"; rows: DayEntry[] | undefined }[] = [
    { id: "late", rows: d?.late },
    { id: "pickups", rows: d?.pickups },
    { id: "returns_due", rows: d?.returns_due },
    { id: "out", rows: d?.out.filter((e) => !d.returns_due.some((r) => r.booking_id === e.booking_id) && !e.late) },
  ];
  return (
    <Stack gap="md">
      <Group gap="xs" align="flex-end" wrap="wrap">
        <ActionIcon variant="default" size="lg" aria-label={t("rental.day.previous")} onClick={() => go(addDays(date, -1))}>
          <IconChevronLeft size={18} />
        </ActionIcon>
        <TextInput type="date" label={t("rental.day.date")} value={date} onChange={(e) => e.currentTarget.value && go(e.currentTarget.value)} w={170} />
        <ActionIcon variant="default" size="lg" aria-label={t("rental.day.next")} onClick={() => go(addDays(date, 1))}>
          <IconChevronRight size={18} />
        </ActionIcon>
        {date !== today && (
          <Button variant="subtle" onClick={() => go(today)}>
            {t("rental.day.today")}
          </Button>
        )}
      </Group>
      {day.isError ? (
        <ErrorState error={day.error} onRetry={() => void day.refetch()} />
      ) : d === undefined ? (
        <LoadingRows rows={4} height={64} />
      ) : (
        sections.map((s) =>
          s.id === "late" && (s.rows ?? []).length === 0 ? null : (
            <Stack key={s.id} gap="xs" component="section" aria-labelledby={`rental-day-${s.id}`}>
              <Title order={2} size="h4" id={`rental-day-${s.id}`}>
                {t(`rental.day.${s.id}`, { count: s.rows?.length ?? 0 })}
              </Title>
              {(s.rows ?? []).length === 0 ? (
                <EmptyState title={t(`rental.day.none.${s.id}`)} />
              ) : (
                <SimpleGrid cols={{ base: 1, sm: 2, lg: 3 }} spacing="sm">
                  {s.rows!.map((e) => (
                    <EntryCard key={`${s.id}-${e.booking_id}`} {...props} entry={e} date={date} pickup={s.id === "pickups"} />
                  ))}
                </SimpleGrid>
              )}
            </Stack>
          ),
        )
      )}
    </Stack>
  );
}

function EntryCard(props: Props & { entry: DayEntry; date: string; pickup: boolean }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const e = props.entry;
  return (
    <Card withBorder padding="sm" radius="md" style={e.late ? { borderColor: "var(--mantine-color-red-7)", borderWidth: 2 } : undefined} data-testid="rental-day-entry">
      <Stack gap={6}>
        <Group justify="space-between" wrap="nowrap" gap="xs">
          <Text fw={700} size="lg">
            {e.unit_code}
          </Text>
          <StatusBadge status={e.status} />
        </Group>
        <Text size="sm">
          <AnchorLink to="/$marina/rental/bookings/$bookingId" params={{ marina: props.slug, bookingId: e.booking_id }}>
            {e.number || t("rental.booking.noNumber")}
          </AnchorLink>
          {e.renter_name ? ` · ${e.renter_name}` : ""}
        </Text>
        <Text size="sm" c="gray.7">
          {fmt.point(e.start, props.date)} → {fmt.point(e.end, props.date)}
        </Text>
        <Group gap={6} wrap="wrap">
          {e.late && (
            <Tag colour="red" strong>
              {t("rental.day.lateBy", { minutes: e.late_minutes ?? 0 })}
            </Tag>
          )}
          <DepositBadge status={e.deposit_status} />
          {(e.unpaid_cents ?? 0) > 0 && (
            <Tag colour="orange">{t("rental.day.unpaid", { amount: fmt.money(e.unpaid_cents ?? 0) })}</Tag>
          )}
        </Group>
        {props.pickup && e.status === "confirmed" && <Needs {...props} bookingId={e.booking_id} />}
        <Group gap="xs">
          {e.status === "confirmed" && (
            <ButtonLink to="/$marina/rental/bookings/$bookingId/checkout" params={{ marina: props.slug, bookingId: e.booking_id }} size="sm">
              {t("rental.day.checkOut", { unit: e.unit_code })}
            </ButtonLink>
          )}
          {e.status === "checked_out" && (
            <ButtonLink to="/$marina/rental/bookings/$bookingId/checkin" params={{ marina: props.slug, bookingId: e.booking_id }} size="sm" color={e.late ? "red" : undefined}>
              {t("rental.day.checkIn", { unit: e.unit_code })}
            </ButtonLink>
          )}
        </Group>
      </Stack>
    </Card>
  );
}

/** What the check-out of a departure still lacks, as the server's missing list says. */
function Needs(props: { api: Api; marinaId: string; bookingId: string }) {
  const { t } = useTranslation();
  const h = useHandover(props.api, props.marinaId, props.bookingId, "checkout");
  if (h.data === undefined) return null;
  if (h.data.missing.length === 0)
    return (
      <Text size="sm" c="teal.8" fw={600}>
        {t("rental.day.ready")}
      </Text>
    );
  return (
    <Text size="sm">
      {t("rental.day.needs")} {h.data.missing.map((m) => t(`rental.missing.${m}`)).join(", ")}
    </Text>
  );
}
