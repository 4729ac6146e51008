// Hours: the worker's day (the tasks assigned today and the running timer, started and stopped
// from the phone), and the entries the manager approves or sends back.
import { Button, Checkbox, Group, Modal, Paper, Select, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CursorPager } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import {
  useApproveEntries,
  useCreateTimeEntry,
  useEmployees,
  useMyWork,
  useOpenWorkOrders,
  useRejectEntry,
  useUpdateEntry,
  useVoidEntry,
  useStartTimer,
  useStopTimer,
  useTasks,
  useTimesheets,
  type Timesheet,
} from "./api";
import { StateBadge, useFormat, FORM_CONTRAST, Scroll } from "./common";
import { parseHours } from "./model";
import { TIMESHEET_STATUSES, type TimesheetStatusFilter, type YardSearch } from "./search";

interface Props {
  api: Api;
  marinaId: string;
  manager: boolean;
  search: YardSearch;
  setSearch: (p: Partial<YardSearch>) => void;
}

export function TimesheetsTab(props: Props) {
  return (
    <Stack gap="lg">
      <MyDay {...props} />
      <Entries {...props} />
    </Stack>
  );
}

/** Seconds since an instant, ticking once a second while shown. */
function useElapsed(since: string | undefined): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (since === undefined) return;
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, [since]);
  return since === undefined ? 0 : Math.max(0, Math.floor((now - new Date(since).getTime()) / 1000));
}

function clock(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  return `${h}:${String(m).padStart(2, "0")}:${String(s).padStart(2, "0")}`;
}

function RunningTimer({ entry, who, busy, onStop }: { entry: Timesheet; who: string | undefined; busy: boolean; onStop: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const elapsed = useElapsed(entry.started_at);
  return (
    <Paper bg="orange.0" p="sm" withBorder data-testid="running-timer">
      <Group justify="space-between" wrap="wrap">
        <Stack gap={0}>
          <Text fw={700}>{t("yard.timer.running", { order: entry.work_order_number ?? "" })}</Text>
          <Text size="sm">
            {who ? `${who} · ` : ""}
            {t("yard.timer.since", { time: fmt.time(entry.started_at) })} ·{" "}
            <Text span ff="monospace" aria-hidden>
              {clock(elapsed)}
            </Text>
          </Text>
        </Stack>
        <Button color="red" size="md" onClick={onStop} loading={busy} aria-label={who ? t("yard.timer.stopFor", { name: who }) : undefined}>
          {t("yard.timer.stop")}
        </Button>
      </Group>
    </Paper>
  );
}

function MyDay({ api, marinaId, manager }: Props) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const work = useMyWork(api, marinaId);
  const startKey = useActionKey();
  const stopKey = useActionKey();
  const start = useStartTimer(api, marinaId, startKey);
  const stop = useStopTimer(api, marinaId, stopKey);
  const running = work.data?.running_timer;
  // The office also sees, and may stop, the timers it started for the crew.
  const crewTimers = useTimesheets(api, marinaId, manager ? "running" : undefined, undefined, manager);
  const employees = useEmployees(api, marinaId);
  const timers = [...(running ? [running] : []), ...(crewTimers.data?.items ?? []).filter((r) => r.status === "running" && r.id !== running?.id)];
  const nameOf = (id: string) => {
    const e = employees.data?.items.find((x) => x.id === id);
    return e ? `${e.first_name} ${e.last_name}` : id;
  };

  const begin = (v: { taskId?: string; workOrderId?: string; employeeId?: string }) =>
    start.mutate(v, { onSuccess: () => notifications.show({ color: "green", message: t("yard.timer.started") }), onError: (err) => handleProblem(t, err) });

  return (
    <Paper withBorder p="md">
      <Title order={2} size="h4" mb="sm">
        {t("yard.timer.myDay")}
      </Title>
      {work.isPending ? (
        <LoadingRows rows={3} />
      ) : work.isError ? (
        <ErrorState error={work.error} onRetry={() => void work.refetch()} />
      ) : (
        <Stack gap="sm">
          {timers.length > 0 ? (
            timers.map((r) => (
              <RunningTimer
                key={r.id}
                entry={r}
                who={r.employee_id === work.data.employee_id ? undefined : nameOf(r.employee_id)}
                busy={stop.isPending && stop.variables.timesheetId === r.id}
                onStop={() =>
                  stop.mutate(
                    { timesheetId: r.id },
                    { onSuccess: (e) => notifications.show({ color: "green", message: t("yard.timer.stopped", { hours: fmt.hours(e.hours_milli) }) }), onError: (err) => handleProblem(t, err) },
                  )
                }
              />
            ))
          ) : (
            <Text size="sm" c="gray.7">
              {t("yard.timer.none")}
            </Text>
          )}
          {work.data.assignments.length === 0 ? (
            <Text size="sm" c="gray.7">
              {t("yard.timer.noAssignments", { date: fmt.date(work.data.today) })}
            </Text>
          ) : (
            <Stack gap="xs">
              {work.data.assignments.map((a) => (
                <Paper key={a.assignment_id} withBorder p="sm">
                  <Group justify="space-between" wrap="nowrap" gap="xs">
                    <Stack gap={0} style={{ minWidth: 0 }}>
                      <Text fw={600}>{a.task_title}</Text>
                      <Text size="sm" c="gray.7">
                        {fmt.date(a.work_date)} · {a.work_order_number} · {a.vessel_name ?? ""} · {fmt.hours(a.hours_milli)}
                        {a.position ? ` · ${a.position}` : ""}
                      </Text>
                    </Stack>
                    <Button size="md" miw={96} style={{ flexShrink: 0 }} disabled={running !== undefined} onClick={() => begin({ taskId: a.task_id })} aria-label={t("yard.timer.startOn", { task: a.task_title })}>
                      {t("yard.timer.startShort")}
                    </Button>
                  </Group>
                </Paper>
              ))}
            </Stack>
          )}
          {manager && <StartForOther api={api} marinaId={marinaId} needsEmployee={work.data.employee_id === undefined} onStart={begin} busy={start.isPending} />}
        </Stack>
      )}
    </Paper>
  );
}

