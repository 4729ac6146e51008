// The registry's first page: the customers, searched and filtered by the server, page by page,
// with everything in the address; a new customer starts here.
import { Badge, Button, Group, Select, Stack, Switch, Text, TextInput } from "@mantine/core";
import { IconPlus } from "@tabler/icons-react";
import { useCallback, useMemo, useState } from "react";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { CATEGORIES, useCustomers, type CustomerCategory, type CustomerSummary, type Scope } from "./api";
import { CustomerCreateDialog } from "./CustomerForm";
import { SearchBox, SectionSwitch } from "./parts";
import type { CustomerSearch } from "./search";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { registryPageTexts } from "./catalogue.pages";


export function CustomersPage(props: {
  scope: Scope;
  marina: { name: string; slug: string; permissions: readonly string[] };
  search: CustomerSearch;
  onSearch: (next: CustomerSearch) => void;
  onOpen: (customerId: string) => void;
}) {
  const { t } = usePageTexts(registryPageTexts);
  const { search, onSearch } = props;
  const canWrite = props.marina.permissions.includes("customers.write");
  const filtersKey = JSON.stringify([search.q, search.category, search.tag, search.archived]);
  const setCursor = useCallback((cursor: string | undefined) => onSearch({ ...search, cursor }), [onSearch, search]);
  const pages = useCursorPages(search.cursor, setCursor, filtersKey);
  const list = useCustomers(props.scope, {
    q: search.q,
    category: search.category,
    tag: search.tag,
    archived: search.archived,
    cursor: search.cursor,
  });
  const [tag, setTag] = useState(search.tag ?? "");

  const columns = useMemo<Column<CustomerSummary>[]>(
    () => [
      {
        id: "name",
        header: t("registry.customers.col.name"),
        cell: (c) => (
          <Stack gap={0}>
            <Text size="sm" fw={600} span>
              {c.display_name}
            </Text>
            <Text size="xs" c="gray.7" span>
              {t(`registry.kinds.${c.kind}`)}
              {c.archived_at !== null && ` · ${t("registry.archivedBadge")}`}
            </Text>
          </Stack>
        ),
      },
      {
        id: "codes",
        header: t("registry.customers.col.codes"),
        cell: (c) => <Text size="sm" ff="monospace">{c.fiscal_code ?? c.vat_number ?? "—"}</Text>,
        wide: true,
      },
      { id: "email", header: t("registry.customers.col.email"), cell: (c) => c.primary_email ?? "—", wide: true },
      { id: "phone", header: t("registry.customers.col.phone"), cell: (c) => c.primary_phone ?? "—" },
      {
        id: "category",
        header: t("registry.customers.col.category"),
        cell: (c) => (c.category ? t(`registry.categories.${c.category}`) : "—"),
        wide: true,
      },
      {
        id: "tags",
        header: t("registry.customers.col.tags"),
        cell: (c) => (
          <Group gap={4}>
            {c.tags.map((g) => (
              <Badge key={g} variant="outline" color="gray.8" size="sm" tt="none">
                {g}
              </Badge>
            ))}
          </Group>
        ),
        wide: true,
      },
      { id: "vessels", header: t("registry.customers.col.vessels"), cell: (c) => c.vessel_count, align: "right", width: 70 },
    ],
    [t],
  );

  return (
    <PageFrame
      title={t("areas.registry.title")}
      intro={t("areas.registry.intro")}
      marina={props.marina.name}
      actions={
        canWrite && (
          <Button leftSection={<IconPlus size={16} />} onClick={() => onSearch({ ...search, create: true })}>
            {t("registry.customers.create")}
          </Button>
        )
      }
    >
      <SectionSwitch marina={props.marina.slug} current="customers" />
      <Group align="flex-end" gap="sm" wrap="wrap">
        <SearchBox
          label={t("registry.customers.search")}
          placeholder={t("registry.customers.searchPlaceholder")}
          value={search.q ?? ""}
          onChange={(q) => onSearch({ ...search, q: q.trim() || undefined, cursor: undefined })}
        />
        <Select
          label={t("registry.customers.category")}
          placeholder={t("registry.customers.anyCategory")}
          data={CATEGORIES.map((c) => ({ value: c, label: t(`registry.categories.${c}`) }))}
          value={search.category ?? null}
          onChange={(v) => onSearch({ ...search, category: (v as CustomerCategory | null) ?? undefined, cursor: undefined })}
          clearable
          clearButtonProps={{ "aria-label": t("registry.clearFilter") }}
          w={{ base: "48%", sm: 190 }}
        />
        <TextInput
          label={t("registry.customers.tag")}
          value={tag}
          onChange={(e) => setTag(e.currentTarget.value)}
          onBlur={() => onSearch({ ...search, tag: tag.trim() || undefined, cursor: undefined })}
          onKeyDown={(e) => {
            if (e.key === "Enter") onSearch({ ...search, tag: tag.trim() || undefined, cursor: undefined });
          }}
          w={{ base: "48%", sm: 160 }}
        />
        <Switch
          label={t("registry.customers.archived")}
          checked={search.archived === true}
          onChange={(e) => onSearch({ ...search, archived: e.currentTarget.checked || undefined, cursor: undefined })}
          mb={8}
        />
      </Group>
      <DataTable
        label={t("registry.customers.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(c) => c.id}
        loading={list.isFetching}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(c) => props.onOpen(c.id)}
        rowName={(c) => c.display_name}
        rowTone={(c) => (c.archived_at !== null ? "muted" : undefined)}
        empty={{
          title: t("registry.customers.empty"),
          hint: search.archived ? t("registry.customers.emptyArchived") : t("registry.customers.emptyHint"),
        }}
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
      <CustomerCreateDialog
        scope={props.scope}
        opened={search.create === true}
        onClose={() => onSearch({ ...search, create: undefined })}
        onOpen={props.onOpen}
      />
    </PageFrame>
  );
}
