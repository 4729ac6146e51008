// The desk list of online bookings: the bookings made on the marina's pages and by channels, by
// status; one opened shows who booked what, their consents, documents and payment, and the desk's
// next step: approve, reject (with the reason the guest is told), send the payment link again,
// verify a document.
import { Button, Checkbox, Drawer, Group, Select, Stack, Text, Textarea } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { StateBadge } from "@vorlo/shared/ui/StateBadge";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useOnlineBooking, useOnlineBookings, useOnlineBookingStep, type OnlineBookingDetail, type OnlineBookingSummary, type OnlineStep } from "./api";
import { Confirm, useInstant } from "./parts";
import { ONLINE_STATUSES, type BookingsSearch } from "./search";

const STATUS_COLOUR: Record<string, string> = {
  held: "gray",
  pending_payment: "orange",
  awaiting_approval: "blue",
  confirmed: "teal",
  arrived: "teal",
  departed: "gray",
  cancelled: "gray",
  expired: "gray",
  no_show: "red",
};

const metres = (cm: number) => (cm / 100).toLocaleString(undefined, { maximumFractionDigits: 2 });

export function BookingsSection(props: { api: Api; marinaId: string; search: BookingsSearch; setSearch: (patch: Partial<BookingsSearch>) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const b = "settings.bookings";
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), props.search.status ?? "");
  const list = useOnlineBookings(props.api, props.marinaId, { status: props.search.status, cursor: pages.cursor });
  const columns: Column<OnlineBookingSummary>[] = [
    { id: "code", header: t(`${b}.code`), cell: (r) => r.code },
    { id: "stay", header: t(`${b}.stay`), cell: (r) => `${fmt.date(r.arrival)} – ${fmt.date(r.departure)}` },
    { id: "boat", header: t(`${b}.boat`), cell: (r) => `${metres(r.loa_cm)} × ${metres(r.beam_cm)} m`, wide: true },
    { id: "channel", header: t(`${b}.channel`), cell: (r) => r.channel_code ?? t(`${b}.channels.${r.channel}`), wide: true },
    { id: "status", header: t(`${b}.status`), cell: (r) => <StateBadge colour={STATUS_COLOUR[r.status] ?? "gray"} label={t(`${b}.statuses.${r.status}`)} state={r.status} /> },
    { id: "total", header: t(`${b}.total`), cell: (r) => fmt.money(r.total_cents), align: "right" },
    { id: "deadline", header: t(`${b}.deadline`), cell: (r) => (r.status === "awaiting_approval" && r.approval_deadline ? fmt.instant(r.approval_deadline) : "—"), wide: true },
  ];
  return (
    <Stack gap="sm">
      <Text size="sm" c="gray.7" maw={720}>
        {t(`${b}.intro`)}
      </Text>
      <Select
        label={t(`${b}.status`)}
        w={240}
        data={[{ value: "", label: t(`${b}.anyStatus`) }, ...ONLINE_STATUSES.map((s) => ({ value: s, label: t(`${b}.statuses.${s}`) }))]}
        value={props.search.status ?? ""}
        allowDeselect={false}
        onChange={(v) => props.setSearch({ status: (v || undefined) as BookingsSearch["status"], cursor: undefined })}
      />
      <DataTable
        label={t(`${b}.table`)}
        columns={columns}
        rows={list.data?.items}
        rowKey={(r) => r.contract_id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(r) => props.setSearch({ booking: r.contract_id })}
        rowName={(r) => r.code}
        rowTone={(r) => (["cancelled", "expired", "departed"].includes(r.status) ? "muted" : undefined)}
        empty={{ title: t(`${b}.empty`) }}
        footer={<CursorPager page={pages.page} hasNext={!!list.data?.next_cursor} onPrevious={pages.previous} onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)} />}
      />
      <Drawer
        opened={props.search.booking !== undefined}
        onClose={() => props.setSearch({ booking: undefined })}
        position="right"
        size="lg"
        title={t(`${b}.detail`)}
        closeButtonProps={{ "aria-label": t("common.close") }}
      >
        {props.search.booking !== undefined && <BookingDetail api={props.api} marinaId={props.marinaId} contractId={props.search.booking} />}
      </Drawer>
    </Stack>
  );
}

