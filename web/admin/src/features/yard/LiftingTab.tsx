// The travel lift's and the cranes' day: each machine's bookings on the quarter-hour grid, the
// requests still waiting for a slot, a new booking, and a lift marked done once the boat is up.
import { Badge, Button, Group, Modal, MultiSelect, Paper, Select, Stack, Text, TextInput, Title } from "@mantine/core";
import { IconChevronLeft, IconChevronRight, IconPlus } from "@tabler/icons-react";
import { useDebouncedValue } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { call } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useQuery } from "@tanstack/react-query";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useBookingAction, useCreateBooking, useEmployees, useUpdateBooking, useEquipmentDay, useOpenWorkOrders, useOperators, usePutOperators, type EquipmentBooking } from "./api";
import { StateBadge, useFormat, FORM_CONTRAST } from "./common";
import { daysFrom, slotTime } from "./model";
import type { YardSearch } from "./search";

const PURPOSES = ["haul_out", "launch", "move", "other"] as const;

export function LiftingTab(props: { api: Api; marinaId: string; search: YardSearch; setSearch: (p: Partial<YardSearch>) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const day = useEquipmentDay(props.api, props.marinaId, props.search.day);
  const act = useBookingAction(props.api, props.marinaId);
  const employees = useEmployees(props.api, props.marinaId);
  const [booking, setBooking] = useState(false);
  const [cancelling, setCancelling] = useState<EquipmentBooking>();
  const [changing, setChanging] = useState<EquipmentBooking>();
  const [operatorsOf, setOperatorsOf] = useState<{ id: string; name: string }>();
  const date = day.data?.date ?? props.search.day;
  const nameOf = (id: string | undefined) => {
    const e = id ? employees.data?.items.find((x) => x.id === id) : undefined;
    return e ? `${e.first_name} ${e.last_name}` : undefined;
  };
  const go = (n: number) => date && props.setSearch({ day: n < 0 ? shiftBack(date) : daysFrom(date, 2)[1] });
  const run = (b: EquipmentBooking, action: "complete" | "cancel") =>
    act.mutate(
      { booking: b, action },
      { onSuccess: () => notifications.show({ color: "green", message: t(`yard.lift.done.${action}`) }), onError: (err) => handleProblem(t, err, { onReload: () => void day.refetch() }) },
    );

  return (
    <Stack gap="md">
      <Group justify="space-between" wrap="wrap">
        <Group gap="xs">
          <Button variant="default" size="xs" onClick={() => go(-1)} aria-label={t("yard.lift.previous")}>
            <IconChevronLeft size={16} />
          </Button>
          <Text fw={600} data-testid="lift-day">
            {date ? fmt.date(date) : "…"}
          </Text>
          <Button variant="default" size="xs" onClick={() => go(1)} aria-label={t("yard.lift.next")}>
            <IconChevronRight size={16} />
          </Button>
          <Button variant="subtle" size="xs" onClick={() => props.setSearch({ day: undefined })}>
            {t("yard.lift.today")}
          </Button>
        </Group>
        <Button leftSection={<IconPlus size={16} />} onClick={() => setBooking(true)} disabled={!day.data}>
          {t("yard.lift.book")}
        </Button>
      </Group>
      {day.isPending ? (
        <LoadingRows rows={5} height={48} />
      ) : day.isError ? (
        <ErrorState error={day.error} onRetry={() => void day.refetch()} />
      ) : day.data.equipment.length === 0 ? (
        <EmptyState title={t("yard.lift.noEquipment")} />
      ) : (
        <Group align="flex-start" gap="md" wrap="wrap">
          {day.data.equipment.map((eq) => {
            const mine = day.data.bookings.filter((b) => b.equipment_id === eq.id).sort((a, b) => (a.from_slot ?? 0) - (b.from_slot ?? 0));
            return (
              <Paper key={eq.id} withBorder p="sm" style={{ flex: "1 1 320px" }} role="region" aria-label={eq.name}>
                <Group justify="space-between" mb="xs">
                  <Stack gap={0}>
                    <Title order={2} size="h5">
                      {eq.name}
                    </Title>
                    <Text size="xs" c="gray.7">
                      {eq.code} · {t(`yard.lift.kinds.${eq.kind}`, { defaultValue: eq.kind })}
                    </Text>
                  </Stack>
                  <Group gap="xs">
                    {eq.out_of_service && <Badge color="red">{t("yard.lift.outOfService")}</Badge>}
                    <Button size="compact-sm" variant="default" onClick={() => setOperatorsOf(eq)} aria-label={t("yard.lift.operatorsOf", { name: eq.name })}>
                      {t("yard.lift.operators")}
                    </Button>
                  </Group>
                </Group>
                <Timeline from={day.data.window_from_slot} to={day.data.window_to_slot} bookings={mine} />
                <Stack gap={6} mt="xs">
                  {mine.length === 0 && (
                    <Text size="sm" c="gray.7">
                      {t("yard.lift.free")}
                    </Text>
                  )}
                  {mine.map((b) => (
                    <Paper key={b.id} withBorder p={6} data-testid="lift-booking">
                      <Group justify="space-between" wrap="wrap" gap="xs">
                        <Stack gap={0}>
                          <Text size="sm" fw={600}>
                            {b.from_slot !== undefined ? slotTime(b.from_slot) : "?"}–{b.to_slot !== undefined ? slotTime(b.to_slot) : "?"} · {b.vessel_name ?? "—"}
                          </Text>
                          <Text size="xs" c="gray.7">
                            {t(`yard.lift.purposes.${b.purpose}`)}
                            {nameOf(b.operator_employee_id) ? ` · ${nameOf(b.operator_employee_id)}` : ""}
                            {b.note ? ` · ${b.note}` : ""}
                          </Text>
                        </Stack>
                        <Group gap={4} wrap="nowrap">
                          <StateBadge state={b.status} label={t(`yard.lift.states.${b.status}`)} />
                          {b.status === "booked" && (
                            <>
                              <Button size="compact-sm" onClick={() => run(b, "complete")} aria-label={t("yard.lift.completeOf", { vessel: b.vessel_name ?? "" })}>
                                {t("yard.lift.complete")}
                              </Button>
                              <Button size="compact-sm" variant="default" onClick={() => setChanging(b)} aria-label={t("yard.lift.changeOf", { vessel: b.vessel_name ?? "" })}>
                                {t("yard.lift.change")}
                              </Button>
                              <Button size="compact-sm" variant="subtle" color="red" onClick={() => setCancelling(b)}>
                                {t("yard.lift.cancel")}
                              </Button>
                            </>
                          )}
                        </Group>
                      </Group>
                    </Paper>
                  ))}
                </Stack>
              </Paper>
            );
          })}
        </Group>
      )}
      {day.data && day.data.requests.length > 0 && (
        <Paper withBorder p="sm">
          <Title order={2} size="h5" mb="xs">
            {t("yard.lift.requests")}
          </Title>
          <Stack gap={4}>
            {day.data.requests.map((r) => (
              <Text key={r.id} size="sm">
                {t(`yard.lift.purposes.${r.purpose}`)} · {r.vessel_name ?? "—"} {r.date ? `· ${fmt.date(r.date)}` : ""} {r.note ? `· ${r.note}` : ""}
              </Text>
            ))}
          </Stack>
        </Paper>
      )}
      {booking && day.data && <BookDialog api={props.api} marinaId={props.marinaId} day={day.data} onClose={() => setBooking(false)} />}
      {changing && day.data && <ChangeDialog api={props.api} marinaId={props.marinaId} day={day.data} booking={changing} onClose={() => setChanging(undefined)} />}
      <Modal opened={cancelling !== undefined} onClose={() => setCancelling(undefined)} title={t("yard.lift.cancelTitle")} centered>
        <Stack>
          <Text size="sm">{t("yard.lift.cancelWarning", { vessel: cancelling?.vessel_name ?? "" })}</Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setCancelling(undefined)}>
              {t("yard.common.keep")}
            </Button>
            <Button
              color="red"
              onClick={() => {
                if (cancelling) run(cancelling, "cancel");
                setCancelling(undefined);
              }}
            >
              {t("yard.lift.cancel")}
            </Button>
          </Group>
        </Stack>
      </Modal>
      {operatorsOf && <OperatorsDialog api={props.api} marinaId={props.marinaId} equipment={operatorsOf} onClose={() => setOperatorsOf(undefined)} />}
    </Stack>
  );
}

