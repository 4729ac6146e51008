import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { documentsPageTexts } from "../../../features/documents/catalogue.pages";
import { SignaturesPage } from "../../../features/documents/SignaturesPage";
import { validateSignaturesSearch, type SignaturesSearch } from "../../../features/documents/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/contracts_/signatures")({
  validateSearch: validateSignaturesSearch,
  component: function SignaturesRoute() {
    usePageTexts(documentsPageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    const setSearch = (patch: Partial<SignaturesSearch>) =>
      void navigate({
        search: (s) => validateSignaturesSearch({ ...s, ...("cursor" in patch ? {} : { cursor: undefined }), ...patch } as Record<string, unknown>),
        replace: true,
      });
    return (
      <AreaGate area="contracts">
        {(m) => (
          <SignaturesPage
            api={api}
            marinaId={m.id}
            marinaName={m.name}
            slug={m.slug}
            canConfigure={(m.permissions as readonly string[]).includes("marina.configure")}
            search={search}
            setSearch={setSearch}
          />
        )}
      </AreaGate>
    );
  },
});
