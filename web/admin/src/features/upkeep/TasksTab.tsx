// Maintenance tasks: the list by state, a new task, and the open task in a drawer with the steps
// its state allows (schedule, start, complete, release, cancel), its photos and files.
import { Anchor, Button, Drawer, FileButton, Group, NumberInput, Select, Stack, Text, TextInput, Textarea } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { Modal } from "@mantine/core";
import { useState, type ReactNode } from "react";
import { useDebouncedValue } from "@mantine/hooks";
import { useTranslation } from "react-i18next";
import { PHOTO_TYPES, taskFileLink, useBerthChoices, useCreateTask, useEquipment, useTask, useTasks, useTaskStep, useUploadTaskFile, type MaintenanceTask, type TaskStep } from "./api";
import { ReasonDialog, StatusBadge } from "./parts";
import { TASK_STATUSES, type UpkeepSearch } from "./search";

interface TabProps {
  api: Api;
  marinaId: string;
  search: UpkeepSearch;
  setSearch: (patch: Partial<UpkeepSearch>) => void;
}

export const PRIORITIES = ["low", "normal", "high", "urgent"] as const;

export function TasksTab(props: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), props.search.status ?? "");
  const list = useTasks(props.api, props.marinaId, { status: props.search.status, cursor: pages.cursor });
  const [creating, setCreating] = useState(false);
  const columns: Column<MaintenanceTask>[] = [
    { id: "title", header: t("upkeep.tasks.title"), cell: (x) => x.title },
    { id: "element", header: t("upkeep.tasks.element"), cell: (x) => x.element?.code ?? "—", wide: true },
    { id: "priority", header: t("upkeep.tasks.priority"), cell: (x) => t(`upkeep.priorities.${x.priority}`), wide: true },
    {
      id: "due",
      header: t("upkeep.tasks.due"),
      cell: (x) => (
        <Text span size="sm" c={x.overdue ? "red.8" : undefined} fw={x.overdue ? 600 : undefined}>
          {fmt.date(x.due_on)}
          {x.overdue ? ` · ${t("upkeep.tasks.overdue")}` : ""}
        </Text>
      ),
    },
    { id: "status", header: t("upkeep.tasks.status"), cell: (x) => <StatusBadge status={x.status} label={t(`upkeep.taskStatuses.${x.status}`)} /> },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between" align="flex-end" wrap="wrap">
        <Select
          label={t("upkeep.tasks.status")}
          w={200}
          clearable
          placeholder={t("upkeep.all")}
          value={props.search.status ?? null}
          data={TASK_STATUSES.map((s) => ({ value: s, label: t(`upkeep.taskStatuses.${s}`) }))}
          onChange={(v) => props.setSearch({ status: (v ?? undefined) as UpkeepSearch["status"] })}
        />
        <Button onClick={() => setCreating(true)}>{t("upkeep.tasks.new")}</Button>
      </Group>
      <DataTable
        label={t("upkeep.tasks.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(x) => x.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(x) => props.setSearch({ task: x.id })}
        rowName={(x) => x.title}
        rowTone={(x) => (x.status === "done" || x.status === "cancelled" ? "muted" : undefined)}
        empty={{ title: t("upkeep.tasks.empty"), hint: t("upkeep.tasks.emptyHint") }}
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
      <NewTask {...props} opened={creating} onClose={() => setCreating(false)} />
      <TaskDrawer {...props} taskId={props.search.task} onClose={() => props.setSearch({ task: undefined })} />
    </Stack>
  );
}

/** The element a task is about: a berth found by its code, or a piece of equipment. */
function ElementPicker(props: { api: Api; marinaId: string; value: string; onChange: (v: string, code: string) => void; error?: ReactNode }) {
  const { t } = useTranslation();
  const [search, setSearch] = useState("");
  const [q] = useDebouncedValue(search, 250);
  const berths = useBerthChoices(props.api, props.marinaId, q);
  const equipment = useEquipment(props.api, props.marinaId, undefined);
  const data = [
    { group: t("upkeep.tasks.berths"), items: (berths.data?.items ?? []).map((b) => ({ value: `berth:${b.id}:${b.code}`, label: b.code })) },
    { group: t("upkeep.tabs.equipment"), items: (equipment.data?.items ?? []).map((e) => ({ value: `equipment:${e.id}:${e.code}`, label: `${e.code} · ${e.name}` })) },
  ].filter((g) => g.items.length > 0);
  return (
    <Select
      label={t("upkeep.tasks.element")}
      required
      searchable
      filter={({ options }) => options}
      placeholder={t("upkeep.tasks.elementHint")}
      searchValue={search}
      onSearchChange={setSearch}
      value={props.value || null}
      data={data}
      nothingFoundMessage={t("upkeep.tasks.noElement")}
      error={props.error}
      onChange={(v) => v && props.onChange(v, v.split(":")[2] ?? "")}
    />
  );
}

function NewTask(props: TabProps & { opened: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateTask(props.api, props.marinaId, action);
  const form = useForm({
    initialValues: { title: "", description: "", due_on: "", priority: "normal", element: "" },
    validate: {
      title: (v) => (v.trim() === "" ? t("upkeep.tasks.titleNeeded") : null),
      element: (v) => (v === "" ? t("upkeep.tasks.elementNeeded") : null),
    },
  });
  return (
    <Modal opened={props.opened} onClose={props.onClose} title={t("upkeep.tasks.new")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form noValidate
        onSubmit={form.onSubmit((v) =>
          create.mutate(
            {
              title: v.title.trim(),
              description: v.description.trim() || undefined,
              due_on: v.due_on || undefined,
              priority: v.priority,
              element: { element_type: v.element.split(":")[0] ?? "", element_id: v.element.split(":")[1] ?? "" },
            },
            {
              onSuccess: (task) => {
                form.reset();
                props.onClose();
                notifications.show({ color: "teal", message: t("upkeep.tasks.created", { title: task.title }) });
                props.setSearch({ task: task.id });
              },
              onError: (err) => handleProblem(t, err, { fields: ["title", "description", "due_on", "priority", "element"], setFieldErrors: form.setErrors }),
            },
          ),
        )}
      >
        <Stack gap="sm">
          <TextInput label={t("upkeep.tasks.title")} required data-autofocus {...form.getInputProps("title")} />
          <ElementPicker api={props.api} marinaId={props.marinaId} value={form.values.element} error={form.errors.element} onChange={(v) => form.setFieldValue("element", v)} />
          <Textarea label={t("upkeep.tasks.description")} autosize minRows={2} {...form.getInputProps("description")} />
          <Group grow>
            <TextInput type="date" label={t("upkeep.tasks.due")} {...form.getInputProps("due_on")} />
            <Select
              label={t("upkeep.tasks.priority")}
              allowDeselect={false}
              data={PRIORITIES.map((p) => ({ value: p, label: t(`upkeep.priorities.${p}`) }))}
              {...form.getInputProps("priority")}
            />
          </Group>
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("upkeep.tasks.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

const OUTCOMES = ["ok", "fixed", "needs_followup", "not_done"] as const;

function TaskDrawer(props: TabProps & { taskId: string | undefined; onClose: () => void }) {
  const { t } = useTranslation();
  const task = useTask(props.api, props.marinaId, props.taskId);
  return (
    <Drawer
      opened={props.taskId !== undefined}
      onClose={props.onClose}
      position="right"
      size="lg"
      title={task.data?.title ?? t("upkeep.tasks.task")}
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      {task.error ? (
        <ErrorState error={task.error} onRetry={() => void task.refetch()} />
      ) : task.data === undefined ? (
        <LoadingRows rows={5} />
      ) : (
        <TaskBody {...props} task={task.data} />
      )}
    </Drawer>
  );
}

function TaskBody(props: TabProps & { task: MaintenanceTask }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const x = props.task;
  const action = useActionKey();
  const fileAction = useActionKey();
  const step = useTaskStep(props.api, props.marinaId, action);
  const upload = useUploadTaskFile(props.api, props.marinaId, fileAction);
  const [dialog, setDialog] = useState<"schedule" | "complete" | "cancel">();
  const run = (s: TaskStep, done: string) =>
    step.mutate(
      { task: x, s },
      {
        onSuccess: () => {
          setDialog(undefined);
          notifications.show({ color: "teal", message: t(`upkeep.tasks.steps.${done}`) });
        },
        onError: (err) => handleProblem(t, err),
      },
    );
  const open = x.status === "open";
  const scheduled = x.status === "scheduled";
  const working = x.status === "in_progress";
  const facts: [string, string][] = [
    [t("upkeep.tasks.status"), t(`upkeep.taskStatuses.${x.status}`)],
    [t("upkeep.tasks.priority"), t(`upkeep.priorities.${x.priority}`)],
    [t("upkeep.tasks.due"), fmt.date(x.due_on)],
    [t("upkeep.tasks.element"), x.element?.code ?? "—"],
    [t("upkeep.tasks.source"), t(`upkeep.sources.${x.source}`)],
    [t("upkeep.tasks.scheduled"), x.scheduled_from ? `${fmt.date(x.scheduled_from)} – ${fmt.date(x.scheduled_to)}` : "—"],
  ];
  if (x.outcome) facts.push([t("upkeep.tasks.outcome"), t(`upkeep.outcomes.${x.outcome}`)]);
  if (x.done_at) facts.push([t("upkeep.tasks.doneAt"), fmt.instant(x.done_at)]);
  return (
    <Stack gap="md">
      <dl className="vorlo-facts" data-testid="task-facts" style={{ display: "grid", gridTemplateColumns: "max-content 1fr", gap: "4px 16px", margin: 0 }}>
        {facts.map(([k, v]) => (
          <div key={k} style={{ display: "contents" }}>
            <dt style={{ color: "var(--mantine-color-gray-7)", fontSize: 14 }}>{k}</dt>
            <dd style={{ margin: 0, fontSize: 14 }}>{v}</dd>
          </div>
        ))}
      </dl>
      {x.description && <Text size="sm">{x.description}</Text>}
      {x.outcome_notes && <Text size="sm">{x.outcome_notes}</Text>}
      <Group gap="xs" wrap="wrap">
        {(open || scheduled) && (
          <Button variant={open ? "filled" : "default"} onClick={() => setDialog("schedule")}>
            {t("upkeep.tasks.schedule")}
          </Button>
        )}
        {(open || scheduled) && (
          <Button variant="default" loading={step.isPending && step.variables?.s.step === "start"} onClick={() => run({ step: "start" }, "started")}>
            {t("upkeep.tasks.start")}
          </Button>
        )}
        {(open || scheduled || working) && <Button onClick={() => setDialog("complete")}>{t("upkeep.tasks.complete")}</Button>}
        {(scheduled || working) && x.out_of_service && (
          <Button variant="default" loading={step.isPending && step.variables?.s.step === "release"} onClick={() => run({ step: "release", body: {} }, "released")}>
            {t("upkeep.tasks.release")}
          </Button>
        )}
        {(open || scheduled || working) && (
          <Button variant="default" color="red" onClick={() => setDialog("cancel")}>
            {t("upkeep.tasks.cancel")}
          </Button>
        )}
      </Group>
      <Stack gap={6}>
        <Group justify="space-between">
          <Text fw={600} component="h2" size="md">
            {t("upkeep.tasks.files")}
          </Text>
          <FileButton
            accept={PHOTO_TYPES.join(",")}
            capture="environment"
            onChange={(file) =>
              file &&
              upload.mutate(
                { taskId: x.id, file },
                {
                  onSuccess: () => notifications.show({ color: "teal", message: t("upkeep.tasks.fileAdded") }),
                  onError: (err) => handleProblem(t, err),
                },
              )
            }
          >
            {(p) => (
              <Button {...p} size="xs" variant="default" loading={upload.isPending}>
                {t("upkeep.tasks.addPhoto")}
              </Button>
            )}
          </FileButton>
        </Group>
        {x.files.length === 0 ? (
          <Text size="sm" c="gray.7">
            {t("upkeep.tasks.noFiles")}
          </Text>
        ) : (
          <Stack gap={2} data-testid="task-files">
            {x.files.map((f, i) => (
              <Anchor
                key={f.file_id}
                component="button"
                size="sm"
                ta="left"
                onClick={() =>
                  void taskFileLink(props.api, props.marinaId, x.id, f.file_id).then(
                    (url) => window.open(url, "_blank", "noopener"),
                    (err: unknown) => handleProblem(t, err),
                  )
                }
              >
                {t(`upkeep.fileKinds.${f.kind}`)} {i + 1} · {fmt.instant(f.created_at)}
              </Anchor>
            ))}
          </Stack>
        )}
      </Stack>
      <ScheduleDialog opened={dialog === "schedule"} task={x} busy={step.isPending} onClose={() => setDialog(undefined)} onSubmit={(body) => run({ step: "schedule", body }, "scheduled")} />
      <CompleteDialog opened={dialog === "complete"} busy={step.isPending} onClose={() => setDialog(undefined)} onSubmit={(body) => run({ step: "complete", body }, "completed")} />
      <ReasonDialog
        opened={dialog === "cancel"}
        title={t("upkeep.tasks.cancelTitle")}
        body={t("upkeep.tasks.cancelBody")}
        action={t("upkeep.tasks.cancel")}
        busy={step.isPending}
        onClose={() => setDialog(undefined)}
        onConfirm={(reason) => run({ step: "cancel", body: { reason } }, "cancelled")}
      />
    </Stack>
  );
}

function ScheduleDialog(props: {
  opened: boolean;
  task: MaintenanceTask;
  busy: boolean;
  onClose: () => void;
  onSubmit: (b: { from_night: string; to_night: string; out_of_service?: boolean }) => void;
}) {
  const { t } = useTranslation();
  const due = props.task.due_on ?? "";
  const form = useForm({
    initialValues: { from_night: props.task.scheduled_from ?? due, to_night: props.task.scheduled_to ?? due },
    validate: {
      from_night: (v) => (v === "" ? t("upkeep.tasks.dateNeeded") : null),
      to_night: (v, all) => (v === "" ? t("upkeep.tasks.dateNeeded") : v < all.from_night ? t("upkeep.tasks.dateOrder") : null),
    },
  });
  return (
    <Modal opened={props.opened} onClose={props.onClose} title={t("upkeep.tasks.scheduleTitle")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form noValidate onSubmit={form.onSubmit((v) => props.onSubmit(v))}>
        <Stack gap="sm">
          <Text size="sm">{t("upkeep.tasks.scheduleBody")}</Text>
          <Group grow>
            <TextInput type="date" label={t("upkeep.tasks.fromNight")} required data-autofocus {...form.getInputProps("from_night")} />
            <TextInput type="date" label={t("upkeep.tasks.toNight")} required {...form.getInputProps("to_night")} />
          </Group>
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={props.busy}>
              {t("upkeep.tasks.schedule")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function CompleteDialog(props: {
  opened: boolean;
  busy: boolean;
  onClose: () => void;
  onSubmit: (b: { outcome: string; notes?: string; internal_minutes?: number }) => void;
}) {
  const { t } = useTranslation();
  const form = useForm<{ outcome: string; notes: string; minutes: number | string }>({ initialValues: { outcome: "ok", notes: "", minutes: "" } });
  return (
    <Modal opened={props.opened} onClose={props.onClose} title={t("upkeep.tasks.completeTitle")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form noValidate
        onSubmit={form.onSubmit((v) =>
          props.onSubmit({ outcome: v.outcome, notes: v.notes.trim() || undefined, internal_minutes: typeof v.minutes === "number" ? v.minutes : undefined }),
        )}
      >
        <Stack gap="sm">
          <Select
            label={t("upkeep.tasks.outcome")}
            required
            allowDeselect={false}
            data-autofocus
            data={OUTCOMES.map((o) => ({ value: o, label: t(`upkeep.outcomes.${o}`) }))}
            {...form.getInputProps("outcome")}
          />
          <NumberInput label={t("upkeep.tasks.minutes")} min={0} allowDecimal={false} {...form.getInputProps("minutes")} />
          <Textarea label={t("upkeep.tasks.notes")} autosize minRows={2} {...form.getInputProps("notes")} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={props.busy}>
              {t("upkeep.tasks.complete")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
