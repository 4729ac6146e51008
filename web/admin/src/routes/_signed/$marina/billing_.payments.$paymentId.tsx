import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { billingPageTexts } from "../../../features/billing/catalogue.pages";
import { PaymentPage } from "../../../features/billing/PaymentPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/billing_/payments/$paymentId")({
  component: function PaymentRoute() {
    usePageTexts(billingPageTexts);
    const { paymentId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="billing">
        {(m) => <PaymentPage key={paymentId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} paymentId={paymentId} />}
      </AreaGate>
    );
  },
});
