// Today's rentals at the dock: the compact check-out and check-in, its checks, fuel, engine
// hours and a photo of the boat, each saved through the queue like every dock action.
import { Badge, Button, Checkbox, FileButton, Group, Modal, NumberInput, Stack, Text, Textarea } from "@mantine/core";
import { useState } from "react";
import type { Api } from "@vorlo/shared/api/client";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { IconCamera } from "@tabler/icons-react";
import { useHandover, useMovements, useTodayRentals, type RentalBooking, type RentalPhase } from "./api";
import { dockTexts } from "./catalogue.pages";
import { useTake } from "./take";
import { useDockQueue } from "./useDockQueue";

function HandoverDialog({ api, marinaId, booking, phase, onClose }: { api: Api; marinaId: string; booking: RentalBooking; phase: RentalPhase; onClose: () => void }) {
  const { t } = usePageTexts(dockTexts);
  const h = "dock.handovers";
  const handover = useHandover(api, marinaId, booking.id, phase);
  const take = useTake();
  const [checks, setChecks] = useState<Record<string, boolean> | undefined>();
  const [fuel, setFuel] = useState<number | string>("");
  const [hours, setHours] = useState<number | string>("");
  const [notes, setNotes] = useState("");
  const [busy, setBusy] = useState(false);
  const what = `${t(`${h}.${phase}`)} · ${booking.unit_code}`;
  const items = handover.data?.checklist ?? [];
  const ok = (key: string, was: boolean) => checks?.[key] ?? was;
  return (
    <Modal opened onClose={onClose} title={t(`${h}.${phase}Label`, { unit: booking.unit_code, number: booking.number })} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      {handover.isPending ? (
        <LoadingRows rows={4} />
      ) : handover.isError ? (
        <ErrorState error={handover.error} onRetry={() => void handover.refetch()} />
      ) : (
        <form
          noValidate
          onSubmit={async (e) => {
            e.preventDefault();
            setBusy(true);
            const r = await take(
              {
                op: "checklist",
                marinaId,
                bookingId: booking.id,
                phase,
                body: {
                  device_at: new Date().toISOString(),
                  items: items.map((i) => ({ key: i.key, ok: ok(i.key, i.ok), ...(i.note ? { note: i.note } : {}) })),
                  ...(typeof fuel === "number" ? { fuel_eighths: fuel } : {}),
                  ...(typeof hours === "number" ? { engine_hours_milli: Math.round(hours * 1000) } : {}),
                  ...(notes.trim() ? { notes: notes.trim() } : {}),
                },
              },
              { what, where: booking.number },
            );
            setBusy(false);
            if (r) onClose();
          }}
        >
          <Stack gap="sm">
            {handover.data.missing.length > 0 && (
              <Text size="xs" c="orange.9">
                {t(`${h}.missing`, { what: handover.data.missing.map((c) => t(`${h}.missingCodes.${c}`)).join(", ") })}
              </Text>
            )}
            <Text fw={600} size="sm">
              {t(`${h}.checklist`)}
            </Text>
            {items.length === 0 ? (
              <Text size="sm" c="gray.7">
                {t(`${h}.noChecklist`)}
              </Text>
            ) : (
              items.map((i) => <Checkbox key={i.key} label={i.note ? `${i.key} — ${i.note}` : i.key} checked={ok(i.key, i.ok)} onChange={(ev) => setChecks({ ...checks, [i.key]: ev.currentTarget.checked })} />)
            )}
            <Group grow>
              <NumberInput label={t(`${h}.fuel`)} min={0} max={8} value={fuel === "" ? (handover.data.fuel_eighths ?? "") : fuel} onChange={setFuel} />
              <NumberInput label={t(`${h}.engineHours`)} min={0} decimalScale={1} value={hours === "" ? (handover.data.engine_hours_milli !== undefined ? handover.data.engine_hours_milli / 1000 : "") : hours} onChange={setHours} />
            </Group>
            <Textarea label={t(`${h}.notes`)} autosize minRows={2} maxLength={2000} value={notes} onChange={(e) => setNotes(e.currentTarget.value)} />
            <Group justify="space-between">
              <FileButton
                accept="image/jpeg,image/png"
                capture="environment"
                onChange={(file) => {
                  if (file) void take({ op: "handoverPhoto", marinaId, bookingId: booking.id, phase, photo: file }, { what: `${t(`${h}.photo`)} · ${booking.unit_code}` });
                }}
              >
                {(props) => (
                  <Button {...props} variant="default" leftSection={<IconCamera size={16} aria-hidden />}>
                    {t(`${h}.photo`)}
                  </Button>
                )}
              </FileButton>
              <Button type="submit" loading={busy}>
                {t(`${h}.save`)}
              </Button>
            </Group>
          </Stack>
        </form>
      )}
    </Modal>
  );
}

export function HandoversTab({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t, i18n } = usePageTexts(dockTexts);
  const h = "dock.handovers";
  const movements = useMovements(api, marinaId);
  const rentals = useTodayRentals(api, marinaId, movements.data?.date);
  const queue = useDockQueue();
  const [open, setOpen] = useState<{ booking: RentalBooking; phase: RentalPhase } | undefined>();
  if (movements.isPending || rentals.isPending) return <LoadingRows />;
  if (movements.isError || rentals.isError) return <ErrorState error={movements.error ?? rentals.error} onRetry={() => void rentals.refetch()} />;
  const time = (iso: string) => new Intl.DateTimeFormat(i18n.language, { timeStyle: "short" }).format(new Date(iso));
  const items = rentals.data.items.filter((b) => b.status === "confirmed" || b.status === "checked_out" || b.status === "returned");
  if (items.length === 0) return <EmptyState title={t(`${h}.none`)} />;
  return (
    <>
      <Stack gap={0} component="ul" p={0} m={0} style={{ listStyle: "none" }}>
        {items.map((b) => {
          const phase: RentalPhase = b.status === "confirmed" ? "checkout" : "checkin";
          const queued = queue.entries.some((e) => !e.refused && e.action.op === "checklist" && e.action.bookingId === b.id);
          return (
            <Group key={b.id} component="li" justify="space-between" wrap="nowrap" py={8} style={{ borderBottom: "1px solid var(--mantine-color-gray-2)" }}>
              <div style={{ minWidth: 0 }}>
                <Text fw={600} size="sm">
                  {b.unit_code} · {b.number}
                </Text>
                <Text size="xs" c="gray.7">
                  {t(`${h}.times`, { start: time(b.starts_at), end: time(b.ends_at) })} · {t(`${h}.statuses.${b.status}`)}
                </Text>
              </div>
              {queued ? (
                <Badge color="dark" variant="outline">
                  {t("dock.movements.queued")}
                </Badge>
              ) : (
                <Button size="sm" variant="default" onClick={() => setOpen({ booking: b, phase })} aria-label={t(`${h}.${phase}Label`, { unit: b.unit_code, number: b.number })}>
                  {t(`${h}.${phase}`)}
                </Button>
              )}
            </Group>
          );
        })}
      </Stack>
      {open && <HandoverDialog api={api} marinaId={marinaId} booking={open.booking} phase={open.phase} onClose={() => setOpen(undefined)} />}
    </>
  );
}