/** The office starts a timer on any open order's task, for an employee when it has none itself. */
function StartForOther(props: { api: Api; marinaId: string; needsEmployee: boolean; busy: boolean; onStart: (v: { taskId?: string; workOrderId?: string; employeeId?: string }) => void }) {
  const { t } = useTranslation();
  const employees = useEmployees(props.api, props.marinaId);
  const orders = useOpenWorkOrders(props.api, props.marinaId);
  const [employee, setEmployee] = useState<string | null>(null);
  const [order, setOrder] = useState<string | null>(null);
  const [task, setTask] = useState<string | null>(null);
  const tasks = useTasks(props.api, props.marinaId, order ?? "");
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <form
        style={FORM_CONTRAST}
      onSubmit={(e) => {
        e.preventDefault();
        const errs: Record<string, string> = {};
        if (props.needsEmployee && employee === null) errs.employee = t("yard.common.required");
        if (order === null) errs.order = t("yard.common.required");
        setErrors(errs);
        if (Object.keys(errs).length > 0) return;
        props.onStart({ employeeId: employee ?? undefined, workOrderId: task === null ? (order ?? undefined) : undefined, taskId: task ?? undefined });
      }}
    >
      <Group align="flex-end" gap="sm" wrap="wrap">
        <Select
          label={t("yard.timer.employee")}
          data={(employees.data?.items ?? []).filter((x) => x.active).map((x) => ({ value: x.id, label: `${x.last_name} ${x.first_name}` }))}
          value={employee}
          onChange={setEmployee}
          searchable
          withAsterisk={props.needsEmployee}
          error={errors.employee}
          w={220}
        />
        <Select
          label={t("yard.timer.order")}
          data={(orders.data?.items ?? []).map((o) => ({ value: o.id, label: `${o.number} · ${o.vessel_name ?? ""}` }))}
          value={order}
          onChange={(v) => {
            setOrder(v);
            setTask(null);
          }}
          searchable
          withAsterisk
          error={errors.order}
          w={240}
        />
        <Select
          label={t("yard.timer.task")}
          data={order === null ? [] : (tasks.data?.items ?? []).filter((x) => x.status !== "done" && x.status !== "cancelled").map((x) => ({ value: x.id, label: x.title }))}
          value={task}
          onChange={setTask}
          disabled={order === null}
          clearable
          w={240}
        />
        <Button type="submit" loading={props.busy}>
          {t("yard.timer.start")}
        </Button>
      </Group>
    </form>
  );
}

