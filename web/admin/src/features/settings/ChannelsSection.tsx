// The booking channels: each outside portal the server has a driver for, with what it can do and
// the marina's connection to it; connecting or changing it, testing the credentials, a pull and
// push at once, switching it off; and the list of the reservations that arrived through them.
import { ActionIcon, Badge, Button, Checkbox, Code, CopyButton, Group, Modal, Paper, PasswordInput, Select, SimpleGrid, Stack, Text, TextInput, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { IconPlus, IconTrash } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState } from "@vorlo/shared/ui/states";
import {
  categoryOptions,
  channelUpdateOf,
  channelValuesOf,
  repeatedCategories,
  RESERVATION_STATUSES,
  switchedOf,
  useBerthCategoryChoices,
  useBookingChannels,
  useChannelReservations,
  useChannelStep,
  useSaveChannel,
  type BookingChannel,
  type ChannelReservation,
  type ChannelReservationStatus,
  type ChannelValues,
} from "./channels";
import { SectionHead, useInstant } from "./parts";

const C = "settings.channels";
const STATUS_COLOUR: Record<string, string> = { received: "blue", booked: "teal", rejected: "red", cancelled: "gray" };

export function ChannelsSection({ api, marinaId, slug }: { api: Api; marinaId: string; slug: string }) {
  const { t } = useTranslation();
  const list = useBookingChannels(api, marinaId);
  const [editing, setEditing] = useState<BookingChannel | undefined>();
  const channels = list.data?.items ?? [];
  return (
    <Stack gap="md">
      <SectionHead intro={t(`${C}.intro`)} action={null} />
      {list.error ? (
        <ErrorState error={list.error} onRetry={() => void list.refetch()} />
      ) : list.isPending ? (
        <Paper withBorder h={160} aria-busy="true" />
      ) : channels.length === 0 ? (
        <EmptyState title={t(`${C}.none`)} hint={t(`${C}.noneHint`)} />
      ) : (
        <SimpleGrid cols={{ base: 1, md: 2 }} spacing="sm">
          {channels.map((c) => (
            <ChannelCard key={c.code} api={api} marinaId={marinaId} channel={c} onEdit={() => setEditing(c)} />
          ))}
        </SimpleGrid>
      )}
      {editing && <ChannelForm api={api} marinaId={marinaId} channel={editing} onClose={() => setEditing(undefined)} />}
      <Reservations api={api} marinaId={marinaId} slug={slug} channels={channels.map((c) => c.code)} />
    </Stack>
  );
}

