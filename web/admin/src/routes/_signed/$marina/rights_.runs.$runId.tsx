import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { rightsPageTexts } from "../../../features/rights/catalogue.pages";
import { RunPage } from "../../../features/rights/RunPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/rights_/runs/$runId")({
  component: function RunPageRoute() {
    usePageTexts(rightsPageTexts);
    const { runId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="rights">
        {(m) => <RunPage key={runId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} runId={runId} />}
      </AreaGate>
    );
  },
});
