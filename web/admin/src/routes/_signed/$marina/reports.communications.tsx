import { createFileRoute } from "@tanstack/react-router";
import { CommunicationsPage } from "../../../features/reports/CommunicationsPage";

export const Route = createFileRoute("/_signed/$marina/reports/communications")({
  validateSearch: (s: Record<string, unknown>): { open?: string; compose?: boolean } => ({
    ...(typeof s.open === "string" && /^[0-9a-f-]{36}$/.test(s.open) ? { open: s.open } : {}),
    ...(s.compose === true ? { compose: true } : {}),
  }),
  component: function CommunicationsRoute() {
    const { api, marina } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    return (
      <CommunicationsPage
        api={api}
        marina={marina}
        open={search.open}
        compose={search.compose === true}
        onOpen={(id) => void navigate({ search: id === undefined ? {} : { open: id } })}
        onCompose={(on) => void navigate({ search: on ? { compose: true } : {} })}
      />
    );
  },
});
