// The yard planner: people down, days across, each day's hours against the person's capacity;
// the open tasks are dragged (or assigned from their button) onto a person and a day. Beside it
// the yard's load, the orders at risk of missing their delivery, and a proposed plan applied on
// confirm.
import { Alert, Badge, Button, Checkbox, Group, Modal, Paper, Select, Stack, Table, Text, TextInput, Title, UnstyledButton } from "@mantine/core";
import { IconChevronLeft, IconChevronRight, IconX } from "@tabler/icons-react";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { isProblem } from "@vorlo/shared/api/problem";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useAtRisk, useCreateAbsence, useDeleteAssignment, usePlanner, useProposePlan, usePutAssignments, useYardLoad } from "./api";
import { useFormat, FORM_CONTRAST, Scroll } from "./common";
import { StaffSection } from "./StaffSection";
import { daysFrom, mondayOf, parseHours } from "./model";
import type { YardSearch } from "./search";

type PTask = Schemas["PlannerTask"];
type Row = Schemas["PlannerRow"];
const DAYS = 7;

interface Target {
  task: PTask;
  employeeId?: string;
  date?: string;
}

export function PlannerTab(props: { api: Api; marinaId: string; search: YardSearch; setSearch: (p: Partial<YardSearch>) => void; openOrder: (id: string) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const [today] = useState(() => new Date().toISOString().slice(0, 10));
  const from = props.search.from ?? mondayOf(today);
  const days = daysFrom(from, DAYS);
  const to = days[DAYS - 1]!;
  const planner = usePlanner(props.api, props.marinaId, from, to);
  const del = useDeleteAssignment(props.api, props.marinaId);
  const [dragging, setDragging] = useState<PTask>();
  const [target, setTarget] = useState<Target>();
  const [absence, setAbsence] = useState(false);

  const shift = (n: number) => props.setSearch({ from: daysFrom(from, n * DAYS + 1)[n * DAYS]! });

  return (
    <Stack gap="md">
      <Group justify="space-between" wrap="wrap">
        <Group gap="xs">
          <Button variant="default" size="xs" onClick={() => shift(-1)} aria-label={t("yard.planner.previous")}>
            <IconChevronLeft size={16} />
          </Button>
          <Text fw={600}>
            {fmt.date(from)} – {fmt.date(to)}
          </Text>
          <Button variant="default" size="xs" onClick={() => shift(1)} aria-label={t("yard.planner.next")}>
            <IconChevronRight size={16} />
          </Button>
          <Button variant="subtle" size="xs" onClick={() => props.setSearch({ from: undefined })}>
            {t("yard.planner.thisWeek")}
          </Button>
        </Group>
        <Group gap="sm">
          <Text size="sm" c="gray.7">
            {t("yard.planner.hint")}
          </Text>
          <Button size="xs" variant="default" onClick={() => setAbsence(true)} disabled={!planner.data}>
            {t("yard.absence.new")}
          </Button>
          {/* A plan starts no earlier than today: the server refuses to plan days gone by. */}
          <Proposal api={props.api} marinaId={props.marinaId} from={planner.data && from < planner.data.today ? planner.data.today : from} rows={planner.data?.rows ?? []} tasks={planner.data?.tasks ?? []} />
        </Group>
      </Group>
      {planner.isPending ? (
        <LoadingRows rows={6} height={40} />
      ) : planner.isError ? (
        <ErrorState error={planner.error} onRetry={() => void planner.refetch()} />
      ) : (
        <Group align="flex-start" gap="md" wrap="wrap">
          <Paper withBorder p="xs" w={260} maw="100%">
            <Title order={2} size="h5" mb="xs">
              {t("yard.planner.tasks")}
            </Title>
            <Stack gap={6} role="list" aria-label={t("yard.planner.tasks")} tabIndex={0} mah={560} style={{ overflowY: "auto" }}>
              {planner.data.tasks.filter((x) => x.remaining_milli > 0).length === 0 && (
                <Text size="sm" c="gray.7">
                  {t("yard.planner.allPlanned")}
                </Text>
              )}
              {planner.data.tasks
                .filter((x) => x.remaining_milli > 0)
                .map((task) => (
                  <Paper
                    key={task.task_id}
                    withBorder
                    p={6}
                    role="listitem"
                    draggable
                    onDragStart={(e) => {
                      e.dataTransfer.setData("text/plain", task.task_id);
                      setDragging(task);
                    }}
                    onDragEnd={() => setDragging(undefined)}
                    style={{ cursor: "grab" }}
                    data-testid={`plan-task-${task.task_id}`}
                  >
                    <Text size="sm" fw={600}>
                      {task.title}
                    </Text>
                    <Text size="xs" c="gray.7">
                      {task.work_order_number} · {task.vessel_name ?? ""} · {t("yard.planner.remaining", { hours: fmt.hours(task.remaining_milli) })}
                    </Text>
                    <Button size="compact-xs" variant="light" mt={4} onClick={() => setTarget({ task })} aria-label={t("yard.planner.assignTask", { title: task.title })}>
                      {t("yard.planner.assign")}
                    </Button>
                  </Paper>
                ))}
            </Stack>
          </Paper>
          <div style={{ flex: "1 1 600px", minWidth: 0 }}>
            <Scroll label={t("yard.planner.gridScroll")}>
            <Table aria-label={t("yard.planner.grid")} withColumnBorders withTableBorder layout="fixed" miw={180 + DAYS * 120}>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th w={180}>{t("yard.planner.employee")}</Table.Th>
                  {days.map((d) => (
                    <Table.Th key={d} w={120} bg={d === planner.data.today ? "blue.0" : undefined}>
                      {new Intl.DateTimeFormat(fmt.locale, { weekday: "short", day: "numeric", month: "numeric", timeZone: "UTC" }).format(new Date(`${d}T12:00:00Z`))}
                    </Table.Th>
                  ))}
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {planner.data.rows.map((row) => (
                  <Table.Tr key={row.employee_id}>
                    <Table.Th scope="row">
                      <Text size="sm" fw={600}>
                        {row.display_name}
                      </Text>
                      <Text size="xs" c="gray.7">
                        {row.department}
                      </Text>
                    </Table.Th>
                    {days.map((d) => (
                      <DayCell
                        key={d}
                        row={row}
                        date={d}
                        planner={planner.data}
                        dragging={dragging}
                        onDrop={(task) => setTarget({ task, employeeId: row.employee_id, date: d })}
                        onRemove={(a) => del.mutate(a, { onError: (err) => handleProblem(t, err, { onReload: () => void planner.refetch() }) })}
                      />
                    ))}
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
            </Scroll>
          </div>
        </Group>
      )}
      {planner.data && target && <AssignDialog api={props.api} marinaId={props.marinaId} planner={planner.data} days={days} target={target} onClose={() => setTarget(undefined)} />}
      {planner.data && absence && <AbsenceDialog api={props.api} marinaId={props.marinaId} rows={planner.data.rows} from={from} onClose={() => setAbsence(false)} />}
      <Group align="flex-start" gap="md" wrap="wrap">
        <LoadChart api={props.api} marinaId={props.marinaId} from={from} to={to} />
        <AtRisk api={props.api} marinaId={props.marinaId} openOrder={props.openOrder} />
      </Group>
      <StaffSection api={props.api} marinaId={props.marinaId} />
    </Stack>
  );
}

function DayCell(props: {
  row: Row;
  date: string;
  planner: Schemas["Planner"];
  dragging: PTask | undefined;
  onDrop: (task: PTask) => void;
  onRemove: (a: { id: string; version: number }) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const day = props.row.days.find((x) => x.date === props.date);
  const mine = props.planner.assignments.filter((a) => a.employee_id === props.row.employee_id && a.work_date === props.date);
  const title = (id: string) => props.planner.tasks.find((x) => x.task_id === id)?.title ?? t("yard.planner.task");
  const [over, setOver] = useState(false);
  const off = day !== undefined && day.capacity_milli === 0;
  const name = `${props.row.display_name} ${fmt.date(props.date)}: ${
    day ? t("yard.planner.cellLoad", { assigned: fmt.hours(day.assigned_milli), capacity: fmt.hours(day.capacity_milli) }) : ""
  }${day?.absence ? ` · ${t("yard.planner.absent")}` : ""}${day?.overload ? ` · ${t("yard.planner.overload")}` : ""}`;
  return (
    <Table.Td
      p={4}
      bg={over ? "blue.1" : day?.overload ? "red.0" : off ? "gray.1" : undefined}
      onDragOver={(e) => {
        if (props.dragging) {
          e.preventDefault();
          setOver(true);
        }
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => {
        e.preventDefault();
        setOver(false);
        if (props.dragging) props.onDrop(props.dragging);
      }}
      data-cell={`${props.row.code}-${props.date}`}
      style={{ verticalAlign: "top", height: 64 }}
    >
      <Stack gap={2}>
        <Text size="xs" aria-label={name} c={day?.overload ? "red.9" : "gray.8"} fw={day?.overload ? 700 : 400}>
          {day ? `${fmt.hours(day.assigned_milli)} / ${fmt.hours(day.capacity_milli)}` : ""}
          {day?.overload && ` ⚠ ${t("yard.planner.overload")}`}
        </Text>
        {day?.absence && (
          <Badge size="xs" color="dark" variant="outline">
            {t("yard.planner.absent")}
          </Badge>
        )}
        {mine.map((a) => (
          <Group key={a.id} gap={2} wrap="nowrap" bg="blue.0" px={4} style={{ borderRadius: 4 }} data-testid="assignment" data-order={a.work_order_id}>
            <Text size="xs" truncate style={{ flex: 1 }} title={title(a.task_id)}>
              {title(a.task_id)} · {fmt.hours(a.hours_milli)}
            </Text>
            <UnstyledButton onClick={() => props.onRemove(a)} aria-label={t("yard.planner.unassign", { title: title(a.task_id), name: props.row.display_name })}>
              <IconX size={12} />
            </UnstyledButton>
          </Group>
        ))}
      </Stack>
    </Table.Td>
  );
}

function AssignDialog(props: { api: Api; marinaId: string; planner: Schemas["Planner"]; days: string[]; target: Target; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const put = usePutAssignments(props.api, props.marinaId);
  const [employee, setEmployee] = useState<string | null>(props.target.employeeId ?? null);
  const [date, setDate] = useState<string | null>(props.target.date ?? props.days[0] ?? null);
  const [hours, setHours] = useState(() => {
    const row = props.planner.rows.find((r) => r.employee_id === props.target.employeeId);
    const day = row?.days.find((d) => d.date === props.target.date);
    const free = day ? Math.max(0, day.capacity_milli - day.assigned_milli) : props.target.task.remaining_milli;
    const milli = Math.min(props.target.task.remaining_milli, free > 0 ? free : props.target.task.remaining_milli);
    return String(milli / 1000).replace(".", fmt.locale.startsWith("it") ? "," : ".");
  });
  const [overload, setOverload] = useState(false);
  const [force, setForce] = useState(false);
  const [refusal, setRefusal] = useState<string>();
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal opened onClose={props.onClose} title={t("yard.planner.assignTitle", { title: props.target.task.title })} centered>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const milli = parseHours(hours);
          const errs: Record<string, string> = {};
          if (employee === null) errs.employee = t("yard.common.required");
          if (date === null) errs.date = t("yard.common.required");
          if (milli === undefined) errs.hours = t("yard.common.badHours");
          setErrors(errs);
          if (employee === null || date === null || milli === undefined) return;
          setRefusal(undefined);
          put.mutate(
            {
              changes: [{ employee_id: employee, task_id: props.target.task.task_id, task_version: props.target.task.version, work_date: date, hours_milli: milli }],
              allow_overload: overload || undefined,
              force_qualification: force || undefined,
            },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("yard.planner.assigned") });
                props.onClose();
              },
              onError: (err) => {
                // Overload and a missing qualification are refusals the manager may override here.
                if (isProblem(err) && err.problem.status === 409) setRefusal(err.problem.detail ?? err.problem.title);
                else handleProblem(t, err);
              },
            },
          );
        }}
      >
        <Stack>
          <Text size="sm">
            {props.target.task.work_order_number} · {t("yard.planner.remaining", { hours: fmt.hours(props.target.task.remaining_milli) })}
          </Text>
          <Select
            label={t("yard.planner.employee")}
            data={props.planner.rows.map((r) => ({ value: r.employee_id, label: r.display_name }))}
            value={employee}
            onChange={setEmployee}
            withAsterisk
            error={errors.employee}
            comboboxProps={{ withinPortal: true }}
          />
          <Select label={t("yard.planner.day")} data={props.days.map((d) => ({ value: d, label: fmt.date(d) }))} value={date} onChange={setDate} withAsterisk error={errors.date} comboboxProps={{ withinPortal: true }} />
          <TextInput label={t("yard.planner.hours")} value={hours} onChange={(e) => setHours(e.currentTarget.value)} withAsterisk error={errors.hours} inputMode="decimal" />
          {refusal && (
            <Alert color="orange" variant="light" role="alert">
              {refusal}
            </Alert>
          )}
          <Checkbox label={t("yard.planner.allowOverload")} checked={overload} onChange={(e) => setOverload(e.currentTarget.checked)} />
          <Checkbox label={t("yard.planner.forceQualification")} checked={force} onChange={(e) => setForce(e.currentTarget.checked)} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={put.isPending}>
              {t("yard.planner.assign")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

/** The yard's hours per day against its capacity, as bars with their figures beside them. */
function LoadChart({ api, marinaId, from, to }: { api: Api; marinaId: string; from: string; to: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const load = useYardLoad(api, marinaId, from, to);
  const periods = new Map<string, { capacity: number; assigned: number }>();
  for (const row of load.data?.rows ?? [])
    for (const c of row.cells) {
      const p = periods.get(c.period_start) ?? { capacity: 0, assigned: 0 };
      p.capacity += c.capacity_milli;
      p.assigned += c.assigned_milli;
      periods.set(c.period_start, p);
    }
  const list = [...periods.entries()].sort(([a], [b]) => a.localeCompare(b));
  const max = Math.max(1, ...list.map(([, p]) => Math.max(p.capacity, p.assigned)));
  return (
    <Paper withBorder p="sm" style={{ flex: "1 1 420px" }}>
      <Title order={2} size="h5" mb="xs">
        {t("yard.planner.load")}
      </Title>
      {load.isPending ? (
        <LoadingRows rows={3} />
      ) : load.isError ? (
        <ErrorState error={load.error} onRetry={() => void load.refetch()} />
      ) : (
        <Stack gap={4} role="list" aria-label={t("yard.planner.load")}>
          {list.map(([d, p]) => {
            const over = p.assigned > p.capacity;
            return (
              <Group key={d} gap="xs" wrap="nowrap" role="listitem">
                <Text size="xs" w={70}>
                  {fmt.date(d)}
                </Text>
                <div style={{ flex: 1, position: "relative", height: 14, background: "var(--mantine-color-gray-1)", borderRadius: 3 }} aria-hidden>
                  <div style={{ position: "absolute", inset: 0, width: `${(p.capacity / max) * 100}%`, borderRight: "2px solid var(--mantine-color-dark-6)" }} />
                  <div
                    style={{
                      position: "absolute",
                      left: 0,
                      top: 3,
                      bottom: 3,
                      width: `${(p.assigned / max) * 100}%`,
                      background: over ? "repeating-linear-gradient(45deg, var(--mantine-color-red-7) 0 4px, var(--mantine-color-red-4) 4px 8px)" : "var(--mantine-color-blue-6)",
                    }}
                  />
                </div>
                <Text size="xs" w={110} ta="right" c={over ? "red.9" : undefined} fw={over ? 700 : undefined}>
                  {fmt.hours(p.assigned)} / {fmt.hours(p.capacity)}
                </Text>
              </Group>
            );
          })}
        </Stack>
      )}
    </Paper>
  );
}

function AtRisk({ api, marinaId, openOrder }: { api: Api; marinaId: string; openOrder: (id: string) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const risk = useAtRisk(api, marinaId);
  return (
    <Paper withBorder p="sm" style={{ flex: "1 1 320px" }}>
      <Title order={2} size="h5" mb="xs">
        {t("yard.planner.atRisk")}
      </Title>
      {risk.isPending ? (
        <LoadingRows rows={3} />
      ) : risk.isError ? (
        <ErrorState error={risk.error} onRetry={() => void risk.refetch()} />
      ) : risk.data.items.length === 0 ? (
        <Text size="sm" c="gray.7">
          {t("yard.planner.noRisk")}
        </Text>
      ) : (
        <Stack gap={4}>
          {risk.data.items.map((o) => (
            <UnstyledButton key={o.work_order_id} onClick={() => openOrder(o.work_order_id)} aria-label={t("yard.board.open", { number: o.number, vessel: o.vessel_name ?? "" })}>
              <Text size="sm" fw={600}>
                {o.number} · {o.vessel_name ?? ""} · {fmt.date(o.planned_delivery_on)}
              </Text>
              <Text size="xs" c="gray.7">
                {o.reasons.map((r) => t(`yard.risk.${r.code}`, { defaultValue: r.code })).join(", ")}
              </Text>
            </UnstyledButton>
          ))}
        </Stack>
      )}
    </Paper>
  );
}

function Proposal({ api, marinaId, from, rows, tasks }: { api: Api; marinaId: string; from: string; rows: Row[]; tasks: PTask[] }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const propose = useProposePlan(api, marinaId);
  const apply = usePutAssignments(api, marinaId);
  const [open, setOpen] = useState(false);
  const p = propose.data;
  return (
    <>
      <Group>
        <Button
          size="xs"
          variant="light"
          onClick={() =>
            propose.mutate({ from, horizon_days: 14 }, { onSuccess: () => setOpen(true), onError: (err) => handleProblem(t, err) })
          }
          loading={propose.isPending}
        >
          {t("yard.planner.propose")}
        </Button>
      </Group>
      <Modal opened={open && p !== undefined} onClose={() => setOpen(false)} title={t("yard.planner.proposalTitle")} centered size="lg">
        {p && (
          <Stack>
            <Text size="sm">{t("yard.planner.proposalSummary", { changes: p.changes.length, unplaced: p.unplaced.length, from: fmt.date(p.from), to: fmt.date(p.to) })}</Text>
            {p.changes.length > 0 && (
              <Table aria-label={t("yard.planner.proposalTitle")} verticalSpacing={2}>
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th>{t("yard.planner.day")}</Table.Th>
                    <Table.Th>{t("yard.planner.employee")}</Table.Th>
                    <Table.Th>{t("yard.planner.task")}</Table.Th>
                    <Table.Th ta="right">{t("yard.planner.hours")}</Table.Th>
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {p.changes.slice(0, 50).map((c, i) => (
                    <Table.Tr key={i}>
                      <Table.Td>{fmt.date(c.work_date)}</Table.Td>
                      <Table.Td>{rows.find((r) => r.employee_id === c.employee_id)?.display_name ?? c.employee_id}</Table.Td>
                      <Table.Td>
                        {(() => {
                          const task = tasks.find((x) => x.task_id === c.task_id);
                          return task ? `${task.work_order_number} · ${task.title}` : "—";
                        })()}
                      </Table.Td>
                      <Table.Td ta="right">{fmt.hours(c.hours_milli)}</Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            )}
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setOpen(false)}>
                {t("common.cancel")}
              </Button>
              <Button
                disabled={p.changes.length === 0}
                loading={apply.isPending}
                onClick={() =>
                  apply.mutate(
                    { changes: p.changes },
                    {
                      onSuccess: () => {
                        notifications.show({ color: "green", message: t("yard.planner.applied") });
                        setOpen(false);
                      },
                      onError: (err) => handleProblem(t, err),
                    },
                  )
                }
              >
                {t("yard.planner.apply")}
              </Button>
            </Group>
          </Stack>
        )}
      </Modal>
    </>
  );
}

const ABSENCE_KINDS = ["vacation", "sick", "leave", "other"] as const;

/** An absence of a person, whole days from one date to another, which takes the days' capacity. */
function AbsenceDialog({ api, marinaId, rows, from, onClose }: { api: Api; marinaId: string; rows: Row[]; from: string; onClose: () => void }) {
  const { t } = useTranslation();
  const [employee, setEmployee] = useState<string | null>(null);
  const [kind, setKind] = useState<string>("vacation");
  const [fromOn, setFromOn] = useState(from);
  const [toOn, setToOn] = useState(from);
  const [note, setNote] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const action = useActionKey();
  const create = useCreateAbsence(api, marinaId, action);
  return (
    <Modal opened onClose={onClose} title={t("yard.absence.new")} centered>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const errs: Record<string, string> = {};
          if (employee === null) errs.employee = t("yard.common.required");
          if (!/^\d{4}-\d{2}-\d{2}$/.test(fromOn)) errs.from_on = t("yard.common.required");
          if (!/^\d{4}-\d{2}-\d{2}$/.test(toOn) || toOn < fromOn) errs.to_on = t("yard.absence.badRange");
          setErrors(errs);
          if (employee === null || Object.keys(errs).length > 0) return;
          create.mutate(
            { employeeId: employee, body: { kind, from_on: fromOn, to_on: toOn, note: note.trim() || undefined } },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("yard.absence.saved") });
                onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["from_on", "to_on", "kind", "note"], setFieldErrors: setErrors }),
            },
          );
        }}
      >
        <Stack>
          <Select
            label={t("yard.planner.employee")}
            data={rows.map((r) => ({ value: r.employee_id, label: r.display_name }))}
            value={employee}
            onChange={setEmployee}
            withAsterisk
            error={errors.employee}
            comboboxProps={{ withinPortal: true }}
          />
          <Select
            label={t("yard.absence.kind")}
            data={ABSENCE_KINDS.map((k) => ({ value: k, label: t(`yard.absence.kinds.${k}`) }))}
            value={kind}
            onChange={(v) => setKind(v ?? "vacation")}
            allowDeselect={false}
            error={errors.kind}
            comboboxProps={{ withinPortal: true }}
          />
          <Group grow>
            <TextInput type="date" label={t("yard.absence.from")} value={fromOn} onChange={(e) => setFromOn(e.currentTarget.value)} withAsterisk error={errors.from_on} />
            <TextInput type="date" label={t("yard.absence.to")} value={toOn} onChange={(e) => setToOn(e.currentTarget.value)} withAsterisk error={errors.to_on} />
          </Group>
          <TextInput label={t("yard.timesheet.note")} value={note} onChange={(e) => setNote(e.currentTarget.value)} maxLength={200} error={errors.note} />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("yard.common.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
