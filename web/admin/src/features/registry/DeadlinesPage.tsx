// The marina's open deadlines, the most urgent first as the server orders them: what expires and
// what to chase, each row closed from where it stands.
import { Anchor, Badge, Button, Group, Select } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconAdjustments, IconCheck, IconRefresh } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { useCallback, useMemo, useState } from "react";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { URGENCIES, useCloseDeadline, useOpenDeadlines, type Deadline, type DeadlineUrgency, type Scope } from "./api";
import { registryPageTexts } from "./catalogue.pages";
import { DeadlinePoliciesDialog } from "./DeadlinePolicies";
import { useSyncDeadlines } from "./officeApi";
import { SectionSwitch } from "./parts";
import type { DeadlineSearch } from "./search";


const URGENCY_COLOR = { overdue: "red.9", due_soon: "yellow.4", later: "gray.7" } as const;

export function DeadlinesPage(props: {
  scope: Scope;
  marina: { name: string; slug: string; permissions: readonly string[] };
  search: DeadlineSearch;
  onSearch: (next: DeadlineSearch) => void;
}) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  const { search, onSearch } = props;
  const [policies, setPolicies] = useState(false);
  const sync = useSyncDeadlines(props.scope);
  const setCursor = useCallback((cursor: string | undefined) => onSearch({ ...search, cursor }), [onSearch, search]);
  const pages = useCursorPages(search.cursor, setCursor, search.urgency ?? "");
  const list = useOpenDeadlines(props.scope, search);
  const close = useCloseDeadline(props.scope);
  const canWrite = props.marina.permissions.includes("customers.write");
  const slug = props.marina.slug;
  const lang = i18n.language;

  const columns = useMemo<Column<Deadline>[]>(
    () => [
      { id: "due", header: t("registry.deadlines.due"), cell: (d) => formatCivilDate(d.due_on, lang), width: 110 },
      {
        id: "kind",
        header: t("registry.deadlines.kind"),
        cell: (d) => t(`registry.deadlines.kinds.${d.kind}`, { defaultValue: d.kind }),
        wide: true,
      },
      {
        id: "urgency",
        header: t("registry.deadlines.urgency"),
        cell: (d) => (
          <Badge variant="filled" color={URGENCY_COLOR[d.urgency]} autoContrast size="sm">
            {t(`registry.deadlines.urgencies.${d.urgency}`)}
          </Badge>
        ),
      },
      {
        id: "subject",
        header: t("registry.deadlines.subject"),
        cell: (d) => (
          <Group gap={8}>
            {d.customer && (
              <Anchor component={Link} to={"/$marina/registry/customers/$customerId" as never} params={{ marina: slug, customerId: d.customer.id } as never} size="sm">
                {d.customer.display_name}
              </Anchor>
            )}
            {d.vessel && (
              <Anchor component={Link} to={"/$marina/registry/vessels/$vesselId" as never} params={{ marina: slug, vesselId: d.vessel.id } as never} size="sm">
                {d.vessel.name}
              </Anchor>
            )}
          </Group>
        ),
      },
      {
        id: "actions",
        header: t("registry.deadlines.actions"),
        align: "right",
        cell: (d) =>
          canWrite && (
            <Button
              size="compact-sm"
              variant="default"
              leftSection={<IconCheck size={14} aria-hidden />}
              aria-label={t("registry.deadlines.doneFor", { name: d.customer?.display_name ?? d.vessel?.name ?? "" })}
              onClick={() =>
                close.mutate(
                  { d, status: "done" },
                  {
                    onSuccess: () => notifications.show({ color: "teal", message: t("registry.deadlines.closed") }),
                    onError: (err) => handleProblem(t, err, { onReload: () => void list.refetch() }),
                  },
                )
              }
            >
              {t("registry.deadlines.done")}
            </Button>
          ),
      },
    ],
    [t, lang, slug, canWrite, close, list],
  );

  return (
    <PageFrame
      title={t("areas.registry.title")}
      intro={t("areas.registry.intro")}
      marina={props.marina.name}
      actions={
        <>
          {canWrite && (
            <Button
              variant="default"
              leftSection={<IconRefresh size={16} aria-hidden />}
              loading={sync.isPending}
              onClick={() =>
                sync.mutate(undefined, {
                  onSuccess: (r) => notifications.show({ color: "teal", message: t("registry.sync.synced", r) }),
                  onError: (err) => handleProblem(t, err),
                })
              }
            >
              {t("registry.sync.run")}
            </Button>
          )}
          <Button variant="default" leftSection={<IconAdjustments size={16} aria-hidden />} onClick={() => setPolicies(true)}>
            {t("registry.policies.title")}
          </Button>
        </>
      }
    >
      <SectionSwitch marina={slug} current="deadlines" />
      <Group align="flex-end" gap="sm">
        <Select
          label={t("registry.deadlines.urgency")}
          placeholder={t("registry.deadlines.anyUrgency")}
          data={URGENCIES.map((u) => ({ value: u, label: t(`registry.deadlines.urgencies.${u}`) }))}
          value={search.urgency ?? null}
          onChange={(v) => onSearch({ urgency: (v as DeadlineUrgency | null) ?? undefined })}
          clearable
          clearButtonProps={{ "aria-label": t("registry.clearFilter") }}
          w={{ base: "100%", xs: 220 }}
        />
      </Group>
      <DataTable
        label={t("registry.deadlines.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(d) => d.id}
        loading={list.isFetching}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        empty={{ title: t("registry.customer.noDeadlines") }}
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
      {policies && (
        <DeadlinePoliciesDialog scope={props.scope} canEdit={props.marina.permissions.includes("marina.configure")} onClose={() => setPolicies(false)} />
      )}
    </PageFrame>
  );
}
