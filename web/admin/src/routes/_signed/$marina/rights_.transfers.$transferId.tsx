import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { rightsPageTexts } from "../../../features/rights/catalogue.pages";
import { TransferPage } from "../../../features/rights/TransferPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/rights_/transfers/$transferId")({
  component: function TransferPageRoute() {
    usePageTexts(rightsPageTexts);
    const { transferId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="rights">
        {(m) => <TransferPage key={transferId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} transferId={transferId} />}
      </AreaGate>
    );
  },
});
