import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { cashPageTexts } from "../../../features/cash/catalogue.pages";
import { CashPage } from "../../../features/cash/CashPage";
import { validateCashSearch, type CashSearch } from "../../../features/cash/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/cash")({
  validateSearch: validateCashSearch,
  component: function CashRoute() {
    usePageTexts(cashPageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    const setSearch = (patch: Partial<CashSearch>) =>
      void navigate({
        search: (s) => validateCashSearch({ ...s, ...("cursor" in patch ? {} : { cursor: undefined }), ...patch } as Record<string, unknown>),
        replace: true,
      });
    return (
      <AreaGate area="cash">
        {(marina) => (
          <CashPage
            api={api}
            marinaId={marina.id}
            marinaName={marina.name}
            slug={marina.slug}
            search={search}
            setSearch={setSearch}
            openTab={(tab) =>
              void navigate({ search: (s) => (tab === "till" ? { register: s.register } : { tab, register: tab === "sessions" ? s.register : undefined }) })
            }
          />
        )}
      </AreaGate>
    );
  },
});
