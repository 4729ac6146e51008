// The harbour: the chosen map of the marina drawn as it lies, coloured by the chosen night's
// state, with the berth panel and the search for a place; map, night, berth and size live in
// the URL.
import { Button, Grid, Group, NumberInput, Paper, SegmentedControl, Select, Skeleton, Stack, Text, TextInput } from "@mantine/core";
import { IconChevronLeft, IconChevronRight, IconPencil, IconSearch, IconX } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { lazy, Suspense, useEffect, useMemo, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { call, type Api } from "@vorlo/shared/api/client";
import { formatCivilDate, todayIn } from "@vorlo/shared/format/money";
import { OCCUPANCY_STATES, OccupancyLegend, STATE_LOOK, stateBackground } from "@vorlo/shared/ui/occupancy";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { EmptyState, ErrorState } from "@vorlo/shared/ui/states";
import { addDays, useFittingBerths, useMapDay, useMapDocument, useMaps } from "./api";
import { placesOf, type Place } from "./geometry";
import { centimetres, countsOf, looksOf, metres } from "./looks";
import { MapCanvas, type PlaceLook } from "./MapCanvas";
import type { HarbourSearch } from "./search";
import { HarbourSettings } from "./HarbourSettings";
import { PlaceList } from "./PlaceList";
import { PlacePanel } from "./PlacePanel";
import { harbourEditTexts } from "./catalogue.edit";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";

// The drawing board and the concession travel in chunks of their own: most visits only look.
const MapEditor = lazy(() => import("./MapEditor").then((m) => ({ default: m.MapEditor })));
const MapsManager = lazy(() => import("./MapsManager").then((m) => ({ default: m.MapsManager })));
const CollectiblesPanel = lazy(() => import("./CollectiblesPanel").then((m) => ({ default: m.CollectiblesPanel })));
const ConcessionPanel = lazy(() => import("./ConcessionPanel").then((m) => ({ default: m.ConcessionPanel })));

interface Marina {
  id: string;
  slug: string;
  name: string;
  permissions: readonly string[];
}

function useMarinaRecord(api: Api, marinaId: string): { tz: string | undefined; currency: string } {
  const q = useQuery({
    queryKey: ["marina", marinaId],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}", { params: { path: { marinaId } } })),
  });
  return { tz: q.data?.timezone ?? (q.isError ? "Europe/Rome" : undefined), currency: q.data?.currency ?? "EUR" };
}

function useGroupNames(api: Api, marinaId: string, lang: string): Map<string, string> {
  const q = useQuery({
    queryKey: ["map", marinaId, "groups"],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/berth-groups", { params: { path: { marinaId } } })),
    staleTime: 5 * 60_000,
  });
  return useMemo(
    () => new Map((q.data?.items ?? []).map((g) => [g.id, lang === "en" && g.name.en ? g.name.en : g.name.it])),
    [q.data, lang],
  );
}

function SizeFilter(props: { loa?: number; beam?: number; onApply: (loa?: number, beam?: number) => void }) {
  const { t, i18n } = useTranslation();
  const decimal = i18n.language === "it" ? "," : ".";
  const [loa, setLoa] = useState<string | number>(props.loa !== undefined ? props.loa / 100 : "");
  const [beam, setBeam] = useState<string | number>(props.beam !== undefined ? props.beam / 100 : "");
  const [invalid, setInvalid] = useState(false);
  useEffect(() => {
    setLoa(props.loa !== undefined ? props.loa / 100 : "");
    setBeam(props.beam !== undefined ? props.beam / 100 : "");
  }, [props.loa, props.beam]);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const l = centimetres(loa);
    const b = centimetres(beam);
    setInvalid(l === undefined || b === undefined);
    if (l !== undefined && b !== undefined) props.onApply(l, b);
  };
  return (
    <form onSubmit={submit} aria-label={t("harbour.fit.title")}>
      <Group gap="xs" align="flex-end" wrap="wrap">
        <NumberInput
          label={t("harbour.fit.length")}
          value={loa}
          onChange={setLoa}
          decimalSeparator={decimal}
          min={0}
          max={200}
          decimalScale={2}
          hideControls
          w={120}
          error={invalid && centimetres(loa) === undefined}
        />
        <NumberInput
          label={t("harbour.fit.beam")}
          value={beam}
          onChange={setBeam}
          decimalSeparator={decimal}
          min={0}
          max={60}
          decimalScale={2}
          hideControls
          w={120}
          error={invalid && centimetres(beam) === undefined}
        />
        <Button type="submit" leftSection={<IconSearch size={16} />} variant="filled">
          {t("harbour.fit.search")}
        </Button>
        {props.loa !== undefined && (
          <Button variant="subtle" color="dark" leftSection={<IconX size={16} />} onClick={() => props.onApply(undefined, undefined)}>
            {t("harbour.fit.clear")}
          </Button>
        )}
      </Group>
      {invalid && (
        <Text size="sm" c="red.9" mt={4} role="alert">
          {t("harbour.fit.invalid")}
        </Text>
      )}
    </form>
  );
}

