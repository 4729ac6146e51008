// The console's command palette (Ctrl+K, or the search button of the header): customers and
// vessels found by the server's own search (so accents, spaces in phone numbers and the like
// match as in the lists), the pages of the areas, and the records this user opened lately.
import "@mantine/spotlight/styles.layer.css";
import { Button, Group, Kbd, Loader, Text, VisuallyHidden } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { Spotlight, spotlight } from "@mantine/spotlight";
import { IconHistory, IconHome, IconSailboat, IconSearch, IconUser } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { useState, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { searchRecords } from "./paletteApi";
import { loadRecent } from "./parts";
import type { RecentRecord } from "./format";

export interface PaletteArea {
  id: string;
  icon: ComponentType<{ size?: number; stroke?: number }>;
}

/** The header's search button: opens the palette, says its shortcut. */
export function PaletteButton() {
  const { t } = useTranslation();
  return (
    <Button
      variant="default"
      size="sm"
      onClick={() => spotlight.open()}
      leftSection={<IconSearch size={16} aria-hidden />}
      rightSection={
        <Kbd size="xs" visibleFrom="md" aria-hidden>
          {t("registry.palette.shortcut")}
        </Kbd>
      }
      aria-keyshortcuts="Control+K"
      px={{ base: 8, sm: "md" } as never}
      data-testid="palette-open"
    >
      <Text span size="sm" visibleFrom="sm">
        {t("registry.palette.open")}
      </Text>
      <VisuallyHidden hiddenFrom="sm">{t("registry.palette.open")}</VisuallyHidden>
    </Button>
  );
}

export function CommandPalette(props: {
  api: Api;
  marina: { id: string; slug: string; permissions: readonly string[] } | undefined;
  userId: string;
  areas: readonly PaletteArea[];
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [query, setQuery] = useState("");
  const [recent, setRecent] = useState<RecentRecord[]>([]);
  const [q] = useDebouncedValue(query.trim(), 200);
  const marina = props.marina;
  const canSearch = marina !== undefined && marina.permissions.includes("customers.read") && q.length >= 2;
  const found = useQuery({
    queryKey: ["customer", "palette", marina?.id, q],
    queryFn: ({ signal }) => searchRecords({ api: props.api, marinaId: marina!.id }, q, signal),
    enabled: canSearch,
    staleTime: 10_000,
  });

  if (marina === undefined) return null;
  const go = (to: string, params: Record<string, string>) => void navigate({ to: to as never, params: params as never });
  const openRecord = (kind: RecentRecord["kind"], id: string) =>
    kind === "customer"
      ? go("/$marina/registry/customers/$customerId", { marina: marina.slug, customerId: id })
      : go("/$marina/registry/vessels/$vesselId", { marina: marina.slug, vesselId: id });

  const needle = query.trim().toLowerCase();
  const pages = [
    { id: "home", label: t("nav.home"), icon: IconHome as PaletteArea["icon"], to: "/$marina" },
    ...props.areas.map((a) => ({ id: a.id, label: t(`areas.${a.id}.title`), icon: a.icon, to: `/$marina/${a.id}` })),
    ...(props.areas.some((a) => a.id === "registry")
      ? [
          { id: "registry-vessels", label: `${t("areas.registry.title")} › ${t("registry.tabs.vessels")}`, icon: IconSailboat as PaletteArea["icon"], to: "/$marina/registry/vessels" },
          // The registry's office pages, under the area's own icon.
          ...(["deadlines", "worklist", "imports", "audit"] as const).map((id) => ({
            id: `registry-${id}`,
            label: `${t("areas.registry.title")} › ${t(`registry.tabs.${id}`)}`,
            icon: props.areas.find((a) => a.id === "registry")!.icon,
            to: `/$marina/registry/${id}`,
          })),
        ]
      : []),
  ].filter((p) => needle === "" || p.label.toLowerCase().includes(needle));

  const customers = canSearch ? (found.data?.customers ?? []) : [];
  const vessels = canSearch ? (found.data?.vessels ?? []) : [];
  const showRecent = needle === "" && recent.length > 0;
  const nothing = !found.isFetching && pages.length === 0 && customers.length === 0 && vessels.length === 0 && !showRecent;

  return (
    <Spotlight.Root
      query={query}
      onQueryChange={setQuery}
      shortcut={["mod + K"]}
      tagsToIgnore={[]}
      // Every opening starts blank, with the records this user opened lately.
      onSpotlightOpen={() => {
        setQuery("");
        setRecent(loadRecent(props.userId, marina.id));
      }}
      scrollable
      maxHeight={440}
      // The dialog's name, read by screen readers only; descriptions dark enough to read.
      title={t("registry.palette.label")}
      styles={{
        header: { position: "absolute", width: 1, height: 1, padding: 0, margin: -1, overflow: "hidden", clip: "rect(0 0 0 0)" },
        actionDescription: { color: "var(--mantine-color-gray-7)" },
      }}
    >
      <Spotlight.Search
        placeholder={t("registry.palette.placeholder")}
        aria-label={t("registry.palette.label")}
        leftSection={found.isFetching ? <Loader size={16} /> : <IconSearch size={18} stroke={1.6} aria-hidden />}
      />
      {/* The list scrolls by keyboard too (the arrow keys move through the actions from the search). */}
      <Spotlight.ActionsList {...({ viewportProps: { tabIndex: 0, role: "region", "aria-label": t("registry.palette.label") } } as object)}>
        {showRecent && (
          <Spotlight.ActionsGroup label={t("registry.palette.recent")}>
            {recent.map((r) => (
              <Spotlight.Action
                key={`${r.kind}:${r.id}`}
                label={r.label}
                description={r.detail}
                leftSection={<IconHistory size={18} stroke={1.6} aria-hidden />}
                onClick={() => openRecord(r.kind, r.id)}
              />
            ))}
          </Spotlight.ActionsGroup>
        )}
        {customers.length > 0 && (
          <Spotlight.ActionsGroup label={t("registry.palette.customers")}>
            {customers.map((c) => (
              <Spotlight.Action
                key={c.id}
                label={c.display_name}
                description={[c.fiscal_code ?? c.vat_number, c.primary_email, c.primary_phone].filter(Boolean).join(" · ")}
                leftSection={<IconUser size={18} stroke={1.6} aria-hidden />}
                onClick={() => openRecord("customer", c.id)}
              />
            ))}
          </Spotlight.ActionsGroup>
        )}
        {vessels.length > 0 && (
          <Spotlight.ActionsGroup label={t("registry.palette.vessels")}>
            {vessels.map((v) => (
              <Spotlight.Action
                key={v.id}
                label={v.name}
                description={[v.registration, v.owners.map((o) => o.display_name).join(", ")].filter(Boolean).join(" · ")}
                leftSection={<IconSailboat size={18} stroke={1.6} aria-hidden />}
                onClick={() => openRecord("vessel", v.id)}
              />
            ))}
          </Spotlight.ActionsGroup>
        )}
        {canSearch && (
          <Spotlight.ActionsGroup label={t("registry.palette.lists")}>
            <Spotlight.Action
              label={t("registry.palette.allCustomers", { q })}
              leftSection={<IconSearch size={18} stroke={1.6} aria-hidden />}
              onClick={() => void navigate({ to: "/$marina/registry" as never, params: { marina: marina.slug } as never, search: { q } as never })}
            />
            <Spotlight.Action
              label={t("registry.palette.allVessels", { q })}
              leftSection={<IconSearch size={18} stroke={1.6} aria-hidden />}
              onClick={() =>
                void navigate({ to: "/$marina/registry/vessels" as never, params: { marina: marina.slug } as never, search: { q } as never })
              }
            />
          </Spotlight.ActionsGroup>
        )}
        {pages.length > 0 && (
          <Spotlight.ActionsGroup label={t("registry.palette.pages")}>
            {pages.map((p) => (
              <Spotlight.Action
                key={p.id}
                label={p.label}
                leftSection={<p.icon size={18} stroke={1.6} />}
                onClick={() => go(p.to, { marina: marina.slug })}
              />
            ))}
          </Spotlight.ActionsGroup>
        )}
        {found.isError && (
          <Spotlight.Empty>
            <Group gap={6} justify="center">
              {t("registry.palette.failed")}
            </Group>
          </Spotlight.Empty>
        )}
        {nothing && <Spotlight.Empty>{t("registry.palette.nothing")}</Spotlight.Empty>}
      </Spotlight.ActionsList>
    </Spotlight.Root>
  );
}
