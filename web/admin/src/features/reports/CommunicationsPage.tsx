// Campaigns to customers: the list with their state and counts, composing a draft, its preview
// (who receives it, who is left out for want of consent or address, the mail as it reads), and
// sending it after a confirmation that says to how many customers it goes, or scheduling it for
// later; cancelling a draft or a scheduled one; and its messages, one per customer, with their state.
import { Badge, Button, Checkbox, CloseButton, Drawer, Group, Modal, MultiSelect, NumberInput, Paper, Select, SimpleGrid, Skeleton, Stack, Text, TextInput, Textarea, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconCalendarTime, IconDownload, IconSend, IconX } from "@tabler/icons-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CustomerPicker } from "@vorlo/shared/ui/CustomerPicker";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState } from "@vorlo/shared/ui/states";
import { reportPageTexts } from "./catalogue.pages";
import {
  audienceOf,
  audienceValuesOf,
  CONTRACT_KINDS,
  CONTRACT_TERMS,
  instantOf,
  RECIPIENT_STATUSES,
  recipientsCsvUrl,
  useCommunication,
  useCommunications,
  useCommunicationStep,
  useAudienceChoices,
  useCreateCommunication,
  useCustomerNames,
  usePreview,
  useRecipients,
  useSendCommunication,
  useUpdateCommunication,
  type CommRecipient,
  type CommRecipientStatus,
  type Communication,
} from "./communications";
import { ReportCrumbs } from "./ReportPage";

const STATUS_COLOUR: Record<string, string> = { draft: "gray", scheduled: "blue", sending: "orange", sent: "green", cancelled: "red" };

export function CommunicationsPage({
  api,
  marina,
  open,
  compose,
  onOpen,
  onCompose,
}: {
  api: Api;
  marina: { id: string; name: string; slug: string };
  open?: string;
  compose: boolean;
  onOpen: (id: string | undefined) => void;
  onCompose: (on: boolean) => void;
}) {
  const { t, i18n } = usePageTexts(reportPageTexts);
  const list = useCommunications(api, marina.id);
  const when = (s?: string) => (s === undefined ? "—" : new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "short" }).format(new Date(s)));
  const columns: Column<Communication>[] = [
    { id: "name", header: t("reports.comms.name"), cell: (c) => c.name },
    { id: "subject", header: t("reports.comms.subject"), cell: (c) => c.subject, wide: true },
    { id: "category", header: t("reports.comms.category"), cell: (c) => t(`reports.comms.categories.${c.category}`), wide: true },
    {
      id: "status",
      header: t("reports.comms.status"),
      cell: (c) => (
        <Badge variant="dot" color={STATUS_COLOUR[c.status] ?? "gray"} radius="sm">
          {t(`reports.comms.statuses.${c.status}`)}
        </Badge>
      ),
    },
    { id: "sent", header: t("reports.comms.sentAt"), cell: (c) => when(c.sent_at), wide: true },
    { id: "queued", header: t("reports.comms.queued"), align: "right", cell: (c) => String(c.counts.queued ?? 0), wide: true },
  ];
  const name = t("reports.names.communications");
  return (
    <Stack gap="sm">
      <ReportCrumbs slug={marina.slug} name={name} />
      <PageFrame
        title={name}
        marina={marina.name}
        intro={t("reports.about.communications")}
        actions={<Button size="xs" onClick={() => onCompose(true)}>{t("reports.comms.new")}</Button>}
      >
        <DataTable<Communication>
          label={name}
          columns={columns}
          rows={list.data?.items}
          rowKey={(c) => c.id}
          loading={list.isPending}
          error={list.error ?? undefined}
          onRetry={() => void list.refetch()}
          onOpen={(c) => onOpen(c.id)}
          rowName={(c) => t("reports.comms.openOne", { name: c.name })}
          empty={{ title: t("reports.comms.none"), action: <Button size="xs" onClick={() => onCompose(true)}>{t("reports.comms.new")}</Button> }}
        />
      </PageFrame>
      <Compose api={api} marinaId={marina.id} opened={compose} onClose={() => onCompose(false)} onCreated={(id) => onOpen(id)} />
      <Drawer opened={open !== undefined} onClose={() => onOpen(undefined)} position="right" size="lg" title={t("reports.comms.detail")} closeButtonProps={{ "aria-label": t("common.close") }}>
        {open !== undefined && <Detail api={api} marinaId={marina.id} id={open} />}
      </Drawer>
    </Stack>
  );
}

