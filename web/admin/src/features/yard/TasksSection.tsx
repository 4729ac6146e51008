// The tasks of a work order: their progress and hours, what each waits for, a photo taken on the
// phone, a task renamed, re-estimated, moved to another status or deleted, and a new task added by
// the office.
import { Button, FileButton, Group, Menu, Modal, MultiSelect, NumberInput, Progress, Select, Stack, Table, Text, TextInput, UnstyledButton, VisuallyHidden } from "@mantine/core";
import { IconCamera, IconDots } from "@tabler/icons-react";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { Confirm } from "@vorlo/shared/ui/dialogs";
import { handleProblem, problemOf } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { taskFileLink, useCreateTask, useDeleteTask, useSetDependencies, useUpdateTask, useTaskFiles, useTaskProgress, useTasks, useUploadPhoto, type WorkOrder, type WorkTask } from "./api";
import { StateBadge, useFormat, FORM_CONTRAST, Scroll } from "./common";
import { parseHours } from "./model";

export function TasksSection({ api, marinaId, order, manager }: { api: Api; marinaId: string; order: WorkOrder; manager: boolean }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const tasks = useTasks(api, marinaId, order.id);
  const progressKey = useActionKey();
  const progress = useTaskProgress(api, marinaId, progressKey);
  const photoKey = useActionKey();
  const upload = useUploadPhoto(api, marinaId, photoKey);
  const [editing, setEditing] = useState<{ task: WorkTask; what: "progress" | "deps" | "edit" }>();
  const [removing, setRemoving] = useState<WorkTask>();
  const remove = useDeleteTask(api, marinaId);
  const [filesOf, setFilesOf] = useState<WorkTask>();

  if (tasks.isPending) return <LoadingRows rows={4} />;
  if (tasks.isError) return <ErrorState error={tasks.error} onRetry={() => void tasks.refetch()} />;
  const list = tasks.data.items;
  const titleOf = (id: string) => list.find((x) => x.id === id)?.title ?? id;

  const mark = (task: WorkTask, body: { progress_bp?: number; done?: boolean }) =>
    progress.mutate(
      { taskId: task.id, body },
      { onSuccess: () => notifications.show({ color: "green", message: t("yard.task.saved") }), onError: (err) => handleProblem(t, err) },
    );

  return (
    <Stack gap="md">
      {list.length === 0 ? (
        <EmptyState title={t("yard.task.none")} hint={t("yard.task.noneHint")} />
      ) : (
        <Scroll minWidth={640} label={t("yard.order.tabs.tasks")}>
          <Table aria-label={t("yard.order.tabs.tasks")} verticalSpacing={6}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("yard.task.title")}</Table.Th>
                <Table.Th>{t("yard.common.status")}</Table.Th>
                <Table.Th w={160}>{t("yard.task.progress")}</Table.Th>
                <Table.Th ta="right">{t("yard.task.hours")}</Table.Th>
                <Table.Th>{t("yard.task.dependsOn")}</Table.Th>
                <Table.Th>
                  <VisuallyHidden>{t("yard.common.actions")}</VisuallyHidden>
                </Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {list.map((task) => (
                <Table.Tr key={task.id} data-testid={`task-${task.seq}`}>
                  <Table.Td>{task.title}</Table.Td>
                  <Table.Td>
                    <StateBadge state={task.status} label={t(`yard.taskStates.${task.status}`)} />
                  </Table.Td>
                  <Table.Td>
                    <Group gap={6} wrap="nowrap">
                      <Progress value={task.progress_bp / 100} style={{ flex: 1 }} aria-label={t("yard.task.progressOf", { title: task.title })} />
                      <Text size="xs">{fmt.percent(task.progress_bp)}</Text>
                    </Group>
                  </Table.Td>
                  <Table.Td ta="right">
                    <Text size="sm" style={{ whiteSpace: "nowrap" }}>
                      {fmt.hours(task.hours_approved_milli)} / {fmt.hours(task.estimated_hours_milli)}
                    </Text>
                  </Table.Td>
                  <Table.Td>
                    <Text size="xs">{task.depends_on.map(titleOf).join(", ") || "—"}</Text>
                  </Table.Td>
                  <Table.Td>
                    <Group gap={4} wrap="nowrap">
                      <FileButton
                        accept="image/jpeg,image/png"
                        capture="environment"
                        onChange={(file) =>
                          file &&
                          upload.mutate(
                            { taskId: task.id, file },
                            { onSuccess: () => notifications.show({ color: "green", message: t("yard.task.photoSaved") }), onError: (err) => handleProblem(t, err) },
                          )
                        }
                      >
                        {(p) => (
                          <UnstyledButton {...p} aria-label={t("yard.task.photo", { title: task.title })} p={4}>
                            <IconCamera size={18} />
                          </UnstyledButton>
                        )}
                      </FileButton>
                      <Menu position="bottom-end" withinPortal>
                        <Menu.Target>
                          <UnstyledButton aria-label={t("yard.task.menu", { title: task.title })} p={4}>
                            <IconDots size={18} />
                          </UnstyledButton>
                        </Menu.Target>
                        <Menu.Dropdown>
                          <Menu.Item onClick={() => setEditing({ task, what: "progress" })}>{t("yard.task.setProgress")}</Menu.Item>
                          {task.status !== "done" && <Menu.Item onClick={() => mark(task, { done: true })}>{t("yard.task.markDone")}</Menu.Item>}
                          {manager && <Menu.Item onClick={() => setEditing({ task, what: "edit" })}>{t("yard.task.edit")}</Menu.Item>}
                          {manager && <Menu.Item onClick={() => setEditing({ task, what: "deps" })}>{t("yard.task.editDeps")}</Menu.Item>}
                          <Menu.Item onClick={() => setFilesOf(task)}>{t("yard.task.files")}</Menu.Item>
                          {manager && (
                            <Menu.Item color="red.8" onClick={() => setRemoving(task)}>
                              {t("yard.task.remove")}
                            </Menu.Item>
                          )}
                        </Menu.Dropdown>
                      </Menu>
                    </Group>
                  </Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Scroll>
      )}
      {manager && <NewTaskForm api={api} marinaId={marinaId} order={order} />}
      {editing?.what === "progress" && (
        <ProgressDialog
          task={editing.task}
          onClose={() => setEditing(undefined)}
          onSave={(bp) => {
            mark(editing.task, { progress_bp: bp });
            setEditing(undefined);
          }}
        />
      )}
      {editing?.what === "deps" && <DepsDialog api={api} marinaId={marinaId} task={editing.task} all={list} onClose={() => setEditing(undefined)} />}
      {editing?.what === "edit" && <EditTaskDialog api={api} marinaId={marinaId} task={editing.task} onClose={() => setEditing(undefined)} />}
      <Confirm
        opened={removing !== undefined}
        title={t("yard.task.removeTitle")}
        body={t("yard.task.removeBody", { title: removing?.title ?? "" })}
        action={t("yard.task.remove")}
        busy={remove.isPending}
        onClose={() => setRemoving(undefined)}
        onConfirm={() =>
          removing &&
          remove.mutate(removing, {
            onSuccess: () => {
              notifications.show({ color: "green", message: t("yard.task.removed") });
              setRemoving(undefined);
            },
            onError: (err) => {
              setRemoving(undefined);
              // The server's refusal names no reason beyond a conflict: say what it can be.
              if (problemOf(err).status === 409) notifications.show({ color: "red", title: t("yard.task.removeRefusedTitle"), message: t("yard.task.removeRefused") });
              else handleProblem(t, err, { onReload: () => void tasks.refetch() });
            },
          })
        }
      />
      {filesOf && <FilesDialog api={api} marinaId={marinaId} task={filesOf} onClose={() => setFilesOf(undefined)} />}
    </Stack>
  );
}

function NewTaskForm({ api, marinaId, order }: { api: Api; marinaId: string; order: WorkOrder }) {
  const { t } = useTranslation();
  const [title, setTitle] = useState("");
  const [hours, setHours] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const action = useActionKey();
  const create = useCreateTask(api, marinaId, action);
  return (
    <form
        style={FORM_CONTRAST}
      onSubmit={(e) => {
        e.preventDefault();
        const errs: Record<string, string> = {};
        if (title.trim() === "") errs.title = t("yard.common.required");
        const milli = hours.trim() === "" ? undefined : parseHours(hours);
        if (hours.trim() !== "" && milli === undefined) errs.estimated_hours_milli = t("yard.common.badHours");
        setErrors(errs);
        if (Object.keys(errs).length > 0) return;
        create.mutate(
          { workOrderId: order.id, body: { title: title.trim(), estimated_hours_milli: milli } },
          {
            onSuccess: () => {
              setTitle("");
              setHours("");
            },
            onError: (err) => handleProblem(t, err, { fields: ["title", "estimated_hours_milli"], setFieldErrors: setErrors }),
          },
        );
      }}
    >
      <Group align="flex-end" gap="sm" wrap="wrap">
        <TextInput label={t("yard.task.newTitle")} value={title} onChange={(e) => setTitle(e.currentTarget.value)} error={errors.title} withAsterisk w={280} maxLength={200} />
        <TextInput label={t("yard.task.estimate")} value={hours} onChange={(e) => setHours(e.currentTarget.value)} error={errors.estimated_hours_milli} w={140} inputMode="decimal" />
        <Button type="submit" variant="light" loading={create.isPending}>
          {t("yard.task.add")}
        </Button>
      </Group>
    </form>
  );
}

const TASK_STATES = ["todo", "in_progress", "done", "cancelled"] as const;

/** The hours of an estimate as typed: empty or zero is none, else up to three decimals. */
function estimateOf(text: string): number | undefined {
  const s = text.trim();
  if (s === "" || /^0+([.,]0*)?$/.test(s)) return 0;
  return parseHours(s);
}

/** An estimate as the field shows it, exact to the thousandth of an hour the server keeps. */
function hoursText(milli: number, locale: string): string {
  if (milli <= 0) return "";
  const whole = Math.floor(milli / 1000);
  const frac = String(milli % 1000).padStart(3, "0").replace(/0+$/, "");
  return frac === "" ? String(whole) : `${whole}${locale.startsWith("it") ? "," : "."}${frac}`;
}

function EditTaskDialog({ api, marinaId, task, onClose }: { api: Api; marinaId: string; task: WorkTask; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const update = useUpdateTask(api, marinaId);
  const [title, setTitle] = useState(task.title);
  const [hours, setHours] = useState(hoursText(task.estimated_hours_milli, fmt.locale));
  const [status, setStatus] = useState<WorkTask["status"]>(task.status);
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal opened onClose={onClose} title={t("yard.task.editTitle")} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const errs: Record<string, string> = {};
          if (title.trim() === "") errs.title = t("yard.common.required");
          const milli = estimateOf(hours);
          if (milli === undefined) errs.estimated_hours_milli = t("yard.common.badHours");
          setErrors(errs);
          if (milli === undefined || Object.keys(errs).length > 0) return;
          // Only what changed is sent, so an untouched field never overwrites another desk's edit.
          const patch: { title?: string; estimated_hours_milli?: number; status?: WorkTask["status"] } = {};
          if (title.trim() !== task.title) patch.title = title.trim();
          if (milli !== task.estimated_hours_milli) patch.estimated_hours_milli = milli;
          if (status !== task.status) patch.status = status;
          if (Object.keys(patch).length === 0) {
            onClose();
            return;
          }
          update.mutate(
            { task, patch },
            {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("yard.task.saved") });
                onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["title", "estimated_hours_milli", "status"], setFieldErrors: setErrors, onReload: onClose }),
            },
          );
        }}
      >
        <Stack>
          <TextInput
            label={t("yard.task.title")}
            value={title}
            onChange={(e) => {
              setTitle(e.currentTarget.value);
              setErrors((x) => ({ ...x, title: "" }));
            }}
            error={errors.title}
            withAsterisk
            maxLength={200}
            data-autofocus
          />
          <TextInput
            label={t("yard.task.estimate")}
            value={hours}
            onChange={(e) => {
              setHours(e.currentTarget.value);
              setErrors((x) => ({ ...x, estimated_hours_milli: "" }));
            }}
            error={errors.estimated_hours_milli}
            inputMode="decimal"
          />
          <Select
            label={t("yard.common.status")}
            data={TASK_STATES.map((s) => ({ value: s, label: t(`yard.taskStates.${s}`) }))}
            value={status}
            onChange={(v) => v && setStatus(v as WorkTask["status"])}
            allowDeselect={false}
            error={errors.status}
            description={t("yard.task.statusHint")}
            comboboxProps={{ withinPortal: true }}
          />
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

