import { createFileRoute, useNavigate } from "@tanstack/react-router";
import { CustomersPage } from "../../../features/registry/CustomersPage";
import { customerSearch, type CustomerSearch } from "../../../features/registry/search";

export const Route = createFileRoute("/_signed/$marina/registry/")({
  validateSearch: (s: Record<string, unknown>): CustomerSearch => customerSearch(s),
  component: function CustomersRoute() {
    const { api, marina } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = useNavigate({ from: Route.fullPath });
    return (
      <CustomersPage
        scope={{ api, marinaId: marina.id }}
        marina={marina}
        search={search}
        onSearch={(next) => void navigate({ search: next, replace: true })}
        onOpen={(id) => void navigate({ to: "/$marina/registry/customers/$customerId", params: { marina: marina.slug, customerId: id } })}
      />
    );
  },
});