export interface HarbourLens {
  /** Shown above the map: the lens's switch and legend. */
  control: ReactNode;
  /** The looks the map draws in place of the night's, made from them; absent: the night's. */
  looks?: (places: readonly Place[], night: ReadonlyMap<string, PlaceLook>) => Map<string, PlaceLook>;
}

export function HarbourPage({
  api,
  marina,
  search,
  onSearch,
  printLink,
  lens,
}: {
  api: Api;
  marina: Marina;
  search: HarbourSearch;
  onSearch: (patch: Partial<HarbourSearch>, replace?: boolean) => void;
  /** The link to the map's printed PDF for a night, which the documents area makes. */
  printLink?: (mapId: string, date: string | undefined) => ReactNode;
  /** Another picture of the same map, composed by the route (the rights' lens): its switch and its looks. */
  lens?: HarbourLens;
}) {
  const { t, i18n } = usePageTexts(harbourEditTexts);
  const canEdit = marina.permissions.includes("harbor.configure");
  // The night's figures and the size filter belong to the views that look at the water.
  const looking = search.view === undefined || search.view === "list";
  const [editEpoch, setEditEpoch] = useState(0);
  const lang = i18n.language;
  const { tz, currency } = useMarinaRecord(api, marina.id);
  const today = tz !== undefined ? todayIn(tz) : undefined;
  const date = search.date ?? today;

  const maps = useMaps(api, marina.id);
  const list = maps.data?.items ?? [];
  const mapId = search.map !== undefined && list.some((m) => m.id === search.map) ? search.map : list[0]?.id;
  const doc = useMapDocument(api, marina.id, mapId);
  const day = useMapDay(api, marina.id, mapId, date);
  const size = search.loa !== undefined && search.beam !== undefined ? { loaCm: search.loa, beamCm: search.beam } : undefined;
  const fits = useFittingBerths(api, marina.id, mapId, date, size);
  const groupNames = useGroupNames(api, marina.id, lang);

  const places = useMemo(() => (doc.data !== undefined ? placesOf(doc.data) : []), [doc.data]);
  const lensLooks = lens?.looks;
  const looks = useMemo(() => {
    const night = looksOf(t, places, day.data);
    return lensLooks ? lensLooks(places, night) : night;
  }, [t, places, day.data, lensLooks]);
  const counts = useMemo(() => countsOf(day.data), [day.data]);
  const highlight = size !== undefined ? fits.data : undefined;
  const selected = search.berth !== undefined ? places.find((p) => p.id === search.berth) : undefined;
  const element = selected !== undefined ? day.data?.elements.find((e) => e.resource_id === selected.id) : undefined;
  const current = list.find((m) => m.id === mapId);
  const mapName = current !== undefined ? (lang === "en" && current.name.en ? current.name.en : current.name.it) : "";


  const frame = (children: React.ReactNode) => (
    <PageFrame
      title={t("areas.harbour.title")}
      intro={t("areas.harbour.intro")}
      marina={marina.name}
      actions={
        mapId !== undefined ? (
          <Group gap="xs">
            {printLink?.(mapId, date)}
            {canEdit && search.view !== "edit" && (
              <Button variant="default" leftSection={<IconPencil size={16} />} onClick={() => onSearch({ view: "edit", berth: undefined })}>
                {t("harbour.view.edit")}
              </Button>
            )}
          </Group>
        ) : undefined
      }
    >
      {children}
    </PageFrame>
  );

  if (maps.isError) return frame(<ErrorState error={maps.error} onRetry={() => void maps.refetch()} />);
  if (maps.isSuccess && list.length === 0) return frame(<EmptyState title={t("harbour.noMaps")} hint={t("harbour.noMapsHint")} />);

  const fitText =
    size === undefined || date === undefined || fits.data === undefined
      ? undefined
      : t(fits.data.size === 0 ? "harbour.fit.none" : "harbour.fit.result", {
          count: fits.data.size,
          loa: metres(size.loaCm, lang),
          beam: metres(size.beamCm, lang),
          date: formatCivilDate(date, lang),
        });

  return frame(
    <Stack gap="sm">
      {search.view !== "concession" && (
        <Paper withBorder p="sm" radius="md" component="section" aria-label={t("harbour.toolbar")}>
          <Group gap="md" align="flex-end" wrap="wrap" justify="space-between">
            <Group gap="xs" align="flex-end" wrap="wrap">
              <Select
                label={t("harbour.mapChooser")}
                data={list.map((m) => ({ value: m.id, label: lang === "en" && m.name.en ? m.name.en : m.name.it }))}
                value={mapId ?? null}
                onChange={(v) => v !== null && onSearch({ map: v, berth: undefined })}
                allowDeselect={false}
                w={220}
                disabled={list.length === 0}
              />
              <TextInput
                type="date"
                label={t("harbour.night")}
                value={date ?? ""}
                onChange={(e) => {
                  const v = e.currentTarget.value;
                  if (/^\d{4}-\d{2}-\d{2}$/.test(v)) onSearch({ date: v === today ? undefined : v });
                }}
                w={160}
              />
              <Button.Group>
                <Button
                  variant="default"
                  px={8}
                  aria-label={t("harbour.prevNight")}
                  onClick={() => date !== undefined && onSearch({ date: addDays(date, -1) })}
                >
                  <IconChevronLeft size={16} />
                </Button>
                <Button variant="default" onClick={() => onSearch({ date: undefined })} disabled={search.date === undefined}>
                  {t("harbour.tonight")}
                </Button>
                <Button
                  variant="default"
                  px={8}
                  aria-label={t("harbour.nextNight")}
                  onClick={() => date !== undefined && onSearch({ date: addDays(date, 1) })}
                >
                  <IconChevronRight size={16} />
                </Button>
              </Button.Group>
            </Group>
            {looking && <SizeFilter loa={search.loa} beam={search.beam} onApply={(loa, beam) => onSearch({ loa, beam })} />}
          </Group>
          {(fitText !== undefined || fits.isFetching || fits.isError) && size !== undefined && (
            <Text size="sm" mt="xs" role="status" data-testid="fit-result">
              {fits.isError ? "" : fits.isFetching && fits.data === undefined ? t("harbour.fit.searching") : fitText}
            </Text>
        )}
        {fits.isError && <ErrorState error={fits.error} onRetry={() => void fits.refetch()} />}
        {highlight !== undefined && highlight.size > 0 && highlight.size <= 40 && (
          <Group gap={6} mt={6} role="group" aria-label={t("harbour.fit.places")}>
            {places
              .filter((p) => highlight.has(p.id))
              .map((p) => (
                <Button key={p.id} size="compact-sm" variant="default" onClick={() => onSearch({ berth: p.id })}>
                  {p.code}
                </Button>
              ))}
          </Group>
        )}
      </Paper>
      )}

      <Group justify="space-between" align="center" wrap="wrap" gap="sm">
        <Group
          gap="md"
          wrap="wrap"
          role="list"
          aria-label={t("harbour.counts")}
          data-testid="day-counts"
          style={looking ? undefined : { visibility: "hidden", height: 0 }}
        >
          {OCCUPANCY_STATES.filter((s) => (counts.byState[s] ?? 0) > 0).map((s) => (
            <Group key={s} gap={6} role="listitem" wrap="nowrap">
              <span
                aria-hidden
                style={{
                  width: 14,
                  height: 12,
                  border: `1.5px solid ${STATE_LOOK[s].stroke}`,
                  background: stateBackground(s),
                  display: "inline-block",
                }}
              />
              <Text size="sm">{t("harbour.countOf", { state: t(`occupancy.states.${s}`), count: counts.byState[s] })}</Text>
            </Group>
          ))}
          {day.data !== undefined && (
            <Text size="sm" role="listitem">
              {`${t("harbour.arrivals", { count: counts.arriving })}, ${t("harbour.departures", { count: counts.leaving })}`}
            </Text>
          )}
          {day.data !== undefined && counts.anomalies > 0 && (
            <Text size="sm" c="red.9" role="listitem">
              {t("harbour.anomaliesCount", { count: counts.anomalies })}
            </Text>
          )}
        </Group>
        <div className="hm-views">
          <SegmentedControl
          aria-label={t("harbour.view.label")}
          size="xs"
          value={search.view ?? "map"}
          onChange={(v) =>
            onSearch({ view: v === "list" || v === "settings" || v === "edit" || v === "concession" || v === "collect" ? v : undefined, cursor: undefined })
          }
          data={[
            { value: "map", label: t("harbour.view.map") },
            { value: "list", label: t("harbour.view.list") },
            ...(canEdit ? [{ value: "edit", label: t("harbour.view.edit") }] : []),
            { value: "settings", label: t("harbour.view.settings") },
            { value: "collect", label: t("harbour.view.collect") },
            { value: "concession", label: t("harbour.view.concession") },
          ]}
          />
        </div>
      </Group>

      {day.isError && <ErrorState error={day.error} onRetry={() => void day.refetch()} />}
      {doc.isError && <ErrorState error={doc.error} onRetry={() => void doc.refetch()} />}

      {(search.view === undefined || search.view === "list") && lens?.control}

      {search.view === "edit" && canEdit ? (
        doc.data !== undefined ? (
          <Suspense fallback={<Skeleton h={480} radius="md" />}>
            <MapEditor
              key={`${doc.data.id}:${editEpoch}`}
              api={api}
              marinaId={marina.id}
              doc={doc.data}
              mapName={mapName}
              onClose={() => onSearch({ view: undefined })}
              onReload={() => void doc.refetch().then(() => setEditEpoch((e) => e + 1))}
              maps={<MapsManager api={api} marinaId={marina.id} maps={list} current={doc.data.id} onChoose={(id) => onSearch({ map: id })} />}
            />
          </Suspense>
        ) : (
          <Skeleton h={480} radius="md" role="status" aria-label={t("harbour.map.loading")} />
        )
      ) : search.view === "collect" ? (
        date !== undefined && (
          <Suspense fallback={<Skeleton h={320} radius="md" />}>
            <CollectiblesPanel
              api={api}
              marinaId={marina.id}
              slug={marina.slug}
              date={date}
              currency={currency}
              cursor={search.cursor}
              onCursor={(cursor) => onSearch({ cursor })}
            />
          </Suspense>
        )
      ) : search.view === "concession" ? (
        <Suspense fallback={<Skeleton h={320} radius="md" />}>
          <ConcessionPanel api={api} marinaId={marina.id} />
        </Suspense>
      ) : search.view === "settings" ? (
        <HarbourSettings api={api} marinaId={marina.id} />
      ) : (
        <Grid gap="md">
          <Grid.Col span={{ base: 12, md: selected !== undefined ? 8 : 12 }}>
            {search.view === "list" && date !== undefined ? (
              <PlaceList
                places={places}
                elements={day.data?.elements}
                highlight={highlight}
                loading={doc.isPending || day.isPending}
                label={t("harbour.list.label", { name: mapName, date: formatCivilDate(date, lang) })}
                onOpen={(id) => onSearch({ berth: id })}
              />
            ) : doc.data !== undefined && date !== undefined ? (
              <MapCanvas
                doc={doc.data}
                places={places}
                looks={looks}
                highlight={highlight}
                selected={selected?.id}
                onOpen={(id) => onSearch({ berth: id })}
                label={t("harbour.map.label", { name: mapName, date: formatCivilDate(date, lang) })}
              />
            ) : (
              <Skeleton h={480} radius="md" role="status" aria-label={t("harbour.map.loading")} />
            )}
          </Grid.Col>
          {selected !== undefined && doc.data !== undefined && date !== undefined && (
            <Grid.Col span={{ base: 12, md: 4 }}>
              <PlacePanel
                slug={marina.slug}
                doc={doc.data}
                place={selected}
                element={element}
                date={date}
                groupNames={groupNames}
                onClose={() => onSearch({ berth: undefined })}
              />
            </Grid.Col>
          )}
        </Grid>
      )}
      {(search.view === undefined || search.view === "list") && <OccupancyLegend />}
    </Stack>,
  );
}
