import { createFileRoute } from "@tanstack/react-router";
import { VesselPage } from "../../../features/registry/VesselPage";

export const Route = createFileRoute("/_signed/$marina/registry/vessels/$vesselId")({
  component: function VesselRoute() {
    const { api, marina, me } = Route.useRouteContext();
    const { vesselId } = Route.useParams();
    return <VesselPage key={vesselId} scope={{ api, marinaId: marina.id }} marina={marina} userId={me.user.id} vesselId={vesselId} />;
  },
});
