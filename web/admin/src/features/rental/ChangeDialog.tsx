// Moves a booking to another range or boat: the server re-checks the slots and re-prices it,
// or keeps the agreed price when the desk says so; a taken slot is refused with its reason.
import { Button, Checkbox, Group, Modal, Select, Stack, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useUnits, useUpdateBooking, type RentalBooking, type SlotPoint } from "./api";
import { useFormat } from "./common";
import { slotCount, TIMES } from "./slots";

export function ChangeDialog(props: { api: Api; marinaId: string; booking: RentalBooking; onClose: () => void; onReload: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const b = props.booking;
  const units = useUnits(props.api, props.marinaId);
  const update = useUpdateBooking(props.api, props.marinaId);
  const [unitId, setUnitId] = useState(b.unit_id);
  const [start, setStart] = useState<SlotPoint>(b.start);
  const [end, setEnd] = useState<SlotPoint>(b.end);
  const [keepPrice, setKeepPrice] = useState(false);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const valid = slotCount(start, end) > 0;
  const point = (what: string, p: SlotPoint, set: (p: SlotPoint) => void, choices: typeof TIMES, field: string) => (
    <Group grow gap="xs" align="flex-start">
      <TextInput type="date" label={t("rental.booking.dateOf", { what })} value={p.date} onChange={(e) => e.currentTarget.value && set({ ...p, date: e.currentTarget.value })} />
      <Select label={t("rental.booking.timeOf", { what })} data={choices} value={String(p.slot)} onChange={(v) => v !== null && set({ ...p, slot: Number(v) })} allowDeselect={false} error={errors[field]} />
    </Group>
  );
  return (
    <Modal opened onClose={props.onClose} title={t("rental.change.title", { number: b.number })} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          update.mutate(
            { booking: b, patch: { unit_id: unitId !== b.unit_id ? unitId : undefined, start, end, keep_price: keepPrice || undefined } },
            {
              onSuccess: (r) => {
                notifications.show({ color: "green", message: t("rental.change.done", { number: r.number, total: fmt.money(r.total_cents) }) });
                props.onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["unit_id", "start", "end", "formula_id"], setFieldErrors: setErrors, onReload: props.onReload }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Select
            label={t("rental.booking.unit")}
            data={(units.data ?? []).filter((u) => u.status === "available" || u.id === b.unit_id).map((u) => ({ value: u.id, label: u.code }))}
            value={unitId}
            onChange={(v) => v && setUnitId(v)}
            allowDeselect={false}
            error={errors.unit_id}
          />
          {point(t("rental.booking.from"), start, setStart, TIMES.slice(0, 48), "start")}
          {point(t("rental.booking.to"), end, setEnd, TIMES.slice(1), "end")}
          <Checkbox label={t("rental.change.keepPrice", { total: fmt.money(b.total_cents) })} checked={keepPrice} onChange={(e) => setKeepPrice(e.currentTarget.checked)} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={update.isPending} disabled={!valid}>
              {t("rental.change.submit")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
