import { createFileRoute, useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { useCallback, useMemo } from "react";
import { useMapDocument, useMaps } from "../../../features/harbour/api";
import { harbourPageTexts } from "../../../features/harbour/catalogue.pages";
import type { Place } from "../../../features/harbour/geometry";
import { HarbourPage, type HarbourLens } from "../../../features/harbour/HarbourPage";
import type { PlaceLook } from "../../../features/harbour/MapCanvas";
import { parseHarbourSearch, type HarbourSearch } from "../../../features/harbour/search";
import { MapPrintLink } from "../../../features/documents/MapPrintLink";
import { useCustomerName, useHolderRights, useMapRights } from "../../../features/rights/api";
import { holderLooks, rightLooks, RightsLensControl, rightsLensTexts } from "../../../features/rights/RightsLens";
import { parseLens, type LensSearch } from "../../../features/rights/search";
import { AreaGate } from "../../../app/AreaGate";

type Search = HarbourSearch & LensSearch;

export const Route = createFileRoute("/_signed/$marina/harbour")({
  validateSearch: (s: Record<string, unknown>): Search => ({ ...parseHarbourSearch(s), ...parseLens(s) }),
  component: function HarbourRoute() {
    usePageTexts(harbourPageTexts);
    usePageTexts(rightsLensTexts);
    const { api } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = useNavigate({ from: Route.fullPath });
    const onSearch = (patch: Partial<Search>, replace = false) => void navigate({ search: (prev) => ({ ...prev, ...patch }), replace });
    return (
      <AreaGate area="harbour">
        {(marina) => <HarbourWithLens api={api} marina={marina} search={search} onSearch={onSearch} />}
      </AreaGate>
    );
  },
});

// The harbour's map with the rights' lens laid over it when the address asks for it, and one
// holder's berths marked when the address names a holder.
function HarbourWithLens(props: {
  api: Api;
  marina: Parameters<typeof HarbourPage>[0]["marina"];
  search: Search;
  onSearch: (patch: Partial<Search>, replace?: boolean) => void;
}) {
  const { t } = usePageTexts(rightsLensTexts);
  const { api, marina, search, onSearch } = props;
  const on = search.lens === "rights";
  const maps = useMaps(api, marina.id);
  const list = maps.data?.items ?? [];
  const mapId = search.map !== undefined && list.some((m) => m.id === search.map) ? search.map : list[0]?.id;
  const rights = useMapRights(api, marina.id, mapId, search.date, on);
  const holderId = on ? search.holder : undefined;
  const held = useHolderRights(api, marina.id, holderId);
  const named = useCustomerName(api, marina.id, holderId);
  const heldIds = useMemo(() => (held.data ? new Set(held.data.items.map((r) => r.id)) : undefined), [held.data]);
  const holderName = useMemo(() => {
    for (const r of held.data?.items ?? []) {
      const h = r.holders.find((x) => x.customer.id === holderId);
      if (h?.customer.display_name) return h.customer.display_name;
    }
    return named.data;
  }, [held.data, holderId, named.data]);
  const byBerth = useMemo(() => {
    if (!on || !rights.data) return undefined;
    if (holderId === undefined) return rightLooks(t, rights.data.items);
    // Until the holder's rights are read the map keeps the lens by state.
    return heldIds ? holderLooks(t, rights.data.items, heldIds, holderName ?? "") : rightLooks(t, rights.data.items);
  }, [on, rights.data, t, holderId, heldIds, holderName]);
  const doc = useMapDocument(api, marina.id, mapId);
  const heldBerths = useMemo(() => {
    if (!heldIds || !rights.data) return undefined;
    const codeOf = new Map((doc.data?.berths ?? []).map((b) => [b.id, b.code]));
    return rights.data.items
      .filter((i) => i.right_id !== undefined && heldIds.has(i.right_id) && i.status !== "marina")
      .map((i) => ({ id: i.berth_id, code: codeOf.get(i.berth_id) ?? "" }))
      .sort((a, b) => a.code.localeCompare(b.code, undefined, { numeric: true }));
  }, [heldIds, rights.data, doc.data]);
  const looks = useCallback(
    (places: readonly Place[], night: ReadonlyMap<string, PlaceLook>) => {
      const out = new Map<string, PlaceLook>();
      for (const p of places) {
        const base = night.get(p.id);
        const r = byBerth?.get(p.id);
        if (!base) continue;
        if (!r) {
          out.set(p.id, base);
          continue;
        }
        out.set(p.id, { state: r.state, arriving: false, leaving: false, anomalies: r.unpaid ? 1 : 0, name: `${p.code}, ${r.text}` });
      }
      return out;
    },
    [byBerth],
  );
  const counts = useMemo(() => {
    const c: Partial<Record<"holder" | "mandate" | "marina", number>> = {};
    for (const i of rights.data?.items ?? []) c[i.status] = (c[i.status] ?? 0) + 1;
    return c;
  }, [rights.data]);
  const lens: HarbourLens = {
    control: (
      <RightsLensControl
        on={on}
        onChange={(v) => onSearch({ lens: v ? "rights" : undefined, holder: undefined }, true)}
        counts={on ? counts : undefined}
        holder={{
          api,
          marinaId: marina.id,
          id: holderId,
          name: holderName,
          onChange: (id) => onSearch({ holder: id }, true),
          berths: holderId !== undefined ? heldBerths : undefined,
          onBerth: (id) => onSearch({ berth: id }),
        }}
      />
    ),
    looks: byBerth ? looks : undefined,
  };
  return (
    <HarbourPage
      api={api}
      marina={marina}
      search={search}
      onSearch={onSearch}
      lens={lens}
      printLink={(mapId, date) => <MapPrintLink marinaId={marina.id} mapId={mapId} date={date} />}
    />
  );
}