function ChannelCard({ api, marinaId, channel: c, onEdit }: { api: Api; marinaId: string; channel: BookingChannel; onEdit: () => void }) {
  const { t } = useTranslation();
  const instant = useInstant();
  const save = useSaveChannel(api, marinaId);
  const step = useChannelStep(api, marinaId);
  const [askOff, setAskOff] = useState(false);
  const conn = c.connection;
  const caps = (["pull", "push", "webhook", "ack"] as const).filter((k) => c.capabilities[k]);
  const run = (which: "test" | "sync") =>
    step.mutate(
      { channel: c, step: which },
      {
        onSuccess: (r) => {
          if (r.step === "test")
            notifications.show(r.result.ok ? { color: "teal", message: t(`${C}.testOk`, { code: c.code }) } : { color: "red", message: t(`${C}.testFailed`, { code: c.code, error: r.result.error_code ?? "—" }) });
          else notifications.show({ color: "teal", message: t(r.result.pushed ? `${C}.syncedPushed` : `${C}.synced`, { code: c.code, ...r.result }) });
        },
        onError: (err) => handleProblem(t, err),
      },
    );
  const switchTo = (enabled: boolean) =>
    save.mutate(
      { channel: c, body: switchedOf(c, enabled) },
      {
        onSuccess: () => {
          setAskOff(false);
          notifications.show({ color: "teal", message: t(enabled ? `${C}.switchedOn` : `${C}.switchedOff`, { code: c.code }) });
        },
        onError: (err) => {
          setAskOff(false);
          handleProblem(t, err);
        },
      },
    );
  return (
    <Paper withBorder radius="sm" p="sm" role="region" aria-label={c.code}>
      <Stack gap="xs">
        <Group justify="space-between" wrap="nowrap">
          <Title order={3} size="h5">
            {c.code}
          </Title>
          <Badge variant="filled" color={conn === undefined ? "gray.7" : conn.enabled ? "teal.9" : "orange.9"}>
            {conn === undefined ? t(`${C}.notConnected`) : conn.enabled ? t(`${C}.on`) : t(`${C}.off`)}
          </Badge>
        </Group>
        <Group gap={4}>
          {caps.map((k) => (
            <Badge key={k} variant="outline" color="gray.8" size="sm">
              {t(`${C}.capabilities.${k}`)}
            </Badge>
          ))}
        </Group>
        {conn && (
          <Stack gap={2}>
            {c.capabilities.push && <Line label={t(`${C}.push`)} value={t(conn.push_enabled ? `${C}.pushOn` : `${C}.pushOff`)} />}
            {c.capabilities.pull && <Line label={t(`${C}.lastPull`)} value={conn.last_pull_at ? instant(conn.last_pull_at) : t(`${C}.never`)} />}
            {c.capabilities.push && <Line label={t(`${C}.lastPush`)} value={conn.last_push_at ? instant(conn.last_push_at) : t(`${C}.never`)} />}
            <Line label={t(`${C}.credentials`)} value={t(conn.has_credentials ? `${C}.stored` : `${C}.missing`)} />
            {c.capabilities.webhook && <Line label={t(`${C}.secret`)} value={t(conn.has_webhook_secret ? `${C}.stored` : `${C}.missing`)} />}
            {conn.last_error && <Line label={t(`${C}.lastError`)} value={<Code c="red.9">{conn.last_error}</Code>} />}
            {c.capabilities.webhook && conn.webhook_url && (
              <Group gap="xs" wrap="nowrap" align="center">
                <Text size="xs" c="gray.7">
                  {t(`${C}.webhookUrl`)}
                </Text>
                <Code style={{ wordBreak: "break-all", flex: 1 }}>{conn.webhook_url}</Code>
                <CopyButton value={conn.webhook_url}>
                  {({ copied, copy }) => (
                    <Button size="compact-xs" variant="default" onClick={copy}>
                      {t(copied ? `${C}.copied` : `${C}.copy`)}
                    </Button>
                  )}
                </CopyButton>
              </Group>
            )}
          </Stack>
        )}
        <Group gap="xs" justify="flex-end" wrap="wrap">
          {conn && (
            <>
              <Button size="xs" variant="default" loading={step.isPending && step.variables?.step === "test"} onClick={() => run("test")} aria-label={`${t(`${C}.test`)}: ${c.code}`}>
                {t(`${C}.test`)}
              </Button>
              {conn.enabled && (c.capabilities.pull || c.capabilities.push) && (
                <Button size="xs" variant="default" loading={step.isPending && step.variables?.step === "sync"} onClick={() => run("sync")} aria-label={`${t(`${C}.sync`)}: ${c.code}`}>
                  {t(`${C}.sync`)}
                </Button>
              )}
              {conn.enabled ? (
                <Button size="xs" variant="default" color="red" onClick={() => setAskOff(true)} aria-label={`${t(`${C}.switchOff`)}: ${c.code}`}>
                  {t(`${C}.switchOff`)}
                </Button>
              ) : (
                <Button size="xs" variant="default" loading={save.isPending} onClick={() => switchTo(true)} aria-label={`${t(`${C}.switchOn`)}: ${c.code}`}>
                  {t(`${C}.switchOn`)}
                </Button>
              )}
            </>
          )}
          <Button size="xs" onClick={onEdit} aria-label={`${t(conn ? `${C}.edit` : `${C}.connect`)}: ${c.code}`}>
            {t(conn ? `${C}.edit` : `${C}.connect`)}
          </Button>
        </Group>
      </Stack>
      {askOff && (
        <ConfirmDialog
          title={t(`${C}.switchOffTitle`, { code: c.code })}
          text={t(`${C}.switchOffBody`, { code: c.code })}
          confirm={t(`${C}.switchOff`)}
          danger
          busy={save.isPending}
          onConfirm={() => switchTo(false)}
          onClose={() => setAskOff(false)}
        />
      )}
    </Paper>
  );
}

function Line({ label, value }: { label: string; value: React.ReactNode }) {
  return (
    <Group gap="xs" wrap="nowrap">
      <Text size="xs" c="gray.7" miw={150}>
        {label}
      </Text>
      <Text size="xs" component="div">
        {value}
      </Text>
    </Group>
  );
}