const ENTRY_FIELDS = ["employee_id", "work_order_id", "task_id", "work_date", "hours_milli", "note"] as const;

/** Hours written by hand for a day already worked: the worker's own, or the crew's for the office. */
function ManualEntry({ api, marinaId, manager, onClose }: Props & { onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const work = useMyWork(api, marinaId);
  const employees = useEmployees(api, marinaId);
  const orders = useOpenWorkOrders(api, marinaId);
  const action = useActionKey();
  const create = useCreateTimeEntry(api, marinaId, action);
  const today = work.data?.today;
  const blank = { employee: null as string | null, order: null as string | null, task: null as string | null, date: "", hours: "", note: "" };
  const [f, setF] = useState(blank);
  const tasks = useTasks(api, marinaId, f.order ?? "");
  const [errors, setErrors] = useState<Record<string, string>>({});
  // A change takes the complaints away; the next try checks again.
  const put = (patch: Partial<typeof f>) => {
    setF({ ...f, ...patch });
    setErrors({});
  };
  const needsEmployee = manager && work.data !== undefined && work.data.employee_id === undefined;
  const date = f.date || today || "";
  return (
    <Modal opened onClose={onClose} title={t("yard.entry.title")} size="lg" centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        noValidate
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const errs: Record<string, string> = {};
          const hours = parseHours(f.hours);
          if (needsEmployee && f.employee === null) errs.employee_id = t("yard.common.required");
          if (f.order === null) errs.work_order_id = t("yard.common.required");
          if (hours === undefined) errs.hours_milli = t("yard.common.badHours");
          else if (hours % 250 !== 0) errs.hours_milli = t("yard.entry.quarterHours");
          if (date === "") errs.work_date = t("yard.common.required");
          else if (today !== undefined && date > today) errs.work_date = t("yard.entry.future");
          setErrors(errs);
          if (Object.keys(errs).length > 0) return;
          create.mutate(
            {
              employee_id: f.employee ?? undefined,
              work_order_id: f.order ?? undefined,
              task_id: f.task ?? undefined,
              work_date: date,
              hours_milli: hours,
              note: f.note.trim() || undefined,
            },
            {
              onSuccess: (r) => {
                notifications.show({ color: "green", message: t("yard.entry.saved", { hours: fmt.hours(r.hours_milli), date: fmt.date(r.work_date) }) });
                onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ENTRY_FIELDS, setFieldErrors: setErrors }),
            },
          );
        }}
      >
        <Stack gap="sm">
          {manager && (
            <Select
              label={t("yard.timer.employee")}
              data={(employees.data?.items ?? []).filter((x) => x.active).map((x) => ({ value: x.id, label: `${x.last_name} ${x.first_name}` }))}
              value={f.employee}
              onChange={(v) => put({ employee: v })}
              searchable
              clearable={!needsEmployee}
              withAsterisk={needsEmployee}
              error={errors.employee_id}
            />
          )}
          <Select
            label={t("yard.timer.order")}
            data={(orders.data?.items ?? []).map((o) => ({ value: o.id, label: `${o.number} · ${o.vessel_name ?? ""}` }))}
            value={f.order}
            onChange={(v) => put({ order: v, task: null })}
            searchable
            withAsterisk
            error={errors.work_order_id}
          />
          <Select
            label={t("yard.timer.task")}
            data={f.order === null ? [] : (tasks.data?.items ?? []).filter((x) => x.status !== "cancelled").map((x) => ({ value: x.id, label: x.title }))}
            value={f.task}
            onChange={(v) => put({ task: v })}
            disabled={f.order === null}
            clearable
            error={errors.task_id}
          />
          <Group grow gap="sm" align="flex-start">
            <TextInput type="date" label={t("yard.timesheet.date")} value={date} max={today} onChange={(e) => put({ date: e.currentTarget.value })} withAsterisk error={errors.work_date} />
            <TextInput
              label={t("yard.task.hours")}
              value={f.hours}
              onChange={(e) => put({ hours: e.currentTarget.value })}
              inputMode="decimal"
              placeholder="7,5"
              withAsterisk
              error={errors.hours_milli}
            />
          </Group>
          <TextInput label={t("yard.timesheet.note")} value={f.note} onChange={(e) => put({ note: e.currentTarget.value })} maxLength={500} error={errors.note} />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("yard.entry.record")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function Entries({ api, marinaId, manager, search, setSearch }: Props) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const status = search.ts ?? "submitted";
  const pages = useCursorPages(search.cursor, (c) => setSearch({ cursor: c }), status);
  const entries = useTimesheets(api, marinaId, status, pages.cursor);
  const employees = useEmployees(api, marinaId);
  const approve = useApproveEntries(api, marinaId);
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [rejecting, setRejecting] = useState<Timesheet>();
  const [correcting, setCorrecting] = useState<Timesheet>();
  const [voiding, setVoiding] = useState<Timesheet>();
  const [recording, setRecording] = useState(false);
  const nameOf = (id: string) => {
    const e = employees.data?.items.find((x) => x.id === id);
    return e ? `${e.last_name} ${e.first_name}` : id;
  };
  const rows = entries.data?.items ?? [];
  const approvable = rows.filter((r) => r.status === "submitted");
  const chosen = approvable.filter((r) => picked.has(r.id));

  return (
    <Stack gap="sm">
      <Group justify="space-between" align="flex-end" wrap="wrap">
        <Title order={2} size="h4">
          {t("yard.timesheet.title")}
        </Title>
        <Group align="flex-end" gap="sm">
          <Select
            label={t("yard.common.status")}
            data={TIMESHEET_STATUSES.map((s) => ({ value: s, label: t(`yard.timesheetStates.${s}`) }))}
            value={status}
            onChange={(v) => {
              setPicked(new Set());
              setSearch({ ts: (v as TimesheetStatusFilter | null) ?? undefined, cursor: undefined });
            }}
            allowDeselect={false}
            w={180}
          />
          <Button variant="default" onClick={() => setRecording(true)}>
            {t("yard.entry.open")}
          </Button>
          {manager && (
            <Button
              disabled={chosen.length === 0}
              loading={approve.isPending}
              onClick={() =>
                approve.mutate(
                  chosen.map((r) => ({ id: r.id, version: r.version })),
                  {
                    onSuccess: (r) => {
                      setPicked(new Set());
                      notifications.show({ color: "green", message: t("yard.timesheet.approved", { count: r.items.length }) });
                    },
                    onError: (err) => handleProblem(t, err, { onReload: () => void entries.refetch() }),
                  },
                )
              }
            >
              {t("yard.timesheet.approve", { count: chosen.length })}
            </Button>
          )}
        </Group>
      </Group>
      {entries.isPending ? (
        <LoadingRows rows={4} />
      ) : entries.isError ? (
        <ErrorState error={entries.error} onRetry={() => void entries.refetch()} />
      ) : rows.length === 0 ? (
        <EmptyState title={t("yard.timesheet.none")} />
      ) : (
        <Scroll minWidth={600} label={t("yard.timesheet.title")}>
          <Table aria-label={t("yard.timesheet.title")} verticalSpacing={4}>
            <Table.Thead>
              <Table.Tr>
                {manager && (
                  <Table.Th w={40}>
                    <Checkbox
                      aria-label={t("yard.timesheet.pickAll")}
                      checked={approvable.length > 0 && chosen.length === approvable.length}
                      indeterminate={chosen.length > 0 && chosen.length < approvable.length}
                      disabled={approvable.length === 0}
                      onChange={(e) => setPicked(e.currentTarget.checked ? new Set(approvable.map((r) => r.id)) : new Set())}
                    />
                  </Table.Th>
                )}
                <Table.Th>{t("yard.timesheet.date")}</Table.Th>
                <Table.Th>{t("yard.timer.employee")}</Table.Th>
                <Table.Th>{t("yard.timer.order")}</Table.Th>
                <Table.Th ta="right">{t("yard.task.hours")}</Table.Th>
                <Table.Th>{t("yard.common.status")}</Table.Th>
                <Table.Th>{t("yard.timesheet.note")}</Table.Th>
                {manager && <Table.Th />}
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {rows.map((r) => (
                <Table.Tr key={r.id}>
                  {manager && (
                    <Table.Td>
                      <Checkbox
                        aria-label={t("yard.timesheet.pick", { name: nameOf(r.employee_id), date: fmt.date(r.work_date) })}
                        checked={picked.has(r.id)}
                        disabled={r.status !== "submitted"}
                        onChange={(e) => {
                          const next = new Set(picked);
                          if (e.currentTarget.checked) next.add(r.id);
                          else next.delete(r.id);
                          setPicked(next);
                        }}
                      />
                    </Table.Td>
                  )}
                  <Table.Td>{fmt.date(r.work_date)}</Table.Td>
                  <Table.Td>{nameOf(r.employee_id)}</Table.Td>
                  <Table.Td>{r.work_order_number ?? "—"}</Table.Td>
                  <Table.Td ta="right">{fmt.hours(r.hours_milli)}</Table.Td>
                  <Table.Td>
                    <StateBadge state={r.status} label={t(`yard.timesheetStates.${r.status}`)} />
                    {r.late && ` ${t("yard.common.late")}`}
                  </Table.Td>
                  <Table.Td>
                    <Text size="xs">{r.reject_reason ?? r.note}</Text>
                  </Table.Td>
                  {manager && (
                    <Table.Td>
                      <Group gap={2} wrap="nowrap">
                        {(r.status === "submitted" || r.status === "rejected") && (
                          <Button size="compact-xs" variant="subtle" onClick={() => setCorrecting(r)} aria-label={t("yard.timesheet.correctOf", { name: nameOf(r.employee_id), date: fmt.date(r.work_date) })}>
                            {t("yard.timesheet.correct")}
                          </Button>
                        )}
                        {r.status === "submitted" && (
                          <Button size="compact-xs" variant="subtle" color="red" onClick={() => setRejecting(r)}>
                            {t("yard.timesheet.reject")}
                          </Button>
                        )}
                        {r.status === "approved" && !r.voids_id && (
                          <Button size="compact-xs" variant="subtle" color="red" onClick={() => setVoiding(r)} aria-label={t("yard.timesheet.voidOf", { name: nameOf(r.employee_id), date: fmt.date(r.work_date) })}>
                            {t("yard.timesheet.void")}
                          </Button>
                        )}
                      </Group>
                    </Table.Td>
                  )}
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Scroll>
      )}
      <CursorPager page={pages.page} hasNext={!!entries.data?.next_cursor} onPrevious={pages.previous} onNext={() => entries.data?.next_cursor && pages.next(entries.data.next_cursor)} busy={entries.isFetching} />
      {recording && <ManualEntry api={api} marinaId={marinaId} manager={manager} search={search} setSearch={setSearch} onClose={() => setRecording(false)} />}
      {rejecting && <RejectDialog api={api} marinaId={marinaId} entry={rejecting} onClose={() => setRejecting(undefined)} />}
      {correcting && <CorrectDialog api={api} marinaId={marinaId} entry={correcting} onClose={() => setCorrecting(undefined)} />}
      {voiding && <VoidDialog api={api} marinaId={marinaId} entry={voiding} onClose={() => setVoiding(undefined)} />}
    </Stack>
  );
}

function RejectDialog({ api, marinaId, entry, onClose }: { api: Api; marinaId: string; entry: Timesheet; onClose: () => void }) {
  const { t } = useTranslation();
  const [reason, setReason] = useState("");
  const [error, setError] = useState<string>();
  const reject = useRejectEntry(api, marinaId);
  return (
    <Modal opened onClose={onClose} title={t("yard.timesheet.rejectTitle")} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          if (reason.trim() === "") return setError(t("yard.common.reasonRequired"));
          reject.mutate({ entry, reason: reason.trim() }, { onSuccess: onClose, onError: (err) => handleProblem(t, err) });
        }}
      >
        <Stack>
          <TextInput label={t("yard.common.reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} withAsterisk error={error} maxLength={500} data-autofocus />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color="red" loading={reject.isPending}>
              {t("yard.timesheet.reject")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

/** A submitted or sent-back entry corrected: its day, its hours, its note; it goes back to be approved. */
function CorrectDialog({ api, marinaId, entry, onClose }: { api: Api; marinaId: string; entry: Timesheet; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const [date, setDate] = useState(entry.work_date);
  const [hours, setHours] = useState(new Intl.NumberFormat(fmt.locale, { maximumFractionDigits: 3, useGrouping: false }).format(entry.hours_milli / 1000));
  const [note, setNote] = useState(entry.note);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const update = useUpdateEntry(api, marinaId);
  return (
    <Modal opened onClose={onClose} title={t("yard.timesheet.correctTitle")} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const milli = parseHours(hours);
          if (milli === undefined) return setErrors({ hours_milli: t("yard.common.badHours") });
          // The hours go only when they changed: an entry timed from a start to an end keeps its interval otherwise.
          update.mutate(
            { entry, patch: { work_date: date, note: note.trim(), ...(milli !== entry.hours_milli ? { hours_milli: milli } : {}) } },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("yard.timesheet.corrected") });
                onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["work_date", "hours_milli", "note", "started_at", "ended_at"], setFieldErrors: setErrors, onReload: onClose }),
            },
          );
        }}
      >
        <Stack>
          <Group grow align="flex-start">
            <TextInput type="date" label={t("yard.timesheet.date")} value={date} onChange={(e) => setDate(e.currentTarget.value)} error={errors.work_date} withAsterisk />
            <TextInput label={t("yard.task.hours")} value={hours} onChange={(e) => setHours(e.currentTarget.value)} error={errors.hours_milli ?? errors.started_at ?? errors.ended_at} withAsterisk inputMode="decimal" data-autofocus />
          </Group>
          <TextInput label={t("yard.timesheet.note")} value={note} onChange={(e) => setNote(e.currentTarget.value)} error={errors.note} maxLength={500} />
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

/** An approved entry voided, with the reason: its hours leave the work order's account. */
function VoidDialog({ api, marinaId, entry, onClose }: { api: Api; marinaId: string; entry: Timesheet; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const [reason, setReason] = useState("");
  const [error, setError] = useState<string>();
  const cancel = useVoidEntry(api, marinaId);
  return (
    <Modal opened onClose={onClose} title={t("yard.timesheet.voidTitle")} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          if (reason.trim() === "") return setError(t("yard.common.reasonRequired"));
          cancel.mutate(
            { entry, reason: reason.trim() },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("yard.timesheet.voided") });
                onClose();
              },
              onError: (err) => handleProblem(t, err, { onReload: onClose }),
            },
          );
        }}
      >
        <Stack>
          <Text size="sm">{t("yard.timesheet.voidText", { hours: fmt.hours(entry.hours_milli), date: fmt.date(entry.work_date) })}</Text>
          <TextInput label={t("yard.common.reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} withAsterisk error={error} maxLength={500} data-autofocus />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color="red" loading={cancel.isPending}>
              {t("yard.timesheet.void")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
