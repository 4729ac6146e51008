import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { contractsPageTexts } from "../../../features/contracts/catalogue.pages";
import { QuotePage } from "../../../features/contracts/QuotePage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/contracts_/quotes/$quoteId")({
  component: function QuoteRoute() {
    usePageTexts(contractsPageTexts);
    const { quoteId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="contracts">
        {(m) => <QuotePage key={quoteId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} quoteId={quoteId} />}
      </AreaGate>
    );
  },
});
