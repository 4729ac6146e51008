import { createFileRoute, useNavigate } from "@tanstack/react-router";
import { AuditPage } from "../../../features/registry/AuditPage";
import { auditSearch, type AuditSearch } from "../../../features/registry/search";

export const Route = createFileRoute("/_signed/$marina/registry/audit")({
  validateSearch: (s: Record<string, unknown>): AuditSearch => auditSearch(s),
  component: function AuditRoute() {
    const { api, marina, me } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = useNavigate({ from: Route.fullPath });
    return (
      <AuditPage
        scope={{ api, marinaId: marina.id }}
        marina={marina}
        userId={me.user.id}
        search={search}
        onSearch={(next) => void navigate({ search: next, replace: true })}
      />
    );
  },
});
