import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { storagePageTexts } from "../../../features/storage/catalogue.pages";
import { StoragePage } from "../../../features/storage/StoragePage";
import { validateStorageSearch, type StorageSearch } from "../../../features/storage/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/storage")({
  validateSearch: validateStorageSearch,
  component: function StorageRoute() {
    usePageTexts(storagePageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    const setSearch = (patch: Partial<StorageSearch>) =>
      void navigate({ search: (s) => validateStorageSearch({ ...s, ...patch } as Record<string, unknown>), replace: true });
    return (
      <AreaGate area="storage">
        {(marina) => <StoragePage api={api} marinaId={marina.id} marinaName={marina.name} search={search} setSearch={setSearch} />}
      </AreaGate>
    );
  },
});
