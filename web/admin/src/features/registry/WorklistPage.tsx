// The office's work list: what expires and what to chase, each row taken, done or set aside
// from where it stands, and every row one click from its customer or its record.
import { Anchor, Button, Group, Select, Stack, Switch, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconCheck, IconHandGrab, IconX } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { useCallback, useMemo } from "react";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { formatCivilDate, formatMoney } from "@vorlo/shared/format/money";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import type { Scope } from "./api";
import { WORK_KINDS, WORK_STATUSES, useMembers, useUpdateWorkItem, useWorklist, type WorkItem, type WorkItemStatus } from "./officeApi";
import { registryPageTexts } from "./catalogue.pages";
import { SectionSwitch } from "./parts";
import type { WorklistSearch } from "./search";

const STATUS_COLOR = { open: "blue.9", in_progress: "orange.9", done: "teal.9", dismissed: "gray.7" } as const;

/** Where a work item's own record is shown, when the console has a page for it. */
function sourceLink(item: WorkItem): { to: string; params: Record<string, string>; search?: Record<string, string> } | undefined {
  switch (item.source_type) {
    case "charge":
      return { to: "/$marina/billing/charges/$chargeId", params: { chargeId: item.source_id } };
    case "reminder_item":
      return { to: "/$marina/billing", params: {}, search: { tab: "reminders" } };
    default:
      return undefined;
  }
}

