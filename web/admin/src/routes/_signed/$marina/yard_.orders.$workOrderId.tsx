import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { yardPageTexts } from "../../../features/yard/catalogue.pages";
import { WorkOrderPage } from "../../../features/yard/WorkOrderPage";
import { AreaGate } from "../../../app/AreaGate";
import { api } from "../../../app/api";

export const Route = createFileRoute("/_signed/$marina/yard_/orders/$workOrderId")({
  component: function WorkOrderRoute() {
    usePageTexts(yardPageTexts);
    const { marina, workOrderId } = Route.useParams();
    const navigate = Route.useNavigate();
    return (
      <AreaGate area="yard">
        {(m) => (
          <WorkOrderPage
            key={workOrderId}
            api={api}
            marinaId={m.id}
            marinaName={m.name}
            workOrderId={workOrderId}
            manager={(m.permissions as readonly string[]).includes("yard.manage")}
            onBack={() => void navigate({ to: "/$marina/yard", params: { marina } })}
            openQuote={(id) => void navigate({ to: "/$marina/yard/quotes/$quoteId", params: { marina, quoteId: id } })}
          />
        )}
      </AreaGate>
    );
  },
});
