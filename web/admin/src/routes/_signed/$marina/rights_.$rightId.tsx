import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { rightsPageTexts } from "../../../features/rights/catalogue.pages";
import { RightPage } from "../../../features/rights/RightPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/rights_/$rightId")({
  component: function RightPageRoute() {
    usePageTexts(rightsPageTexts);
    const { rightId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="rights">
        {(m) => <RightPage key={rightId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} rightId={rightId} />}
      </AreaGate>
    );
  },
});
