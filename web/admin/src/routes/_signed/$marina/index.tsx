import { createFileRoute } from "@tanstack/react-router";
import { useQuery } from "@tanstack/react-query";
import { call } from "@vorlo/shared/api/client";
import { HomePage } from "../../../features/home/HomePage";
import { useMe } from "../../../features/account/api";
import { grantedAreas } from "../../../app/areas";

export const Route = createFileRoute("/_signed/$marina/")({
  component: function HomeRoute() {
    const { api, marina: first } = Route.useRouteContext();
    const { data: me } = useMe(api);
    const marina = me?.marinas.find((m) => m.id === first.id) ?? first;
    const details = useQuery({
      queryKey: ["marina", marina.id],
      queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}", { params: { path: { marinaId: marina.id } } })),
    });
    return <HomePage marina={marina} areas={grantedAreas(marina.permissions)} timezone={details.data?.timezone} />;
  },
});
