import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { yardPageTexts } from "../../../features/yard/catalogue.pages";
import { QuotePage } from "../../../features/yard/QuotePage";
import { AreaGate } from "../../../app/AreaGate";
import { api } from "../../../app/api";

export const Route = createFileRoute("/_signed/$marina/yard_/quotes/$quoteId")({
  component: function QuoteRoute() {
    usePageTexts(yardPageTexts);
    const { marina, quoteId } = Route.useParams();
    const navigate = Route.useNavigate();
    return (
      <AreaGate area="yard">
        {(m) => (
          <QuotePage
            key={quoteId}
            api={api}
            marinaId={m.id}
            marinaName={m.name}
            quoteId={quoteId}
            manager={(m.permissions as readonly string[]).includes("yard.manage")}
            onBack={() => void navigate({ to: "/$marina/yard", params: { marina }, search: { tab: "quotes" } })}
            openOrder={(id) => void navigate({ to: "/$marina/yard/orders/$workOrderId", params: { marina, workOrderId: id } })}
          />
        )}
      </AreaGate>
    );
  },
});
