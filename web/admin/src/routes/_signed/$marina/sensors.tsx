import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { sensorsPageTexts } from "../../../features/sensors/catalogue.pages";
import { SensorsPage } from "../../../features/sensors/SensorsPage";
import { validateSensorSearch, type SensorSearch } from "../../../features/sensors/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/sensors")({
  validateSearch: validateSensorSearch,
  component: function SensorsRoute() {
    usePageTexts(sensorsPageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    const setSearch = (patch: Partial<SensorSearch>) =>
      void navigate({ search: (s) => validateSensorSearch({ ...s, ...patch } as Record<string, unknown>), replace: true });
    return (
      <AreaGate area="sensors">
        {(marina) => (
          <SensorsPage
            api={api}
            marinaId={marina.id}
            marinaName={marina.name}
            search={search}
            setSearch={setSearch}
            openTab={(tab) => void navigate({ search: tab === "watch" ? {} : { tab } })}
          />
        )}
      </AreaGate>
    );
  },
});
