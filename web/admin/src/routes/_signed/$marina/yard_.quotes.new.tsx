import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { yardPageTexts } from "../../../features/yard/catalogue.pages";
import { NewQuotePage } from "../../../features/yard/NewQuotePage";
import { validateNewQuoteSearch } from "../../../features/yard/search";
import { AreaGate } from "../../../app/AreaGate";
import { api } from "../../../app/api";

export const Route = createFileRoute("/_signed/$marina/yard_/quotes/new")({
  validateSearch: validateNewQuoteSearch,
  component: function NewQuoteRoute() {
    usePageTexts(yardPageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { marina } = Route.useParams();
    return (
      <AreaGate area="yard">
        {(m) => (
          <NewQuotePage
            api={api}
            marinaId={m.id}
            marinaName={m.name}
            customer={search.customer}
            vessel={search.vessel}
            onBack={() => void navigate({ to: "/$marina/yard", params: { marina }, search: { tab: "quotes" } })}
            onCreated={(id) => void navigate({ to: "/$marina/yard/quotes/$quoteId", params: { marina, quoteId: id }, replace: true })}
          />
        )}
      </AreaGate>
    );
  },
});
