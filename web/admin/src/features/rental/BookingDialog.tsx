// A booking for the boat and range the desk selected on the planner: every formula's price, or
// the server's reason why it does not fit, the renter, and confirm or hold. The same range can
// instead close the boat with a block.
import { Alert, Button, Checkbox, Group, Modal, NumberInput, Radio, SegmentedControl, Select, Stack, Text, TextInput, Textarea } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { LoadingRows } from "@vorlo/shared/ui/states";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useCreateBlock, useCreateBooking, useExtras, useQuote, useSkippers, type SlotPoint } from "./api";
import { useFormat } from "./common";
import { slotCount, TIMES } from "./slots";

export interface Selection {
  unitId: string;
  unitCode: string;
  start: SlotPoint;
  end: SlotPoint;
}

const BOOKING_FIELDS = ["unit_id", "formula_id", "end", "start", "party_size", "renter.name", "renter.phone", "renter.email", "note", "skipper_id", "extras"] as const;
const BLOCK_REASONS = ["maintenance", "closure", "day_off", "other"] as const;

export function BookingDialog(props: { api: Api; marinaId: string; slug: string; selection: Selection; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const fmt = useFormat();
  const [mode, setMode] = useState<"booking" | "block">("booking");
  const [start, setStart] = useState(props.selection.start);
  const [end, setEnd] = useState(props.selection.end);
  const valid = slotCount(start, end) > 0;
  const skippers = useSkippers(props.api, props.marinaId);
  const extras = useExtras(props.api, props.marinaId);
  const [skipperId, setSkipperId] = useState<string | null>(null);
  // The extras taken, with their quantity in thousandths.
  const [taken, setTaken] = useState<Record<string, number>>({});
  const extraList = Object.entries(taken).map(([extra_id, qty_milli]) => ({ extra_id, qty_milli }));
  const quote = useQuote(
    props.api,
    props.marinaId,
    valid ? { unit_id: props.selection.unitId, start, end, skipper_id: skipperId ?? undefined, with_skipper: skipperId !== null || undefined, extras: extraList.length > 0 ? extraList : undefined } : undefined,
  );
  const [formulaId, setFormulaId] = useState<string | undefined>();
  const [renter, setRenter] = useState({ name: "", phone: "", email: "" });
  const [party, setParty] = useState<number | string>("");
  const [note, setNote] = useState("");
  const [hold, setHold] = useState(false);
  const [reason, setReason] = useState<(typeof BLOCK_REASONS)[number]>("maintenance");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const action = useActionKey();
  const create = useCreateBooking(props.api, props.marinaId, action);
  const blockAction = useActionKey();
  const block = useCreateBlock(props.api, props.marinaId, blockAction);

  // The cheapest formula that fits is proposed; a change of range proposes again.
  const options = quote.data;
  useEffect(() => {
    if (options === undefined) return;
    if (formulaId !== undefined && options.some((o) => o.ok && o.formula_id === formulaId)) return;
    setFormulaId(options.find((o) => o.ok)?.formula_id);
  }, [options, formulaId]);

  const submitBooking = () => {
    const errs: Record<string, string> = {};
    if (formulaId === undefined) errs.formula_id = t("rental.booking.formulaRequired");
    if (renter.name.trim() === "") errs["renter.name"] = t("rental.booking.renterRequired");
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    create.mutate(
      {
        unit_id: props.selection.unitId,
        formula_id: formulaId,
        start,
        end,
        hold,
        renter: { name: renter.name.trim(), phone: renter.phone.trim() || undefined, email: renter.email.trim() || undefined },
        party_size: typeof party === "number" ? party : undefined,
        note: note.trim() || undefined,
        skipper_id: skipperId ?? undefined,
        extras: extraList.length > 0 ? extraList : undefined,
      },
      {
        onSuccess: (b) => {
          notifications.show({ color: "green", message: t("rental.booking.created", { number: b.number, unit: b.unit_code }) });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: BOOKING_FIELDS, setFieldErrors: setErrors }),
      },
    );
  };
  const submitBlock = () =>
    block.mutate(
      { unit_id: props.selection.unitId, from: start, to: end, reason, note: note.trim() || undefined },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("rental.block.created", { unit: props.selection.unitCode }) });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["from", "to", "reason", "note"], setFieldErrors: setErrors }),
      },
    );

  const point = (label: string, p: SlotPoint, set: (p: SlotPoint) => void, choices: typeof TIMES, field: string) => (
    <Group grow gap="xs" align="flex-start">
      <TextInput type="date" label={t("rental.booking.dateOf", { what: label })} value={p.date} onChange={(e) => e.currentTarget.value && set({ ...p, date: e.currentTarget.value })} />
      <Select label={t("rental.booking.timeOf", { what: label })} data={choices} value={String(p.slot)} onChange={(v) => v !== null && set({ ...p, slot: Number(v) })} allowDeselect={false} error={errors[field]} />
    </Group>
  );

  return (
    <Modal opened onClose={props.onClose} title={t("rental.booking.newTitle", { unit: props.selection.unitCode })} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (mode === "booking") submitBooking();
          else submitBlock();
        }}
      >
        <Stack gap="sm">
          <SegmentedControl
            aria-label={t("rental.booking.mode")}
            value={mode}
            onChange={(v) => setMode(v as "booking" | "block")}
            data={[
              { value: "booking", label: t("rental.booking.modeBooking") },
              { value: "block", label: t("rental.booking.modeBlock") },
            ]}
          />
          {point(t("rental.booking.from"), start, setStart, TIMES.slice(0, 48), "start")}
          {point(t("rental.booking.to"), end, setEnd, TIMES.slice(1), "end")}
          {!valid && (
            <Text size="sm" c="red.8" role="alert">
              {t("rental.booking.endAfterStart")}
            </Text>
          )}
          {mode === "booking" ? (
            <>
              <Radio.Group label={t("rental.booking.formula")} value={formulaId ?? null} onChange={setFormulaId} error={errors.formula_id} withAsterisk>
                {quote.isLoading ? (
                  <LoadingRows rows={3} height={22} />
                ) : quote.isError ? (
                  <Alert color="red" variant="light" mt={6}>
                    {t("rental.quote.failed")}
                  </Alert>
                ) : (
                  <Stack gap={6} mt={6}>
                    {(options ?? []).length === 0 && <Text size="sm">{t("rental.quote.noFormula")}</Text>}
                    {(options ?? []).map((o) => (
                      <Radio
                        key={o.formula_id}
                        value={o.formula_id}
                        disabled={!o.ok}
                        label={
                          o.ok
                            ? `${o.formula_code} · ${t(`rental.kinds.${o.kind}`)} · ${fmt.money(o.total_cents)}${o.licence_required ? ` · ${t("rental.quote.licence")}` : ""}`
                            : `${o.formula_code} · ${t(`rental.kinds.${o.kind}`)}`
                        }
                        description={o.ok ? undefined : t(`rental.quote.problems.${o.problem ?? "unknown"}`, { defaultValue: o.problem ?? "" })}
                      />
                    ))}
                  </Stack>
                )}
              </Radio.Group>
              <Select
                label={t("rental.booking.skipper")}
                placeholder={t("rental.booking.noSkipper")}
                data={(skippers.data ?? []).filter((x) => x.active).map((x) => ({ value: x.id, label: x.name }))}
                value={skipperId}
                onChange={setSkipperId}
                clearable
                error={errors.skipper_id}
              />
              {(extras.data ?? []).some((x) => x.active) && (
                <Stack gap={6} role="group" aria-labelledby="booking-extras">
                  <Text size="sm" fw={500} id="booking-extras">
                    {t("rental.booking.extras")}
                  </Text>
                  {(extras.data ?? [])
                    .filter((x) => x.active)
                    .map((x) => {
                      const on = taken[x.id] !== undefined;
                      const name = (i18n.language === "en" ? (x.name.en ?? x.name.it) : x.name.it) ?? x.item_code;
                      return (
                        <Group key={x.id} gap="sm" wrap="nowrap" align="center">
                          <Checkbox
                            label={`${name} · ${t(`rental.chargeModes.${x.charge_mode}`)}`}
                            checked={on}
                            onChange={(e) => {
                              const next = { ...taken };
                              if (e.currentTarget.checked) next[x.id] = x.default_qty_milli > 0 ? x.default_qty_milli : 1000;
                              else delete next[x.id];
                              setTaken(next);
                            }}
                            style={{ flex: 1 }}
                          />
                          {on && x.max_qty_milli > 1000 && (
                            <NumberInput
                              aria-label={t("rental.booking.extraQty", { name })}
                              value={taken[x.id]! / 1000}
                              onChange={(v) => typeof v === "number" && v > 0 && setTaken({ ...taken, [x.id]: Math.round(v * 1000) })}
                              min={1}
                              max={x.max_qty_milli / 1000}
                              allowDecimal={false}
                              w={90}
                              size="xs"
                            />
                          )}
                        </Group>
                      );
                    })}
                  {errors.extras && (
                    <Text size="sm" c="red.8" role="alert">
                      {errors.extras}
                    </Text>
                  )}
                </Stack>
              )}
              <TextInput
                label={t("rental.booking.renterName")}
                withAsterisk
                value={renter.name}
                onChange={(e) => setRenter({ ...renter, name: e.currentTarget.value })}
                error={errors["renter.name"]}
                data-autofocus
              />
              <Group grow gap="xs" align="flex-start" wrap="wrap">
                <TextInput label={t("rental.booking.renterPhone")} type="tel" value={renter.phone} onChange={(e) => setRenter({ ...renter, phone: e.currentTarget.value })} error={errors["renter.phone"]} />
                <TextInput label={t("rental.booking.renterEmail")} type="email" value={renter.email} onChange={(e) => setRenter({ ...renter, email: e.currentTarget.value })} error={errors["renter.email"]} />
              </Group>
              <NumberInput label={t("rental.booking.partySize")} value={party} onChange={setParty} min={1} max={99} allowDecimal={false} error={errors.party_size} w={160} />
              <Checkbox label={t("rental.booking.hold")} checked={hold} onChange={(e) => setHold(e.currentTarget.checked)} />
            </>
          ) : (
            <Select
              label={t("rental.block.reason")}
              data={BLOCK_REASONS.map((r) => ({ value: r, label: t(`rental.blockReasons.${r}`) }))}
              value={reason}
              onChange={(v) => v && setReason(v as (typeof BLOCK_REASONS)[number])}
              allowDeselect={false}
              error={errors.reason}
            />
          )}
          <Textarea label={t("rental.booking.note")} value={note} onChange={(e) => setNote(e.currentTarget.value)} autosize minRows={2} error={errors.note} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending || block.isPending} disabled={!valid}>
              {mode === "booking" ? (hold ? t("rental.booking.createHold") : t("rental.booking.create")) : t("rental.block.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
