import { createFileRoute, useNavigate } from "@tanstack/react-router";
import { CustomerPage } from "../../../features/registry/CustomerPage";
import { customerTab, type CustomerTab } from "../../../features/registry/search";

export const Route = createFileRoute("/_signed/$marina/registry/customers/$customerId")({
  validateSearch: (s: Record<string, unknown>): { tab?: CustomerTab } => ({ tab: customerTab(s.tab) }),
  component: function CustomerRoute() {
    const { api, marina, me } = Route.useRouteContext();
    const { customerId } = Route.useParams();
    const { tab } = Route.useSearch();
    const navigate = useNavigate({ from: Route.fullPath });
    return (
      <CustomerPage
        key={customerId}
        scope={{ api, marinaId: marina.id }}
        marina={marina}
        userId={me.user.id}
        customerId={customerId}
        tab={tab}
        onTab={(next) => void navigate({ search: { tab: next }, replace: true })}
      />
    );
  },
});