function ProgressDialog({ task, onClose, onSave }: { task: WorkTask; onClose: () => void; onSave: (bp: number) => void }) {
  const { t } = useTranslation();
  const [pct, setPct] = useState<number | string>(task.progress_bp / 100);
  return (
    <Modal opened onClose={onClose} title={t("yard.task.setProgress")} centered>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const n = typeof pct === "number" ? pct : Number(pct);
          if (Number.isFinite(n) && n >= 0 && n <= 100) onSave(Math.round(n * 100));
        }}
      >
        <Stack>
          <Text size="sm">{task.title}</Text>
          <NumberInput label={t("yard.task.progressPct")} value={pct} onChange={setPct} min={0} max={100} step={5} suffix=" %" data-autofocus />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit">{t("yard.common.save")}</Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function DepsDialog({ api, marinaId, task, all, onClose }: { api: Api; marinaId: string; task: WorkTask; all: WorkTask[]; onClose: () => void }) {
  const { t } = useTranslation();
  const [deps, setDeps] = useState(task.depends_on);
  const [error, setError] = useState<string>();
  const save = useSetDependencies(api, marinaId);
  return (
    <Modal opened onClose={onClose} title={t("yard.task.editDeps")} centered>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          save.mutate(
            { task, dependsOn: deps },
            { onSuccess: onClose, onError: (err) => handleProblem(t, err, { fields: ["depends_on"], setFieldErrors: (f) => setError(f.depends_on) }) },
          );
        }}
      >
        <Stack>
          <Text size="sm">{task.title}</Text>
          <MultiSelect
            label={t("yard.task.dependsOn")}
            data={all.filter((x) => x.id !== task.id).map((x) => ({ value: x.id, label: x.title }))}
            value={deps}
            onChange={setDeps}
            error={error}
            comboboxProps={{ withinPortal: true }}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={save.isPending}>
              {t("yard.common.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function FilesDialog({ api, marinaId, task, onClose }: { api: Api; marinaId: string; task: WorkTask; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const files = useTaskFiles(api, marinaId, task.id, true);
  return (
    <Modal opened onClose={onClose} title={t("yard.task.filesOf", { title: task.title })} centered>
      {files.isPending ? (
        <LoadingRows rows={2} />
      ) : files.isError ? (
        <ErrorState error={files.error} />
      ) : files.data.items.length === 0 ? (
        <EmptyState title={t("yard.task.noFiles")} />
      ) : (
        <Stack gap={4}>
          {files.data.items.map((f) => (
            <Button
              key={f.file_id}
              variant="subtle"
              justify="flex-start"
              onClick={() =>
                void taskFileLink(api, marinaId, task.id, f.file_id).then(
                  (url) => window.open(url, "_blank", "noopener"),
                  (err: unknown) => handleProblem(t, err),
                )
              }
            >
              {t(`yard.fileKinds.${f.kind}`, { defaultValue: f.kind })} · {fmt.date(f.created_at)}
            </Button>
          ))}
        </Stack>
      )}
    </Modal>
  );
}
