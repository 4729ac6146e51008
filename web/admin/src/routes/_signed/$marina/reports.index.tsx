import { createFileRoute } from "@tanstack/react-router";
import { ReportsPage } from "../../../features/reports/ReportsPage";

export const Route = createFileRoute("/_signed/$marina/reports/")({
  component: function ReportsIndexRoute() {
    const { marina } = Route.useRouteContext();
    return <ReportsPage marina={marina.name} slug={marina.slug} />;
  },
});