function Compose({
  api,
  marinaId,
  opened,
  draft,
  onClose,
  onCreated,
}: {
  api: Api;
  marinaId: string;
  opened: boolean;
  /** The draft being changed; none for a new communication. */
  draft?: Communication;
  onClose: () => void;
  onCreated?: (id: string) => void;
}) {
  const { t } = useTranslation();
  const key = useActionKey();
  const create = useCreateCommunication(api, marinaId, key);
  const update = useUpdateCommunication(api, marinaId);
  const form = useForm({
    initialValues: {
      name: draft?.name ?? "",
      category: (draft?.category ?? "service") as "service" | "promotional",
      subject: draft?.subject ?? "",
      body_md: draft?.body_md ?? "",
      ...audienceValuesOf(draft?.audience),
    },
    validate: {
      name: (v) => (v.trim() === "" ? t("reports.comms.required") : null),
      subject: (v) => (v.trim() === "" ? t("reports.comms.required") : null),
      body_md: (v) => (v.trim() === "" ? t("reports.comms.required") : null),
      present_to: (v, all) => (v !== "" && all.present_from !== "" && v < all.present_from ? t("reports.comms.presentOrder") : null),
      with_deadlines_within_days: (v) => (v !== "" && !(Number(v) >= 1 && Number(v) <= 365) ? t("reports.comms.daysRange") : null),
    },
  });
  const choices = useAudienceChoices(api, marinaId, opened);
  const names = useCustomerNames(api, marinaId, form.values.customer_ids);
  // Names of customers picked in this sitting, known before the read of the names answers.
  const [picked, setPicked] = useState<Record<string, string>>({});
  const [pickerKey, setPickerKey] = useState(0);
  const nameOf = (id: string) => picked[id] ?? names.data?.[id] ?? "…";
  const fields = ["name", "category", "subject", "body_md", "audience", "audience.present", "audience.with_deadlines_within_days", "audience.groups", "audience.structures", "audience.customer_ids"];
  const onError = (err: unknown) =>
    handleProblem(t, err, {
      fields,
      setFieldErrors: (e) =>
        form.setErrors({
          ...e,
          ...(e["audience.present"] ? { present_from: e["audience.present"] } : {}),
          ...(e["audience.with_deadlines_within_days"] ? { with_deadlines_within_days: e["audience.with_deadlines_within_days"] } : {}),
          ...(e["audience.groups"] ? { groups: e["audience.groups"] } : {}),
          ...(e["audience.structures"] ? { structures: e["audience.structures"] } : {}),
          ...(e["audience.customer_ids"] ? { customer_ids: e["audience.customer_ids"] } : {}),
        }),
    });
  const submit = form.onSubmit((v) => {
    const body = { name: v.name, category: v.category, subject: v.subject, body_md: v.body_md, audience: audienceOf(v, draft?.audience) };
    if (draft !== undefined) {
      update.mutate({ c: draft, body }, { onSuccess: () => onClose(), onError });
      return;
    }
    create.mutate(
      { ...body, channels: ["email"] },
      {
        onSuccess: (c) => {
          form.reset();
          onClose();
          onCreated?.(c.id);
        },
        onError,
      },
    );
  });
  return (
    <Modal opened={opened} onClose={onClose} title={draft ? t("reports.comms.editTitle", { name: draft.name }) : t("reports.comms.new")} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form onSubmit={submit}>
        <Stack gap="sm">
          <TextInput label={t("reports.comms.name")} withAsterisk {...form.getInputProps("name")} />
          <Select
            label={t("reports.comms.category")}
            withAsterisk
            allowDeselect={false}
            data={(["service", "promotional"] as const).map((c) => ({ value: c, label: t(`reports.comms.categories.${c}`) }))}
            description={t("reports.comms.categoryHint")}
            {...form.getInputProps("category")}
          />
          <Paper withBorder radius="sm" p="xs" role="group" aria-label={t("reports.comms.audience")}>
            <Stack gap="xs">
              <Text size="sm" fw={500}>
                {t("reports.comms.audience")}
              </Text>
              <Text size="xs" c="gray.7">
                {t("reports.comms.audienceHint")}
              </Text>
              <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="xs">
                <MultiSelect
                  label={t("reports.comms.kinds")}
                  data={CONTRACT_KINDS.map((k) => ({ value: k, label: t(`reports.comms.kindNames.${k}`) }))}
                  comboboxProps={{ withinPortal: true }}
                  {...form.getInputProps("contract_kinds")}
                />
                <MultiSelect
                  label={t("reports.comms.terms")}
                  data={CONTRACT_TERMS.map((k) => ({ value: k, label: t(`reports.comms.termNames.${k}`) }))}
                  comboboxProps={{ withinPortal: true }}
                  {...form.getInputProps("terms")}
                />
              </SimpleGrid>
              <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="xs">
                <TextInput type="date" label={t("reports.comms.presentFrom")} {...form.getInputProps("present_from")} />
                <TextInput type="date" label={t("reports.comms.presentTo")} {...form.getInputProps("present_to")} />
                <NumberInput label={t("reports.comms.deadlines")} min={1} max={365} allowDecimal={false} {...form.getInputProps("with_deadlines_within_days")} />
              </SimpleGrid>
              <Checkbox label={t("reports.comms.holders")} {...form.getInputProps("holders", { type: "checkbox" })} />
              <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="xs">
                <MultiSelect
                  label={t("reports.comms.groups")}
                  searchable
                  maxValues={50}
                  data={choices.data?.groups ?? []}
                  nothingFoundMessage={choices.isPending ? t("reports.comms.loadingChoices") : t("reports.comms.noGroups")}
                  comboboxProps={{ withinPortal: true }}
                  {...form.getInputProps("groups")}
                />
                <MultiSelect
                  label={t("reports.comms.structures")}
                  searchable
                  maxValues={50}
                  data={(choices.data?.structures ?? []).map((c) => (c.kind ? { value: c.value, label: t(`reports.comms.structureKinds.${c.kind}`, { code: c.label }) } : c))}
                  nothingFoundMessage={choices.isPending ? t("reports.comms.loadingChoices") : t("reports.comms.noStructures")}
                  comboboxProps={{ withinPortal: true }}
                  {...form.getInputProps("structures")}
                />
              </SimpleGrid>
              <Stack gap={4} role="group" aria-label={t("reports.comms.customers")}>
                <CustomerPicker
                  key={pickerKey}
                  api={api}
                  marinaId={marinaId}
                  label={t("reports.comms.addCustomer")}
                  description={t("reports.comms.customersHint")}
                  value={undefined}
                  error={form.errors.customer_ids}
                  onChange={(id, name) => {
                    if (id === undefined) return;
                    if (name !== undefined) setPicked((p) => ({ ...p, [id]: name }));
                    if (!form.values.customer_ids.includes(id)) form.setFieldValue("customer_ids", [...form.values.customer_ids, id]);
                    // A fresh picker for the next customer.
                    setPickerKey((k) => k + 1);
                  }}
                />
                {form.values.customer_ids.length > 0 && (
                  <Group gap={6} role="list" aria-label={t("reports.comms.customersPicked", { count: form.values.customer_ids.length })} data-testid="comms-customers">
                    {form.values.customer_ids.map((id) => (
                      <Badge
                        key={id}
                        role="listitem"
                        variant="light"
                        color="gray"
                        size="lg"
                        radius="sm"
                        tt="none"
                        fw={500}
                        rightSection={
                          <CloseButton
                            size="xs"
                            aria-label={t("reports.comms.removeCustomer", { name: nameOf(id) })}
                            onClick={() => form.setFieldValue("customer_ids", form.values.customer_ids.filter((x) => x !== id))}
                          />
                        }
                      >
                        {nameOf(id)}
                      </Badge>
                    ))}
                  </Group>
                )}
              </Stack>
            </Stack>
          </Paper>
          <TextInput label={t("reports.comms.subject")} withAsterisk {...form.getInputProps("subject")} />
          <Textarea label={t("reports.comms.body")} description={t("reports.comms.bodyHint")} withAsterisk autosize minRows={6} {...form.getInputProps("body_md")} />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending || update.isPending}>
              {draft ? t("reports.comms.saveChanges") : t("reports.comms.saveDraft")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function Detail({ api, marinaId, id }: { api: Api; marinaId: string; id: string }) {
  const { t } = useTranslation();
  const one = useCommunication(api, marinaId, id);
  const c = one.data;
  const preview = usePreview(api, marinaId, c);
  const key = useActionKey();
  const send = useSendCommunication(api, marinaId, key);
  const stepKey = useActionKey();
  const step = useCommunicationStep(api, marinaId, stepKey);
  const [confirm, setConfirm] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [editing, setEditing] = useState(false);
  const [at, setAt] = useState("");
  const [atError, setAtError] = useState<string | null>(null);
  const [html, setHtml] = useState(false);
  const { i18n } = useTranslation();
  const when = (iso: string) => new Intl.DateTimeFormat(i18n.language, { dateStyle: "medium", timeStyle: "short" }).format(new Date(iso));
  if (one.error) return <ErrorState error={one.error} onRetry={() => void one.refetch()} />;
  if (c === undefined) return <Skeleton h={300} />;
  const r = preview.data?.recipients;
  // The audience counts everyone it selects; those left out are counted in it too.
  const receiving = r === undefined ? undefined : Math.max(0, r.count - r.skipped_no_consent - r.skipped_no_email);
  return (
    <Stack gap="md">
      <Group justify="space-between">
        <Title order={2} size="h4">
          {c.name}
        </Title>
        <Badge variant="dot" color={STATUS_COLOUR[c.status] ?? "gray"}>
          {t(`reports.comms.statuses.${c.status}`)}
        </Badge>
      </Group>
      <SimpleGrid cols={{ base: 2, sm: 4 }} spacing="xs" data-testid="comms-audience">
        <Figure title={t("reports.comms.audience")} value={r?.count} />
        <Figure title={t("reports.comms.recipients")} value={receiving} />
        <Figure title={t("reports.comms.noConsent")} value={r?.skipped_no_consent} />
        <Figure title={t("reports.comms.noEmail")} value={r?.skipped_no_email} />
      </SimpleGrid>
      <Text size="xs" c="gray.7">
        {t(c.category === "promotional" ? "reports.comms.consentPromo" : "reports.comms.consentService")}
      </Text>
      <Stack gap={4}>
        <Title order={3} size="h6">
          {t("reports.comms.preview")}
        </Title>
        {preview.error ? (
          <ErrorState error={preview.error} onRetry={() => void preview.refetch()} />
        ) : preview.data?.sample === undefined ? (
          preview.isPending ? <Skeleton h={240} /> : <Text size="sm" c="gray.7">{t("reports.comms.noSample")}</Text>
        ) : (
          <Paper withBorder radius="sm" p="xs">
            <Text size="sm" fw={600} data-testid="comms-sample-subject">
              {preview.data.sample.subject}
            </Text>
            {html ? (
              // The mail as it reads, in a frame that runs none of its scripts.
              <iframe title={t("reports.comms.preview")} sandbox="" srcDoc={preview.data.sample.html} style={{ width: "100%", height: 260, border: 0 }} />
            ) : (
              <Text size="sm" style={{ whiteSpace: "pre-wrap" }} data-testid="comms-sample-text">
                {preview.data.sample.text}
              </Text>
            )}
            <Group justify="flex-end">
              <Button size="compact-xs" variant="subtle" onClick={() => setHtml(!html)}>
                {t(html ? "reports.comms.asText" : "reports.comms.asMail")}
              </Button>
            </Group>
          </Paper>
        )}
      </Stack>
      {c.status === "scheduled" && c.scheduled_at !== undefined && (
        <Text size="sm" data-testid="comms-scheduled">
          {t("reports.comms.scheduledFor", { when: when(c.scheduled_at) })}
        </Text>
      )}
      {c.status === "draft" && (
        <Group align="flex-end" gap="xs" wrap="wrap">
          <TextInput
            type="datetime-local"
            label={t("reports.comms.scheduleAt")}
            description={t("reports.comms.scheduleHint")}
            value={at}
            onChange={(e) => {
              setAt(e.currentTarget.value);
              setAtError(null);
            }}
            error={atError}
            miw={220}
          />
          <Button
            variant="default"
            leftSection={<IconCalendarTime size={16} aria-hidden />}
            loading={step.isPending && step.variables?.step === "schedule"}
            disabled={receiving === undefined || receiving === 0}
            onClick={() => {
              const iso = instantOf(at);
              if (iso === undefined || Date.parse(iso) <= Date.now()) return setAtError(t("reports.comms.scheduleFuture"));
              step.mutate(
                { c, step: "schedule", at: iso },
                { onError: (err) => handleProblem(t, err, { fields: ["scheduled_at"], setFieldErrors: (e) => setAtError(String(e.scheduled_at ?? "")), onReload: () => void one.refetch() }) },
              );
            }}
          >
            {t("reports.comms.schedule")}
          </Button>
        </Group>
      )}
      <Group justify="flex-end">
        {c.status === "draft" && (
          <Button variant="default" onClick={() => setEditing(true)}>
            {t("reports.comms.edit")}
          </Button>
        )}
        {(c.status === "draft" || c.status === "scheduled") && (
          <Button variant="default" leftSection={<IconX size={16} aria-hidden />} onClick={() => setCancelling(true)}>
            {t("reports.comms.cancel")}
          </Button>
        )}
        {c.status === "draft" && (
          <Button leftSection={<IconSend size={16} aria-hidden />} onClick={() => setConfirm(true)} disabled={receiving === undefined || receiving === 0}>
            {t("reports.comms.send")}
          </Button>
        )}
      </Group>
      {c.status !== "draft" && <Messages api={api} marinaId={marinaId} c={c} />}
      {editing && <Compose key={c.version} api={api} marinaId={marinaId} opened draft={c} onClose={() => setEditing(false)} />}
      <Modal opened={cancelling} onClose={() => setCancelling(false)} title={t("reports.comms.cancelTitle")} closeButtonProps={{ "aria-label": t("common.close") }}>
        <Stack gap="sm">
          <Text size="sm">{t(c.status === "scheduled" ? "reports.comms.cancelScheduled" : "reports.comms.cancelDraft")}</Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setCancelling(false)}>
              {t("reports.comms.keep")}
            </Button>
            <Button
              color="red.9"
              loading={step.isPending && step.variables?.step === "cancel"}
              onClick={() =>
                step.mutate(
                  { c, step: "cancel" },
                  {
                    onSuccess: () => setCancelling(false),
                    onError: (err) => {
                      setCancelling(false);
                      handleProblem(t, err, { onReload: () => void one.refetch() });
                    },
                  },
                )
              }
            >
              {t("reports.comms.cancelNow")}
            </Button>
          </Group>
        </Stack>
      </Modal>
      <Modal opened={confirm} onClose={() => setConfirm(false)} title={t("reports.comms.confirmTitle")} closeButtonProps={{ "aria-label": t("common.close") }}>
        <Stack gap="sm">
          <Text size="sm">{t("reports.comms.confirm", { count: receiving ?? 0 })}</Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setConfirm(false)}>
              {t("common.cancel")}
            </Button>
            <Button
              loading={send.isPending}
              onClick={() =>
                send.mutate(c, {
                  onSuccess: () => setConfirm(false),
                  onError: (err) => {
                    setConfirm(false);
                    handleProblem(t, err, { onReload: () => void one.refetch() });
                  },
                })
              }
            >
              {t("reports.comms.sendNow", { count: receiving ?? 0 })}
            </Button>
          </Group>
        </Stack>
      </Modal>
    </Stack>
  );
}