function shiftBack(date: string): string {
  const d = new Date(`${date}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() - 1);
  return d.toISOString().slice(0, 10);
}

/** The machine's window as a bar, the booked slots drawn on it; the list below says the same in words. */
function Timeline({ from, to, bookings }: { from: number; to: number; bookings: EquipmentBooking[] }) {
  const span = Math.max(1, to - from);
  const hours: number[] = [];
  for (let s = Math.ceil(from / 4) * 4; s <= to; s += 8) hours.push(s);
  return (
    <div aria-hidden style={{ position: "relative", height: 34, margin: "0 16px" }}>
      <div style={{ position: "absolute", top: 0, left: 0, right: 0, height: 16, background: "var(--mantine-color-gray-1)", borderRadius: 3 }}>
        {bookings
          .filter((b) => b.from_slot !== undefined && b.to_slot !== undefined && b.status !== "cancelled")
          .map((b) => (
            <div
              key={b.id}
              style={{
                position: "absolute",
                top: 0,
                bottom: 0,
                left: `${((b.from_slot! - from) / span) * 100}%`,
                width: `${((b.to_slot! - b.from_slot!) / span) * 100}%`,
                background: b.status === "done" ? "var(--mantine-color-green-6)" : "var(--mantine-color-blue-6)",
                borderRadius: 2,
              }}
            />
          ))}
      </div>
      {hours.map((s) => (
        <span key={s} style={{ position: "absolute", top: 18, left: `${((s - from) / span) * 100}%`, fontSize: 10, transform: "translateX(-50%)", color: "var(--mantine-color-gray-8)" }}>
          {slotTime(s)}
        </span>
      ))}
    </div>
  );
}

function slotOptions(from: number, to: number) {
  const out: { value: string; label: string }[] = [];
  for (let s = from; s <= to; s++) out.push({ value: String(s), label: slotTime(s) });
  return out;
}

/** A booked lift moved to another time, day or machine, or given another operator or note. */
type Pair<T> = [T, (v: T) => void];

/** The start and end slots, the operator and the note of a lift booking, new or changed. */
function LiftTimeFields(props: {
  day: Schemas["EquipmentBookingDay"];
  from: Pair<string | null>;
  to: Pair<string | null>;
  operator: Pair<string | null>;
  operators: { value: string; label: string }[];
  note: Pair<string>;
  errors: Record<string, string>;
}) {
  const { t } = useTranslation();
  const { day, errors } = props;
  const [fromSlot, setFromSlot] = props.from;
  const [toSlot, setToSlot] = props.to;
  const [operator, setOperator] = props.operator;
  const [note, setNote] = props.note;
  return (
    <>
      <Group grow wrap="wrap">
        <Select
          label={t("yard.lift.from")}
          data={slotOptions(day.window_from_slot, day.window_to_slot - 1)}
          value={fromSlot}
          onChange={(v) => {
            // The end keeps the booking's length when the start moves.
            if (v !== null && fromSlot !== null && toSlot !== null) setToSlot(String(Math.min(day.window_to_slot, Number(v) + Math.max(1, Number(toSlot) - Number(fromSlot)))));
            setFromSlot(v);
          }}
          withAsterisk
          error={errors.from_slot}
          searchable
          comboboxProps={{ withinPortal: true }}
        />
        <Select label={t("yard.lift.to")} data={slotOptions(day.window_from_slot + 1, day.window_to_slot)} value={toSlot} onChange={setToSlot} withAsterisk error={errors.to_slot} searchable comboboxProps={{ withinPortal: true }} />
      </Group>
      <Select
        label={t("yard.lift.operator")}
        data={props.operators}
        value={operator}
        onChange={setOperator}
        clearable
        error={errors.operator_employee_id}
        nothingFoundMessage={t("yard.lift.noOperators")}
        comboboxProps={{ withinPortal: true }}
      />
      <TextInput label={t("yard.lift.note")} value={note} onChange={(e) => setNote(e.currentTarget.value)} error={errors.note} maxLength={500} />
    </>
  );
}

/** The operators allowed on a machine, named, for a picker; `kept` stays listed when it is no longer one. */
function useOperatorOptions(api: Api, marinaId: string, equipment: string | null, kept?: string | null) {
  const operators = useOperators(api, marinaId, equipment ?? undefined);
  const employees = useEmployees(api, marinaId);
  const name = (id: string) => {
    const e = employees.data?.items.find((x) => x.id === id);
    return e ? `${e.first_name} ${e.last_name}` : id;
  };
  const ops = (operators.data?.employee_ids ?? []).map((id) => ({ value: id, label: name(id) }));
  if (kept && !ops.some((o) => o.value === kept)) ops.push({ value: kept, label: name(kept) });
  return ops;
}

function ChangeDialog({ api, marinaId, day, booking, onClose }: { api: Api; marinaId: string; day: Schemas["EquipmentBookingDay"]; booking: EquipmentBooking; onClose: () => void }) {
  const { t } = useTranslation();
  const usable = day.equipment.filter((e) => !e.out_of_service || e.id === booking.equipment_id);
  const [date, setDate] = useState(booking.date ?? day.date);
  const [equipment, setEquipment] = useState<string | null>(booking.equipment_id ?? null);
  const [fromSlot, setFromSlot] = useState<string | null>(booking.from_slot !== undefined ? String(booking.from_slot) : null);
  const [toSlot, setToSlot] = useState<string | null>(booking.to_slot !== undefined ? String(booking.to_slot) : null);
  const [operator, setOperator] = useState<string | null>(booking.operator_employee_id ?? null);
  const [note, setNote] = useState(booking.note);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const ops = useOperatorOptions(api, marinaId, equipment, operator);
  const update = useUpdateBooking(api, marinaId);
  const fields = ["equipment_id", "from_slot", "to_slot", "operator_employee_id", "date", "note"];
  return (
    <Modal opened onClose={onClose} title={t("yard.lift.changeTitle", { vessel: booking.vessel_name ?? "" })} centered size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const errs: Record<string, string> = {};
          if (date === "") errs.date = t("yard.common.required");
          if (equipment === null) errs.equipment_id = t("yard.common.required");
          if (fromSlot === null) errs.from_slot = t("yard.common.required");
          if (toSlot === null || (fromSlot !== null && Number(toSlot) <= Number(fromSlot))) errs.to_slot = t("yard.lift.badSlots");
          setErrors(errs);
          if (Object.keys(errs).length > 0) return;
          // Only what changed is sent.
          const patch: Schemas["EquipmentBookingPatch"] = {};
          if (date !== booking.date) patch.date = date;
          if (equipment !== booking.equipment_id) patch.equipment_id = equipment!;
          if (Number(fromSlot) !== booking.from_slot) patch.from_slot = Number(fromSlot);
          if (Number(toSlot) !== booking.to_slot) patch.to_slot = Number(toSlot);
          if ((operator ?? "") !== (booking.operator_employee_id ?? "")) patch.operator_employee_id = operator ?? "";
          if (note.trim() !== booking.note) patch.note = note.trim();
          if (Object.keys(patch).length === 0) {
            onClose();
            return;
          }
          update.mutate(
            { booking, patch },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("yard.lift.changed") });
                onClose();
              },
              onError: (err) => handleProblem(t, err, { fields, setFieldErrors: setErrors, onReload: onClose }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Group grow wrap="wrap">
            <TextInput type="date" label={t("yard.lift.date")} value={date} onChange={(e) => setDate(e.currentTarget.value)} withAsterisk error={errors.date} />
            <Select
              label={t("yard.lift.equipment")}
              data={usable.map((x) => ({ value: x.id, label: x.name }))}
              value={equipment}
              onChange={(v) => {
                setEquipment(v);
                setOperator(null);
              }}
              withAsterisk
              error={errors.equipment_id}
              comboboxProps={{ withinPortal: true }}
            />
          </Group>
          <LiftTimeFields day={day} from={[fromSlot, setFromSlot]} to={[toSlot, setToSlot]} operator={[operator, setOperator]} operators={ops} note={[note, setNote]} errors={errors} />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={update.isPending}>
              {t("yard.common.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function BookDialog({ api, marinaId, day, onClose }: { api: Api; marinaId: string; day: Schemas["EquipmentBookingDay"]; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const usable = day.equipment.filter((e) => !e.out_of_service);
  const [equipment, setEquipment] = useState<string | null>((usable.find((e) => e.kind === "travel_lift") ?? usable[0])?.id ?? null);
  const [purpose, setPurpose] = useState<string>("haul_out");
  const [order, setOrder] = useState<string | null>(null);
  const [vessel, setVessel] = useState<string | null>(null);
  const [vesselSearch, setVesselSearch] = useState("");
  const [vq] = useDebouncedValue(vesselSearch, 250);
  const [fromSlot, setFromSlot] = useState<string | null>(String(Math.max(day.window_from_slot, 32)));
  const [toSlot, setToSlot] = useState<string | null>(() => {
    const eq = usable.find((e) => e.kind === "travel_lift") ?? usable[0];
    return String(Math.max(day.window_from_slot, 32) + Math.max(1, Math.round((eq?.default_minutes ?? 60) / 15)));
  });
  const [operator, setOperator] = useState<string | null>(null);
  const [note, setNote] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const orders = useOpenWorkOrders(api, marinaId);
  const ops = useOperatorOptions(api, marinaId, equipment);
  const vessels = useQuery({
    queryKey: ["yard-vessel-search", marinaId, vq],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/vessels", { params: { path: { marinaId }, query: { q: vq === "" ? undefined : vq, limit: 20 } } })),
  });
  const action = useActionKey();
  const create = useCreateBooking(api, marinaId, action);
  const chosenOrder = orders.data?.items.find((o) => o.id === order);
  const vesselOptions = (vessels.data?.items ?? []).map((v) => ({ value: v.id, label: v.name }));
  if (chosenOrder && !vesselOptions.some((o) => o.value === chosenOrder.vessel_id)) vesselOptions.unshift({ value: chosenOrder.vessel_id, label: chosenOrder.vessel_name ?? chosenOrder.vessel_id });
  const fields = ["equipment_id", "purpose", "vessel_id", "from_slot", "to_slot", "operator_employee_id", "work_order_id", "date", "note"];

  return (
    <Modal opened onClose={onClose} title={t("yard.lift.bookTitle", { date: fmt.date(day.date) })} centered size="lg">
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const errs: Record<string, string> = {};
          if (equipment === null) errs.equipment_id = t("yard.common.required");
          if (vessel === null) errs.vessel_id = t("yard.common.required");
          if (fromSlot === null) errs.from_slot = t("yard.common.required");
          if (toSlot === null || (fromSlot !== null && Number(toSlot) <= Number(fromSlot))) errs.to_slot = t("yard.lift.badSlots");
          setErrors(errs);
          if (Object.keys(errs).length > 0) return;
          create.mutate(
            {
              purpose: purpose as Schemas["EquipmentBookingPurpose"],
              equipment_id: equipment!,
              vessel_id: vessel!,
              work_order_id: order ?? undefined,
              date: day.date,
              from_slot: Number(fromSlot),
              to_slot: Number(toSlot),
              operator_employee_id: operator ?? undefined,
              note: note.trim() || undefined,
            },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("yard.lift.booked") });
                onClose();
              },
              onError: (err) => handleProblem(t, err, { fields, setFieldErrors: setErrors }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Group grow wrap="wrap">
            <Select
              label={t("yard.lift.equipment")}
              data={usable.map((x) => ({ value: x.id, label: x.name }))}
              value={equipment}
              onChange={(v) => {
                setEquipment(v);
                setOperator(null);
              }}
              withAsterisk
              error={errors.equipment_id}
              comboboxProps={{ withinPortal: true }}
            />
            <Select
              label={t("yard.lift.purpose")}
              data={PURPOSES.map((p) => ({ value: p, label: t(`yard.lift.purposes.${p}`) }))}
              value={purpose}
              onChange={(v) => setPurpose(v ?? "haul_out")}
              allowDeselect={false}
              error={errors.purpose}
              comboboxProps={{ withinPortal: true }}
            />
          </Group>
          <Select
            label={t("yard.lift.order")}
            data={(orders.data?.items ?? []).map((o) => ({ value: o.id, label: `${o.number} · ${o.vessel_name ?? ""}` }))}
            value={order}
            onChange={(v) => {
              setOrder(v);
              const o = orders.data?.items.find((x) => x.id === v);
              if (o) setVessel(o.vessel_id);
            }}
            clearable
            searchable
            error={errors.work_order_id}
            comboboxProps={{ withinPortal: true }}
          />
          <Select
            label={t("yard.quote.vessel")}
            data={vesselOptions}
            value={vessel}
            onChange={setVessel}
            searchable
            searchValue={vesselSearch}
            onSearchChange={setVesselSearch}
            filter={({ options }) => options}
            withAsterisk
            error={errors.vessel_id}
            comboboxProps={{ withinPortal: true }}
          />
          <LiftTimeFields day={day} from={[fromSlot, setFromSlot]} to={[toSlot, setToSlot]} operator={[operator, setOperator]} operators={ops} note={[note, setNote]} errors={errors} />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("yard.lift.book")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

/** Who may run a lift or a crane: the people a booking of it may name as its operator. */
function OperatorsDialog({ api, marinaId, equipment, onClose }: { api: Api; marinaId: string; equipment: { id: string; name: string }; onClose: () => void }) {
  const { t } = useTranslation();
  const operators = useOperators(api, marinaId, equipment.id);
  const employees = useEmployees(api, marinaId);
  const save = usePutOperators(api, marinaId);
  const [chosen, setChosen] = useState<string[]>();
  const value = chosen ?? operators.data?.employee_ids ?? [];
  const people = (employees.data?.items ?? []).filter((e) => e.active || value.includes(e.id)).map((e) => ({ value: e.id, label: `${e.first_name} ${e.last_name}` }));
  return (
    <Modal opened onClose={onClose} title={t("yard.lift.operatorsTitle", { name: equipment.name })} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          save.mutate(
            { equipmentId: equipment.id, employeeIds: value },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("yard.lift.operatorsSaved", { name: equipment.name }) });
                onClose();
              },
              onError: (err) => handleProblem(t, err),
            },
          );
        }}
      >
        <Stack gap="sm">
          {operators.isError ? (
            <ErrorState error={operators.error} onRetry={() => void operators.refetch()} />
          ) : operators.isPending || employees.isPending ? (
            <LoadingRows rows={1} />
          ) : (
            <MultiSelect label={t("yard.lift.operators")} description={t("yard.lift.operatorsHint")} data={people} value={value} onChange={setChosen} searchable data-autofocus />
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={save.isPending} disabled={operators.isPending}>
              {t("yard.common.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
