import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { rightsPageTexts } from "../../../features/rights/catalogue.pages";
import { BudgetPage } from "../../../features/rights/BudgetPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/rights_/budgets/$budgetId")({
  component: function BudgetPageRoute() {
    usePageTexts(rightsPageTexts);
    const { budgetId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="rights">
        {(m) => <BudgetPage key={budgetId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} budgetId={budgetId} />}
      </AreaGate>
    );
  },
});
