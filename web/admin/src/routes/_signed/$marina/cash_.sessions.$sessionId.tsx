import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { cashPageTexts } from "../../../features/cash/catalogue.pages";
import { SessionPage } from "../../../features/cash/SessionPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/cash_/sessions/$sessionId")({
  component: function CashSessionRoute() {
    usePageTexts(cashPageTexts);
    const { sessionId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="cash">
        {(m) => <SessionPage key={sessionId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} sessionId={sessionId} />}
      </AreaGate>
    );
  },
});
