// The vessels of the marina, searched by name or registration and filtered by hull, page by page,
// with everything in the address.
import { Anchor, Button, Group, Select, Stack, Switch, Text } from "@mantine/core";
import { IconPlus } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { useCallback, useMemo, useState } from "react";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { registryPageTexts } from "./catalogue.pages";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { HULL_TYPES, useVessels, type HullType, type Scope, type VesselSummary } from "./api";
import { formatMetres } from "./format";
import { SearchBox, SectionSwitch } from "./parts";
import type { VesselSearch } from "./search";
import { VesselCreateDialog } from "./VesselDialogs";


export function VesselsPage(props: {
  scope: Scope;
  marina: { name: string; slug: string; permissions?: readonly string[] };
  search: VesselSearch;
  onSearch: (next: VesselSearch) => void;
  onOpen: (vesselId: string) => void;
}) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  const { search, onSearch } = props;
  const filtersKey = JSON.stringify([search.q, search.hull_type, search.archived]);
  const setCursor = useCallback((cursor: string | undefined) => onSearch({ ...search, cursor }), [onSearch, search]);
  const pages = useCursorPages(search.cursor, setCursor, filtersKey);
  const list = useVessels(props.scope, search);
  const lang = i18n.language;
  const [creating, setCreating] = useState(false);
  const canWrite = props.marina.permissions?.includes("customers.write") ?? false;

  const columns = useMemo<Column<VesselSummary>[]>(
    () => [
      {
        id: "name",
        header: t("registry.vessels.col.name"),
        cell: (v) => (
          <Stack gap={0}>
            <Text size="sm" fw={600} span>
              {v.name}
            </Text>
            <Text size="xs" c="gray.7" span>
              {t(`registry.unitClasses.${v.unit_class}`)}
              {v.archived_at !== null && ` · ${t("registry.archivedBadge")}`}
            </Text>
          </Stack>
        ),
      },
      { id: "registration", header: t("registry.vessels.col.registration"), cell: (v) => v.registration ?? "—" },
      { id: "hull", header: t("registry.vessels.col.hull"), cell: (v) => t(`registry.hullTypes.${v.hull_type}`), wide: true },
      { id: "loa", header: t("registry.vessels.col.loa"), cell: (v) => formatMetres(v.effective_loa_cm, lang), align: "right" },
      {
        id: "beam",
        header: t("registry.vessels.col.beam"),
        cell: (v) => formatMetres(v.effective_beam_cm, lang),
        align: "right",
        wide: true,
      },
      {
        id: "owners",
        header: t("registry.vessels.col.owners"),
        wide: true,
        cell: (v) => (
          <Group gap={6}>
            {v.owners.map((o) => (
              <Anchor
                key={o.customer_id}
                component={Link}
                to={"/$marina/registry/customers/$customerId" as never}
                params={{ marina: props.marina.slug, customerId: o.customer_id } as never}
                size="sm"
                onClick={(e) => e.stopPropagation()}
              >
                {o.display_name}
              </Anchor>
            ))}
          </Group>
        ),
      },
    ],
    [t, lang, props.marina.slug],
  );

  return (
    <PageFrame
      title={t("areas.registry.title")}
      intro={t("areas.registry.intro")}
      marina={props.marina.name}
      actions={
        canWrite && (
          <Button leftSection={<IconPlus size={16} />} onClick={() => setCreating(true)}>
            {t("registry.vessels.create")}
          </Button>
        )
      }
    >
      <SectionSwitch marina={props.marina.slug} current="vessels" />
      <Group align="flex-end" gap="sm" wrap="wrap">
        <SearchBox
          label={t("registry.vessels.search")}
          placeholder={t("registry.vessels.searchPlaceholder")}
          value={search.q ?? ""}
          onChange={(q) => onSearch({ ...search, q: q.trim() || undefined, cursor: undefined })}
        />
        <Select
          label={t("registry.vessels.hullType")}
          placeholder={t("registry.vessels.anyHull")}
          data={HULL_TYPES.map((h) => ({ value: h, label: t(`registry.hullTypes.${h}`) }))}
          value={search.hull_type ?? null}
          onChange={(v) => onSearch({ ...search, hull_type: (v as HullType | null) ?? undefined, cursor: undefined })}
          clearable
          clearButtonProps={{ "aria-label": t("registry.clearFilter") }}
          w={{ base: "100%", xs: 220 }}
        />
        <Switch
          label={t("registry.vessels.archived")}
          checked={search.archived === true}
          onChange={(e) => onSearch({ ...search, archived: e.currentTarget.checked || undefined, cursor: undefined })}
          mb={8}
        />
      </Group>
      <DataTable
        label={t("registry.vessels.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(v) => v.id}
        loading={list.isFetching}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(v) => props.onOpen(v.id)}
        rowName={(v) => v.name}
        rowTone={(v) => (v.archived_at !== null ? "muted" : undefined)}
        empty={{ title: t("registry.vessels.empty"), hint: t("registry.vessels.emptyHint") }}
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
      {creating && <VesselCreateDialog scope={props.scope} onClose={() => setCreating(false)} onCreated={props.onOpen} />}
    </PageFrame>
  );
}