function Figure({ title, value }: { title: string; value: number | undefined }) {
  const { i18n } = useTranslation();
  return (
    <Paper withBorder radius="sm" p="xs">
      <Text size="xs" c="gray.7">
        {title}
      </Text>
      <Text fw={700}>{value === undefined ? "…" : new Intl.NumberFormat(i18n.language).format(value)}</Text>
    </Paper>
  );
}

const DELIVERY_COLOUR: Record<string, string> = { queued: "blue", sending: "orange", sent: "green", failed: "red", cancelled: "gray" };

/** The campaign's messages: who it went to, who was left out and why, and what became of each mail. */
function Messages({ api, marinaId, c }: { api: Api; marinaId: string; c: Communication }) {
  const { t, i18n } = useTranslation();
  const [status, setStatus] = useState<CommRecipientStatus | undefined>();
  const [cursors, setCursors] = useState<(string | undefined)[]>([undefined]);
  const cursor = cursors.at(-1);
  const list = useRecipients(api, marinaId, c, status, cursor);
  const when = (iso?: string) => (iso === undefined ? "—" : new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "short" }).format(new Date(iso)));
  const columns: Column<CommRecipient>[] = [
    { id: "customer", header: t("reports.comms.customer"), cell: (r) => r.customer.display_name ?? r.customer.id },
    { id: "status", header: t("reports.comms.status"), cell: (r) => t(`reports.comms.recipientStatuses.${r.status}`) },
    {
      id: "delivery",
      header: t("reports.comms.delivery"),
      cell: (r) =>
        r.delivery_status === undefined ? (
          "—"
        ) : (
          <Badge variant="dot" color={DELIVERY_COLOUR[r.delivery_status] ?? "gray"} radius="sm">
            {t(`reports.comms.deliveries.${r.delivery_status}`)}
          </Badge>
        ),
    },
    { id: "sent", header: t("reports.comms.sentAt"), cell: (r) => when(r.sent_at), wide: true },
  ];
  return (
    <Stack gap="xs">
      <Group justify="space-between" align="flex-end" wrap="wrap">
        <Title order={3} size="h6">
          {t("reports.comms.messages")}
        </Title>
        <Group gap="xs" align="flex-end">
          <Select
            label={t("reports.comms.status")}
            size="xs"
            w={200}
            data={[{ value: "", label: t("reports.comms.anyStatus") }, ...RECIPIENT_STATUSES.map((s) => ({ value: s, label: t(`reports.comms.recipientStatuses.${s}`) }))]}
            value={status ?? ""}
            allowDeselect={false}
            onChange={(v) => {
              setStatus(v ? (v as CommRecipientStatus) : undefined);
              setCursors([undefined]);
            }}
            comboboxProps={{ withinPortal: true }}
          />
          <Button size="xs" variant="default" component="a" href={recipientsCsvUrl(marinaId, c.id, status)} download leftSection={<IconDownload size={14} aria-hidden />}>
            {t("reports.comms.csv")}
          </Button>
        </Group>
      </Group>
      <DataTable<CommRecipient>
        label={t("reports.comms.messages")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(r) => r.customer.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        empty={{ title: t(status === undefined ? "reports.comms.noMessagesYet" : "reports.comms.noMessages") }}
        footer={
          <CursorPager
            page={cursors.length}
            hasNext={!!list.data?.next_cursor}
            onPrevious={() => setCursors((cs) => cs.slice(0, -1))}
            onNext={() => list.data?.next_cursor && setCursors((cs) => [...cs, list.data!.next_cursor!])}
          />
        }
      />
    </Stack>
  );
}
