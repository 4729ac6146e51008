import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { rightsPageTexts } from "../../../features/rights/catalogue.pages";
import { TablePage } from "../../../features/rights/TablePage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/rights_/tables/$tableId")({
  component: function TablePageRoute() {
    usePageTexts(rightsPageTexts);
    const { tableId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="rights">
        {(m) => <TablePage key={tableId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} tableId={tableId} />}
      </AreaGate>
    );
  },
});
