// Outgoing webhook endpoints: create one (its signing secret shown once), send a test, rotate the
// secret, pause, delete; and an endpoint's deliveries with their outcome, answer and a redelivery.
import {
  ActionIcon,
  Badge,
  Button,
  Checkbox,
  Code,
  Group,
  Menu,
  Modal,
  Paper,
  ScrollArea,
  SegmentedControl,
  Stack,
  Text,
  TextInput,
  Title,
} from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { IconArrowLeft, IconDots, IconPlus } from "@tabler/icons-react";
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import {
  createWebhookEndpoint,
  keys,
  redeliverWebhook,
  rotateWebhookSecret,
  testWebhookEndpoint,
  useDeleteWebhookEndpoint,
  useEventTypes,
  useUpdateWebhookEndpoint,
  useWebhookDeliveries,
  useWebhookEndpoints,
  type WebhookDelivery,
  type WebhookDeliveryStatus,
  type WebhookEndpoint,
} from "./api";
import { Confirm, handleFormProblem, SecretOnce, SectionHead, useInstant } from "./parts";

export interface WebhooksSearch {
  endpoint?: string;
  status?: WebhookDeliveryStatus;
  cursor?: string;
}

/** Event types grouped by topic, for the endpoint's checklist. */
export function eventsByTopic(types: readonly { type: string; topic: string; public: boolean }[]): [string, string[]][] {
  const groups = new Map<string, string[]>();
  for (const e of types) {
    if (!e.public) continue;
    groups.set(e.topic, [...(groups.get(e.topic) ?? []), e.type]);
  }
  return [...groups.entries()].sort(([a], [b]) => a.localeCompare(b));
}

