import { createFileRoute, useNavigate } from "@tanstack/react-router";
import { DockView } from "../features/dock/DockView";
import { validateDockSearch } from "../features/dock/search";

export const Route = createFileRoute("/dock/$marina")({
  validateSearch: validateDockSearch,
  component: function DockRoute() {
    const { api } = Route.useRouteContext();
    const { marina } = Route.useParams();
    const { tab = "movements" } = Route.useSearch();
    const navigate = useNavigate({ from: Route.fullPath });
    return (
      <DockView
        api={api}
        slug={marina}
        tab={tab}
        onTab={(next) => void navigate({ search: next === "movements" ? {} : { tab: next }, replace: true })}
        onPair={() => void navigate({ to: "/pair" })}
      />
    );
  },
});
