import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { renewalsPageTexts } from "../../../features/renewals/catalogue.pages";
import { CampaignsPage } from "../../../features/renewals/CampaignsPage";
import { validateCampaignsSearch, type CampaignsSearch } from "../../../features/renewals/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/contracts_/renewals")({
  validateSearch: validateCampaignsSearch,
  component: function RenewalsRoute() {
    usePageTexts(renewalsPageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    const setSearch = (patch: Partial<CampaignsSearch>) =>
      void navigate({
        search: (s) => validateCampaignsSearch({ ...s, ...("cursor" in patch ? {} : { cursor: undefined }), ...patch } as Record<string, unknown>),
        replace: true,
      });
    return (
      <AreaGate area="contracts">
        {(m) => <CampaignsPage api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} search={search} setSearch={setSearch} />}
      </AreaGate>
    );
  },
});