function CreateDialog(props: {
  api: Api;
  marinaId: string;
  opened: boolean;
  onClose: () => void;
  onSecret: (s: string) => void;
}) {
  const { t } = useTranslation();
  const qc = useQueryClient();
  const action = useActionKey();
  const types = useEventTypes(props.api);
  const [busy, setBusy] = useState(false);
  const form = useForm({
    initialValues: { url: "", description: "", events: [] as string[] },
    validate: {
      url: (v) => (/^https?:\/\/\S+$/.test(v.trim()) ? null : t("settings.webhooks.urlHint")),
      events: (v) => (v.length > 0 ? null : t("settings.webhooks.eventsHint")),
    },
  });
  const m = "settings.webhooks";
  const groups = eventsByTopic(types.data?.items ?? []);
  return (
    <Modal
      closeButtonProps={{ "aria-label": t("common.close") }}
      opened={props.opened}
      onClose={props.onClose}
      title={t(`${m}.createTitle`)}
      centered
      size="lg"
    >
      <form
        className="vorlo-settings-form"
        noValidate
        onSubmit={form.onSubmit(async (v) => {
          setBusy(true);
          try {
            const created = await action.run((key) =>
              createWebhookEndpoint(props.api, props.marinaId, key, {
                url: v.url.trim(),
                description: v.description.trim() || undefined,
                events: v.events,
              }),
            );
            form.reset();
            props.onClose();
            props.onSecret(created.secret);
            await qc.invalidateQueries({ queryKey: keys.webhooks(props.marinaId) });
          } catch (err) {
            handleFormProblem(t, err, {
              fields: ["url", "description", "events"],
              setFieldErrors: form.setErrors,
              byType: {
                invalid_webhook_url: { field: "url", text: "settings.errors.invalidUrl" },
                unknown_event_type: { field: "events", text: "settings.errors.unknownEvent" },
              },
            });
          } finally {
            setBusy(false);
          }
        })}
      >
        <Stack gap="sm">
          <TextInput
            label={t(`${m}.url`)}
            description={t(`${m}.urlHint`)}
            type="url"
            required
            data-autofocus
            {...form.getInputProps("url")}
          />
          <TextInput label={t(`${m}.description`)} {...form.getInputProps("description")} />
          <Checkbox.Group label={t(`${m}.events`)} description={t(`${m}.eventsHint`)} required {...form.getInputProps("events")}>
            <ScrollArea.Autosize mah={260} mt="xs" type="auto">
              <Stack gap="xs" pr="sm">
                {groups.map(([topic, list]) => (
                  <div key={topic}>
                    <Text size="xs" fw={700} c="gray.8" mb={4}>
                      {topic}
                    </Text>
                    <Group gap="md">
                      {list.map((e) => (
                        <Checkbox key={e} value={e} label={e} size="sm" />
                      ))}
                    </Group>
                  </div>
                ))}
              </Stack>
            </ScrollArea.Autosize>
          </Checkbox.Group>
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={busy}>
              {t("settings.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function StatusBadge({ e }: { e: WebhookEndpoint }) {
  const { t } = useTranslation();
  const m = "settings.webhooks";
  if (e.disabled_at)
    return (
      <Badge color="red.9" variant="filled">
        {t(`${m}.disabled`, { count: e.consecutive_failures })}
      </Badge>
    );
  return (
    <Badge color={e.active ? "teal.9" : "gray.7"} variant="filled">
      {e.active ? t(`${m}.active`) : t(`${m}.paused`)}
    </Badge>
  );
}

const DELIVERY_COLOR: Record<WebhookDeliveryStatus, string> = { pending: "violet.9", delivered: "teal.9", failed: "red.9" };

function Deliveries(props: {
  api: Api;
  marinaId: string;
  endpoint: WebhookEndpoint;
  search: WebhooksSearch;
  onSearch: (s: WebhooksSearch) => void;
}) {
  const { t } = useTranslation();
  const qc = useQueryClient();
  const instant = useInstant();
  const action = useActionKey();
  const m = "settings.webhooks";
  const { endpoint, search, onSearch } = props;
  const pages = useCursorPages(search.cursor, (c) => onSearch({ ...search, cursor: c }), `${endpoint.id}:${search.status ?? ""}`);
  const list = useWebhookDeliveries(props.api, props.marinaId, endpoint.id, pages.cursor, search.status);
  const columns: Column<WebhookDelivery>[] = [
    { id: "event", header: t(`${m}.event`), cell: (d) => <Code>{d.event_type}</Code> },
    {
      id: "status",
      header: t(`${m}.filterStatus`),
      cell: (d) => (
        <Badge color={DELIVERY_COLOR[d.status]} variant="filled">
          {t(`${m}.deliveryStatus.${d.status}`)}
        </Badge>
      ),
    },
    { id: "attempts", header: t(`${m}.attempts`), align: "right", wide: true, cell: (d) => d.attempts },
    {
      id: "response",
      header: t(`${m}.response`),
      wide: true,
      cell: (d) => (
        <Text size="xs" c="gray.8" maw={320} style={{ wordBreak: "break-word" }}>
          {[d.last_status_code, d.last_error ?? d.response_excerpt]
            .filter((x) => x !== null && x !== undefined && x !== "")
            .join(" · ") || "—"}
        </Text>
      ),
    },
    { id: "when", header: t(`${m}.when`), wide: true, cell: (d) => instant(d.created_at) },
    {
      id: "redeliver",
      header: "",
      align: "right",
      cell: (d) =>
        d.status === "pending" ? null : (
          <Button
            size="xs"
            variant="default"
            aria-label={`${t(`${m}.redeliver`)}: ${d.event_type}`}
            onClick={async () => {
              try {
                await action.run((key) => redeliverWebhook(props.api, props.marinaId, endpoint.id, d.id, key));
                notifications.show({ color: "teal", message: t(`${m}.redelivered`) });
                await qc.invalidateQueries({ queryKey: keys.deliveries(props.marinaId, endpoint.id) });
              } catch (err) {
                handleProblem(t, err);
              }
            }}
          >
            {t(`${m}.redeliver`)}
          </Button>
        ),
    },
  ];
  return (
    <Paper withBorder p="lg">
      <Stack gap="sm">
        <Group justify="space-between" wrap="wrap">
          <div style={{ minWidth: 0 }}>
            <Title order={2} size="h4" style={{ wordBreak: "break-all" }}>
              {t(`${m}.deliveriesOf`, { url: endpoint.url })}
            </Title>
            <Text size="sm" c="gray.7">
              {t(`${m}.deliveriesIntro`)}
            </Text>
          </div>
          <Button variant="subtle" leftSection={<IconArrowLeft size={16} aria-hidden />} onClick={() => onSearch({})}>
            {t(`${m}.back`)}
          </Button>
        </Group>
        <SegmentedControl
          aria-label={t(`${m}.filterStatus`)}
          value={search.status ?? "all"}
          onChange={(v) => onSearch({ endpoint: endpoint.id, status: v === "all" ? undefined : (v as WebhookDeliveryStatus) })}
          data={[
            { value: "all", label: t(`${m}.allStatuses`) },
            ...(["pending", "delivered", "failed"] as const).map((s) => ({ value: s, label: t(`${m}.deliveryStatus.${s}`) })),
          ]}
          style={{ alignSelf: "flex-start" }}
        />
        <div className="vorlo-settings-table">
          <DataTable
            label={t(`${m}.deliveries`)}
            columns={columns}
            rows={list.data?.items}
            rowKey={(d) => d.id}
            loading={list.isPending}
            error={list.error}
            onRetry={() => void list.refetch()}
            empty={{ title: t(`${m}.noDeliveries`), hint: t(`${m}.noDeliveriesHint`) }}
            footer={
              <CursorPager
                page={pages.page}
                hasNext={!!list.data?.next_cursor}
                busy={list.isFetching}
                onPrevious={pages.previous}
                onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)}
              />
            }
          />
        </div>
      </Stack>
    </Paper>
  );
}

export function WebhooksSection(props: {
  api: Api;
  marinaId: string;
  search: WebhooksSearch;
  onSearch: (s: WebhooksSearch) => void;
}) {
  const { t } = useTranslation();
  const { api, marinaId } = props;
  const qc = useQueryClient();
  const list = useWebhookEndpoints(api, marinaId);
  const update = useUpdateWebhookEndpoint(api, marinaId);
  const del = useDeleteWebhookEndpoint(api, marinaId);
  const testKey = useActionKey();
  const [creating, setCreating] = useState(false);
  // The one place a new signing secret lives, until its dialog closes.
  const [secret, setSecret] = useState<{ value: string; previousUntil?: string } | undefined>();
  const [rotating, setRotating] = useState<WebhookEndpoint | undefined>();
  const [deleting, setDeleting] = useState<WebhookEndpoint | undefined>();
  const instant = useInstant();
  const m = "settings.webhooks";
  const open = list.data?.items.find((e) => e.id === props.search.endpoint);

  const sendTest = async (e: WebhookEndpoint) => {
    try {
      await testKey.run((key) => testWebhookEndpoint(api, marinaId, e.id, key));
      notifications.show({ color: "teal", message: t(`${m}.testSent`) });
      await qc.invalidateQueries({ queryKey: keys.deliveries(marinaId, e.id) });
    } catch (err) {
      handleProblem(t, err);
    }
  };

  const columns: Column<WebhookEndpoint>[] = [
    {
      id: "url",
      header: t(`${m}.url`),
      cell: (e) => (
        <div style={{ minWidth: 0 }}>
          <Text size="sm" fw={600} style={{ wordBreak: "break-all" }}>
            {e.url}
          </Text>
          {e.description && (
            <Text size="xs" c="gray.7">
              {e.description}
            </Text>
          )}
        </div>
      ),
    },
    {
      id: "events",
      header: t(`${m}.events`),
      wide: true,
      cell: (e) => (
        <Text size="xs" title={e.events.join(", ")}>
          {t(`${m}.eventsCount`, { count: e.events.length })}
        </Text>
      ),
    },
    { id: "status", header: t(`${m}.status`), cell: (e) => <StatusBadge e={e} /> },
    { id: "created", header: t("settings.apiKeys.created"), wide: true, cell: (e) => instant(e.created_at) },
    {
      id: "actions",
      header: "",
      align: "right",
      cell: (e) => (
        <Group gap={4} justify="flex-end" wrap="nowrap">
          <Button size="xs" variant="default" onClick={() => void sendTest(e)} aria-label={`${t(`${m}.test`)}: ${e.url}`}>
            {t(`${m}.test`)}
          </Button>
          <Menu position="bottom-end" withinPortal>
            <Menu.Target>
              <ActionIcon variant="subtle" color="gray.8" aria-label={`${t("settings.members.actions")}: ${e.url}`}>
                <IconDots size={18} aria-hidden />
              </ActionIcon>
            </Menu.Target>
            <Menu.Dropdown>
              <Menu.Item onClick={() => props.onSearch({ endpoint: e.id })}>{t(`${m}.open`)}</Menu.Item>
              <Menu.Item onClick={() => setRotating(e)}>{t(`${m}.rotate`)}</Menu.Item>
              <Menu.Item
                onClick={() =>
                  update.mutate(
                    { endpoint: e, patch: { active: !e.active || e.disabled_at !== null } },
                    { onError: (err) => handleProblem(t, err, { onReload: () => void list.refetch() }) },
                  )
                }
              >
                {e.active && !e.disabled_at ? t(`${m}.pause`) : t(`${m}.resume`)}
              </Menu.Item>
              <Menu.Item color="red.8" onClick={() => setDeleting(e)}>
                {t(`${m}.delete`)}
              </Menu.Item>
            </Menu.Dropdown>
          </Menu>
        </Group>
      ),
    },
  ];

  return (
    <Stack gap="md">
      <SectionHead
        intro={t(`${m}.intro`)}
        action={
        <Button leftSection={<IconPlus size={16} aria-hidden />} onClick={() => setCreating(true)}>
          {t(`${m}.create`)}
        </Button>
        }
      />
      <div className="vorlo-settings-table">
        <DataTable
          label={t("settings.sections.webhooks")}
          columns={columns}
          rows={list.data?.items}
          rowKey={(e) => e.id}
          loading={list.isPending}
          error={list.error}
          onRetry={() => void list.refetch()}
          empty={{ title: t(`${m}.empty`), hint: t(`${m}.emptyHint`) }}
          onOpen={(e) => props.onSearch({ endpoint: e.id })}
          rowName={(e) => e.url}
          rowTone={(e) => (e.active && !e.disabled_at ? undefined : "muted")}
        />
      </div>
      {open !== undefined && (
        <Deliveries api={api} marinaId={marinaId} endpoint={open} search={props.search} onSearch={props.onSearch} />
      )}
      <CreateDialog
        api={api}
        marinaId={marinaId}
        opened={creating}
        onClose={() => setCreating(false)}
        onSecret={(s) => setSecret({ value: s })}
      />
      <SecretOnce
        title={t(`${m}.secretTitle`)}
        label={t(`${m}.secretLabel`)}
        warning={t(`${m}.secretWarning`)}
        done={t(`${m}.done`)}
        secret={secret?.value}
        onClose={() => setSecret(undefined)}
      >
        {secret?.previousUntil !== undefined && (
          <Text size="sm">{t(`${m}.previousValid`, { when: instant(secret.previousUntil) })}</Text>
        )}
      </SecretOnce>
      <Confirm
        opened={rotating !== undefined}
        title={t(`${m}.rotateTitle`)}
        body={t(`${m}.rotateBody`)}
        action={t(`${m}.rotate`)}
        onClose={() => setRotating(undefined)}
        onConfirm={async () => {
          const e = rotating;
          if (!e) return;
          try {
            const r = await rotateWebhookSecret(api, marinaId, e.id);
            setRotating(undefined);
            setSecret({ value: r.secret, previousUntil: r.previous_valid_until });
            await qc.invalidateQueries({ queryKey: keys.webhooks(marinaId) });
          } catch (err) {
            handleProblem(t, err);
          }
        }}
      />
      <Confirm
        opened={deleting !== undefined}
        title={t(`${m}.deleteTitle`, { url: deleting?.url })}
        body={t(`${m}.deleteBody`)}
        action={t(`${m}.delete`)}
        busy={del.isPending}
        onClose={() => setDeleting(undefined)}
        onConfirm={() => {
          const e = deleting;
          if (!e) return;
          del.mutate(e.id, {
            onSuccess: () => {
              notifications.show({ color: "teal", message: t(`${m}.deleted`) });
              setDeleting(undefined);
              if (props.search.endpoint === e.id) props.onSearch({});
            },
            onError: (err) => handleProblem(t, err),
          });
        }}
      />
    </Stack>
  );
}