function ChannelForm({ api, marinaId, channel: c, onClose }: { api: Api; marinaId: string; channel: BookingChannel; onClose: () => void }) {
  const { t } = useTranslation();
  const save = useSaveChannel(api, marinaId);
  const { i18n } = useTranslation();
  const categories = useBerthCategoryChoices(api, marinaId, true);
  const form = useForm<ChannelValues>({
    initialValues: channelValuesOf(c),
    validate: (values) =>
      Object.fromEntries(
        values.categories.flatMap((r, i) => [
          ...(r.external.trim() !== "" && r.marina === "" ? [[`categories.${i}.marina`, t(`${C}.marinaNeeded`)]] : []),
          ...(repeatedCategories(values.categories).includes(i) ? [[`categories.${i}.external`, t(`${C}.repeated`)]] : []),
        ]),
      ),
  });
  const v = form.values;
  const options = categoryOptions(categories.data?.items ?? [], v.categories, i18n.language.startsWith("en") ? "en" : "it");
  return (
    <Modal opened onClose={onClose} size="lg" title={t(`${C}.formTitle`, { code: c.code })} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        noValidate
        onSubmit={form.onSubmit((values) =>
          save.mutate(
            { channel: c, body: channelUpdateOf(values, c) },
            {
              onSuccess: () => {
                notifications.show({ color: "teal", message: t(`${C}.saved`, { code: c.code }) });
                onClose();
              },
              onError: (err) =>
                handleProblem(t, err, {
                  fields: ["enabled", "push_enabled", "category_map", "credentials", "webhook_secret"],
                  setFieldErrors: (e) => form.setErrors({ ...e, ...(e.category_map ? { categories: e.category_map } : {}), ...(e.webhook_secret ? { webhookSecret: e.webhook_secret } : {}) }),
                }),
            },
          ),
        )}
      >
        <Stack gap="sm">
          <Group>
            <Checkbox label={t(`${C}.enabled`)} data-autofocus {...form.getInputProps("enabled", { type: "checkbox" })} />
            {c.capabilities.push && <Checkbox label={t(`${C}.pushEnabled`)} {...form.getInputProps("push_enabled", { type: "checkbox" })} />}
          </Group>
          <Stack gap={4} role="group" aria-label={t(`${C}.categories`)}>
            <Group justify="space-between">
              <Text size="sm" fw={500}>
                {t(`${C}.categories`)}
              </Text>
              <Button size="compact-xs" variant="light" leftSection={<IconPlus size={14} aria-hidden />} onClick={() => form.insertListItem("categories", { external: "", marina: "" })}>
                {t(`${C}.addCategory`)}
              </Button>
            </Group>
            <Text size="xs" c="gray.7">
              {t(`${C}.categoriesHint`)}
            </Text>
            {v.categories.map((_, i) => (
              <Group key={i} gap="xs" wrap="nowrap" align="flex-start">
                <TextInput label={t(`${C}.external`, { n: i + 1 })} style={{ flex: 1 }} {...form.getInputProps(`categories.${i}.external`)} />
                <Select
                  label={t(`${C}.marina`, { n: i + 1 })}
                  style={{ flex: 1 }}
                  searchable
                  data={options}
                  nothingFoundMessage={categories.isPending ? t(`${C}.loadingCategories`) : t(`${C}.noCategory`)}
                  comboboxProps={{ withinPortal: true }}
                  {...form.getInputProps(`categories.${i}.marina`)}
                  value={v.categories[i]?.marina || null}
                  onChange={(x) => form.setFieldValue(`categories.${i}.marina`, x ?? "")}
                />
                <ActionIcon mt={26} size="lg" variant="subtle" color="red.9" aria-label={t(`${C}.removeCategory`, { n: i + 1 })} onClick={() => form.removeListItem("categories", i)}>
                  <IconTrash size={16} aria-hidden />
                </ActionIcon>
              </Group>
            ))}
            {form.errors.categories && (
              <Text size="xs" c="red.9">
                {form.errors.categories}
              </Text>
            )}
          </Stack>
          <Stack gap={4} role="group" aria-label={t(`${C}.credentials`)}>
            {c.connection?.has_credentials ? (
              <Checkbox label={t(`${C}.replaceCredentials`)} {...form.getInputProps("replaceCredentials", { type: "checkbox" })} />
            ) : (
              <Text size="sm" fw={500}>
                {t(`${C}.credentials`)}
              </Text>
            )}
            {v.replaceCredentials && (
              <>
                <Text size="xs" c="gray.7">
                  {t(`${C}.credentialsHint`)}
                </Text>
                {v.credentials.map((_, i) => (
                  <Group key={i} gap="xs" wrap="nowrap" align="flex-start">
                    <TextInput label={t(`${C}.credentialName`, { n: i + 1 })} style={{ flex: 1 }} {...form.getInputProps(`credentials.${i}.name`)} />
                    <PasswordInput label={t(`${C}.credentialValue`, { n: i + 1 })} autoComplete="new-password" style={{ flex: 1 }} {...form.getInputProps(`credentials.${i}.value`)} />
                    <ActionIcon mt={26} size="lg" variant="subtle" color="red.9" aria-label={t(`${C}.removeCredential`, { n: i + 1 })} onClick={() => form.removeListItem("credentials", i)}>
                      <IconTrash size={16} aria-hidden />
                    </ActionIcon>
                  </Group>
                ))}
                <Group>
                  <Button size="compact-xs" variant="light" leftSection={<IconPlus size={14} aria-hidden />} onClick={() => form.insertListItem("credentials", { name: "", value: "" })}>
                    {t(`${C}.addCredential`)}
                  </Button>
                </Group>
                {form.errors.credentials && (
                  <Text size="xs" c="red.9">
                    {form.errors.credentials}
                  </Text>
                )}
              </>
            )}
          </Stack>
          {c.capabilities.webhook && (
            <PasswordInput label={t(`${C}.newSecret`)} description={t(`${C}.newSecretHint`)} autoComplete="new-password" {...form.getInputProps("webhookSecret")} />
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={save.isPending}>
              {t(`${C}.save`)}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function Reservations({ api, marinaId, slug, channels }: { api: Api; marinaId: string; slug: string; channels: string[] }) {
  const { t } = useTranslation();
  const instant = useInstant();
  const [channel, setChannel] = useState<string | undefined>();
  const [status, setStatus] = useState<ChannelReservationStatus | undefined>();
  const [cursors, setCursors] = useState<(string | undefined)[]>([undefined]);
  const list = useChannelReservations(api, marinaId, { channel, status, cursor: cursors.at(-1) });
  const columns: Column<ChannelReservation>[] = [
    { id: "at", header: t(`${C}.received`), cell: (r) => instant(r.created_at) },
    { id: "channel", header: t(`${C}.channel`), cell: (r) => r.channel_code },
    { id: "ref", header: t(`${C}.ref`), cell: (r) => <Code>{r.external_ref}</Code>, wide: true },
    {
      id: "status",
      header: t(`${C}.status`),
      cell: (r) => (
        <Badge variant="dot" color={STATUS_COLOUR[r.status] ?? "gray"} radius="sm">
          {t(`${C}.statuses.${r.status}`)}
        </Badge>
      ),
    },
    { id: "reason", header: t(`${C}.reason`), cell: (r) => r.reject_reason ?? "—", wide: true },
    {
      id: "transit",
      header: t(`${C}.transit`),
      cell: (r) =>
        r.transit ? (
          <Link to="/$marina/contracts/$contractId" params={{ marina: slug, contractId: r.transit.id }}>
            {r.transit.code || t(`${C}.transit`)}
          </Link>
        ) : (
          "—"
        ),
    },
  ];
  const reset = () => setCursors([undefined]);
  return (
    <Stack gap="xs">
      <Group justify="space-between" align="flex-end" wrap="wrap">
        <Title order={2} size="h4">
          {t(`${C}.reservations`)}
        </Title>
        <Group gap="xs" align="flex-end">
          <Select
            size="xs"
            w={170}
            label={t(`${C}.channel`)}
            allowDeselect={false}
            data={[{ value: "", label: t(`${C}.anyChannel`) }, ...channels.map((c) => ({ value: c, label: c }))]}
            value={channel ?? ""}
            onChange={(v) => {
              setChannel(v || undefined);
              reset();
            }}
          />
          <Select
            size="xs"
            w={150}
            label={t(`${C}.status`)}
            allowDeselect={false}
            data={[{ value: "", label: t(`${C}.anyStatus`) }, ...RESERVATION_STATUSES.map((s) => ({ value: s, label: t(`${C}.statuses.${s}`) }))]}
            value={status ?? ""}
            onChange={(v) => {
              setStatus(v ? (v as ChannelReservationStatus) : undefined);
              reset();
            }}
          />
        </Group>
      </Group>
      <div className="vorlo-settings-table">
        <DataTable<ChannelReservation>
          label={t(`${C}.reservations`)}
          columns={columns}
          rows={list.data?.items}
          rowKey={(r) => r.id}
          loading={list.isPending}
          error={list.error ?? undefined}
          onRetry={() => void list.refetch()}
          empty={{ title: t(`${C}.noReservations`) }}
          footer={
            <CursorPager
              page={cursors.length}
              hasNext={!!list.data?.next_cursor}
              onPrevious={() => setCursors((cs) => cs.slice(0, -1))}
              onNext={() => list.data?.next_cursor && setCursors((cs) => [...cs, list.data!.next_cursor!])}
            />
          }
        />
      </div>
    </Stack>
  );
}