export function WorklistPage(props: {
  scope: Scope;
  marina: { name: string; slug: string; currency?: string; permissions: readonly string[] };
  userId: string;
  search: WorklistSearch;
  onSearch: (next: WorklistSearch) => void;
}) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  const { search, onSearch, marina } = props;
  const lang = i18n.language;
  const setCursor = useCallback((cursor: string | undefined) => onSearch({ ...search, cursor }), [onSearch, search]);
  const pages = useCursorPages(search.cursor, setCursor, JSON.stringify([search.kind, search.status, search.mine]));
  const kind = WORK_KINDS.find((k) => k === search.kind);
  const list = useWorklist(props.scope, {
    kind,
    status: search.status,
    assignee_user_id: search.mine ? props.userId : undefined,
    cursor: search.cursor,
  });
  const members = useMembers(props.scope);
  const update = useUpdateWorkItem(props.scope);
  const nameOf = useMemo(() => new Map((members.data?.items ?? []).map((m) => [m.user_id, m.name || m.email])), [members.data]);
  const currency = marina.currency ?? "EUR";

  const columns = useMemo<Column<WorkItem>[]>(() => {
    const save = (item: WorkItem, status: WorkItemStatus, assignee?: string) =>
      update.mutate(
        { item, status, assignee },
        {
          onSuccess: () => notifications.show({ color: "teal", message: t(`registry.worklist.saved.${status}`) }),
          onError: (err) => handleProblem(t, err, { onReload: () => void list.refetch() }),
        },
      );
    const subject = (w: WorkItem) =>
      [t(`registry.worklist.kinds.${w.kind}`, { defaultValue: w.kind }), w.customer?.display_name, w.due_on ? formatCivilDate(w.due_on, lang) : undefined]
        .filter(Boolean)
        .join(", ");
    return [
      {
        id: "due",
        header: t("registry.worklist.due"),
        cell: (w) => (w.due_on ? formatCivilDate(w.due_on, lang) : "—"),
        width: 100,
      },
      {
        id: "what",
        header: t("registry.worklist.what"),
        cell: (w) => {
          const link = sourceLink(w);
          const label = t(`registry.worklist.kinds.${w.kind}`, { defaultValue: w.kind });
          return (
            <Stack gap={0}>
              {link ? (
                <Anchor component={Link} to={link.to as never} params={{ marina: marina.slug, ...link.params } as never} search={link.search as never} size="sm">
                  {label}
                </Anchor>
              ) : (
                <Text size="sm">{label}</Text>
              )}
              {w.customer && (
                <Anchor
                  component={Link}
                  to={"/$marina/registry/customers/$customerId" as never}
                  params={{ marina: marina.slug, customerId: w.customer.id } as never}
                  size="sm"
                  fw={600}
                >
                  {w.customer.display_name ?? w.customer.id}
                </Anchor>
              )}
            </Stack>
          );
        },
      },
      {
        id: "amount",
        header: t("registry.worklist.amount"),
        align: "right",
        wide: true,
        cell: (w) => (w.amount_cents ? formatMoney(w.amount_cents, currency, lang) : "—"),
      },
      {
        id: "status",
        header: t("registry.worklist.status"),
        cell: (w) => (
          <Stack gap={2}>
            <Text size="sm" fw={600} c={STATUS_COLOR[w.status]} style={{ whiteSpace: "nowrap" }}>
              {t(`registry.worklist.statuses.${w.status}`)}
            </Text>
            {w.assignee_user_id && (
              <Text size="xs" c="gray.7">
                {nameOf.get(w.assignee_user_id) ?? t("registry.worklist.someone")}
              </Text>
            )}
          </Stack>
        ),
      },
      {
        id: "actions",
        header: t("registry.worklist.actions"),
        align: "right",
        cell: (w) => (
          <Group gap={4} justify="flex-end" wrap="nowrap">
            {w.status === "open" && (
              <Button
                size="compact-sm"
                variant="default"
                leftSection={<IconHandGrab size={14} aria-hidden />}
                aria-label={t("registry.worklist.takeFor", { name: subject(w) })}
                onClick={() => save(w, "in_progress", props.userId)}
              >
                <Text span size="sm" fw={600} visibleFrom="sm">
                  {t("registry.worklist.take")}
                </Text>
              </Button>
            )}
            {(w.status === "open" || w.status === "in_progress") && (
              <>
                <Button
                  size="compact-sm"
                  variant="default"
                  leftSection={<IconCheck size={14} aria-hidden />}
                  aria-label={t("registry.worklist.doneFor", { name: subject(w) })}
                  onClick={() => save(w, "done")}
                >
                  <Text span size="sm" fw={600} visibleFrom="sm">
                    {t("registry.worklist.done")}
                  </Text>
                </Button>
                <Button
                  size="compact-sm"
                  variant="subtle"
                  color="gray.8"
                  aria-label={t("registry.worklist.dismissFor", { name: subject(w) })}
                  onClick={() => save(w, "dismissed")}
                >
                  <IconX size={14} aria-hidden />
                </Button>
              </>
            )}
            {(w.status === "done" || w.status === "dismissed") && (
              <Button size="compact-sm" variant="subtle" aria-label={t("registry.worklist.reopenFor", { name: subject(w) })} onClick={() => save(w, "open")}>
                {t("registry.worklist.reopen")}
              </Button>
            )}
          </Group>
        ),
      },
    ];
  }, [t, lang, marina.slug, currency, nameOf, update, list, props.userId]);

  return (
    <PageFrame title={t("registry.worklist.title")} intro={t("registry.worklist.intro")} marina={marina.name}>
      <SectionSwitch marina={marina.slug} current="worklist" />
      <Group align="flex-end" gap="sm" wrap="wrap">
        <Select
          label={t("registry.worklist.kind")}
          placeholder={t("registry.worklist.anyKind")}
          data={WORK_KINDS.map((k) => ({ value: k, label: t(`registry.worklist.kinds.${k}`) }))}
          value={kind ?? null}
          onChange={(v) => onSearch({ ...search, kind: v ?? undefined, cursor: undefined })}
          clearable
          clearButtonProps={{ "aria-label": t("registry.clearFilter") }}
          w={{ base: "100%", xs: 260 }}
        />
        <Select
          label={t("registry.worklist.status")}
          placeholder={t("registry.worklist.toDo")}
          data={WORK_STATUSES.map((s) => ({ value: s, label: t(`registry.worklist.statuses.${s}`) }))}
          value={search.status ?? null}
          onChange={(v) => onSearch({ ...search, status: (v as WorkItemStatus | null) ?? undefined, cursor: undefined })}
          clearable
          clearButtonProps={{ "aria-label": t("registry.clearFilter") }}
          w={{ base: "100%", xs: 200 }}
        />
        <Switch
          label={t("registry.worklist.mine")}
          checked={search.mine === true}
          onChange={(e) => onSearch({ ...search, mine: e.currentTarget.checked || undefined, cursor: undefined })}
          mb={8}
        />
      </Group>
      <DataTable
        label={t("registry.worklist.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(w) => `${w.source_type}/${w.source_id}`}
        loading={list.isFetching}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(w) => (w.status === "done" || w.status === "dismissed" ? "muted" : undefined)}
        empty={{ title: t("registry.worklist.empty"), hint: t("registry.worklist.emptyHint") }}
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
    </PageFrame>
  );
}
