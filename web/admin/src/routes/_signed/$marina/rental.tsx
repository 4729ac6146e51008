import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { rentalPageTexts } from "../../../features/rental/catalogue.pages";
import { RentalPage } from "../../../features/rental/RentalPage";
import { validateRentalSearch, type RentalSearch } from "../../../features/rental/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/rental")({
  validateSearch: validateRentalSearch,
  component: function RentalRoute() {
    usePageTexts(rentalPageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    const setSearch = (patch: Partial<RentalSearch>) =>
      void navigate({
        search: (s) => validateRentalSearch({ ...s, ...("cursor" in patch ? {} : { cursor: undefined }), ...patch } as Record<string, unknown>),
        replace: true,
      });
    return (
      <AreaGate area="rental">
        {(marina) => (
          <RentalPage
            api={api}
            marinaId={marina.id}
            marinaName={marina.name}
            slug={marina.slug}
            search={search}
            setSearch={setSearch}
            openTab={(tab) => void navigate({ search: (s) => validateRentalSearch({ date: s.date, span: s.span, tab: tab === "day" ? undefined : tab }) })}
          />
        )}
      </AreaGate>
    );
  },
});
