// The rental bookings, filtered by status and by the day shown, server-paged; a row opens its booking.
import { Group, Paper, Select, TextInput } from "@mantine/core";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { useTranslation } from "react-i18next";
import { useBookings, type BookingFilters, type RentalBooking } from "./api";
import { DepositBadge, StatusBadge, useFormat } from "./common";
import { STATUSES, type RentalSearch } from "./search";

export function BookingsTab(props: { api: Api; marinaId: string; slug: string; search: RentalSearch; setSearch: (patch: Partial<RentalSearch>) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const { search, setSearch } = props;
  const f: BookingFilters = { status: search.status, from: search.date, to: search.date };
  const pages = useCursorPages(search.cursor, (c) => setSearch({ cursor: c }), JSON.stringify(f));
  const list = useBookings(props.api, props.marinaId, f, pages.cursor);
  const open = (b: RentalBooking) => void navigate({ to: "/$marina/rental/bookings/$bookingId", params: { marina: props.slug, bookingId: b.id } });
  const columns: Column<RentalBooking>[] = [
    { id: "number", header: t("rental.booking.number"), cell: (b) => <span style={{ whiteSpace: "nowrap" }}>{b.number}</span> },
    { id: "unit", header: t("rental.booking.unit"), cell: (b) => b.unit_code },
    { id: "renter", header: t("rental.booking.renter"), cell: (b) => b.renter?.name ?? "—", wide: true },
    { id: "start", header: t("rental.booking.from"), cell: (b) => fmt.point(b.start) },
    { id: "end", header: t("rental.booking.to"), cell: (b) => fmt.point(b.end, b.start.date), wide: true },
    { id: "formula", header: t("rental.booking.formula"), cell: (b) => b.formula_code, wide: true },
    { id: "status", header: t("rental.booking.status"), cell: (b) => <StatusBadge status={b.status} /> },
    { id: "deposit", header: t("rental.deposit.title"), cell: (b) => <DepositBadge status={b.deposit.status} />, wide: true },
    { id: "total", header: t("rental.booking.total"), cell: (b) => fmt.money(b.total_cents), align: "right" },
  ];
  return (
    <>
      <Paper withBorder p="sm" component="form" role="search" aria-label={t("rental.bookings.filters")} onSubmit={(e) => e.preventDefault()} mb="sm">
        <Group align="flex-end" gap="sm" wrap="wrap">
          <Select
            label={t("rental.booking.status")}
            data={STATUSES.map((s) => ({ value: s, label: t(`rental.status.${s}`) }))}
            value={search.status ?? null}
            onChange={(v) => setSearch({ status: (v ?? undefined) as RentalSearch["status"] })}
            clearable
            placeholder={t("rental.bookings.all")}
            w={200}
          />
          <TextInput type="date" label={t("rental.bookings.on")} value={search.date ?? ""} onChange={(e) => setSearch({ date: e.currentTarget.value || undefined })} w={170} />
        </Group>
      </Paper>
      <DataTable
        label={t("rental.bookings.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(b) => b.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={open}
        rowName={(b) => t("rental.booking.titleOf", { number: b.number })}
        empty={{ title: t("rental.bookings.empty"), hint: t("rental.bookings.emptyHint") }}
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
    </>
  );
}
