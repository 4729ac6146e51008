import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { billingPageTexts } from "../../../features/billing/catalogue.pages";
import { BillingPage } from "../../../features/billing/BillingPage";
import { validateBillingSearch, type BillingSearch } from "../../../features/billing/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/billing")({
  validateSearch: validateBillingSearch,
  component: function BillingRoute() {
    usePageTexts(billingPageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    const setSearch = (patch: Partial<BillingSearch>) =>
      void navigate({
        search: (s) => validateBillingSearch({ ...s, ...("cursor" in patch ? {} : { cursor: undefined }), ...patch } as Record<string, unknown>),
        replace: true,
      });
    return (
      <AreaGate area="billing">
        {(marina) => (
          <BillingPage
            api={api}
            marinaId={marina.id}
            marinaName={marina.name}
            slug={marina.slug}
            search={search}
            setSearch={setSearch}
            openTab={(tab) => void navigate({ search: tab === "charges" ? {} : { tab } })}
          />
        )}
      </AreaGate>
    );
  },
});
