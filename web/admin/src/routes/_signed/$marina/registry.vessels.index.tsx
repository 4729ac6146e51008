import { createFileRoute, useNavigate } from "@tanstack/react-router";
import { VesselsPage } from "../../../features/registry/VesselsPage";
import { vesselSearch, type VesselSearch } from "../../../features/registry/search";

export const Route = createFileRoute("/_signed/$marina/registry/vessels/")({
  validateSearch: (s: Record<string, unknown>): VesselSearch => vesselSearch(s),
  component: function VesselsRoute() {
    const { api, marina } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = useNavigate({ from: Route.fullPath });
    return (
      <VesselsPage
        scope={{ api, marinaId: marina.id }}
        marina={marina}
        search={search}
        onSearch={(next) => void navigate({ search: next, replace: true })}
        onOpen={(id) => void navigate({ to: "/$marina/registry/vessels/$vesselId", params: { marina: marina.slug, vesselId: id } })}
      />
    );
  },
});
