import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { renewalsPageTexts } from "../../../features/renewals/catalogue.pages";
import { CampaignPage } from "../../../features/renewals/CampaignPage";
import { validateCampaignSearch, type CampaignSearch } from "../../../features/renewals/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/contracts_/renewals_/$campaignId")({
  validateSearch: validateCampaignSearch,
  component: function CampaignRoute() {
    usePageTexts(renewalsPageTexts);
    const { campaignId } = Route.useParams();
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    const setSearch = (patch: Partial<CampaignSearch>) =>
      void navigate({
        search: (s) => validateCampaignSearch({ ...s, ...("cursor" in patch ? {} : { cursor: undefined }), ...patch } as Record<string, unknown>),
        replace: true,
      });
    return (
      <AreaGate area="contracts">
        {(m) => (
          <CampaignPage key={campaignId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} campaignId={campaignId} search={search} setSearch={setSearch} />
        )}
      </AreaGate>
    );
  },
});
