import { createFileRoute } from "@tanstack/react-router";
import { BookingsSection } from "../../../features/settings/BookingsSection";
import { SectionGate } from "../../../features/settings/SettingsLayout";
import { validateBookingsSearch, type BookingsSearch } from "../../../features/settings/search";

export const Route = createFileRoute("/_signed/$marina/settings/bookings")({
  validateSearch: validateBookingsSearch,
  component: function SettingsBookingsRoute() {
    const { api, marina } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const setSearch = (patch: Partial<BookingsSearch>) =>
      void navigate({ search: (s) => validateBookingsSearch({ ...s, ...patch } as Record<string, unknown>), replace: true });
    return (
      <SectionGate section="bookings" permissions={marina.permissions}>
        <BookingsSection api={api} marinaId={marina.id} search={search} setSearch={setSearch} />
      </SectionGate>
    );
  },
});