function BookingDetail(props: { api: Api; marinaId: string; contractId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const instant = useInstant();
  const b = "settings.bookings";
  const q = useOnlineBooking(props.api, props.marinaId, props.contractId);
  const step = useOnlineBookingStep(props.api, props.marinaId);
  const [rejecting, setRejecting] = useState(false);
  const [reason, setReason] = useState("");
  const [notify, setNotify] = useState(true);
  if (q.error) return <ErrorState error={q.error} onRetry={() => void q.refetch()} />;
  if (q.data === undefined) return <LoadingRows rows={6} />;
  const d: OnlineBookingDetail = q.data;
  const run = (a: OnlineStep, done: string) =>
    step.mutate(a, {
      onSuccess: () => {
        notifications.show({ color: "teal", message: done });
        setRejecting(false);
      },
      onError: (err) => {
        setRejecting(false);
        handleProblem(t, err, { onReload: () => void q.refetch() });
      },
    });
  const rows: [string, string][] = [
    [t(`${b}.code`), `${d.code} · ${d.reference}`],
    [t(`${b}.stay`), `${fmt.date(d.arrival)} – ${fmt.date(d.departure)}${d.expected_arrival_time ? ` (${d.expected_arrival_time})` : ""}`],
    [t(`${b}.boat`), `${d.vessel?.name ?? "—"} · ${metres(d.loa_cm)} × ${metres(d.beam_cm)} m`],
    [t(`${b}.guest`), [d.customer?.display_name ?? (d.contact ? `${d.contact.first_name} ${d.contact.last_name}` : undefined), d.contact?.email, d.contact?.phone].filter(Boolean).join(" · ") || "—"],
    [t(`${b}.total`), `${fmt.money(d.total_cents)}${d.due_now_cents !== undefined ? ` (${t(`${b}.dueNow`, { amount: fmt.money(d.due_now_cents) })})` : ""}`],
    [t(`${b}.payment`), t(`${b}.paymentStates.${d.payment.state}`)],
    [t(`${b}.people`), d.people_on_board !== undefined ? String(d.people_on_board) : "—"],
    [t(`${b}.notes`), d.notes || "—"],
  ];
  if (d.approval_reason) rows.push([t(`${b}.why`), t(`${b}.reasons.${d.approval_reason}`)]);
  if (d.status === "awaiting_approval" && d.approval_deadline) rows.push([t(`${b}.deadline`), fmt.instant(d.approval_deadline)]);
  if (d.reject_reason) rows.push([t(`${b}.rejectReason`), d.reject_reason]);
  // An approval without a payment to take keeps the booking awaiting: it is recorded, and a
  // second one is refused, so it is shown instead of offered again.
  if (d.approved_at) {
    rows.push([t(`${b}.approvedOn`), d.approved_by ? t(`${b}.approvedBy`, { at: fmt.instant(d.approved_at), name: d.approved_by.name }) : fmt.instant(d.approved_at)]);
  }
  return (
    <Stack gap="md">
      <Group gap="xs">
        <span data-testid="online-status">
          <StateBadge colour={STATUS_COLOUR[d.status] ?? "gray"} label={t(`${b}.statuses.${d.status}`)} state={d.status} />
        </span>
        <Text size="sm" c="gray.7">
          {t(`${b}.made`, { at: instant(d.created_at) })}
        </Text>
      </Group>
      <dl style={{ display: "grid", gridTemplateColumns: "max-content 1fr", gap: "4px 12px", margin: 0, fontSize: 14 }}>
        {rows.map(([k, v]) => (
          <div key={k} style={{ display: "contents" }}>
            <dt style={{ color: "var(--mantine-color-gray-7)" }}>{k}</dt>
            <dd style={{ margin: 0 }}>{v}</dd>
          </div>
        ))}
      </dl>
      {(d.status === "awaiting_approval" || d.status === "pending_payment") && (
        <Group gap="xs">
          {d.status === "awaiting_approval" && !d.approved_at && (
            <Button loading={step.isPending && step.variables?.step === "approve"} onClick={() => run({ step: "approve", booking: d }, t(`${b}.approved`, { code: d.code }))}>
              {t(`${b}.approve`)}
            </Button>
          )}
          <Button variant="default" color="red" onClick={() => setRejecting(true)}>
            {t(`${b}.reject`)}
          </Button>
          {d.status === "pending_payment" && (
            <Button variant="default" loading={step.isPending && step.variables?.step === "paymentLink"} onClick={() => run({ step: "paymentLink", booking: d }, t(`${b}.linkSent`, { code: d.code }))}>
              {t(`${b}.paymentLink`)}
            </Button>
          )}
        </Group>
      )}
      <Stack gap={4}>
        <Text fw={600} size="sm" component="h3">
          {t(`${b}.consents`)}
        </Text>
        {d.consents.length === 0 ? (
          <Text size="sm">—</Text>
        ) : (
          d.consents.map((c) => (
            <Text key={`${c.kind}-${c.version}`} size="sm">
              {t(`${b}.consentKinds.${c.kind}`)} ({c.version}): {c.granted ? t("settings.yes") : t("settings.no")} · {instant(c.recorded_at)}
            </Text>
          ))
        )}
      </Stack>
      <DataTable
        label={t(`${b}.documents`)}
        columns={[
          { id: "type", header: t(`${b}.docType`), cell: (doc) => t(`${b}.docTypes.${doc.type}`) },
          { id: "file", header: t(`${b}.docFile`), cell: (doc) => doc.file_name ?? "—", wide: true },
          { id: "verified", header: t(`${b}.verified`), cell: (doc) => (doc.verified_at ? `${instant(doc.verified_at)}${doc.verified_by ? ` · ${doc.verified_by.name}` : ""}` : t(`${b}.notVerified`)) },
          {
            id: "verify",
            header: t(`${b}.actions`),
            cell: (doc) => (
              <Button
                size="compact-xs"
                variant="default"
                aria-label={`${doc.verified_at ? t(`${b}.unverify`) : t(`${b}.verify`)}: ${t(`${b}.docTypes.${doc.type}`)}`}
                onClick={() => run({ step: "verify", booking: d, documentId: doc.id, verified: !doc.verified_at }, doc.verified_at ? t(`${b}.unverified`) : t(`${b}.verifiedDone`))}
              >
                {doc.verified_at ? t(`${b}.unverify`) : t(`${b}.verify`)}
              </Button>
            ),
          },
        ]}
        rows={d.documents}
        rowKey={(doc) => doc.id}
        empty={{ title: t(`${b}.noDocuments`) }}
      />
      <Confirm
        opened={rejecting}
        title={t(`${b}.rejectTitle`, { code: d.code })}
        body={t(`${b}.rejectBody`)}
        action={t(`${b}.reject`)}
        busy={step.isPending}
        onClose={() => setRejecting(false)}
        onConfirm={() => run({ step: "reject", booking: d, reason: reason.trim(), notify }, t(`${b}.rejected`, { code: d.code }))}
      >
        <Stack gap="xs">
          <Textarea label={t(`${b}.rejectReason`)} autosize minRows={2} value={reason} onChange={(e) => setReason(e.currentTarget.value)} />
          <Checkbox label={t(`${b}.notify`)} checked={notify} onChange={(e) => setNotify(e.currentTarget.checked)} />
        </Stack>
      </Confirm>
    </Stack>
  );
}
